// The object model: reference counting, identity, the platform error, and the
// interface identifiers the platform knows.
#include <cstdlib>
#include <cstring>
#include <new>

#include "KOVObjectModel.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVSystem.h"
#include "kit/Access.h"
#include "kit/Give.h"
#include "kit/ObjectRegistry.h"
#include "kit/Seam.h"
#include "repository/ClassIdentity.h"
#include "repository/Facets.h"

using kov::standin::Live;
using kov::standin::Op;
using kov::standin::internal::Access;
using kov::standin::internal::ByName;
using kov::standin::internal::Enter;
using kov::standin::internal::EnterNamed;
using kov::standin::internal::Gave;
using kov::standin::internal::GiveInterface;
using kov::standin::internal::GiveNamed;
using kov::standin::internal::InterfaceId;
using kov::standin::internal::InterfaceName;
using kov::standin::internal::lastMade;
using kov::standin::internal::Track;
using kov::standin::internal::TrackedKind;
using kov::standin::internal::Untrack;
using kov::standin::internal::Verdict;

// Gives platform objects their lifetime, their answers to interface queries and their class
// identity. Constructors and destructor keep the live-object gauge and the registry in step, while
// AddRef and Release go through Access, whose observed forms also keep a total of references. A
// query by name looks its identifier up in one table and then runs the query by identifier. In
// both queries the seam's verdict comes first and may supply the answer before any work is done.
KOVError::KOVError(std::string message) : _message(std::move(message)) {}
// The pointer lies in this error's own string, so it is valid only while the error lives.
const char* KOVError::what() const noexcept { return _message.c_str(); }

KOVNullVarError::KOVNullVarError() : KOVError("null handle reached") {}

// Does not return normally: the call is entered at the seam before the throw, so it is seen there
// even though it ends in an exception.
void ThrowErrorNullVar() {
  Enter(Op::ThrowErrorNullVar);
  throw KOVNullVarError();
}

// The interface identifiers, and the names they are asked for by.
const IID IID_KOVBaseUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
// Identifiers are compared by value, so each must stay distinct; here the second field differs,
// from 1 to 8. With two alike, InterfaceName would answer the earlier table row for both.
const IID IID_KOVIPLMComponent = {0x4b4f5601, 0x0001, 0x4c50, {0x4d, 0x43, 0x6f, 0x6d, 0x70, 0x6f, 0x6e, 0x01}};
const IID IID_KOVIAdpPLMIdentificator = {0x4b4f5601, 0x0002, 0x4c50, {0x4d, 0x41, 0x64, 0x70, 0x49, 0x64, 0x65, 0x02}};
const IID IID_KOVIQELNavObjAttrRead = {0x4b4f5601, 0x0003, 0x4c50, {0x4d, 0x41, 0x74, 0x74, 0x72, 0x52, 0x64, 0x03}};
const IID IID_KOVIQELNavObjDesc = {0x4b4f5601, 0x0004, 0x4c50, {0x4d, 0x4f, 0x62, 0x6a, 0x44, 0x65, 0x73, 0x04}};
const IID IID_KOVIPLMNavOccurrence = {0x4b4f5601, 0x0005, 0x4c50, {0x4d, 0x4e, 0x61, 0x76, 0x4f, 0x63, 0x63, 0x05}};
const IID IID_KOVIPLMNavRepOccurrence = {0x4b4f5601, 0x0006, 0x4c50, {0x4d, 0x52, 0x65, 0x70, 0x4f, 0x63, 0x63, 0x06}};
const IID IID_KOVISearchObject = {0x4b4f5601, 0x0007, 0x4c50, {0x4d, 0x53, 0x65, 0x61, 0x72, 0x63, 0x68, 0x07}};
const IID IID_KOVIOmbComponentObject = {0x4b4f5601, 0x0008, 0x4c50, {0x4d, 0x4f, 0x6d, 0x62, 0x43, 0x6f, 0x6d, 0x08}};

namespace {
struct NamedInterface {
  const char* name;
  const IID* iid;
};
// Read in both directions, name to identifier and back. An interface without a row here cannot be
// asked for by name, and its identifier is reported as "?".
const NamedInterface kInterfaces[] = {
    {"KOVBaseUnknown", &IID_KOVBaseUnknown},
    {"KOVIPLMComponent", &IID_KOVIPLMComponent},
    {"KOVIAdpPLMIdentificator", &IID_KOVIAdpPLMIdentificator},
    {"KOVIQELNavObjAttrRead", &IID_KOVIQELNavObjAttrRead},
    {"KOVIQELNavObjDesc", &IID_KOVIQELNavObjDesc},
    {"KOVIPLMNavOccurrence", &IID_KOVIPLMNavOccurrence},
    {"KOVIPLMNavRepOccurrence", &IID_KOVIPLMNavRepOccurrence},
    {"KOVISearchObject", &IID_KOVISearchObject},
    {"KOVIOmbComponentObject", &IID_KOVIOmbComponentObject},
};
}  // namespace

