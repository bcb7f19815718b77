// What a Give rule hands out (kit/Give.h): the object, checked, with a
// reference for the caller.
#include "kit/Give.h"

#include <string>

#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "kit/Poisoned.h"
#include "repository/Facets.h"

namespace kov::standin::internal {

// Runs before any cast or AddRef on the object, since both would touch one that is already gone.
// Returns quietly while the object is still usable.
void CheckGive(const Verdict& v, Op op) {
  if (!IsPoisoned(v.give)) return;
  throw Misuse(std::string("Give on ") + Name(op) +
               ": the object given was released past its last reference, or is from before a Reset, since the rule "
               "was installed; the rule lends it: keep it alive until the rule is forgotten");
}

namespace {

// Whether obj implements the interface iid, so that a caller may take it as
// that interface.
void* AsInterface(KOVBaseUnknown* obj, const IID& iid) {
  // The result travels as a void*, so it must already point at the asked interface's own part of
  // the object, whose address can differ from obj. An iid not listed here answers null, just like
  // an interface the object lacks.
  if (iid == IID_KOVBaseUnknown) return obj;
  if (iid == IID_KOVIPLMComponent) return dynamic_cast<KOVIPLMComponent*>(obj);
  if (iid == IID_KOVIAdpPLMIdentificator) return dynamic_cast<KOVIAdpPLMIdentificator*>(obj);
  if (iid == IID_KOVIQELNavObjAttrRead) return dynamic_cast<KOVIQELNavObjAttrRead*>(obj);
  if (iid == IID_KOVIQELNavObjDesc) return dynamic_cast<KOVIQELNavObjDesc*>(obj);
  if (iid == IID_KOVIPLMNavOccurrence) return dynamic_cast<KOVIPLMNavOccurrence*>(obj);
  if (iid == IID_KOVIPLMNavRepOccurrence) return dynamic_cast<KOVIPLMNavRepOccurrence*>(obj);
  if (iid == IID_KOVISearchObject) return dynamic_cast<KOVISearchObject*>(obj);
  if (iid == IID_KOVIOmbComponentObject) return dynamic_cast<KOVIOmbComponentObject*>(obj);
  return nullptr;
}

}  // namespace

// Never returns, so callers use the cast pointer afterwards without another null test.
void GivenNotA(Op op, const char* what) {
  throw Misuse(std::string("Give on ") + Name(op) + ": the object given is no " + what + ", which the call asks for");
}

// Every check comes before the reference is added, so a Misuse leaves the count and *out
// untouched.
HRESULT GiveInterface(const Verdict& v, Op op, const void* subject, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  CheckGive(v, op);
  void* given = AsInterface(v.give, iid);
  if (given == nullptr) GivenNotA(op, InterfaceName(iid));
  // Records the object's base pointer, not the interface address handed out.
  Gave(op, subject, v.give);
  v.give->AddRef();
  *out = given;
  return v.status;
}

KOVBaseUnknown* GiveNamed(const Verdict& v, const void* subject, const char* interfaceName) {
  CheckGive(v, Op::QueryInterfaceByName);
  const IID* iid = InterfaceId(interfaceName);
  // An unknown name gives a null iid, and the short circuit keeps it from being dereferenced.
  if (iid == nullptr || AsInterface(v.give, *iid) == nullptr) {
    GivenNotA(Op::QueryInterfaceByName, interfaceName != nullptr ? interfaceName : "(null)");
  }
  Gave(Op::QueryInterfaceByName, subject, v.give);
  v.give->AddRef();
  // AsInterface served only as a test here: the caller gets the base pointer.
  return v.give;
}

}  // namespace kov::standin::internal
