// Masks, reading, locks and the connection, answered from the repository.
#include "KOVNavigatorServices.h"

#include "Access.h"
#include "Identity.h"
#include "KOVSeam.h"
#include "StandInObjects.h"

using kov::standin::Access;
using kov::standin::Component;
using kov::standin::Enter;
using kov::standin::Gave;
using kov::standin::Live;
using kov::standin::Op;
using kov::standin::Store;
using kov::standin::TheStore;
using kov::standin::Verdict;

KOVQELNavInfoAttrMask::KOVQELNavInfoAttrMask(KOVPLMTypeId typeId, short kind, std::vector<std::string> attributes)
    : _typeId(typeId), _kind(kind), _attributes(std::move(attributes)) {
  ++Live().masks;
}
// A copy counts as a mask of its own because its destructor takes one off too; without the
// increment the total would fall below the number alive.
KOVQELNavInfoAttrMask::KOVQELNavInfoAttrMask(const KOVQELNavInfoAttrMask& other)
    : _typeId(other._typeId), _kind(other._kind), _attributes(other._attributes) {
  ++Live().masks;
}
KOVQELNavInfoAttrMask::~KOVQELNavInfoAttrMask() { --Live().masks; }

KOV_PLATFORM_CLASS_IDENTITY(KOVIQELNavObjAttrRead, KOVBaseUnknown)

KOV_PLATFORM_CLASS_IDENTITY(KOVIQELNavObjDesc, KOVBaseUnknown)

HRESULT KOVQELNavToolbox::BuildQELNavMask(KOVPLMType* type, short kind, KOVQELNavInfoAttrMask*& mask) {
  const Verdict v = Enter(Op::BuildQELNavMask, type, kind);
  if (!v.work) return v.status;
  const auto* t = dynamic_cast<const kov::standin::Type*>(type);
  if (t == nullptr) return E_POINTER;
  std::vector<std::string> attributes;
  // A kind the type has no attributes for ends here, before mask is assigned, so the caller's
  // pointer keeps its old value.
  if (!t->MaskAttributes(kind, attributes)) return E_INVALIDARG;
  // The mask is allocated here and leaves through the reference parameter; nothing in this
  // function keeps or deletes it.
  mask = new KOVQELNavInfoAttrMask(t->GetTypeId(), kind, std::move(attributes));
  if (v.journaled) Gave(Op::BuildQELNavMask, type, mask);
  return v.Status(S_OK);
}

namespace {

// Journals the masks a read call was given, when the journal records.
void JournalMasks(Op op, const KOVListPtrKOVIPLMComponent& components, const KOVListValKOVQELNavInfoAttrMask& masks) {
  kov::standin::Call* call = kov::standin::Entry(op, &components);
  if (call == nullptr) return;
  for (const KOVQELNavInfoAttrMask& m : masks.Storage()) call->masks.push_back({m.GetTypeId().Code(), m.GetKind()});
}

// Journals the read objects a read call appended from position from on, when
// the journal records.
void JournalReadObjects(Op op, const KOVListPtrKOVIPLMComponent& components,
                        const KOVListPtrKOVIQELNavObjAttrRead& readObjects, std::size_t from) {
  kov::standin::Call* call = kov::standin::Entry(op, &components);
  if (call == nullptr) return;
  const std::vector<void*>& items = readObjects.Storage();
  // The caller's list may hold objects from before the call, so copying starts at from: with 2
  // items before and 3 appended, items 2 to 4 are journaled.
  call->results.assign(items.begin() + static_cast<std::ptrdiff_t>(from), items.end());
  call->result = call->results.empty() ? nullptr : call->results.front();
}

// Reads the components under their masks; appends what it reads.
HRESULT Read(const KOVListPtrKOVIPLMComponent& components, const KOVListValKOVQELNavInfoAttrMask& masks,
             KOVListPtrKOVIQELNavObjAttrRead& readObjects, KOVListValKOVPLMCEStamp* stamps) {
  HRESULT status = S_OK;
  for (void* item : components.Storage()) {
    Component* c = Store::ComponentOf(static_cast<KOVIPLMComponent*>(item));
    // An item that resolves to no component turns the status to S_FALSE but does not stop the
    // read. It gets neither read object nor stamp, so positions in the outputs can shift against
    // the input.
    if (c == nullptr) {
      status = S_FALSE;
      continue;
    }
    const KOVQELNavInfoAttrMask* mask = nullptr;
    for (const KOVQELNavInfoAttrMask& m : masks.Storage()) {
      // The first mask of the component's type wins; a later one for the same type is ignored.
      if (m.GetTypeId() == c->TypeId()) {
        mask = &m;
        break;
      }
    }
    std::vector<std::pair<std::string, std::string>> values;
    // Without a matching mask the values stay empty, yet the read objects below are still made.
    if (mask != nullptr) {
      for (const std::string& a : mask->Attributes()) values.emplace_back(a, c->Value(a));
    }
    for (int i = 0; i < c->ReadObjects(); ++i) {
      readObjects.Storage().push_back(Access::HandOut(new kov::standin::ReadObject(c, values)));
    }
    // One stamp per resolved component, however many objects it yields: a component with
    // ReadObjects() of 2 adds two objects and one stamp.
    if (stamps != nullptr) stamps->Storage().emplace_back(c->Id().Serial(), c->Revision());
  }
  return status;
}

}  // namespace

