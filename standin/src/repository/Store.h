// What the repository holds (the store), and how the stand-in's factories
// hand it the objects it keeps.
#ifndef KOV_STANDIN_REPOSITORY_STORE_H
#define KOV_STANDIN_REPOSITORY_STORE_H

#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "repository/Arena.h"
#include "repository/PLMObjects.h"

namespace kov::standin::internal {

// What the repository holds.
struct Store {
  bool loaded = false;       // false until the embedded default is first loaded
  std::vector<Type*> types;  // by code - 1
  std::vector<Component*> components;
  std::vector<KOVBaseUnknown*> kept;  // every object the repository created and keeps
  std::uint32_t nextSerial = 1;
  bool connected = false;
  std::string user;
  int lockFlagsLimit = -1;
  int lockOwnersLimit = -1;
  // Lock holder entries, numbered from 0 (the empty entry) as first given.
  // Never emptied: a component alive beyond a Reset keeps its number.
  std::vector<std::string> holders{std::string()};
  std::unordered_map<std::string, std::uint32_t> holderNumbers{{std::string(), 0}};

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  // Gives back every object kept, the last made first: nothing kept refers
  // to what was kept after it.
  ~Store();

  // The type of that code, or null; lends.
  Type* TypeOf(std::uint32_t code) const;
  // The repository's generation: moves on at each Clear.
  // Hidden: read without a detour through the exports at every component
  // received.
  [[gnu::visibility("hidden")]] static inline std::uint32_t generation = 1;
  // The generation after g, within the bits a component keeps its
  // generation in (Component::State).
  static std::uint32_t NextGeneration(std::uint32_t g) { return (g + 1) & ~Component::kUnidentified; }
  // Moves on at every change of what the repository holds and of what the
  // held check records of it (kov::standin::Changes): what a failure-point
  // sweep compares to reuse the state its setUp built.
  [[gnu::visibility("hidden")]] static inline std::uint64_t changes = 0;
  static void Changed() { ++changes; }
  // The repository's component behind an interface pointer, or null. Raises
  // Misuse for a component from before a Reset (or Clear): it stands
  // for nothing the repository holds now. One held beyond a Reset is of a
  // generation gone; one that ended holds a poisoned component as long as
  // the arena keeps its block (see Component's operator delete), and an
  // object set apart at its last release is poisoned too: both raise.
  static Component* ComponentOf(const KOVIPLMComponent* component) {
    if (component == nullptr) return nullptr;
    const std::type_info& type = typeid(*component);
    if (&type != &typeid(Component)) return OtherComponentOf(component, type);
    // One comparison on the way of an identified component of this
    // generation (Component::State).
    if (static_cast<const Component*>(component)->State() != generation) return OtherComponentOf(component, type);
    return static_cast<Component*>(const_cast<KOVIPLMComponent*>(component));
  }
  // ComponentOf for any other object, whose type record is type: a
  // component of another generation (raises Misuse) or an unidentified one,
  // a component all the same whose type record is another shared object's,
  // a poisoned one (raises Misuse), or no component (null).
  [[gnu::cold, gnu::noinline]] static Component* OtherComponentOf(const KOVIPLMComponent* component,
                                                                  const std::type_info& type);
  // Raises Misuse naming component as one from before a Reset.
  [[noreturn, gnu::cold]] static void StaleComponent(const void* component);
  // Whether c is from before a Reset: one comparison for an identified
  // component of this generation (Component::State), a second for one that
  // is not identified.
  static bool Stale(const Component* c) { return c->State() != generation && c->Generation() != generation; }
  // The number of a lock holder entry, numbering it when new.
  std::uint32_t HolderNumber(const std::string& holder);

  // Where components, their records and their adaptors are made.
  static Arena& ComponentArena();
  static Arena& RecordArena();
  static Arena& AdaptorArena();
};
// The store, once made and loaded (null before): read in place by every
// lookup. Hidden, as the generation.
[[gnu::visibility("hidden")]] extern Store* theStore;
// Makes the store and loads the embedded default into it, once.
[[gnu::cold, gnu::noinline]] Store& MakeStore();
// The store, with the embedded default loaded at the first ask.
inline Store& TheStore() {
  Store* const store = theStore;
  if (__builtin_expect(store == nullptr, 0)) return MakeStore();
  return *store;
}

// The repository's component behind component; raises KOVError for another
// object, Misuse for one from before a Reset.
Component* Checked(KOVIPLMComponent* component);

// Takes over the creator's reference to obj and adds one of the
// repository's own (Access::Keep), both given back at Reset; answers obj,
// lent. For the stand-in's own factories.
void KeepInStore(KOVBaseUnknown* obj);
template <class T>
T* Keep(T* obj) {
  KeepInStore(obj);
  return obj;
}

// The first component of that name, or null; lends. Marks nothing lent: for
// the stand-in's own lookups.
Component* Lookup(const std::string& name);

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_REPOSITORY_STORE_H
