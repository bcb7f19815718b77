// The stand-in platform's in-memory PLM repository, and what tests and the
// demo use to populate it and compose platform objects.
//
// The repository behaves like a real platform's: components with identities
// and types, a type catalogue whose masks depend on the type and the mask
// kind, attribute-read objects that answer for their component, change
// stamps, locks with their holders and a connected user. Reset() puts it back
// to its embedded default, a small bicycle product (see Repository.cpp), and
// forgets the seam's rules and journal (KOVSeam.h).
//
// Objects the repository makes are kept by it: the pointers it gives are lent
// and stay valid until the next Reset(). What the library and the application
// hold beyond that is reported by HeldNow() and HeldSince().
#ifndef KOV_STAND_IN_H
#define KOV_STAND_IN_H

#include <iosfwd>
#include <string>
#include <vector>

#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVSystem.h"

namespace kov::standin {

// Puts the repository back to its embedded default and resets the seam.
// Gauges are not reset: they count what is alive, compare them to a snapshot.
void Reset();

// The meta-class of a stand-in class, registered under parent; lends.
KOVMetaClass* RegisterClass(const char* className, const KOVMetaClass* parent, int size);
// The meta-class registered under className, or null when no class of that
// name has registered; lends. Registers nothing and enters no seam: for tests
// that look at the registry without changing what they observe.
const KOVMetaClass* RegisteredClass(const char* className);

// The interface identifier registered under an interface name, or null.
const IID* InterfaceId(const char* interfaceName);
// The interface name of an identifier, or "?".
const char* InterfaceName(const IID& iid);

class Facets;

// What every object of one stand-in class shares: its meta-class, the
// interface it implements (answered, with KOVBaseUnknown, by the object
// itself), and, for a class whose objects stand for another object (a read
// object for its component), that object's interface and where each object
// keeps it. One per class, made at the class's first object.
struct StandInClass {
  KOVMetaClass* meta = nullptr;
  const IID* own = nullptr;
  const IID* forwarded = nullptr;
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
  const StandInClass& Class() const { return *_class; }
  HRESULT Answer(const KOVBaseUnknown* self, const IID& iid, void** out) const;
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
  HRESULT QueryInterface(const IID& iid, void** out) override { return Answer(this, iid, out); }
  KOVBaseUnknown* QueryInterface(const char* interfaceName) override { return Answer(this, interfaceName); }
  KOVMetaClass* GetMetaObject() const override { return Class().meta; }
  const char* IsA() const override;

 protected:
  explicit StandIn(const StandInClass& cls) : Facets(cls, this) {}
};

// Makes a stand-in object answer iid with target, as Facets::Offer; for
// composing objects that stand for others. obj must be a stand-in object.
void Offer(KOVBaseUnknown* obj, const IID& iid, KOVBaseUnknown* target);
void Withdraw(KOVBaseUnknown* obj, const IID& iid);

// How a component behaves.
struct ComponentTraits {
  std::string name;
  std::string type;                    // a type of the catalogue
  bool identified = true;              // GetPLMID gives its identifier; otherwise it fails
  bool adaptor = true;                 // it has an adaptor identificator, which gives its identifier
  int readObjects = 1;                 // the objects a read gives for it
  bool aggregatedRepOf3DPart = false;  // the command rules treat it as a 3D part's aggregated representation
};

class Repository {
 public:
  // Adds a type whose Full masks also ask for ownAttributes; answers its
  // identifier. A name already defined answers the existing type.
  KOVPLMTypeId DefineType(const std::string& name, const std::vector<std::string>& ownAttributes = {});
  // The identifier of a defined type (empty when there is none).
  KOVPLMTypeId TypeIdOf(const std::string& name) const;
  // The type of that name, or null; lends.
  KOVPLMType* FindType(const std::string& name) const;

