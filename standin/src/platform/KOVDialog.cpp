// The dialog, command and selection framework: agents, sets and paths,
// command headers and the command rules. The stand-in's picked objects
// (occurrences, search and component objects) are the repository's
// (repository/PickedObjects.cpp).
#include "KOVDialog.h"

#include <algorithm>
#include <string>

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Access.h"
#include "kit/Poisoned.h"
#include "kit/Seam.h"
#include "repository/ClassIdentity.h"
#include "repository/Store.h"

using kov::standin::Op;
using kov::standin::internal::Access;
using kov::standin::internal::Component;
using kov::standin::internal::Enter;
using kov::standin::internal::ForgetHeader;
using kov::standin::internal::Gave;
using kov::standin::internal::Store;
using kov::standin::internal::Verdict;

// Implements the agents that hold a picked value or set, the sets and root-to-leaf paths, the list
// of command headers and one command rule. Operations the seam observes call Enter first, and its
// verdict says whether the object handed out is to be journaled with Gave. Agents, sets and paths
// retain what they store and drop it when they replace it or end. Headers are listed as bare
// pointers instead, so each must leave the list before it is gone.
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVEventSubscriber, KOVBaseUnknown)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVCommand, KOVEventSubscriber)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVDialogAgent, KOVCommand)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVAcquisitionAgent, KOVDialogAgent)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVPathElementAgent, KOVAcquisitionAgent)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVSO, KOVBaseUnknown)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVPathElement, KOVBaseUnknown)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVCommandHeader, KOVBaseUnknown)
KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(KOVAfrSelectionTypeHeader, KOVCommandHeader)
KOV_PLATFORM_CLASS_IDENTITY(KOVIPLMNavOccurrence, KOVBaseUnknown)
KOV_PLATFORM_CLASS_IDENTITY(KOVIPLMNavRepOccurrence, KOVBaseUnknown)
KOV_PLATFORM_CLASS_IDENTITY(KOVISearchObject, KOVBaseUnknown)
KOV_PLATFORM_CLASS_IDENTITY(KOVIOmbComponentObject, KOVBaseUnknown)

// ---- Agents -------------------------------------------------------------------

KOVEventSubscriber::KOVEventSubscriber() = default;
KOVEventSubscriber::~KOVEventSubscriber() = default;

KOVCommand::KOVCommand(const KOVString& name) : _name(name) {}
KOVCommand::~KOVCommand() = default;
HRESULT KOVCommand::Activate() { return S_OK; }
HRESULT KOVCommand::Desactivate() { return S_OK; }
HRESULT KOVCommand::Cancel() { return S_OK; }

KOVDialogAgent::KOVDialogAgent(const KOVString& name, KOVAgentBehaviour behaviour)
    : KOVCommand(name), _behaviour(behaviour) {}
KOVDialogAgent::~KOVDialogAgent() = default;
void KOVDialogAgent::InitializeAcquisition() {}

KOVAcquisitionAgent::KOVAcquisitionAgent(const KOVString& name, KOVAgentBehaviour behaviour)
    : KOVDialogAgent(name, behaviour) {}
KOVAcquisitionAgent::~KOVAcquisitionAgent() = default;
// A plain acquisition agent stores no value, so its condition stays unmet; KOVPathElementAgent
// answers from what it holds.
int KOVAcquisitionAgent::IsOutputSetCondition() { return 0; }

KOVPathElementAgent::KOVPathElementAgent(const KOVString& name, const char* firstElementType,
                                         KOVAgentBehaviour behaviour)
    : KOVAcquisitionAgent(name, behaviour) {
  Enter(Op::PathElementAgentCreate, this, static_cast<long long>(behaviour), firstElementType);
  // A null type is kept as an empty string, since a std::string cannot be built from a null
  // pointer.
  _elementTypes.emplace_back(firstElementType != nullptr ? firstElementType : "");
}

