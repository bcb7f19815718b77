// The stand-in's concrete PLM objects and the repository's storage, shared by
// the platform's services.
#ifndef KOV_STANDIN_OBJECTS_H
#define KOV_STANDIN_OBJECTS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KOVNavigatorServices.h"
#include "KOVStandIn.h"

namespace kov::standin {

class Type final : public StandIn<KOVPLMType> {
 public:
  Type(std::string name, KOVPLMTypeId id, std::vector<std::string> ownAttributes);
  const char* GetName() const override { return _name.c_str(); }
  KOVPLMTypeId GetTypeId() const override { return _id; }
  // The attributes a mask of this kind asks for; false for an unknown kind.
  bool MaskAttributes(short kind, std::vector<std::string>& attributes) const;

 private:
  std::string _name;
  KOVPLMTypeId _id;
  std::vector<std::string> _ownAttributes;
};

class AdpIdentificator final : public StandIn<KOVIAdpPLMIdentificator> {
 public:
  explicit AdpIdentificator(const KOVPLMID& id);
  const KOVPLMID& Id() const { return _id; }

 private:
  KOVPLMID _id;
};

class Component final : public StandIn<KOVIPLMComponent> {
 public:
  Component(const ComponentTraits& traits, const KOVPLMID& id, const KOVPLMTypeId& typeId, AdpIdentificator* adaptor);
  HRESULT GetAdpIdentificator(KOVIAdpPLMIdentificator*& identificator) override;

  const std::string& Name() const { return _name; }
  const KOVPLMID& Id() const { return _id; }
  const KOVPLMTypeId& TypeId() const { return _typeId; }
  bool Identified() const { return _identified; }
  int ReadObjects() const { return _readObjects; }
  bool AggregatedRepOf3DPart() const { return _aggregatedRep; }
  // The attribute's value ("" when it has none).
  std::string Value(const std::string& attribute) const;
  void SetValue(const std::string& attribute, const std::string& value);
  std::uint64_t Revision() const { return _revision; }
  void Touch() { ++_revision; }
  // What the lock service gives for the component: its flag (0: not locked)
  // and its holder entry.
  int LockFlag() const { return _lockFlag; }
  const std::string& LockHolder() const { return _lockHolder; }
  void SetLockEntry(int flag, std::string holder) {
    _lockFlag = flag;
    _lockHolder = std::move(holder);
  }

 private:
  std::string _name;
  KOVPLMID _id;
  KOVPLMTypeId _typeId;
  bool _identified;
  int _readObjects;
  bool _aggregatedRep;
  AdpIdentificator* _adaptor;  // kept by the repository; may be null
  std::map<std::string, std::string> _values;
  std::uint64_t _revision = 1;
  int _lockFlag = 0;
  std::string _lockHolder;
};

class Descriptor final : public StandIn<KOVIQELNavObjDesc> {
 public:
  explicit Descriptor(const KOVPLMID& id);
  HRESULT GetIdentifier(KOVPLMID& id) override;
  const KOVPLMID& Id() const { return _id; }

 private:
  KOVPLMID _id;
};

class ReadObject final : public StandIn<KOVIQELNavObjAttrRead> {
 public:
  // Offers component (when not null); holds no reference to it, the
  // repository keeps it.
  ReadObject(Component* component, std::vector<std::pair<std::string, std::string>> values);
  ReadObject(const ReadObject&) = delete;
  ReadObject& operator=(const ReadObject&) = delete;
  ~ReadObject() override;
  HRESULT GetValue(const char* attribute, KOVUnicodeString& value) override;
  int GetAttributeCount() const override { return static_cast<int>(_values.size()); }

  // Read objects alive, kept or handed out: a plain count, for the held
  // report to tell them from other objects.
  static inline long live = 0;

 private:
  std::vector<std::pair<std::string, std::string>> _values;
};

// What the repository holds.
struct Store {
  bool loaded = false;       // false until the embedded default is first loaded
  std::vector<Type*> types;  // by code - 1
  std::vector<Component*> components;
  std::vector<KOVBaseUnknown*> kept;  // every object the repository created
  std::uint32_t nextSerial = 1;
  bool connected = false;
  std::string user;
  int lockFlagsLimit = -1;
  int lockOwnersLimit = -1;

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  // Gives back every object kept, the last made first: nothing kept refers
  // to what was kept after it.
  ~Store();

  // The type of that code, or null; lends.
  Type* TypeOf(std::uint32_t code) const;
  // The repository's component behind an interface pointer, or null.
  static Component* ComponentOf(const KOVIPLMComponent* component);
};
Store& TheStore();

// Path-element agents alive: a plain count kept by their constructor and
// destructor (agents are made rarely).
long PathElementAgentsAlive();

}  // namespace kov::standin

#endif  // KOV_STANDIN_OBJECTS_H
