// The interfaces a stand-in object offers, and the base of every stand-in
// object (StandIn<Iface>): what answers QueryInterface by identifier and by
// name from the object's facets, which Offer and Withdraw (KOVStandIn.h)
// change object by object.
#ifndef KOV_STANDIN_REPOSITORY_FACETS_H
#define KOV_STANDIN_REPOSITORY_FACETS_H

#include "KOVObjectModel.h"
#include "KOVSystem.h"

namespace kov::standin::internal {

// The interface identifier registered under an interface name, or null.
const IID* InterfaceId(const char* interfaceName);
// The interface name of an identifier, or "?".
const char* InterfaceName(const IID& iid);

// The answer of a query by interface name, from the query by identifier it
// made: the object on success; null on failure, with any reference the
// failed query still gave released.
KOVBaseUnknown* ByName(HRESULT status, void* out);

class Facets;

// What every object of one stand-in class shares: its meta-class, the
// interface it implements (answered, with KOVBaseUnknown, by the object
// itself), and, for a class whose objects stand for another object (a read
// object for its component), that object's interface and where each object
// keeps it. One per class, made at the class's first object.
struct StandInClass {
  KOVMetaClass* meta = nullptr;    // the class's meta-class; lent by the registry
  const IID* own = nullptr;        // the interface the class implements
  const IID* forwarded = nullptr;  // the interface of the object it stands for, or null
  // The object answering forwarded for one object of the class, or null.
  KOVBaseUnknown* (*forwardedTo)(const Facets& facets) = nullptr;
  // Set on the copy made for one object that has facets of its own, which
  // holds them (see Facets); never on a class's own.
  bool oneObject = false;
};

// The interfaces a stand-in object offers: each identifier answered with a
// target object (the object itself, or another one it stands for). An object
// offers what its class gives (StandInClass) until an Offer or a Withdraw
// gives it facets of its own.
class Facets {
 public:
  // QueryInterface(iid), and the query by the interface's name, answer target
  // from now on, with a new reference. Lends: the facet holds no reference.
  void Offer(const IID& iid, KOVBaseUnknown* target);
  // QueryInterface(iid) fails from now on.
  void Withdraw(const IID& iid);
  // The object offered for iid, or null; lends. Not journaled: for the
  // platform's own forwarding.
  KOVBaseUnknown* Offered(const IID& iid) const;

  Facets(const Facets&) = delete;
  Facets& operator=(const Facets&) = delete;

 protected:
  // self is the object whose facets these are; it answers its class's own
  // interfaces.
  Facets(const StandInClass& cls, KOVBaseUnknown* self) : _class(&cls), _self(self) {}
  ~Facets();
  // What the object's class gives, or the copy holding its own facets.
  const StandInClass& Class() const { return *_class; }
  // QueryInterface by identifier for self, from the facets: a new
  // reference on the target the caller releases; journaled as self's.
  HRESULT Answer(const KOVBaseUnknown* self, const IID& iid, void** out) const;
  // QueryInterface by name for self: the target with a new reference, or
  // null for an unknown name or an interface not offered.
  KOVBaseUnknown* Answer(const KOVBaseUnknown* self, const char* interfaceName) const;

 private:
  struct Facet {
    const IID* iid;
    KOVBaseUnknown* target;
  };
  // The class, and the facets of an object that has its own.
  struct Own;
  // The object's facets of its own, made from its class's at the first
  // change.
  Own& MakeOwn();

  // The class, or the object's Own once it has facets of its own. Two
  // pointers in all: the object's identity stays in its first cache line.
  const StandInClass* _class;
  KOVBaseUnknown* _self;
};

// The base of the stand-in's objects: an implementation of interface Iface
// that answers QueryInterface from its facets (Iface itself and
// KOVBaseUnknown from the start) and its identity from its class's
// meta-class.
template <class Iface>
class StandIn : public Iface, public Facets {
 public:
  // Answered from the facets: a new reference on success, which the caller
  // releases.
  HRESULT QueryInterface(const IID& iid, void** out) override { return Answer(this, iid, out); }
  // Answered from the facets: a new reference, or null.
  KOVBaseUnknown* QueryInterface(const char* interfaceName) override { return Answer(this, interfaceName); }
  // The class's meta-class; lends.
  KOVMetaClass* GetMetaObject() const override { return Class().meta; }
  // The stand-in class's name, as its meta-class registers it.
  const char* IsA() const override { return Class().meta->GetName(); }

 protected:
  // An object of class cls, offering what cls gives.
  explicit StandIn(const StandInClass& cls) : Facets(cls, this) {}
};

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_REPOSITORY_FACETS_H
