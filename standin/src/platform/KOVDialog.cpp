// The dialog, command and selection framework, and the stand-in's picked
// objects: occurrences, search objects and component objects.
#include "KOVDialog.h"

#include <algorithm>
#include <string>

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Access.h"
#include "kit/Poisoned.h"
#include "repository/ClassIdentity.h"
#include "repository/PLMObjects.h"

using kov::standin::Access;
using kov::standin::Enter;
using kov::standin::Gave;
using kov::standin::Op;
using kov::standin::Verdict;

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
int KOVAcquisitionAgent::IsOutputSetCondition() { return 0; }

KOVPathElementAgent::KOVPathElementAgent(const KOVString& name, const char* firstElementType,
                                         KOVAgentBehaviour behaviour)
    : KOVAcquisitionAgent(name, behaviour) {
  Enter(Op::PathElementAgentCreate, this, static_cast<long long>(behaviour), firstElementType);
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

void KOVPathElementAgent::SetValue(KOVBaseUnknown* value) {
  if (value != nullptr) Access::Retain(value);
  if (_value != nullptr) Access::Drop(_value);
  _value = value;
}

void KOVPathElementAgent::SetListOfValues(KOVSO* values) {
  if (values != nullptr) Access::Retain(values);
  if (_values != nullptr) Access::Drop(_values);
  _values = values;
}

int KOVPathElementAgent::IsOutputSetCondition() { return _value != nullptr || _values != nullptr ? 1 : 0; }

void KOVPathElementAgent::InitializeAcquisition() {
  SetValue(nullptr);
  SetListOfValues(nullptr);
}

// ---- Sets and paths -------------------------------------------------------------

KOVSO::KOVSO() = default;
KOVSO::~KOVSO() {
  for (KOVBaseUnknown* entry : _entries) {
    if (entry != nullptr) Access::Drop(entry);
  }
}

int KOVSO::GetSize() const {
  Enter(Op::SOGetSize, this);
  return static_cast<int>(_entries.size());
}

KOVBaseUnknown* KOVSO::operator[](int position) const {
  const Verdict v = Enter(Op::SOAt, this, position);
  if (position < 0 || position >= static_cast<int>(_entries.size())) {
    throw KOVError("set position " + std::to_string(position) + " outside 0.." +
                   std::to_string(static_cast<int>(_entries.size()) - 1));
  }
  KOVBaseUnknown* entry = _entries[static_cast<std::size_t>(position)];
  if (v.journaled) Gave(Op::SOAt, this, entry);
  return entry;
}

void KOVSO::AddElement(KOVBaseUnknown* entry) {
  if (entry != nullptr) Access::Retain(entry);
  _entries.push_back(entry);
}

KOVPathElement::KOVPathElement(const std::vector<KOVBaseUnknown*>& rootToLeaf) : _objects(rootToLeaf) {
  _objects.erase(std::remove(_objects.begin(), _objects.end(), nullptr), _objects.end());
  for (KOVBaseUnknown* o : _objects) Access::Retain(o);
}

KOVPathElement::~KOVPathElement() {
  for (KOVBaseUnknown* o : _objects) Access::Drop(o);
}

void KOVPathElement::InitToLeafElement() {
  Enter(Op::InitToLeafElement, this);
  _cursor = static_cast<int>(_objects.size()) - 1;
}

KOVBaseUnknown* KOVPathElement::NextFatherElement() {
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

KOVCommandHeader::KOVCommandHeader(const KOVString& identifier) : _identifier(identifier) { Headers().push_back(this); }

KOVCommandHeader::~KOVCommandHeader() { kov::standin::ForgetHeader(this); }

void kov::standin::ForgetHeader(const KOVCommandHeader* header) {
  std::vector<KOVCommandHeader*>& headers = Headers();
  headers.erase(std::remove(headers.begin(), headers.end(), header), headers.end());
}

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
  if (!v.work) return v.status;
  const kov::standin::Component* c = kov::standin::Store::ComponentOf(component);
  if (c == nullptr || !c->AggregatedRepOf3DPart()) return E_FAIL;
  if (reason != nullptr) *reason = KOVString("aggregated representation of a 3D part");
  return v.Status(S_OK);
}

// ---- The stand-in's picked objects ---------------------------------------------------

namespace kov::standin {
namespace {

// An occurrence's request for one of its related objects, journaled as op
// about the occurrence: gives related to the caller as a new reference, or
// E_FAIL when there is none.
HRESULT GiveRelated(Op op, const KOVBaseUnknown* occurrence, KOVBaseUnknown* related, KOVBaseUnknown*& out) {
  const Verdict v = Enter(op, occurrence);
  if (v.give != nullptr) return kov::standin::GiveTo(v, op, occurrence, out);
  if (!v.work) return v.status;
  if (related == nullptr) return E_FAIL;
  // Recorded before its reference is taken: the object is given again.
  if (v.journaled) Gave(op, occurrence, related);
  related->AddRef();
  out = related;
  return v.Status(S_OK);
}

class NavOccurrence final : public StandIn<KOVIPLMNavOccurrence> {
 public:
  NavOccurrence(KOVBaseUnknown* first, KOVBaseUnknown* second) : StandIn(Class()), _first(first), _second(second) {}
  HRESULT GetLabel(KOVUnicodeString& label) override {
    label = KOVUnicodeString("occurrence");
    return S_OK;
  }
  HRESULT GetParentOccurrence(KOVIPLMNavOccurrence*& /*parent*/) override { return E_FAIL; }
  HRESULT GetFirstRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::NavOccGetFirstRelated, this, _first, related);
  }
  HRESULT GetSecondRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::NavOccGetSecondRelated, this, _second, related);
  }

 private:
  static const StandInClass& Class() {
    static const StandInClass cls{
        RegisterClass("KOVStandInNavOccurrence", meta::OfKOVIPLMNavOccurrence(), sizeof(NavOccurrence)),
        &IID_KOVIPLMNavOccurrence};
    return cls;
  }
  KOVBaseUnknown* _first;
  KOVBaseUnknown* _second;
};

