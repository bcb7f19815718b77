// The stand-in's concrete PLM objects: types, components and their records,
// adaptor identificators, descriptors, read objects and plain objects.
#include <algorithm>
#include <cstring>

#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Access.h"
#include "kit/Give.h"
#include "kit/ObjectRegistry.h"
#include "kit/Poisoned.h"
#include "repository/ClassIdentity.h"
#include "repository/PLMObjects.h"
#include "repository/Store.h"

// The interfaces the repository's objects implement.
KOV_PLATFORM_META_OF(KOVPLMType)
KOV_PLATFORM_META_OF(KOVIPLMComponent)
KOV_PLATFORM_META_OF(KOVIAdpPLMIdentificator)
KOV_PLATFORM_META_OF(KOVIQELNavObjDesc)
KOV_PLATFORM_META_OF(KOVIQELNavObjAttrRead)

namespace kov::standin::internal {

namespace {
// The class of the plain objects, the first time it is needed.
const StandInClass& PlainClass() {
  // The members not listed keep their defaults: nothing is forwarded, and oneObject stays false.
  static const StandInClass cls{meta::OfKOVBaseUnknown(), &IID_KOVBaseUnknown};
  return cls;
}

// A platform object that is nothing in particular.
class Plain final : public StandIn<KOVBaseUnknown> {
 public:
  Plain() : StandIn(PlainClass()) {}
};
}  // namespace

KOVBaseUnknown* NewPlain() { return new Plain(); }

namespace {

// The attributes every type has, by the first mask kind that asks for them.
const char* const kIdentification[] = {"Name", "Revision"};
const char* const kDisplay[] = {"Description", "Owner", "Maturity"};

// The stand-in's classes, each registered at its first object.
const StandInClass& TypeClass() {
  // The meta-class sits under KOVPLMType, but the interface answered is KOVBaseUnknown alone, so a
  // type's QueryInterface does not offer KOVPLMType unless Offer adds it.
  static const StandInClass cls{RegisterClass("KOVStandInType", meta::OfKOVPLMType(), sizeof(Type)),
                                &IID_KOVBaseUnknown};
  return cls;
}
const StandInClass& ComponentClass() {
  static const StandInClass cls{RegisterClass("KOVStandInComponent", meta::OfKOVIPLMComponent(), sizeof(Component)),
                                &IID_KOVIPLMComponent};
  return cls;
}
const StandInClass& AdpClass() {
  static const StandInClass cls{
      RegisterClass("KOVStandInAdpIdentificator", meta::OfKOVIAdpPLMIdentificator(), sizeof(AdpIdentificator)),
      &IID_KOVIAdpPLMIdentificator};
  return cls;
}
const StandInClass& DescriptorClass() {
  static const StandInClass cls{RegisterClass("KOVStandInObjDesc", meta::OfKOVIQELNavObjDesc(), sizeof(Descriptor)),
                                &IID_KOVIQELNavObjDesc};
  return cls;
}
}  // namespace

// One list grows and is copied at each step, so each mask begins with the whole of the one before.
// For a type with Material and Mass, Identification has 2 names, Display 5 and Full 7. The order
// of the steps is therefore the order of the attributes.
std::shared_ptr<const Type::Masks> Type::MasksFor(const std::vector<std::string>& ownAttributes) {
  auto masks = std::make_shared<Masks>();
  std::vector<std::string> attributes(std::begin(kIdentification), std::end(kIdentification));
  masks->byKind[KOVQELNavMaskKind::Identification] = std::make_shared<const std::vector<std::string>>(attributes);
  attributes.insert(attributes.end(), std::begin(kDisplay), std::end(kDisplay));
  masks->byKind[KOVQELNavMaskKind::Display] = std::make_shared<const std::vector<std::string>>(attributes);
  attributes.insert(attributes.end(), ownAttributes.begin(), ownAttributes.end());
  masks->byKind[KOVQELNavMaskKind::Full] = std::make_shared<const std::vector<std::string>>(std::move(attributes));
  return masks;
}

Type::Type(std::string name, KOVPLMTypeId id, std::vector<std::string> ownAttributes)
    : StandIn(TypeClass()), _name(std::move(name)), _id(id), _masks(MasksFor(ownAttributes)) {
  Carry(&_id);
}

// Takes masks already built, so types made from the same image share them instead of each building
// their own.
Type::Type(const std::string& name, std::uint32_t code, std::shared_ptr<const Masks> masks)
    : StandIn(TypeClass()), _name(name), _id(KOVPLMTypeId::FromCode(code)), _masks(std::move(masks)) {
  Carry(&_id);
}

// An unknown kind gives a null pointer, not an empty list, so callers must test it before reading.
// The range check also guards the index into byKind. kNone is static because the result is a
// reference.
const std::shared_ptr<const std::vector<std::string>>& Type::MaskAttributes(short kind) const {
  static const std::shared_ptr<const std::vector<std::string>> kNone;
  if (kind < KOVQELNavMaskKind::Identification || kind > KOVQELNavMaskKind::Full) return kNone;
  return _masks->byKind[kind];
}

AdpIdentificator::AdpIdentificator(const KOVPLMID& id) : StandIn(AdpClass()), _id(id) { Carry(&_id); }
AdpIdentificator::AdpIdentificator(std::uint32_t serial, std::uint32_t typeCode)
    : StandIn(AdpClass()), _id(KOVPLMID::Make(serial, typeCode)) {
  Carry(&_id);
}
AdpIdentificator::~AdpIdentificator() = default;
void* AdpIdentificator::operator new(std::size_t size) { return Store::AdaptorArena().Allocate(size); }
void AdpIdentificator::operator delete(void* p, std::size_t size) noexcept {
  // Must come before Free, which may give the block back to the heap and leave p pointing at
  // nothing.
  PoisonEndedAdaptor(p);
  Store::AdaptorArena().Free(p, size);
}

// The record lies in its own arena and is built by placement new, so the destructor has to end it
// by hand. Values start null and are made by the first SetValue. _state equals Store::generation
// exactly only for an identified component, which is what the short way in QueryInterface relies
// on.
Component::Component(const ComponentTraits& traits, const KOVPLMID& id, const KOVPLMTypeId& typeId,
                     AdpIdentificator* adaptor)
    : StandIn(ComponentClass()),
      _id(id),
      _record(new (Store::RecordArena().Allocate(sizeof(ComponentRecord)))
                  ComponentRecord{traits.name, typeId, traits.readObjects, 1, adaptor, nullptr}),
      _aggregatedRep(traits.aggregatedRepOf3DPart),
      _state(Store::generation | (traits.identified ? 0 : kUnidentified)) {
  Carry(&_record->typeId);
  Carry(&_id);
}
// Used when restoring the embedded default: the identity is composed from the serial and the
// type's code, and values is the image's own map, shared until SetValue copies it.
Component::Component(const ComponentTraits& traits, std::uint32_t serial, const Type& type, AdpIdentificator* adaptor,
                     std::shared_ptr<std::map<std::string, std::string>> values)
    : StandIn(ComponentClass()),
      _id(KOVPLMID::Make(serial, type.Id().Code())),
      _record(new (Store::RecordArena().Allocate(sizeof(ComponentRecord)))
                  ComponentRecord{traits.name, type.Id(), traits.readObjects, 1, adaptor, std::move(values)}),
      _aggregatedRep(traits.aggregatedRepOf3DPart),
      _state(Store::generation | (traits.identified ? 0 : kUnidentified)) {
  Carry(&_record->typeId);
  Carry(&_id);
}
// A new field that takes the object past 64 bytes stops the build. Data not needed on the scan can
// go in ComponentRecord, which costs the component only a pointer.
static_assert(sizeof(Component) <= 64, "a component's identity and scan data fill one cache line");

Component::~Component() {
  // Storage from placement new has no matching delete: the record is destroyed first, then its
  // bytes are returned with the same size they were allocated with.
  _record->~ComponentRecord();
  Store::RecordArena().Free(_record, sizeof(ComponentRecord));
}

void* Component::operator new(std::size_t size) { return Store::ComponentArena().Allocate(size); }
void Component::operator delete(void* p, std::size_t size) noexcept {
  // The storage of a component that ended holds a poisoned component, whose
  // every method raises Misuse, as long as the arena keeps the block: until
  // the Reset after the one that set its block apart.
  PoisonEndedComponent(p);
  Store::ComponentArena().Free(p, size);
}

// One comparison on the way of an identified component of this generation;
// any other takes the way that tells one from before a Reset.
HRESULT Component::QueryInterface(const IID& iid, void** out) {
  // The values differ in two cases, a component from an earlier generation and a current one that
  // is unidentified. The checked way separates them, and the unidentified one is still answered.
  if (_state != Store::generation) return QueryInterfaceChecked(iid, out);
  return Answer(this, iid, out);
}
HRESULT Component::QueryInterfaceChecked(const IID& iid, void** out) {
  if (Store::Stale(this)) Store::StaleComponent(this);
  return Answer(this, iid, out);
}

KOVBaseUnknown* Component::QueryInterface(const char* interfaceName) {
  if (_state != Store::generation) return QueryInterfaceChecked(interfaceName);
  return Answer(this, interfaceName);
}
KOVBaseUnknown* Component::QueryInterfaceChecked(const char* interfaceName) {
  if (Store::Stale(this)) Store::StaleComponent(this);
  return Answer(this, interfaceName);
}

HRESULT Component::GetAdpIdentificator(KOVIAdpPLMIdentificator*& identificator) {
  // Tested before Enter, so a component from before a Reset is dealt with before the call reaches
  // the seam.
  if (Store::Stale(this)) Store::StaleComponent(this);
  const Verdict v = Enter(Op::GetAdpIdentificator, this);
  if (v.give != nullptr) return GiveTo(v, Op::GetAdpIdentificator, this, identificator);
  if (!v.work) return v.status;
  AdpIdentificator* adaptor = _record->adaptor;
  // A component without an adaptor fails here, with identificator left as the caller had it.
  if (adaptor == nullptr) return E_FAIL;
  adaptor->AddRef();
  identificator = adaptor;
  if (v.journaled) Gave(Op::GetAdpIdentificator, this, adaptor);
  return v.Status(S_OK);
}

// Stored values win over the built-in ones. For the default Frame, Mass gives "1.9 kg" from the
// map and Revision gives "A" from the fallback, while an attribute nobody set gives an empty
// string. The result is a reference, so a later SetValue may change the text behind it.
const std::string& Component::Value(const std::string& attribute) const {
  if (_record->values != nullptr) {
    const auto it = _record->values->find(attribute);
    if (it != _record->values->end()) return it->second;
  }
  static const std::string kRevision("A");
  static const std::string kMaturity("InWork");
  static const std::string kNone;
  if (attribute == "Name") return _record->name;
  if (attribute == "Revision") return kRevision;
  if (attribute == "Maturity") return kMaturity;
  return kNone;
}

void Component::SetValue(const std::string& attribute, const std::string& value) {
  // Values shared with the embedded default's image are copied first: the
  // image, and every component restored from it, keep theirs.
  if (_record->values == nullptr) {
    _record->values = std::make_shared<std::map<std::string, std::string>>();
  } else if (_record->values.use_count() > 1) {
    // A restored component and the image both hold the map, so the count is 2 and the first
    // SetValue copies it. The count is then 1, and later calls write in place.
    _record->values = std::make_shared<std::map<std::string, std::string>>(*_record->values);
  }
  (*_record->values)[attribute] = value;
  Store::Changed();
}

// Raises the record's revision, which SetValue and SetLockEntry leave alone; they only report the
// change to the store.
void Component::Touch() {
  ++_record->revision;
  Store::Changed();
}

// holderNumber must come from the store's HolderNumber, because LockHolder uses it as an index
// into holders without a check.
void Component::SetLockEntry(int flag, std::uint32_t holderNumber) {
  _lockFlag = flag;
  _holder = holderNumber;
  Store::Changed();
}

const std::string& Component::LockHolder() const { return TheStore().holders[_holder]; }

// Turns the name into its number in the store, so the component keeps an integer and not the text.
void Component::SetLockEntry(int flag, const std::string& holder) {
  _lockFlag = flag;
  _holder = TheStore().HolderNumber(holder);
  Store::Changed();
}

Descriptor::Descriptor(const KOVPLMID& id) : StandIn(DescriptorClass()), _id(id) { Carry(&_id); }
Descriptor::~Descriptor() = default;

HRESULT Descriptor::GetIdentifier(KOVPLMID& id) {
  const Verdict v = Enter(Op::GetIdentifier, this);
  // When the verdict asks for no work, id stays untouched and the caller sees only the status.
  if (!v.work) return v.status;
  id = _id;
  return v.Status(S_OK);
}

// Each pair is stored as name, zero, value, zero: Mass with "1.9 kg" takes 5 + 7 = 12 characters.
// Neither text may contain a zero character, since GetValue would then read the pairs out of step.
// An empty value is fine and takes just its terminator.
void ReadValues::Add(const std::string& name, const std::string& value) {
  _text.append(name).push_back('\0');
  _text.append(value).push_back('\0');
  ++_count;
}

namespace {
// The static is filled by the first call, so componentOf is read only then and a different
// function passed later would be ignored.
const StandInClass& ReadObjectClass(KOVBaseUnknown* (*componentOf)(const Facets&)) {
  static const StandInClass cls{
      RegisterClass("KOVStandInObjAttrRead", meta::OfKOVIQELNavObjAttrRead(), sizeof(ReadObject)),
      &IID_KOVIQELNavObjAttrRead, &IID_KOVIPLMComponent, componentOf};
  return cls;
}
}  // namespace

// The downcast is unchecked. It holds because this function is reached through the read objects'
// class alone, or through a copy made from it.
KOVBaseUnknown* ReadObject::ComponentOf(const Facets& facets) {
  return static_cast<const ReadObject&>(facets)._component;
}

// Puts the object and its text in one allocation, the text straight after the object. With the
// single pair Mass and "1.9 kg" that is sizeof(ReadObject) + 12 bytes. Text().size() already
// counts the terminators.
ReadObject* ReadObject::Make(Component* component, const ReadValues& values, short kind) {
  const std::string& text = values.Text();
  // The platform's class allocation, as for every object: the last Release
  // gives the whole of it back through the class's operator delete.
  void* storage = KOVBaseUnknown::operator new(sizeof(ReadObject) + text.size());
  // Characters have no alignment needs, so the text can begin at the first byte past the object.
  char* copy = static_cast<char*>(storage) + sizeof(ReadObject);
  std::copy(text.begin(), text.end(), copy);
  try {
    // The global placement form builds the object in the storage already taken, without asking the
    // class's operator new for more.
    return ::new (storage) ReadObject(component, copy, values.Count(), kind);
  } catch (...) {
    // Placement new does not free storage that it did not allocate, so a throwing constructor
    // would leak the block without this.
    KOVBaseUnknown::operator delete(storage);
    throw;
  }
}

// text is kept as a pointer and not copied, so it must live as long as the object. Make ensures
// this by placing it in the same block.
ReadObject::ReadObject(Component* component, const char* text, int count, short kind)
    : StandIn(ReadObjectClass(&ReadObject::ComponentOf)),
      _component(component),
      _text(text),
      _count(count),
      _kind(kind) {}

// Walks the pairs that ReadValues::Add laid out. If Mass with "1.9 kg" is first and does not
// match, found is p + 5 and the next name begins 7 characters after that. The count ends the walk,
// as the text has no end mark. The first of two equal names wins, and a missing name leaves value
// unchanged. The call does not enter the seam.
HRESULT ReadObject::GetValue(const char* attribute, KOVUnicodeString& value) {
  if (attribute == nullptr) return E_INVALIDARG;
  const char* p = _text;
  for (int i = 0; i < _count; ++i) {
    const char* found = p + std::strlen(p) + 1;
    if (std::strcmp(p, attribute) == 0) {
      value = KOVUnicodeString(found);
      return S_OK;
    }
    p = found + std::strlen(found) + 1;
  }
  return E_INVALIDARG;
}

// The text needs no release of its own: it goes back with the object's storage.
ReadObject::~ReadObject() = default;

}  // namespace kov::standin::internal