KOVPathElementAgent::~KOVPathElementAgent() {
  // This class's own forgetting: a derived agent is already gone.
  KOVPathElementAgent::SetValue(nullptr);
  KOVPathElementAgent::SetListOfValues(nullptr);
}

void KOVPathElementAgent::AddElementType(const char* className) {
  Enter(Op::AddElementType, this, 0, className);
  _elementTypes.emplace_back(className != nullptr ? className : "");
}

// Lends the held object: no reference is added here, so the pointer may outlive its object once
// SetValue, InitializeAcquisition or the destructor drops the agent's reference.
KOVBaseUnknown* KOVPathElementAgent::GetElementValue() {
  const Verdict v = Enter(Op::GetElementValue, this);
  if (v.journaled) Gave(Op::GetElementValue, this, _value);
  return _value;
}

KOVSO* KOVPathElementAgent::GetListOfValues() {
  const Verdict v = Enter(Op::GetListOfValues, this);
  if (v.journaled) Gave(Op::GetListOfValues, this, _values);
  return _values;
}

// Retains the new value before dropping the old one. Setting the object already held thus takes
// its count from 1 to 2 and back to 1; the other order would pass through 0 and could end the
// object.
void KOVPathElementAgent::SetValue(KOVBaseUnknown* value) {
  if (value != nullptr) Access::Retain(value);
  if (_value != nullptr) Access::Drop(_value);
  _value = value;
}

// Keeps the same order as SetValue, for the same reason; a set that ends here drops its entries in
// turn.
void KOVPathElementAgent::SetListOfValues(KOVSO* values) {
  if (values != nullptr) Access::Retain(values);
  if (_values != nullptr) Access::Drop(_values);
  _values = values;
}

// Either a single value or a set is enough; an empty set counts too, since only the pointer is
// tested.
int KOVPathElementAgent::IsOutputSetCondition() { return _value != nullptr || _values != nullptr ? 1 : 0; }

// Gives back both references, after which IsOutputSetCondition answers 0 until something is set
// again.
void KOVPathElementAgent::InitializeAcquisition() {
  SetValue(nullptr);
  SetListOfValues(nullptr);
}

// ---- Sets and paths -------------------------------------------------------------

KOVSO::KOVSO() = default;
KOVSO::~KOVSO() {
  for (KOVBaseUnknown* entry : _entries) {
    // AddElement lets null entries in, so they have to be skipped here.
    if (entry != nullptr) Access::Drop(entry);
  }
}

int KOVSO::GetSize() const {
  Enter(Op::SOGetSize, this);
  return static_cast<int>(_entries.size());
}

// Positions count from 0, unlike the platform's lists, whose positions start at 1. The entry is
// lent, and may be null.
KOVBaseUnknown* KOVSO::operator[](int position) const {
  const Verdict v = Enter(Op::SOAt, this, position);
  // The call has been entered by now, so the seam sees a bad position as well. With three entries,
  // 0 to 2 pass and 3 throws "outside 0..2".
  if (position < 0 || position >= static_cast<int>(_entries.size())) {
    throw KOVError("set position " + std::to_string(position) + " outside 0.." +
                   std::to_string(static_cast<int>(_entries.size()) - 1));
  }
  KOVBaseUnknown* entry = _entries[static_cast<std::size_t>(position)];
  if (v.journaled) Gave(Op::SOAt, this, entry);
  return entry;
}

// A null entry is stored without a reference and still takes up a position, so GetSize counts it.
void KOVSO::AddElement(KOVBaseUnknown* entry) {
  if (entry != nullptr) Access::Retain(entry);
  _entries.push_back(entry);
}

KOVPathElement::KOVPathElement(const std::vector<KOVBaseUnknown*>& rootToLeaf) : _objects(rootToLeaf) {
  // Nulls go before anything is retained, which lets the destructor and NextFatherElement use the
  // objects unchecked: root, null, leaf becomes a path of two.
  _objects.erase(std::remove(_objects.begin(), _objects.end(), nullptr), _objects.end());
  // An object listed twice is retained twice, matching the two drops in the destructor.
  for (KOVBaseUnknown* o : _objects) Access::Retain(o);
}

