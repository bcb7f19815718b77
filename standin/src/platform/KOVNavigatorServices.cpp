// Masks, reading, locks and the connection, answered from the repository.
#include "KOVNavigatorServices.h"

#include <algorithm>
#include <cstdint>

#include "KOVSeam.h"
#include "kit/Access.h"
#include "kit/ObjectRegistry.h"
#include "kit/Seam.h"
#include "platform/Served.h"
#include "repository/ClassIdentity.h"
#include "repository/Store.h"

using kov::standin::Live;
using kov::standin::Op;
using kov::standin::internal::Access;
using kov::standin::internal::AddToEntries;
using kov::standin::internal::Component;
using kov::standin::internal::Enter;
using kov::standin::internal::ExactlyA;
using kov::standin::internal::Gave;
using kov::standin::internal::ReadObject;
using kov::standin::internal::ReadValues;
using kov::standin::internal::Serve;
using kov::standin::internal::Store;
using kov::standin::internal::TheStore;
using kov::standin::internal::TrackCarrying;
using kov::standin::internal::TrackCopy;
using kov::standin::internal::TrackedKind;
using kov::standin::internal::Type;
using kov::standin::internal::Untrack;
using kov::standin::internal::Verdict;

KOVQELNavInfoAttrMask::KOVQELNavInfoAttrMask(const KOVPLMTypeId& typeId, short kind,
                                             std::vector<std::string> attributes)
    : KOVQELNavInfoAttrMask(typeId, kind, std::make_shared<const std::vector<std::string>>(std::move(attributes))) {}
KOVQELNavInfoAttrMask::KOVQELNavInfoAttrMask(const KOVPLMTypeId& typeId, short kind,
                                             std::shared_ptr<const std::vector<std::string>> attributes)
    : _typeId(typeId), _kind(kind), _attributes(std::move(attributes)) {
  ++Live().masks;
  TrackCarrying(this, TrackedKind::Mask, &_typeId);
}
// A copy is handed out by the call that made what it copies: a mask the
// library appends to its caller's list is named after the mask build.
KOVQELNavInfoAttrMask::KOVQELNavInfoAttrMask(const KOVQELNavInfoAttrMask& other)
    : _typeId(other._typeId), _kind(other._kind), _attributes(other._attributes) {
  ++Live().masks;
  TrackCopy(this, TrackedKind::Mask, &_typeId, &other);
}
KOVQELNavInfoAttrMask::~KOVQELNavInfoAttrMask() {
  --Live().masks;
  Untrack(this, TrackedKind::Mask);
}

KOV_PLATFORM_CLASS_IDENTITY(KOVIQELNavObjAttrRead, KOVBaseUnknown)

KOV_PLATFORM_CLASS_IDENTITY(KOVIQELNavObjDesc, KOVBaseUnknown)

// Allocates one thing: the mask handed to the caller. Its attribute names
// are the type's, shared with every mask of the type and kind.
HRESULT KOVQELNavToolbox::BuildQELNavMask(KOVPLMType* type, short kind, KOVQELNavInfoAttrMask*& mask) {
  return Serve(Op::BuildQELNavMask, type, kind, [type, kind, &mask](const Verdict& v) {
    if (!v.work) return v.status;
    const Type* t = ExactlyA<Type>(type);
    if (t == nullptr) return E_POINTER;
    const std::shared_ptr<const std::vector<std::string>>& attributes = t->MaskAttributes(kind);
    if (attributes == nullptr) return E_INVALIDARG;
    mask = new KOVQELNavInfoAttrMask(t->Id(), kind, attributes);
    if (v.journaled) Gave(Op::BuildQELNavMask, type, mask);
    return v.Status(S_OK);
  });
}

