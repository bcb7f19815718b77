// Identifiers, types and the identification and metadata services.
#include "KOVPLMIdentity.h"

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Give.h"
#include "kit/ObjectRegistry.h"
#include "kit/Poisoned.h"
#include "kit/Seam.h"
#include "kit/Texts.h"
#include "repository/ClassIdentity.h"
#include "repository/Store.h"

using kov::standin::Live;
using kov::standin::Op;
using kov::standin::internal::Enter;
using kov::standin::internal::EnterObserved;
using kov::standin::internal::Verdict;

KOVPLMTypeId::KOVPLMTypeId() {
  ++Live().typeIds;
  kov::standin::internal::Track(this, kov::standin::internal::TrackedKind::TypeId);
}
KOVPLMTypeId::KOVPLMTypeId(const KOVPLMTypeId& other) : _code(other._code) {
  ++Live().typeIds;
  kov::standin::internal::Track(this, kov::standin::internal::TrackedKind::TypeId);
}
KOVPLMTypeId::~KOVPLMTypeId() {
  --Live().typeIds;
  kov::standin::internal::Untrack(this, kov::standin::internal::TrackedKind::TypeId);
}
KOVPLMTypeId KOVPLMTypeId::FromCode(std::uint32_t code) {
  KOVPLMTypeId id;
  id._code = code;
  return id;
}

// The plmIds gauge itself: identifiers count themselves inline.
long& kov::platform_detail::identifiersAlive = kov::standin::detail::live.plmIds;
void kov::platform_detail::IdentifierMade(const void* id) {
  kov::standin::internal::Track(id, kov::standin::internal::TrackedKind::PlmId);
}
void kov::platform_detail::IdentifierEnded(const void* id) {
  kov::standin::internal::Untrack(id, kov::standin::internal::TrackedKind::PlmId);
}

KOVPLMID KOVPLMID::Make(std::uint32_t serial, std::uint32_t typeCode) {
  KOVPLMID id;
  id._serial = serial;
  id._typeCode = typeCode;
  return id;
}

// Writes typeId's code in place: a temporary type identifier would be made
// and ended, and counted, at every call. Adds no reference (a value).
HRESULT KOVPLMID::GetType(KOVPLMTypeId& typeId) const {
  return kov::standin::internal::Run(Op::GetType, this, _serial, [this, &typeId]() -> HRESULT {
    if (IsNull()) return E_FAIL;
    typeId._code = _typeCode;
    return S_OK;
  });
}

HRESULT KOVPLMID::IsEqualObserved(const KOVPLMID& other, int mode, unsigned char& result) const {
  const Verdict v = EnterObserved(Op::IsEqual, this, mode, nullptr);
  if (!v.work) return v.status;
  result = SameAs(other);
  return v.Status(S_OK);
}

HRESULT KOVPLMID::GetPLMIDFromAdpIdentificator(KOVIAdpPLMIdentificator* identificator, KOVPLMID& id) {
  const Verdict v = Enter(Op::GetPLMIDFromAdpIdentificator, identificator);
  if (!v.work) return v.status;
  const auto* adaptor = kov::standin::internal::ExactlyA<kov::standin::internal::AdpIdentificator>(identificator);
  if (adaptor == nullptr) {
    // An adaptor that ended (from before a Reset) holds a poisoned one.
    if (identificator != nullptr && kov::standin::internal::IsPoisoned(identificator)) {
      throw kov::standin::Misuse("an adaptor identificator from before a Reset reached the stand-in at " +
                                 kov::standin::internal::AddressText(identificator) +
                                 ": its component's last reference went at the Reset. Ask the component found "
                                 "after the Reset for its adaptor");
    }
    return E_POINTER;
  }
  id = adaptor->Id();
  return v.Status(S_OK);
}

KOV_PLATFORM_CLASS_IDENTITY(KOVPLMType, KOVBaseUnknown)

KOV_PLATFORM_CLASS_IDENTITY(KOVIAdpPLMIdentificator, KOVBaseUnknown)

KOV_PLATFORM_CLASS_IDENTITY(KOVIPLMComponent, KOVBaseUnknown)

namespace {

// GetPLMID's work on c, the repository's component or null.
HRESULT IdentifierOf(const kov::standin::internal::Component* c, KOVPLMID& id) {
  if (c == nullptr || !c->Identified()) return E_FAIL;
  id = c->Id();
  return S_OK;
}

// The same for an object whose type record is not the component's own: its
// type is then told by name. Out of line and reached by a tail call, so that
// a scan's path needs no frame.
[[gnu::noinline]] HRESULT IdentifierOfOther(KOVIPLMComponent* component, KOVPLMID& id) {
  return IdentifierOf(kov::standin::internal::Store::ComponentOf(component), id);
}

}  // namespace

// Writes id; adds no reference to component (lends).
HRESULT KOVQELNavPLMServices::GetPLMID(KOVIPLMComponent* component, KOVPLMID& id, bool loadedOnly, bool viaAdaptor) {
  return kov::standin::internal::Run(Op::GetPLMID, component, (loadedOnly ? 2 : 0) + (viaAdaptor ? 1 : 0),
                                     [component, &id]() {
                                       if (component == nullptr) return E_POINTER;
                                       if (&typeid(*component) != &typeid(kov::standin::internal::Component))
                                         return IdentifierOfOther(component, id);
                                       const auto* c = static_cast<const kov::standin::internal::Component*>(component);
                                       // A component from before a Reset, on this path too: its identifier may
                                       // be a new component's.
                                       if (c->Generation() != kov::standin::internal::Store::generation)
                                         kov::standin::internal::Store::StaleComponent(c);
                                       return IdentifierOf(c, id);
                                     });
}

HRESULT KOVQELNavMetadataServices::GetPLMTypeFromTypeId(KOVPLMTypeId typeId, KOVPLMType*& type) {
  const Verdict v = Enter(Op::GetPLMTypeFromTypeId, nullptr, typeId.Code());
  if (v.give != nullptr) return kov::standin::internal::GiveTo(v, Op::GetPLMTypeFromTypeId, nullptr, type);
  if (!v.work) return v.status;
  if (typeId.IsNull()) return E_INVALIDARG;
  kov::standin::internal::Type* found = kov::standin::internal::TheStore().TypeOf(typeId.Code());
  if (found == nullptr) return E_FAIL;
  found->AddRef();
  type = found;
  if (v.journaled) kov::standin::internal::Gave(Op::GetPLMTypeFromTypeId, nullptr, found);
  return v.Status(S_OK);
}