KOVPathElement::~KOVPathElement() {
  for (KOVBaseUnknown* o : _objects) Access::Drop(o);
}

void KOVPathElement::InitToLeafElement() {
  Enter(Op::InitToLeafElement, this);
  // An empty path gives -1, which NextFatherElement takes as the end.
  _cursor = static_cast<int>(_objects.size()) - 1;
}

// Walks from the leaf to the root, and the first call after InitToLeafElement gives the leaf
// itself. With three objects the cursor goes 2, 1, 0, then -1, where further calls answer null
// until the walk is restarted.
KOVBaseUnknown* KOVPathElement::NextFatherElement() {
  // The cursor is passed as it stands before the step, so the entered number is the index about to
  // be read.
  const Verdict v = Enter(Op::NextFatherElement, this, _cursor);
  if (_cursor < 0) return nullptr;
  KOVBaseUnknown* father = _objects[static_cast<std::size_t>(_cursor--)];
  if (v.journaled) Gave(Op::NextFatherElement, this, father);
  return father;
}

// ---- Command headers ---------------------------------------------------------------

namespace {
// Never destroyed: the repository gives back the headers it keeps when the
// process ends, after statics built later than it (this one) are gone.
std::vector<KOVCommandHeader*>& Headers() {
  static auto* const headers = new std::vector<KOVCommandHeader*>();
  return *headers;
}
}  // namespace

// Joins the list without taking a reference, so being listed does not keep a header alive.
KOVCommandHeader::KOVCommandHeader(const KOVString& identifier) : _identifier(identifier) { Headers().push_back(this); }

KOVCommandHeader::~KOVCommandHeader() { ForgetHeader(this); }

// Only compares addresses, and does nothing for a header that is not listed, so the destructor can
// call it even if the header was forgotten earlier.
void kov::standin::internal::ForgetHeader(const KOVCommandHeader* header) {
  std::vector<KOVCommandHeader*>& headers = Headers();
  headers.erase(std::remove(headers.begin(), headers.end(), header), headers.end());
}

// Searches in order of construction: of two headers with the same identifier, the one made first
// is found. The header is lent, and a miss answers null with nothing passed to Gave.
KOVCommandHeader* KOVCommandHeader::GetHeaderFromList(const KOVString& identifier, unsigned char create) {
  const Verdict v = Enter(Op::GetHeaderFromList, nullptr, create, identifier.CastToCharPtr());
  for (KOVCommandHeader* h : Headers()) {
    if (h->_identifier == identifier) {
      if (v.journaled) Gave(Op::GetHeaderFromList, nullptr, h);
      return h;
    }
  }
  return nullptr;
}

KOVAfrSelectionTypeHeader::KOVAfrSelectionTypeHeader(const KOVString& identifier, unsigned char checked)
    : KOVCommandHeader(identifier), _checked(checked) {}
KOVAfrSelectionTypeHeader::~KOVAfrSelectionTypeHeader() = default;

unsigned char KOVAfrSelectionTypeHeader::IsChecked() {
  Enter(Op::IsChecked, this, _checked);
  return _checked;
}

// ---- Command rules -------------------------------------------------------------------

HRESULT KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(KOVIPLMComponent*& component, KOVString* reason) {
  const Verdict v = Enter(Op::IsAggregatedRepOf3DPart, component);
  // A verdict without work returns before the component is looked up, leaving reason untouched.
  if (!v.work) return v.status;
  const Component* c = Store::ComponentOf(component);
  // A component the store does not know and one that is no such representation get the same
  // E_FAIL, with reason unwritten.
  if (c == nullptr || !c->AggregatedRepOf3DPart()) return E_FAIL;
  if (reason != nullptr) *reason = KOVString("aggregated representation of a 3D part");
  return v.Status(S_OK);
}
