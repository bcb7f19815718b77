// The in-memory PLM repository: what it holds (the store), the set-ups tests
// make on it (components, attributes, locks, the connection) and Reset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Access.h"
#include "kit/ObjectRegistry.h"
#include "kit/Poisoned.h"
#include "kit/Seam.h"
#include "repository/Store.h"

// ---- The store ------------------------------------------------------------------

namespace kov::standin::internal {

Store::~Store() {
  // The process ends: what it kept is deleted, nothing set apart.
  EndSettingApart();
  // Backwards, because a later object may point to an earlier one without holding a reference, as
  // an occurrence does to its related objects.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) Access::GiveBack(*it);
}

// Codes start at 1, so code 1 is types[0]. Code 0 is turned away before the subtraction, which
// would wrap round.
Type* Store::TypeOf(std::uint32_t code) const { return code >= 1 && code <= types.size() ? types[code - 1] : nullptr; }

std::uint32_t Store::HolderNumber(const std::string& holder) {
  // The candidate number is the size before the append, which keeps each number equal to its index
  // in holders. With only the empty entry present, a new holder gets 1; asking for it again finds
  // 1 and appends nothing.
  const auto [it, added] = holderNumbers.emplace(holder, static_cast<std::uint32_t>(holders.size()));
  if (added) holders.push_back(holder);
  return it->second;
}

Store* theStore = nullptr;

// The flag is set before the load, so a call that comes back here meanwhile does not load a second
// time.
Store& MakeStore() {
  static Store store;
  if (!store.loaded) {
    store.loaded = true;
    // Set before the load, which asks for the store itself.
    theStore = &store;
    // A temporary Repository serves, since what it loads goes into the store and not into the
    // object.
    Repository().LoadDefault();
  }
  return store;
}

// Null raises KOVError as well, because ComponentOf answers null for it.
Component* Checked(KOVIPLMComponent* component) {
  Component* c = Store::ComponentOf(component);
  if (c == nullptr) throw KOVError("not a component of the repository");
  return c;
}

void Store::StaleComponent(const void* component) { throw Misuse(StaleText(component)); }

Component* Store::OtherComponentOf(const KOVIPLMComponent* component, const std::type_info& type) {
  // Also reached by components whose type record is the usual one but whose State() differs from
  // the generation. An unidentified component of this generation has the top bit set, fails that
  // first comparison, and is returned here as valid.
  if (SameTypeByName(type, typeid(Component))) {
    auto* c = static_cast<Component*>(const_cast<KOVIPLMComponent*>(component));
    if (Stale(c)) StaleComponent(c);
    return c;
  }
  // A poisoned object no longer has Component's dynamic type, so the test above misses it. One
  // that was set apart is reported by PoisonedUseRaises first.
  if (IsPoisoned(component)) {
    if (SetApartAt(component)) PoisonedUseRaises(component, "given to the stand-in as a component", false);
    StaleComponent(component);
  }
  return nullptr;
}

void KeepInStore(KOVBaseUnknown* obj) {
  Store::Changed();
  Access::Keep(obj);
  TheStore().kept.push_back(obj);
}

// Searches in order of creation, so of several components with one name the oldest wins: an
// original is found before its twin.
Component* Lookup(const std::string& name) {
  for (Component* c : TheStore().components) {
    if (c->Name() == name) return c;
  }
  return nullptr;
}

}  // namespace kov::standin::internal

// ---- Repository -------------------------------------------------------------------