namespace {

// Adds the masks a read call was given to its entries (AddToEntries).
void JournalMasks(Op op, const KOVListPtrKOVIPLMComponent& components, const KOVListValKOVQELNavInfoAttrMask& masks) {
  AddToEntries(op, &components, [&masks](kov::standin::Call& call) {
    for (const KOVQELNavInfoAttrMask& m : masks.Storage()) call.masks.push_back({m.GetTypeId().Code(), m.GetKind()});
  });
}

// Adds the read objects a read call appended from position from on to its
// entries (AddToEntries).
void JournalReadObjects(Op op, const KOVListPtrKOVIPLMComponent& components,
                        const KOVListPtrKOVIQELNavObjAttrRead& readObjects, std::size_t from) {
  const std::vector<void*>& items = readObjects.Storage();
  AddToEntries(op, &components, [&items, from](kov::standin::Call& call) {
    call.results.assign(items.begin() + static_cast<std::ptrdiff_t>(from), items.end());
    call.result = call.results.empty() ? nullptr : call.results.front();
  });
}

// Reads the components under their masks; appends what it reads. Allocates
// one thing per read object, the object with its values; beyond that only
// the growth of the caller's lists, and the values' storage of the first
// components read.
HRESULT Read(const KOVListPtrKOVIPLMComponent& components, const KOVListValKOVQELNavInfoAttrMask& masks,
             KOVListPtrKOVIQELNavObjAttrRead& readObjects, KOVListValKOVPLMCEStamp* stamps) {
  HRESULT status = S_OK;
  // One component's values at a time, in storage taken once for them all.
  ReadValues values;
  for (void* item : components.Storage()) {
    Component* c = Store::ComponentOf(static_cast<KOVIPLMComponent*>(item));
    if (c == nullptr) {
      status = S_FALSE;
      continue;
    }
    const KOVQELNavInfoAttrMask* mask = nullptr;
    for (const KOVQELNavInfoAttrMask& m : masks.Storage()) {
      if (m.GetTypeId() == c->TypeId()) {
        mask = &m;
        break;
      }
    }
    values.Clear();
    if (mask != nullptr) {
      for (const std::string& a : mask->Attributes()) values.Add(a, c->Value(a));
    }
    for (int i = 0; i < c->ReadObjects(); ++i) {
      readObjects.Storage().push_back(
          Access::HandOut(ReadObject::Make(c, values, mask != nullptr ? mask->GetKind() : short{-1})));
    }
    if (stamps != nullptr) stamps->Storage().emplace_back(c->Id().Serial(), c->Revision());
  }
  return status;
}

}  // namespace

HRESULT KOVQELNavGenericServices::GetPLMInfo(const KOVListPtrKOVIPLMComponent& components,
                                             const KOVListValKOVQELNavInfoAttrMask& masks,
                                             KOVListPtrKOVIQELNavObjAttrRead& readObjects) {
  const Verdict v = Enter(Op::GetPLMInfo, &components);
  if (v.journaled) JournalMasks(Op::GetPLMInfo, components, masks);
  if (!v.work) return v.status;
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
  const std::vector<void*>& items = components.Storage();
  const std::size_t flagCount =
      store.lockFlagsLimit < 0 ? items.size() : std::min(items.size(), static_cast<std::size_t>(store.lockFlagsLimit));
  const std::size_t ownerCount = store.lockOwnersLimit < 0
                                     ? items.size()
                                     : std::min(items.size(), static_cast<std::size_t>(store.lockOwnersLimit));
  // The entries the lists held are overwritten in place, not destroyed and
  // made anew: one pass over each list, and no allocation once they have
  // had room for as many components (the holders' texts are short strings).
  std::vector<int>& flagEntries = flags.Storage();
  std::vector<KOVUnicodeString>& ownerEntries = owners.Storage();
  flagEntries.resize(flagCount);
  ownerEntries.resize(ownerCount);
  // The lists' storage in locals: the loop's writes cannot move it (the
  // lists are sized), and the compiler need not read it again after each.
  void* const* const in = items.data();
  const std::size_t n = items.size();
  int* const flagOut = flagEntries.data();
  KOVUnicodeString* const ownerOut = ownerEntries.data();
  for (std::size_t i = 0; i < n; ++i) {
    const Component* c = Store::ComponentOf(static_cast<KOVIPLMComponent*>(in[i]));
    if (i < flagCount) flagOut[i] = c != nullptr ? c->LockFlag() : 0;
    if (i < ownerCount) {
      // Most components have the empty entry: nothing to copy for them.
      const std::uint32_t holder = c != nullptr ? c->HolderNumber() : 0;
      if (holder == 0) {
        // Read before it is written: an entry already empty stays untouched,
        // so that its storage is not written back for nothing.
        if (ownerOut[i].IsNull() == 0) ownerOut[i].Clear();
      } else {
        ownerOut[i] = KOVUnicodeString(store.holders[holder]);
      }
    }
  }
  return v.Status(S_OK);
}

HRESULT KOVQELNavConnectionServices::GetCurrentUserId(KOVUnicodeString& user) {
  const Verdict v = Enter(Op::GetCurrentUserId, &user);
  if (!v.work) return v.status;
  if (!TheStore().connected) return E_FAIL;
  user = KOVUnicodeString(TheStore().user);
  return v.Status(S_OK);
}