namespace kov::standin::internal {
// Matches the exact spelling, case included. Null and unknown names both answer nullptr; otherwise
// the pointer is to one of the constants above, which the caller does not own.
const IID* InterfaceId(const char* interfaceName) {
  if (interfaceName == nullptr) return nullptr;
  for (const NamedInterface& i : kInterfaces) {
    if (std::strcmp(i.name, interfaceName) == 0) return i.iid;
  }
  return nullptr;
}
// Answers a text in every case, so callers need no null check.
const char* InterfaceName(const IID& iid) {
  for (const NamedInterface& i : kInterfaces) {
    if (*i.iid == iid) return i.name;
  }
  return "?";
}
}  // namespace kov::standin::internal

KOVBaseUnknown::KOVBaseUnknown() {
  ++Live().objects;
  Track(this, TrackedKind::Object);
}
// A copy counts as an object of its own. Without this body the destructor would take away one that
// was never added, and the gauge would drift low.
KOVBaseUnknown::KOVBaseUnknown(const KOVBaseUnknown& /*other*/) {
  ++Live().objects;
  Track(this, TrackedKind::Object);
}
// An object's references are its own: assignment leaves the count alone.
// cppcheck-suppress operatorEqVarError
KOVBaseUnknown& KOVBaseUnknown::operator=(const KOVBaseUnknown& /*other*/) { return *this; }
KOVBaseUnknown::~KOVBaseUnknown() {
  --Live().objects;
  Untrack(this, TrackedKind::Object);
}

// A plain object is only itself.
HRESULT KOVBaseUnknown::QueryInterface(const IID& iid, void** out) {
  // The name is passed as a callable, so the table is searched only if EnterNamed calls it.
  const Verdict v = EnterNamed(Op::QueryInterface, this, 0, [&iid] { return InterfaceName(iid); });
  if (v.give != nullptr) return GiveInterface(v, Op::QueryInterface, this, iid, out);
  // A verdict without work ends here with its status, leaving out untouched.
  if (!v.work) return v.status;
  if (out == nullptr) return E_POINTER;
  // A refusal does not write *out, so a caller that reads it afterwards must have set it
  // beforehand.
  if (iid != IID_KOVBaseUnknown) return E_NOINTERFACE;
  if (v.journaled) Gave(Op::QueryInterface, this, this);
  // This reference belongs to the caller, who owes a Release for it.
  AddRef();
  *out = this;
  // The verdict may still turn S_OK into a scripted failure, with the reference already given;
  // ByName handles that case.
  return v.Status(S_OK);
}

ULONG KOVBaseUnknown::AddRef() { return Access::CountAddRef(this); }

ULONG KOVBaseUnknown::Release() { return Access::CountRelease(this); }

ULONG Access::AddRefObserved(KOVBaseUnknown* obj) {
  // The seam is told the count as it will be after the call: at 1 it is told 2, and 2 is then
  // returned.
  Enter(Op::AddRef, obj, static_cast<long long>(obj->_refCount) + 1);
  ++Live().references;
  return ++obj->_refCount;
}

ULONG Access::ReleaseObserved(KOVBaseUnknown* obj) {
  Enter(Op::Release, obj, static_cast<long long>(obj->_refCount) - 1);
  --Live().references;
  // The result is kept in a local because LastRelease may delete obj, after which its count can't
  // be read.
  const ULONG left = --obj->_refCount;
  if (left != 0) return left;
  return LastRelease(obj);
}

// Reached when the count has dropped to 0. LastReferenceGone decides whether the object is
// deleted, so callers must not use obj afterwards.
ULONG Access::LastRelease(KOVBaseUnknown* obj) {
  // Kept alive at one reference, or set apart, the object still answers the
  // count its caller's Release left: 0.
  if (LastReferenceGone(obj)) delete obj;
  return 0;
}

// This and the next three answer E_NOTIMPL without entering the seam or writing to their output
// arguments.
HRESULT KOVBaseUnknown::GetTypeInfoCount(unsigned int* /*count*/) { return E_NOTIMPL; }
HRESULT KOVBaseUnknown::GetTypeInfo(unsigned int /*index*/, unsigned long /*locale*/, void** /*info*/) {
  return E_NOTIMPL;
}
HRESULT KOVBaseUnknown::GetIDsOfNames(const IID& /*iid*/, char** /*names*/, unsigned int /*count*/,
                                      unsigned long /*locale*/, long* /*ids*/) {
  return E_NOTIMPL;
}
HRESULT KOVBaseUnknown::Invoke(long /*member*/, const IID& /*iid*/, unsigned long /*locale*/, unsigned short /*flags*/,
                               void* /*params*/, void* /*result*/, void* /*exception*/, unsigned int* /*argError*/) {
  return E_NOTIMPL;
}