namespace kov::standin {

// The repository's API, over the store.
using namespace internal;

KOVPLMTypeId Repository::DefineType(const std::string& name, const std::vector<std::string>& ownAttributes) {
  const Unobserved quiet;
  // A name already defined keeps its first definition; ownAttributes is then ignored.
  KOVPLMTypeId existing = TypeIdOf(name);
  if (!existing.IsNull()) return existing;
  Store& s = TheStore();
  // The code is the position the type is about to take plus one, which is what TypeOf relies on.
  // Nothing may be pushed to types between this line and the next.
  const KOVPLMTypeId id = KOVPLMTypeId::FromCode(static_cast<std::uint32_t>(s.types.size()) + 1);
  s.types.push_back(Keep(new Type(name, id, ownAttributes)));
  return id;
}

KOVPLMTypeId Repository::TypeIdOf(const std::string& name) const {
  KOVPLMType* t = FindType(name);
  return t != nullptr ? t->GetTypeId() : KOVPLMTypeId();
}

KOVPLMType* Repository::FindType(const std::string& name) const {
  for (Type* t : TheStore().types) {
    if (name == t->GetName()) return t;
  }
  return nullptr;
}

KOVIPLMComponent* Repository::Lend(KOVIPLMComponent* component) {
  if (!tracking || component == nullptr) return component;
  // Only the first lending of a tracked component counts as a change; lending it again leaves the
  // change count alone.
  if (TrackedEntry* entry = TheObjects().Find(component, TrackedKind::Object)) {
    if (!entry->lent) Store::Changed();
    entry->lent = true;
    if (entry->gone) TheGone().Clear(*entry);
  }
  return component;
}

// Place alone marks nothing as lent, so the mark is added here for a component handed to a test.
KOVIPLMComponent* Repository::AddComponent(const ComponentTraits& traits) { return Lend(Place(traits)); }

KOVIPLMComponent* Repository::Place(const ComponentTraits& traits) {
  const Unobserved quiet;
  Store& s = TheStore();
  // The type itself, not a copy of its identifier: the identity is made in
  // place, with no identifier made and ended on the way.
  const Type* type = nullptr;
  for (const Type* t : s.types) {
    if (traits.type == t->GetName()) {
      type = t;
      break;
    }
  }
  if (type == nullptr) throw KOVError("undefined type " + traits.type);
  // Taken only after the type is found, so an undefined type uses up no serial.
  const std::uint32_t serial = s.nextSerial++;
  // Kept before the component that points to it, so giving back in reverse order ends the
  // component first.
  AdpIdentificator* adaptor = traits.adaptor ? Keep(new AdpIdentificator(serial, type->Id().Code())) : nullptr;
  Component* c = Keep(new Component(traits, serial, *type, adaptor, nullptr));
  s.components.push_back(c);
  return c;
}

KOVIPLMComponent* Repository::AddComponent(const std::string& name, const std::string& type) {
  ComponentTraits traits;
  traits.name = name;
  traits.type = type;
  return AddComponent(traits);
}

// The twin takes the original's identity and uses no new serial. Its name, traits and type are
// copied, but attribute values set on the original, its lock entry and its revision are not. An
// adaptor is made even if the original has none.
KOVIPLMComponent* Repository::AddTwin(KOVIPLMComponent* component) {
  const Unobserved quiet;
  const Component* original = Checked(component);
  ComponentTraits traits;
  traits.name = original->Name();
  traits.identified = original->Identified();
  traits.readObjects = original->ReadObjects();
  traits.aggregatedRepOf3DPart = original->AggregatedRepOf3DPart();
  AdpIdentificator* adaptor = Keep(new AdpIdentificator(original->Id()));
  Component* c = Keep(new Component(traits, original->Id(), original->TypeId(), adaptor));
  TheStore().components.push_back(c);
  return Lend(c);
}

KOVIPLMComponent* Repository::TryFind(const std::string& name) const { return Lend(Lookup(name)); }

KOVIPLMComponent* Repository::Find(const std::string& name) const {
  KOVIPLMComponent* c = Lookup(name);
  if (c == nullptr) throw Misuse("the repository holds no component named \"" + name + "\"");
  return Lend(c);
}

bool Repository::Has(const std::string& name) const { return Lookup(name) != nullptr; }

std::uint32_t Repository::Generation() const { return Store::generation; }

std::uint64_t Changes() { return Store::changes; }

// Null or a foreign object gives a null identifier, while a component from before a Reset raises
// Misuse in ComponentOf.
KOVPLMID Repository::IdOf(const KOVIPLMComponent* component) const {
  const Component* c = Store::ComponentOf(component);
  return c != nullptr ? c->Id() : KOVPLMID();
}

void Repository::SetAttribute(KOVIPLMComponent* component, const std::string& attribute, const std::string& value) {
  Component* c = Checked(component);
  c->SetValue(attribute, value);
  c->Touch();
}

void Repository::Touch(KOVIPLMComponent* component) { Checked(component)->Touch(); }

// The stamp pairs serial with revision, so components of different serials differ even at the same
// revision.
KOVPLMCEStamp Repository::StampOf(const KOVIPLMComponent* component) const {
  const Component* c = Store::ComponentOf(component);
  return c != nullptr ? KOVPLMCEStamp(c->Id().Serial(), c->Revision()) : KOVPLMCEStamp();
}

void Repository::Lock(KOVIPLMComponent* component, const std::string& user) {
  Checked(component)->SetLockEntry(1, user);
}
// The empty braces select the overload that takes a holder number, giving 0, the empty entry.
void Repository::Unlock(KOVIPLMComponent* component) { Checked(component)->SetLockEntry(0, {}); }
void Repository::SetLockEntry(KOVIPLMComponent* component, int flag, const std::string& holder) {
  Checked(component)->SetLockEntry(flag, holder);
}

void Repository::Connect(const std::string& user) {
  Store::Changed();
  TheStore().connected = true;
  TheStore().user = user;
}
void Repository::Disconnect() {
  Store::Changed();
  TheStore().connected = false;
  TheStore().user.clear();
}

void Repository::LimitLockInfo(int flags, int owners) {
  Store::Changed();
  TheStore().lockFlagsLimit = flags;
  TheStore().lockOwnersLimit = owners;
}

KOVIQELNavObjDesc* Repository::Describe(KOVIPLMComponent* component) {
  const Unobserved quiet;
  // A foreign object gets a descriptor with a null identifier, as null does; ReadObjectFor raises
  // for it instead.
  return Keep(new Descriptor(component != nullptr ? IdOf(component) : KOVPLMID()));
}

KOVIQELNavObjAttrRead* Repository::ReadObjectFor(KOVIPLMComponent* component) {
  const Unobserved quiet;
  return Keep(ReadObject::Make(component != nullptr ? Checked(component) : nullptr, ReadValues()));
}

KOVBaseUnknown* Repository::NewObject() {
  const Unobserved quiet;
  return Keep(NewPlain());
}

void Repository::Clear() {
  // Tested before anything is touched, so the refusal comes while the repository is still whole.
  if (InPredicate()) RefusedInPredicate("Repository::Clear (or Scenario::FromScratch)");
  const Unobserved quiet;
  Store::Changed();
  Store& s = TheStore();
  for (auto it = s.kept.rbegin(); it != s.kept.rend(); ++it) Access::GiveBack(*it);
  // The storage goes back too: a large repository leaves nothing behind. A
  // small one keeps it for the next, the embedded default's size most often.
  constexpr std::size_t kKeptStorage = 256;
  // Swapping with an empty vector frees the storage, which clear() would keep. The capacity of
  // kept decides for both vectors: at 300 both are freed, at 200 both stay.
  if (s.kept.capacity() > kKeptStorage) {
    std::vector<KOVBaseUnknown*>().swap(s.kept);
    std::vector<Component*>().swap(s.components);
  }
  s.kept.clear();
  s.components.clear();
  // What is still held beyond this lives on, of a generation gone: the
  // stand-in tells it from what is made from now on.
  Store::generation = Store::NextGeneration(Store::generation);
  Store::ComponentArena().Reset();
  Store::RecordArena().Reset();
  Store::AdaptorArena().Reset();
  // What was set apart before the previous Reset goes back; what this one set
  // apart stays until the next.
  AgeSetApart();
  // Needs the new generation, so it has to follow the step that moves it on.
  TheMisuses().Prune(Store::generation);
  // The types themselves were given back with kept; this drops the pointers left to them. The
  // holders stay, so numbers held by surviving components remain valid.
  s.types.clear();
  s.nextSerial = 1;
  s.connected = false;
  s.user.clear();
  s.lockFlagsLimit = -1;
  s.lockOwnersLimit = -1;
}

Repository& Repo() {
  static Repository repository;
  // Called for its effect: the embedded default is loaded before the first caller gets the
  // repository.
  TheStore();
  return repository;
}

void Reset() {
  // Clear has the same test, but by then ResetSeam would already have run.
  if (InPredicate()) RefusedInPredicate("Reset");
  ResetSeam();
  Repo().Clear();
  Repo().LoadDefault();
}

}  // namespace kov::standin
