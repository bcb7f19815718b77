// The stand-in's concrete PLM objects, which the repository makes and the
// platform's services answer from: types, components and their records,
// adaptor identificators, descriptors and read objects.
//
// A scan of an application's list touches, per element, one component: its
// vtable pointer, reference count, facets, identity and lock entry, all in
// the component's 64 bytes, which the repository lays out one after the other
// in its component arena. What no scan reads (name, attribute values, type,
// change stamp, adaptor) is the component's record, kept apart.
#ifndef KOV_STANDIN_REPOSITORY_PLM_OBJECTS_H
#define KOV_STANDIN_REPOSITORY_PLM_OBJECTS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KOVNavigatorServices.h"
#include "KOVPLMIdentity.h"
#include "KOVStandIn.h"
#include "repository/Facets.h"

namespace kov::standin::internal {

// Whether two distinct type records name one type (records that two
// shared objects each hold); kept out of line, off the path where they are
// one record.
[[gnu::noinline, gnu::cold]] inline bool SameTypeByName(const std::type_info& a, const std::type_info& b) {
  return a == b;
}

// The object as its concrete stand-in class, or null when it is not exactly
// of that class: a test of its dynamic type, with no search of its bases.
template <class Concrete, class Base>
Concrete* ExactlyA(Base* object) {
  static_assert(std::is_final_v<Concrete>, "only a final class has no object of a derived type");
  if (object == nullptr) return nullptr;
  // The type records' addresses first: within one program they are one
  // record, and the names need comparing only when they are not.
  const std::type_info& type = typeid(*object);
  if (&type != &typeid(Concrete) && !SameTypeByName(type, typeid(Concrete))) return nullptr;
  return static_cast<Concrete*>(object);
}

class Type final : public StandIn<KOVPLMType> {
 public:
  // The attributes each mask kind asks for, by kind; shared by every type
  // made with them, never changed once made.
  struct Masks {
    std::shared_ptr<const std::vector<std::string>> byKind[KOVQELNavMaskKind::Full + 1];
  };
  // What the masks of a type whose Full masks also ask for ownAttributes
  // ask for.
  static std::shared_ptr<const Masks> MasksFor(const std::vector<std::string>& ownAttributes);

  Type(std::string name, KOVPLMTypeId id, std::vector<std::string> ownAttributes);
  // A type of identifier code that shares masks (the embedded default's
  // image, made once per process).
  Type(const std::string& name, std::uint32_t code, std::shared_ptr<const Masks> masks);
  const char* GetName() const override { return _name.c_str(); }
  KOVPLMTypeId GetTypeId() const override { return _id; }
  // The same, lent: the stand-in's own services copy it only where they keep
  // it.
  const KOVPLMTypeId& Id() const { return _id; }
  // The attributes a mask of this kind asks for, shared by every mask of the
  // type and kind; null for an unknown kind.
  const std::shared_ptr<const std::vector<std::string>>& MaskAttributes(short kind) const;

 private:
  std::string _name;
  KOVPLMTypeId _id;
  std::shared_ptr<const Masks> _masks;
};

class AdpIdentificator final : public StandIn<KOVIAdpPLMIdentificator> {
 public:
  explicit AdpIdentificator(const KOVPLMID& id);
  // The adaptor of the identity of serial and type code.
  AdpIdentificator(std::uint32_t serial, std::uint32_t typeCode);
  AdpIdentificator(const AdpIdentificator&) = delete;
  AdpIdentificator& operator=(const AdpIdentificator&) = delete;
  ~AdpIdentificator() override;
  const KOVPLMID& Id() const { return _id; }

  // From the store's adaptor arena: a component's adaptor is made with it.
  // The storage of one that ended holds a poisoned adaptor, as a
  // component's.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 private:
  KOVPLMID _id;
};

// What a scan of a component never reads.
struct ComponentRecord {
  std::string name;
  KOVPLMTypeId typeId;
  int readObjects;
  std::uint64_t revision = 1;
  AdpIdentificator* adaptor;  // kept by the repository; may be null
  // Attribute values set beyond those every component starts with (see
  // Component::Value); null while there are none. Shared with the embedded
  // default's image (and so with the other components restored from it)
  // until the first SetValue copies them.
  std::shared_ptr<std::map<std::string, std::string>> values;
};

class Component final : public StandIn<KOVIPLMComponent> {
 public:
  Component(const ComponentTraits& traits, const KOVPLMID& id, const KOVPLMTypeId& typeId, AdpIdentificator* adaptor);
  // A component of identity serial and type, with the attribute values
  // values (shared until the first SetValue; may be null).
  Component(const ComponentTraits& traits, std::uint32_t serial, const Type& type, AdpIdentificator* adaptor,
            std::shared_ptr<std::map<std::string, std::string>> values);
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() override;
  HRESULT GetAdpIdentificator(KOVIAdpPLMIdentificator*& identificator) override;
  // The queries of a component from before a Reset raise Misuse: it stands
  // for nothing, and would be handed out again. (One held beyond the Reset
  // still counts its references; one that ended is poisoned.)
  HRESULT QueryInterface(const IID& iid, void** out) override;
  KOVBaseUnknown* QueryInterface(const char* interfaceName) override;