KOVBaseUnknown* KOVBaseUnknown::QueryInterface(const char* interfaceName) {
  const Verdict v = Enter(Op::QueryInterfaceByName, this, 0, interfaceName);
  if (v.give != nullptr) return GiveNamed(v, this, interfaceName);
  const IID* iid = InterfaceId(interfaceName);
  if (iid == nullptr) return nullptr;
  // Starts as null because a refused query leaves it unwritten, and ByName would otherwise release
  // a stray pointer.
  void* out = nullptr;
  const HRESULT hr = QueryInterface(*iid, &out);
  KOVBaseUnknown* answer = ByName(hr, out);
  if (v.journaled && answer != nullptr) Gave(Op::QueryInterfaceByName, this, answer);
  return answer;
}

// On success the reference passes to the caller. The cast from void* relies on the query having
// stored a KOVBaseUnknown pointer.
KOVBaseUnknown* kov::standin::internal::ByName(HRESULT status, void* out) {
  auto* obj = static_cast<KOVBaseUnknown*>(out);
  if (SUCCEEDED(status)) return obj;
  // A query that failed yet gave a reference (a scripted failure after its
  // work) gives it back: the query by name answers an object or nothing.
  if (obj != nullptr) obj->Release();
  return nullptr;
}

KOVMetaClass* KOVBaseUnknown::GetMetaObject() const { return kov::standin::internal::meta::OfKOVBaseUnknown(); }
const char* KOVBaseUnknown::IsA() const { return GetMetaObject()->GetName(); }

// Enters the seam twice, here and again in the meta-class's own IsAKindOf. A null className
// answers 0.
int KOVBaseUnknown::IsAKindOf(const char* className) const {
  Enter(Op::IsAKindOf, this, 0, className);
  return GetMetaObject()->IsAKindOf(className);
}

// Answers the object itself and adds no reference.
KOVBaseUnknown* KOVBaseUnknown::GetImpl(int /*flag*/) const { return const_cast<KOVBaseUnknown*>(this); }
void KOVBaseUnknown::SetImpl(KOVBaseUnknown* /*impl*/) {}
int KOVBaseUnknown::IsNull() const { return 0; }
// Equality is identity of address: a copy is not equal to its source, and null answers 0.
int KOVBaseUnknown::IsEqual(const KOVBaseUnknown* other) const { return other == this ? 1 : 0; }
HRESULT KOVBaseUnknown::ChangeComponentState(int /*from*/, int /*to*/, const KOVBaseUnknown* /*data*/) {
  return E_NOTIMPL;
}

namespace {
// ClassName() and Spell must share this one array: the meta-class first compares addresses, and
// reads the text only when none matches.
constexpr char kSpellingOfKOVBaseUnknown[] = "KOVBaseUnknown";

KOVMetaClass* RegisterBaseUnknown() {
  // The null parent makes this the root, where IsAKindOf's walk up the parents ends.
  KOVMetaClass* meta =
      fct_RetrieveMetaObject(kSpellingOfKOVBaseUnknown, 1, nullptr, "KOVNull", "KOVSystem", sizeof(KOVBaseUnknown));
  Access::Spell(*meta, kSpellingOfKOVBaseUnknown);
  return meta;
}
}  // namespace

KOVMetaClass* kov::standin::internal::meta::OfKOVBaseUnknown() {
  // Registered on first use and kept, so later calls skip the registry lookup and its seam entry.
  static KOVMetaClass* const meta = RegisterBaseUnknown();
  return meta;
}
KOVMetaClass* KOVBaseUnknown::MetaObject() {
  Enter(Op::MetaObject, nullptr, 0, kSpellingOfKOVBaseUnknown);
  return kov::standin::internal::meta::OfKOVBaseUnknown();
}
const char* KOVBaseUnknown::ClassName() { return kSpellingOfKOVBaseUnknown; }

// Notes the storage it gives: the object registered at that address next is
// the platform's to set apart at its last release (TrackedEntry::heap). One
// store, whatever tracking.
void* KOVBaseUnknown::operator new(std::size_t size) {
  void* storage = ::operator new(size);
  // Runs before the constructor, so the address is already noted when the constructor calls Track.
  // If the allocation throws, the earlier value stays.
  lastMade = storage;
  return storage;
}
void KOVBaseUnknown::operator delete(void* p) noexcept { ::operator delete(p); }