  // Adds a component of a defined type with a new identity; lends. Raises
  // KOVError for an undefined type.
  KOVIPLMComponent* AddComponent(const ComponentTraits& traits);
  KOVIPLMComponent* AddComponent(const std::string& name, const std::string& type);
  // Another object with the identity of component (the same object loaded
  // twice); lends.
  KOVIPLMComponent* AddTwin(KOVIPLMComponent* component);
  // The first component of that name, or null; lends.
  KOVIPLMComponent* Find(const std::string& name) const;
  // The component's identifier (empty for an object the repository does not
  // hold), whatever GetPLMID would answer.
  KOVPLMID IdOf(const KOVIPLMComponent* component) const;

  // Sets an attribute value; the component changes (its stamp moves on).
  void SetAttribute(KOVIPLMComponent* component, const std::string& attribute, const std::string& value);
  // The component changes: its change stamp moves on.
  void Touch(KOVIPLMComponent* component);
  KOVPLMCEStamp StampOf(const KOVIPLMComponent* component) const;

  // Locks component for user: the lock service gives flag 1 and user as the
  // holder, also when user is empty (a lock whose holder entry is empty).
  // Adds no reference, like the other set-ups below.
  void Lock(KOVIPLMComponent* component, const std::string& user);
  // Frees component: the lock service gives flag 0 and an empty holder.
  void Unlock(KOVIPLMComponent* component);
  // Makes the lock service misbehave for component: it gives flag and holder
  // as they stand, even when they disagree (a holder for a free component, a
  // lock flag other than 1). Lock and Unlock set both again.
  void SetLockEntry(KOVIPLMComponent* component, int flag, const std::string& holder);
  // The user the connection services answer; Disconnect leaves none.
  void Connect(const std::string& user);
  void Disconnect();
  // Makes the lock service misbehave: it gives at most flags flags and at most
  // owners owners (-1: as many as components). Reset restores it.
  void LimitLockInfo(int flags, int owners);

  // A descriptor of component (of nothing when null); lends.
  KOVIQELNavObjDesc* Describe(KOVIPLMComponent* component);
  // An attribute-read object for component, with no attribute read; one that
  // offers no component when null; lends.
  KOVIQELNavObjAttrRead* ReadObjectFor(KOVIPLMComponent* component);
  // A platform object offering nothing but KOVBaseUnknown; lends.
  KOVBaseUnknown* NewObject();

  // ---- What the dialog engine hands to commands ----
  // Related objects and owners are lent: they must live as long as what
  // refers to them (objects of the repository do).

  // A navigation occurrence whose first and second related objects are those
  // given (null: it has none); lends.
  KOVIPLMNavOccurrence* NewNavOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated);
  // A representation occurrence, likewise; lends.
  KOVIPLMNavRepOccurrence* NewRepOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated);
  // A search object whose searched object is searched (null: none); its
  // QuerySearchedObject answers what searched offers. Lends.
  KOVISearchObject* NewSearchObject(KOVBaseUnknown* searched);
  // A component object owned by owner (null: no owner); lends.
  KOVIOmbComponentObject* NewComponentObject(KOVBaseUnknown* owner);
  // A picked path, root first, leaf last (no null entry); lends.
  KOVPathElement* NewPath(const std::vector<KOVBaseUnknown*>& rootToLeaf);
  // A set of picked entries (null entries allowed); lends.
  KOVSO* NewSet(const std::vector<KOVBaseUnknown*>& entries);
  // A command header registered under identifier until Reset; lends.
  KOVCommandHeader* NewHeader(const char* identifier);
  // A selection-type command header, likewise; lends.
  KOVAfrSelectionTypeHeader* NewSelectionHeader(const char* identifier, bool checked);

  // Takes over the creator's reference to obj and adds one of the
  // repository's own (see HeldObject), both given back at Reset; answers obj,
  // lent. For the stand-in's own factories.
  template <class T>
  T* Keep(T* obj) {
    KeepObject(obj);
    return obj;
  }

  // Empties the repository: no type, no component, nobody connected, and
  // gives back every object it kept.
  void Clear();
  // Adds the embedded default (see Reset) to what the repository holds.
  void LoadDefault();
  // Defines the embedded default's types alone: "Product" (own attribute
  // Configuration), "Part" (Material, Mass), "Representation" (Format) and
  // "Document" (Format, Pages).
  void LoadDefaultTypes();

 private:
  void KeepObject(KOVBaseUnknown* obj);
};