class RepOccurrence final : public StandIn<KOVIPLMNavRepOccurrence> {
 public:
  RepOccurrence(KOVBaseUnknown* first, KOVBaseUnknown* second) : StandIn(Class()), _first(first), _second(second) {}
  HRESULT GetLabel(KOVUnicodeString& label) override {
    label = KOVUnicodeString("representation occurrence");
    return S_OK;
  }
  HRESULT GetFirstRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::RepOccGetFirstRelated, this, _first, related);
  }
  HRESULT GetSecondRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::RepOccGetSecondRelated, this, _second, related);
  }

 private:
  static const StandInClass& Class() {
    static const StandInClass cls{
        RegisterClass("KOVStandInNavRepOccurrence", meta::OfKOVIPLMNavRepOccurrence(), sizeof(RepOccurrence)),
        &IID_KOVIPLMNavRepOccurrence};
    return cls;
  }
  KOVBaseUnknown* _first;
  KOVBaseUnknown* _second;
};

class SearchObject final : public StandIn<KOVISearchObject> {
 public:
  explicit SearchObject(KOVBaseUnknown* searched) : StandIn(Class()), _searched(searched) {}
  HRESULT QuerySearchedObject(const IID& iid, void** out) override {
    const Verdict v = EnterNamed(Op::QuerySearchedObject, this, 0, [&iid] { return InterfaceName(iid); });
    if (v.give != nullptr) return GiveInterface(v, Op::QuerySearchedObject, this, iid, out);
    if (!v.work) return v.status;
    if (out == nullptr) return E_POINTER;
    auto* facets = dynamic_cast<Facets*>(_searched);
    KOVBaseUnknown* target = facets != nullptr ? facets->Offered(iid) : nullptr;
    if (target == nullptr) return E_NOINTERFACE;
    if (v.journaled) Gave(Op::QuerySearchedObject, this, target);
    target->AddRef();
    *out = target;
    return v.Status(S_OK);
  }

 private:
  static const StandInClass& Class() {
    static const StandInClass cls{
        RegisterClass("KOVStandInSearchObject", meta::OfKOVISearchObject(), sizeof(SearchObject)),
        &IID_KOVISearchObject};
    return cls;
  }
  KOVBaseUnknown* _searched;
};

class ComponentObject final : public StandIn<KOVIOmbComponentObject> {
 public:
  explicit ComponentObject(KOVBaseUnknown* owner) : StandIn(Class()), _owner(owner) {}
  HRESULT GetOwnerComponent(KOVBaseUnknown_var& owner) override {
    const Verdict v = Enter(Op::GetOwnerComponent, this);
    if (v.give != nullptr) {
      CheckGive(v, Op::GetOwnerComponent);
      Gave(Op::GetOwnerComponent, this, v.give);
      owner = KOVBaseUnknown_var(v.give);  // the handle adds the caller's reference
      return v.status;
    }
    if (!v.work) return v.status;
    if (_owner == nullptr) return E_FAIL;
    if (v.journaled) Gave(Op::GetOwnerComponent, this, _owner);
    owner = KOVBaseUnknown_var(_owner);
    return v.Status(S_OK);
  }

 private:
  static const StandInClass& Class() {
    static const StandInClass cls{
        RegisterClass("KOVStandInComponentObject", meta::OfKOVIOmbComponentObject(), sizeof(ComponentObject)),
        &IID_KOVIOmbComponentObject};
    return cls;
  }
  KOVBaseUnknown* _owner;
};

}  // namespace

KOVIPLMNavOccurrence* Repository::NewNavOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated) {
  const Unobserved quiet;
  return Keep(new NavOccurrence(firstRelated, secondRelated));
}

KOVIPLMNavRepOccurrence* Repository::NewRepOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated) {
  const Unobserved quiet;
  return Keep(new RepOccurrence(firstRelated, secondRelated));
}

KOVISearchObject* Repository::NewSearchObject(KOVBaseUnknown* searched) {
  const Unobserved quiet;
  return Keep(new SearchObject(searched));
}

KOVIOmbComponentObject* Repository::NewComponentObject(KOVBaseUnknown* owner) {
  const Unobserved quiet;
  return Keep(new ComponentObject(owner));
}

KOVPathElement* Repository::NewPath(const std::vector<KOVBaseUnknown*>& rootToLeaf) {
  const Unobserved quiet;
  return Keep(new KOVPathElement(rootToLeaf));
}

KOVSO* Repository::NewSet(const std::vector<KOVBaseUnknown*>& entries) {
  const Unobserved quiet;
  KOVSO* set = Keep(new KOVSO());
  for (KOVBaseUnknown* e : entries) set->AddElement(e);
  return set;
}

KOVCommandHeader* Repository::NewHeader(const char* identifier) {
  const Unobserved quiet;
  return Keep(new KOVCommandHeader(KOVString(identifier)));
}

KOVAfrSelectionTypeHeader* Repository::NewSelectionHeader(const char* identifier, bool checked) {
  const Unobserved quiet;
  return Keep(new KOVAfrSelectionTypeHeader(KOVString(identifier), checked ? 1 : 0));
}

}  // namespace kov::standin
