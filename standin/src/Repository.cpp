// The in-memory PLM repository and the stand-in's concrete objects.
#include <cstring>

#include "Access.h"
#include "Identity.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "StandInObjects.h"

// The interfaces the repository's objects implement.
KOV_PLATFORM_META_OF(KOVPLMType)
KOV_PLATFORM_META_OF(KOVIPLMComponent)
KOV_PLATFORM_META_OF(KOVIAdpPLMIdentificator)
KOV_PLATFORM_META_OF(KOVIQELNavObjDesc)
KOV_PLATFORM_META_OF(KOVIQELNavObjAttrRead)

namespace kov::standin {

// ---- Facets -----------------------------------------------------------------

void Facets::Offer(const IID& iid, KOVBaseUnknown* target) {
  for (Facet& f : _facets) {
    if (*f.iid == iid) {
      f.target = target;
      return;
    }
  }
  _facets.push_back(Facet{&iid, target});
}

void Facets::Withdraw(const IID& iid) {
  for (auto it = _facets.begin(); it != _facets.end(); ++it) {
    if (*it->iid == iid) {
      _facets.erase(it);
      return;
    }
  }
}

KOVBaseUnknown* Facets::Offered(const IID& iid) const {
  for (const Facet& f : _facets) {
    if (*f.iid == iid) return f.target;
  }
  return nullptr;
}

HRESULT Facets::Answer(const KOVBaseUnknown* self, const IID& iid, void** out) const {
  const Verdict v = Enter(Op::QueryInterface, self, 0, InterfaceName(iid));
  if (!v.work) return v.status;
  if (out == nullptr) return E_POINTER;
  KOVBaseUnknown* target = Offered(iid);
  if (target == nullptr) return E_NOINTERFACE;
  target->AddRef();
  *out = target;
  return v.Status(S_OK);
}

KOVBaseUnknown* Facets::Answer(const KOVBaseUnknown* self, const char* interfaceName) const {
  Enter(Op::QueryInterfaceByName, self, 0, interfaceName);
  const IID* iid = InterfaceId(interfaceName);
  if (iid == nullptr) return nullptr;
  void* out = nullptr;
  const HRESULT hr = Answer(self, *iid, &out);
  // A query that fails may still have handed over a reference; a caller of
  // the by-name form learns nothing from the status, so it is given back.
  if (FAILED(hr) && out != nullptr) static_cast<KOVBaseUnknown*>(out)->Release();
  return SUCCEEDED(hr) ? static_cast<KOVBaseUnknown*>(out) : nullptr;
}

namespace {
Facets* FacetsOf(KOVBaseUnknown* obj) {
  auto* facets = dynamic_cast<Facets*>(obj);
  if (facets == nullptr) throw KOVError("not a stand-in object");
  return facets;
}
}  // namespace

void Offer(KOVBaseUnknown* obj, const IID& iid, KOVBaseUnknown* target) { FacetsOf(obj)->Offer(iid, target); }
void Withdraw(KOVBaseUnknown* obj, const IID& iid) { FacetsOf(obj)->Withdraw(iid); }

// ---- Concrete objects ---------------------------------------------------------

namespace {
KOVMetaClass* TypeMeta() {
  static KOVMetaClass* const meta = RegisterClass("KOVStandInType", meta::OfKOVPLMType(), sizeof(Type));
  return meta;
}
KOVMetaClass* ComponentMeta() {
  static KOVMetaClass* const meta = RegisterClass("KOVStandInComponent", meta::OfKOVIPLMComponent(), sizeof(Component));
  return meta;
}
KOVMetaClass* AdpMeta() {
  static KOVMetaClass* const meta =
      RegisterClass("KOVStandInAdpIdentificator", meta::OfKOVIAdpPLMIdentificator(), sizeof(AdpIdentificator));
  return meta;
}
KOVMetaClass* DescriptorMeta() {
  static KOVMetaClass* const meta = RegisterClass("KOVStandInObjDesc", meta::OfKOVIQELNavObjDesc(), sizeof(Descriptor));
  return meta;
}
KOVMetaClass* ReadObjectMeta() {
  static KOVMetaClass* const meta =
      RegisterClass("KOVStandInObjAttrRead", meta::OfKOVIQELNavObjAttrRead(), sizeof(ReadObject));
  return meta;
}

// A platform object that is nothing in particular.
class Plain final : public StandIn<KOVBaseUnknown> {
 public:
  Plain() : StandIn(meta::OfKOVBaseUnknown(), IID_KOVBaseUnknown) {}
};

// The attributes every type has, by the first mask kind that asks for them.
const char* const kIdentification[] = {"Name", "Revision"};
const char* const kDisplay[] = {"Description", "Owner", "Maturity"};
}  // namespace

Type::Type(std::string name, KOVPLMTypeId id, std::vector<std::string> ownAttributes)
    : StandIn(TypeMeta(), IID_KOVBaseUnknown),
      _name(std::move(name)),
      _id(id),
      _ownAttributes(std::move(ownAttributes)) {}

bool Type::MaskAttributes(short kind, std::vector<std::string>& attributes) const {
  if (kind < KOVQELNavMaskKind::Identification || kind > KOVQELNavMaskKind::Full) return false;
  attributes.assign(std::begin(kIdentification), std::end(kIdentification));
  if (kind >= KOVQELNavMaskKind::Display) attributes.insert(attributes.end(), std::begin(kDisplay), std::end(kDisplay));
  if (kind >= KOVQELNavMaskKind::Full) {
    attributes.insert(attributes.end(), _ownAttributes.begin(), _ownAttributes.end());
  }
  return true;
}

AdpIdentificator::AdpIdentificator(const KOVPLMID& id) : StandIn(AdpMeta(), IID_KOVIAdpPLMIdentificator), _id(id) {}

Component::Component(const ComponentTraits& traits, const KOVPLMID& id, const KOVPLMTypeId& typeId,
                     AdpIdentificator* adaptor)
    : StandIn(ComponentMeta(), IID_KOVIPLMComponent),
      _name(traits.name),
      _id(id),
      _typeId(typeId),
      _identified(traits.identified),
      _readObjects(traits.readObjects),
      _aggregatedRep(traits.aggregatedRepOf3DPart),
      _adaptor(adaptor) {
  _values["Name"] = traits.name;
  _values["Revision"] = "A";
  _values["Maturity"] = "InWork";
}

HRESULT Component::GetAdpIdentificator(KOVIAdpPLMIdentificator*& identificator) {
  const Verdict v = Enter(Op::GetAdpIdentificator, this);
  if (!v.work) return v.status;
  if (_adaptor == nullptr) return E_FAIL;
  _adaptor->AddRef();
  identificator = _adaptor;
  return v.Status(S_OK);
}

std::string Component::Value(const std::string& attribute) const {
  const auto it = _values.find(attribute);
  return it != _values.end() ? it->second : std::string();
}
void Component::SetValue(const std::string& attribute, const std::string& value) { _values[attribute] = value; }

Descriptor::Descriptor(const KOVPLMID& id) : StandIn(DescriptorMeta(), IID_KOVIQELNavObjDesc), _id(id) {}

HRESULT Descriptor::GetIdentifier(KOVPLMID& id) {
  const Verdict v = Enter(Op::GetIdentifier, this);
  if (!v.work) return v.status;
  id = _id;
  return v.Status(S_OK);
}

ReadObject::ReadObject(Component* component, std::vector<std::pair<std::string, std::string>> values)
    : StandIn(ReadObjectMeta(), IID_KOVIQELNavObjAttrRead), _values(std::move(values)) {
  if (component != nullptr) Offer(IID_KOVIPLMComponent, component);
}

HRESULT ReadObject::GetValue(const char* attribute, KOVUnicodeString& value) {
  if (attribute == nullptr) return E_INVALIDARG;
  for (const auto& [name, v] : _values) {
    if (name == attribute) {
      value = KOVUnicodeString(v);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// ---- The store ------------------------------------------------------------------

Store::~Store() {
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) Access::Drop(*it);
}

Type* Store::TypeOf(std::uint32_t code) const { return code >= 1 && code <= types.size() ? types[code - 1] : nullptr; }

Component* Store::ComponentOf(const KOVIPLMComponent* component) {
  return dynamic_cast<Component*>(const_cast<KOVIPLMComponent*>(component));
}

Store& TheStore() {
  static Store store;
  if (!store.loaded) {
    store.loaded = true;
    Repository().LoadDefault();
  }
  return store;
}

// ---- Repository -------------------------------------------------------------------

namespace {
Component* Checked(KOVIPLMComponent* component) {
  Component* c = Store::ComponentOf(component);
  if (c == nullptr) throw KOVError("not a component of the repository");
  return c;
}
}  // namespace

void Repository::KeepObject(KOVBaseUnknown* obj) { TheStore().kept.push_back(obj); }

KOVPLMTypeId Repository::DefineType(const std::string& name, const std::vector<std::string>& ownAttributes) {
  KOVPLMTypeId existing = TypeIdOf(name);
  if (!existing.IsNull()) return existing;
  Store& s = TheStore();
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

KOVIPLMComponent* Repository::AddComponent(const ComponentTraits& traits) {
  const KOVPLMTypeId typeId = TypeIdOf(traits.type);
  if (typeId.IsNull()) throw KOVError("undefined type " + traits.type);
  Store& s = TheStore();
  const KOVPLMID id = KOVPLMID::Make(s.nextSerial++, typeId.Code());
  AdpIdentificator* adaptor = traits.adaptor ? Keep(new AdpIdentificator(id)) : nullptr;
  Component* c = Keep(new Component(traits, id, typeId, adaptor));
  s.components.push_back(c);
  return c;
}

KOVIPLMComponent* Repository::AddComponent(const std::string& name, const std::string& type) {
  ComponentTraits traits;
  traits.name = name;
  traits.type = type;
  return AddComponent(traits);
}

KOVIPLMComponent* Repository::AddTwin(KOVIPLMComponent* component) {
  const Component* original = Checked(component);
  ComponentTraits traits;
  traits.name = original->Name();
  traits.identified = original->Identified();
  traits.readObjects = original->ReadObjects();
  traits.aggregatedRepOf3DPart = original->AggregatedRepOf3DPart();
  AdpIdentificator* adaptor = Keep(new AdpIdentificator(original->Id()));
  Component* c = Keep(new Component(traits, original->Id(), original->TypeId(), adaptor));
  TheStore().components.push_back(c);
  return c;
}

KOVIPLMComponent* Repository::Find(const std::string& name) const {
  for (Component* c : TheStore().components) {
    if (c->Name() == name) return c;
  }
  return nullptr;
}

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

KOVPLMCEStamp Repository::StampOf(const KOVIPLMComponent* component) const {
  const Component* c = Store::ComponentOf(component);
  return c != nullptr ? KOVPLMCEStamp(c->Id().Serial(), c->Revision()) : KOVPLMCEStamp();
}

void Repository::Lock(KOVIPLMComponent* component, const std::string& user) {
  Checked(component)->SetLockEntry(1, user);
}
void Repository::Unlock(KOVIPLMComponent* component) { Checked(component)->SetLockEntry(0, {}); }
void Repository::SetLockEntry(KOVIPLMComponent* component, int flag, const std::string& holder) {
  Checked(component)->SetLockEntry(flag, holder);
}

void Repository::Connect(const std::string& user) {
  TheStore().connected = true;
  TheStore().user = user;
}
void Repository::Disconnect() {
  TheStore().connected = false;
  TheStore().user.clear();
}

void Repository::LimitLockInfo(int flags, int owners) {
  TheStore().lockFlagsLimit = flags;
  TheStore().lockOwnersLimit = owners;
}

KOVIQELNavObjDesc* Repository::Describe(KOVIPLMComponent* component) {
  return Keep(new Descriptor(component != nullptr ? IdOf(component) : KOVPLMID()));
}

KOVIQELNavObjAttrRead* Repository::ReadObjectFor(KOVIPLMComponent* component) {
  return Keep(new ReadObject(component != nullptr ? Checked(component) : nullptr, {}));
}

KOVBaseUnknown* Repository::NewObject() { return Keep(new Plain()); }

void Repository::Clear() {
  Store& s = TheStore();
  for (auto it = s.kept.rbegin(); it != s.kept.rend(); ++it) Access::Drop(*it);
  s.kept.clear();
  s.types.clear();
  s.components.clear();
  s.nextSerial = 1;
  s.connected = false;
  s.user.clear();
  s.lockFlagsLimit = -1;
  s.lockOwnersLimit = -1;
}

// The embedded default: a bicycle, its parts, a representation and a
// document, with alice connected; alice holds the frame, bob the saddle.
void Repository::LoadDefault() {
  DefineType("Product", {"Configuration"});
  DefineType("Part", {"Material", "Mass"});
  DefineType("Representation", {"Format"});
  DefineType("Document", {"Format", "Pages"});

  struct Row {
    const char* name;
    const char* type;
    const char* owner;
    const char* description;
  };
  const Row rows[] = {
      {"Bicycle", "Product", "alice", "City bicycle, 28 inch"},
      {"Frame", "Part", "alice", "Aluminium frame, size M"},
      {"Front wheel", "Part", "bob", "28 inch wheel, hub dynamo"},
      {"Rear wheel", "Part", "bob", "28 inch wheel, 8 speed hub"},
      {"Saddle", "Part", "carol", "Leather saddle"},
      {"Frame shape", "Representation", "alice", "Exact shape of the frame"},
      {"Assembly instructions", "Document", "carol", "Assembly and adjustment"},
  };
  for (const Row& r : rows) {
    KOVIPLMComponent* c = AddComponent(r.name, r.type);
    Component* stored = Checked(c);
    stored->SetValue("Owner", r.owner);
    stored->SetValue("Description", r.description);
  }
  Checked(Find("Bicycle"))->SetValue("Configuration", "Standard");
  Checked(Find("Frame"))->SetValue("Material", "Aluminium");
  Checked(Find("Frame"))->SetValue("Mass", "1.9 kg");
  Checked(Find("Saddle"))->SetValue("Material", "Leather");
  Checked(Find("Frame shape"))->SetValue("Format", "Exact");
  Checked(Find("Assembly instructions"))->SetValue("Format", "PDF");
  Checked(Find("Assembly instructions"))->SetValue("Pages", "12");

  Lock(Find("Frame"), "alice");
  Lock(Find("Saddle"), "bob");
  Connect("alice");
}

Repository& Repo() {
  static Repository repository;
  TheStore();
  return repository;
}

void Reset() {
  ResetSeam();
  Repo().Clear();
  Repo().LoadDefault();
}

}  // namespace kov::standin