// The one repository of the process.
Repository& Repo();

// ---- What is held -------------------------------------------------------------
//
// The repository keeps every object it makes, with references of its own, and
// the platform's holders (sets, paths, agents) keep references on what they
// hold. Everything beyond that is held by the library or the application, and
// after a test that cleaned up behind itself nothing is.
//
// The report is taken when asked, from what the repository keeps: each kept
// object's reference count less the platform's own references on it. Nothing
// is tracked per object on the way (AddRef, Release, QueryInterface and list
// access cost what they did); only the platform's holders count their
// references per object, when they take and give them back. Objects the
// repository does not keep (the read objects a read hands out, agents, an
// application's own objects) cannot be enumerated: they are counted, by kind
// where the stand-in knows it. An over-release of one of those deletes it
// while someone still uses it, which no count can show.

// A repository object on which references are held beyond the platform's
// own, or fewer than that (released more often than obtained).
struct HeldObject {
  const KOVBaseUnknown* object = nullptr;
  std::string className;  // its class, as IsA() names it
  // The repository component the object is, or stands for (as its adaptor
  // identificator, descriptor or read object); empty for other objects.
  std::string component;
  // References held beyond the platform's; negative: over-released. The
  // repository's own references keep an object released once too often
  // alive until Reset, so that it shows here (-1).
  long references = 0;
};

// What the library and the application hold, at one moment or (HeldSince)
// beyond an earlier moment.
struct HeldReport {
  // Repository objects, one entry per object whose count differs, in the
  // order the repository made them.
  std::vector<HeldObject> objects;
  // Objects alive that the repository does not keep, and among them the read
  // objects handed out by a read and the path-element agents.
  long unkeptObjects = 0;
  long readObjects = 0;
  long agents = 0;
  // The references held on objects the repository does not keep. Not part of
  // Empty(): an object an application made itself starts with a reference
  // that is counted nowhere, and gives it back with its last Release.
  long unkeptReferences = 0;
  // Platform values alive beyond those the repository's objects carry.
  long plmIds = 0;
  long typeIds = 0;
  long masks = 0;
  long lists = 0;

  // Nothing held: no entry, no unkept object, no value.
  bool Empty() const;
};
// Names each held object with its class, component and references, then the
// unkept objects and the values; "nothing held" when Empty().
std::ostream& operator<<(std::ostream& os, const HeldReport& report);

// What is held now. Enters no seam: it journals nothing and no rule sees it.
HeldReport HeldNow();
// What is held now beyond before (taken with HeldNow): per object, so that a
// reference leaked on one object and one over-released on another both show;
// an object listed in before that the repository no longer keeps is left out.
HeldReport HeldSince(const HeldReport& before);

// A registered trace channel, with the values it was created with.
struct TraceChannel {
  std::string name;
  std::string comment;
  int mode = 0;
  std::string output;
  int size = 0;
};

// The trace channels that stand registered.
class TraceFacility {
 public:
  bool IsRegistered(const std::string& name) const;
  // The registered channels, in registration order.
  std::vector<TraceChannel> Channels() const;
  // The registered channel of that name; one with an empty name when none.
  TraceChannel Find(const std::string& name) const;
};
TraceFacility& Traces();

template <class Iface>
const char* StandIn<Iface>::IsA() const {
  return Class().meta->GetName();
}

}  // namespace kov::standin

#endif  // KOV_STAND_IN_H
