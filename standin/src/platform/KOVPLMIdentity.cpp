// Identifiers, types and the identification and metadata services.
#include "KOVPLMIdentity.h"

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Give.h"
#include "kit/ObjectRegistry.h"
#include "kit/Poisoned.h"
#include "kit/Seam.h"
#include "kit/Texts.h"
#include "platform/Served.h"
#include "repository/ClassIdentity.h"
#include "repository/Store.h"

using kov::standin::Live;
using kov::standin::Op;
using kov::standin::internal::AddressText;
using kov::standin::internal::AdpIdentificator;
using kov::standin::internal::Component;
using kov::standin::internal::Enter;
using kov::standin::internal::EnterObserved;
using kov::standin::internal::ExactlyA;
using kov::standin::internal::Gave;
using kov::standin::internal::GiveTo;
using kov::standin::internal::IsPoisoned;
using kov::standin::internal::Run;
using kov::standin::internal::Serve;
using kov::standin::internal::Store;
using kov::standin::internal::TheStore;
using kov::standin::internal::Track;
using kov::standin::internal::TrackedKind;
using kov::standin::internal::Type;
using kov::standin::internal::Untrack;
using kov::standin::internal::Verdict;

KOVPLMTypeId::KOVPLMTypeId() {
  ++Live().typeIds;
  Track(this, TrackedKind::TypeId);
}
KOVPLMTypeId::KOVPLMTypeId(const KOVPLMTypeId& other) : _code(other._code) {
  ++Live().typeIds;
  Track(this, TrackedKind::TypeId);
}
KOVPLMTypeId::~KOVPLMTypeId() {
  --Live().typeIds;
  Untrack(this, TrackedKind::TypeId);
}
KOVPLMTypeId KOVPLMTypeId::FromCode(std::uint32_t code) {
  KOVPLMTypeId id;
  id._code = code;
  return id;
}

// The plmIds gauge itself: identifiers count themselves inline.
kov::platform_detail::IdentifierHooks kov::platform_detail::identifierHooks{&kov::standin::detail::live.plmIds, false};
long& kov::platform_detail::identifiersAlive = kov::standin::detail::live.plmIds;
void kov::platform_detail::IdentifierMade(const void* id) { Track(id, TrackedKind::PlmId); }
void kov::platform_detail::IdentifierEnded(const void* id) { Untrack(id, TrackedKind::PlmId); }

KOVPLMID KOVPLMID::Make(std::uint32_t serial, std::uint32_t typeCode) {
  KOVPLMID id;
  id._serial = serial;
  id._typeCode = typeCode;
  return id;
}

// Writes typeId's code in place: a temporary type identifier would be made
// and ended, and counted, at every call. Adds no reference (a value).
HRESULT KOVPLMID::GetType(KOVPLMTypeId& typeId) const {
  return Run(Op::GetType, this, _serial, [this, &typeId]() -> HRESULT {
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
  const auto* adaptor = ExactlyA<AdpIdentificator>(identificator);
  if (adaptor == nullptr) {
    // An adaptor that ended (from before a Reset) holds a poisoned one.
    if (identificator != nullptr && IsPoisoned(identificator)) {
      throw kov::standin::Misuse("an adaptor identificator from before a Reset reached the stand-in at " +
                                 AddressText(identificator) +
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
HRESULT IdentifierOf(const Component* c, KOVPLMID& id) {
  if (c == nullptr || !c->Identified()) return E_FAIL;
  id = c->Id();
  return S_OK;
}

// The same for any object but an identified component of this generation:
// one whose type record is not the component's own (its type is then told
// by name), a component from before a Reset (which raises: its identifier
// may be a new component's), one the repository cannot identify. Out of line
// and reached by a tail call, so that a scan's path needs no frame.
[[gnu::noinline]] HRESULT IdentifierOfAny(KOVIPLMComponent* component, KOVPLMID& id) {
  return IdentifierOf(Store::ComponentOf(component), id);
}

}  // namespace

// Writes id; adds no reference to component (lends).
HRESULT KOVQELNavPLMServices::GetPLMID(KOVIPLMComponent* component, KOVPLMID& id, bool loadedOnly, bool viaAdaptor) {
  return Run(Op::GetPLMID, component, (loadedOnly ? 2 : 0) + (viaAdaptor ? 1 : 0), [component, &id]() {
    if (component == nullptr) return E_POINTER;
    if (&typeid(*component) != &typeid(Component)) return IdentifierOfAny(component, id);
    const auto* c = static_cast<const Component*>(component);
    // Of this generation and identified, in one comparison (Component::State).
    if (c->State() != Store::generation) return IdentifierOfAny(component, id);
    id = c->Id();
    return S_OK;
  });
}

HRESULT KOVQELNavMetadataServices::GetPLMTypeFromTypeId(KOVPLMTypeId typeId, KOVPLMType*& type) {
  return Serve(Op::GetPLMTypeFromTypeId, nullptr, typeId.Code(), [&typeId, &type](const Verdict& v) {
    if (v.give != nullptr) return GiveTo(v, Op::GetPLMTypeFromTypeId, nullptr, type);
    if (!v.work) return v.status;
    if (typeId.IsNull()) return E_INVALIDARG;
    Type* found = TheStore().TypeOf(typeId.Code());
    if (found == nullptr) return E_FAIL;
    found->AddRef();
    type = found;
    if (v.journaled) Gave(Op::GetPLMTypeFromTypeId, nullptr, found);
    return v.Status(S_OK);
  });
}
