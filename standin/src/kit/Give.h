// What a Give rule hands out (When::Give), as the operations that take one
// give it: the object, with a reference added for the caller, recorded as the
// call's result. Which operations take one, and which objects, is the Gives
// column of KOVOperations.def; an operation whose row says AskedInterface
// checks the interface at the call.
#ifndef KOV_STANDIN_KIT_GIVE_H
#define KOV_STANDIN_KIT_GIVE_H

#include "KOVObjectModel.h"
#include "KOVSeam.h"
#include "kit/Seam.h"

namespace kov::standin::internal {

// Raises Misuse: the object a Give rule handed out for op is no what.
[[noreturn]] void GivenNotA(Op op, const char* what);

// Raises Misuse when the object a Give rule hands out for op went since the
// rule was installed (its last reference released, or a Reset).
void CheckGive(const Verdict& v, Op op);

// An operation that gives a new reference through out, once its verdict
// gives an object (Verdict::give): hands it out as a T, with a reference
// added for the caller, records it (Gave) and answers the verdict's status.
// Raises Misuse when the object is no T.
template <class T>
HRESULT GiveTo(const Verdict& v, Op op, const void* subject, T*& out) {
  CheckGive(v, op);
  T* given = dynamic_cast<T*>(v.give);
  if (given == nullptr) GivenNotA(op, T::ClassName());
  Gave(op, subject, given);
  given->AddRef();
  out = given;
  return v.status;
}
// The same for a query of the interface iid through a void** (QueryInterface,
// QuerySearchedObject): E_POINTER for a null out; Misuse when the object
// does not implement iid.
HRESULT GiveInterface(const Verdict& v, Op op, const void* subject, const IID& iid, void** out);
// The same for a query by interface name: answers the object with a
// reference added for the caller. Misuse when it does not implement the
// interface of that name.
KOVBaseUnknown* GiveNamed(const Verdict& v, const void* subject, const char* interfaceName);

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_GIVE_H