HRESULT KOVQELNavGenericServices::GetPLMInfo(const KOVListPtrKOVIPLMComponent& components,
                                             const KOVListValKOVQELNavInfoAttrMask& masks,
                                             KOVListPtrKOVIQELNavObjAttrRead& readObjects) {
  const Verdict v = Enter(Op::GetPLMInfo, &components);
  // Runs before the verdict is tested, so a call that does no work still has its masks journaled.
  if (v.journaled) JournalMasks(Op::GetPLMInfo, components, masks);
  if (!v.work) return v.status;
  // Read appends without clearing, so the old size marks where this call's objects begin.
  const std::size_t before = readObjects.Storage().size();
  const HRESULT status = Read(components, masks, readObjects, nullptr);
  if (v.journaled) JournalReadObjects(Op::GetPLMInfo, components, readObjects, before);
  return v.Status(status);
}

HRESULT KOVQELNavGenericServices::GetPLMInfo(const KOVListPtrKOVIPLMComponent& components,
                                             const KOVListValKOVQELNavInfoAttrMask& masks,
                                             KOVListPtrKOVIQELNavObjAttrRead& readObjects,
                                             KOVListValKOVPLMCEStamp& stamps) {
  const Verdict v = Enter(Op::GetPLMInfoStamps, &components);
  if (v.journaled) JournalMasks(Op::GetPLMInfoStamps, components, masks);
  if (!v.work) return v.status;
  const std::size_t before = readObjects.Storage().size();
  const HRESULT status = Read(components, masks, readObjects, &stamps);
  if (v.journaled) JournalReadObjects(Op::GetPLMInfoStamps, components, readObjects, before);
  return v.Status(status);
}

HRESULT KOVQELNavGenericServices::GetLockInfo(const KOVListPtrKOVIPLMComponent& components, KOVRawCollint& flags,
                                              KOVListValKOVUnicodeString& owners) {
  const Verdict v = Enter(Op::GetLockInfo, &components);
  if (!v.work) return v.status;
  const Store& store = TheStore();
  // Unlike the reads, this call replaces what the lists held, but only once the verdict lets the
  // work go ahead.
  flags.Storage().clear();
  owners.Storage().clear();
  int position = 0;
  for (void* item : components.Storage()) {
    const Component* c = Store::ComponentOf(static_cast<KOVIPLMComponent*>(item));
    // A negative limit means no limit. Flags and owners are cut separately, so their lengths can
    // differ: three components with a flags limit of 2 and an owners limit of -1 give two flags
    // and three owners.
    if (store.lockFlagsLimit < 0 || position < store.lockFlagsLimit) {
      // An unresolved item still takes its place, with flag 0 and an empty owner, so later entries
      // stay in line with the components.
      flags.Storage().push_back(c != nullptr ? c->LockFlag() : 0);
    }
    if (store.lockOwnersLimit < 0 || position < store.lockOwnersLimit) {
      owners.Storage().emplace_back(c != nullptr ? c->LockHolder() : std::string());
    }
    ++position;
  }
  return v.Status(S_OK);
}

HRESULT KOVQELNavConnectionServices::GetCurrentUserId(KOVUnicodeString& user) {
  const Verdict v = Enter(Op::GetCurrentUserId, &user);
  if (!v.work) return v.status;
  // Without a connection the call fails and user is left as it was.
  if (!TheStore().connected) return E_FAIL;
  user = KOVUnicodeString(TheStore().user);
  return v.Status(S_OK);
}