  const std::string& Name() const { return _record->name; }
  const KOVPLMID& Id() const { return _id; }
  const KOVPLMTypeId& TypeId() const { return _record->typeId; }
  // Whether GetPLMID gives the component's identifier (ComponentTraits).
  bool Identified() const { return (_state & kUnidentified) == 0; }
  int ReadObjects() const { return _record->readObjects; }
  bool AggregatedRepOf3DPart() const { return _aggregatedRep; }
  // The attribute's value ("" when it has none): one set with SetValue, or
  // else the one every component starts with (Name: its name, Revision "A",
  // Maturity "InWork"). Valid until the next SetValue.
  const std::string& Value(const std::string& attribute) const;
  void SetValue(const std::string& attribute, const std::string& value);
  std::uint64_t Revision() const { return _record->revision; }
  void Touch();
  // What the lock service gives for the component: its flag (0: not locked)
  // and its holder entry.
  int LockFlag() const { return _lockFlag; }
  const std::string& LockHolder() const;
  // The holder entry's number in the store (Store::holders); 0 for the
  // empty entry.
  std::uint32_t HolderNumber() const { return _holder; }
  void SetLockEntry(int flag, const std::string& holder);
  // The same, with the holder entry's number in the store.
  void SetLockEntry(int flag, std::uint32_t holderNumber);

  // The repository's generation the component was made in (Store::generation).
  std::uint32_t Generation() const { return _state & ~kUnidentified; }
  // The generation and whether the component is identified, in one word:
  // equal to Store::generation exactly when the component is of the
  // repository's generation now and identified. The one comparison of the
  // paths that receive a component; when it fails, Generation() and
  // Identified() tell why (Store::Stale).
  std::uint32_t State() const { return _state; }
  // The bit of State() set for a component GetPLMID cannot identify; the
  // repository's generations take the bits below it (Store::NextGeneration).
  static constexpr std::uint32_t kUnidentified = 0x80000000u;

  // From the store's component arena, one after the other. The storage of
  // a component that ended holds a poisoned component (kit/Poisoned.h), whose
  // every method raises Misuse: a pointer to it from before a Reset is told
  // from a living component as long as the arena keeps the block.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 private:
  // The queries of a component whose State() is not the generation's own:
  // one from before a Reset raises, an unidentified one answers. Out of
  // line and reached by a tail call, so that the queries need no frame.
  [[gnu::cold, gnu::noinline]] HRESULT QueryInterfaceChecked(const IID& iid, void** out);
  [[gnu::cold, gnu::noinline]] KOVBaseUnknown* QueryInterfaceChecked(const char* interfaceName);

  KOVPLMID _id;
  int _lockFlag = 0;
  std::uint32_t _holder = 0;  // the lock holder entry, as the store numbers holders
  ComponentRecord* _record;   // in the store's record arena; destroyed with the component
  bool _aggregatedRep;
  std::uint32_t _state;  // the generation made in, and kUnidentified (State())
};

class Descriptor final : public StandIn<KOVIQELNavObjDesc> {
 public:
  explicit Descriptor(const KOVPLMID& id);
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() override;
  HRESULT GetIdentifier(KOVPLMID& id) override;
  const KOVPLMID& Id() const { return _id; }

 private:
  KOVPLMID _id;
};

// The attribute values a read gives for one component: name and value after
// name and value, each ending in '\0'. A read builds them once per component
// in storage it reuses; each read object keeps a copy (ReadObject::Make).
class ReadValues {
 public:
  void Clear() {
    _text.clear();
    _count = 0;
  }
  void Add(const std::string& name, const std::string& value);
  int Count() const { return _count; }
  const std::string& Text() const { return _text; }

 private:
  std::string _text;
  int _count = 0;
};

class ReadObject final : public StandIn<KOVIQELNavObjAttrRead> {
 public:
  // A new read object, with its creator's reference, offering component
  // (when not null; it holds no reference to it, the repository keeps it)
  // and a copy of values, read under a mask of kind (-1: none). One
  // allocation holds the object and its values, which follow it; the object
  // is deleted as any other.
  static ReadObject* Make(Component* component, const ReadValues& values, short kind = -1);
  ReadObject(const ReadObject&) = delete;
  ReadObject& operator=(const ReadObject&) = delete;
  ~ReadObject() override;
  HRESULT GetValue(const char* attribute, KOVUnicodeString& value) override;
  int GetAttributeCount() const override { return _count; }
  // The mask kind the read was made with; -1 when no mask applied.
  short Kind() const { return _kind; }

 private:
  ReadObject(Component* component, const char* text, int count, short kind);
  static KOVBaseUnknown* ComponentOf(const Facets& facets);
  Component* _component;
  const char* _text;  // the values, in the object's allocation after it
  int _count;
  short _kind;
};

// A new platform object that offers nothing but KOVBaseUnknown, with its
// creator's reference.
KOVBaseUnknown* NewPlain();

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_REPOSITORY_PLM_OBJECTS_H
