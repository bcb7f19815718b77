// The interfaces a stand-in object offers (repository/Facets.h), and Offer,
// Withdraw and Offered (KOVStandIn.h) over them.
#include "repository/Facets.h"

#include <memory>
#include <vector>

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Give.h"
#include "kit/Seam.h"
#include "repository/Store.h"

namespace kov::standin::internal {

namespace {
// The same interface: the same identifier object, or an equal one.
bool SameIid(const IID& a, const IID& b) { return &a == &b || a == b; }
}  // namespace

// Once an object has this copy, Offered reads the list alone. The own and forwarded members copied
// from the class no longer decide an answer.
struct Facets::Own : StandInClass {
  std::vector<Facet> facets;
};

// A class's StandInClass is shared by its objects and must survive them. The cast back to Own
// matters because StandInClass has no virtual destructor, and the list must be destroyed too.
Facets::~Facets() {
  if (_class->oneObject) delete static_cast<const Own*>(_class);
}

// Builds the list to answer exactly as the class did. _class changes only at the end, so an
// exception while the list grows leaves the object on its class.
Facets::Own& Facets::MakeOwn() {
  if (_class->oneObject) return *const_cast<Own*>(static_cast<const Own*>(_class));
  auto own = std::make_unique<Own>();
  static_cast<StandInClass&>(*own) = *_class;
  own->oneObject = true;
  own->facets.push_back(Facet{&IID_KOVBaseUnknown, _self});
  // A type's own interface is KOVBaseUnknown, so it gets one facet here, while a component gets
  // two.
  if (!SameIid(*_class->own, IID_KOVBaseUnknown)) own->facets.push_back(Facet{_class->own, _self});
  // The target is asked for once and then fixed in the list. A null one adds no facet, so the
  // query still fails.
  if (_class->forwarded != nullptr) {
    KOVBaseUnknown* target = _class->forwardedTo(*this);
    if (target != nullptr) own->facets.push_back(Facet{_class->forwarded, target});
  }
  _class = own.get();
  return *own.release();
}

// The facet keeps the address of iid, so the identifier must outlive it. Replacing in place keeps
// one facet per interface, which lets Withdraw stop at its first match.
void Facets::Offer(const IID& iid, KOVBaseUnknown* target) {
  Store::Changed();
  Own& own = MakeOwn();
  for (Facet& f : own.facets) {
    if (SameIid(*f.iid, iid)) {
      f.target = target;
      return;
    }
  }
  own.facets.push_back(Facet{&iid, target});
}

void Facets::Withdraw(const IID& iid) {
  Store::Changed();
  Own& own = MakeOwn();
  for (auto it = own.facets.begin(); it != own.facets.end(); ++it) {
    if (SameIid(*it->iid, iid)) {
      own.facets.erase(it);
      return;
    }
  }
}

// A list of the object's own is final: falling back to the class would bring a withdrawn interface
// back.
KOVBaseUnknown* Facets::Offered(const IID& iid) const {
  if (_class->oneObject) {
    for (const Facet& f : static_cast<const Own*>(_class)->facets) {
      if (SameIid(*f.iid, iid)) return f.target;
    }
    return nullptr;
  }
  if (SameIid(iid, *_class->own) || SameIid(iid, IID_KOVBaseUnknown)) return _self;
  if (_class->forwarded != nullptr && SameIid(iid, *_class->forwarded)) return _class->forwardedTo(*this);
  return nullptr;
}

HRESULT Facets::Answer(const KOVBaseUnknown* self, const IID& iid, void** out) const {
  const Verdict v = EnterNamed(Op::QueryInterface, self, 0, [&iid] { return InterfaceName(iid); });
  if (v.give != nullptr) return GiveInterface(v, Op::QueryInterface, self, iid, out);
  if (!v.work) return v.status;
  if (out == nullptr) return E_POINTER;
  KOVBaseUnknown* target = Offered(iid);
  if (target == nullptr) return E_NOINTERFACE;
  // Recorded before its reference is taken: the target is given again.
  if (v.journaled) Gave(Op::QueryInterface, self, target);
  target->AddRef();
  *out = target;
  return v.Status(S_OK);
}

KOVBaseUnknown* Facets::Answer(const KOVBaseUnknown* self, const char* interfaceName) const {
  const Verdict v = Enter(Op::QueryInterfaceByName, self, 0, interfaceName);
  if (v.give != nullptr) return GiveNamed(v, self, interfaceName);
  const IID* iid = InterfaceId(interfaceName);
  // An unknown name ends here, before the query by identifier enters the seam as a second
  // operation.
  if (iid == nullptr) return nullptr;
  // The query can fail without writing out, and ByName reads it either way.
  void* out = nullptr;
  const HRESULT hr = Answer(self, *iid, &out);
  KOVBaseUnknown* answer = ByName(hr, out);
  if (v.journaled && answer != nullptr) Gave(Op::QueryInterfaceByName, self, answer);
  return answer;
}

}  // namespace kov::standin::internal

namespace kov::standin {

namespace {
// The cast goes sideways from the interface to the Facets base, and a null obj ends in the same
// exception.
internal::Facets* FacetsOf(KOVBaseUnknown* obj) {
  auto* facets = dynamic_cast<internal::Facets*>(obj);
  if (facets == nullptr) throw KOVError("not a stand-in object");
  return facets;
}
}  // namespace

void Offer(KOVBaseUnknown* obj, const IID& iid, KOVBaseUnknown* target) { FacetsOf(obj)->Offer(iid, target); }
void Withdraw(KOVBaseUnknown* obj, const IID& iid) { FacetsOf(obj)->Withdraw(iid); }
// Asking about a foreign object gives null, where Offer and Withdraw throw.
KOVBaseUnknown* Offered(const KOVBaseUnknown* obj, const IID& iid) {
  const auto* facets = dynamic_cast<const internal::Facets*>(obj);
  return facets != nullptr ? facets->Offered(iid) : nullptr;
}

}  // namespace kov::standin
