// The in-memory PLM repository and the stand-in's concrete objects.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <unordered_map>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature. A compiler that does
// both defines the name twice with the same value, which the preprocessor accepts.
#define KOV_ADDRESS_SANITIZER 1
#endif
#ifdef KOV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
// An arena hands no memory back to the heap when one object ends, so the sanitizer cannot see that
// by itself. These marks make it report an access to a freed object.
#define KOV_POISON(p, size) ASAN_POISON_MEMORY_REGION((p), (size))
#define KOV_UNPOISON(p, size) ASAN_UNPOISON_MEMORY_REGION((p), (size))
#else
// Without the sanitizer both arguments are still evaluated and discarded, so a variable used only
// for poisoning does not count as unused.
#define KOV_POISON(p, size) ((void)(p), (void)(size))
#define KOV_UNPOISON(p, size) ((void)(p), (void)(size))
#endif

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

namespace {
// The same interface: the same identifier object, or an equal one.
bool SameIid(const IID& a, const IID& b) { return &a == &b || a == b; }
}  // namespace

// One object's private copy of its class description, with its interfaces as an explicit list. The
// flag oneObject tells it from a shared description: the casts from _class to Own hold only when
// that flag is set.
struct Facets::Own : StandInClass {
  std::vector<Facet> facets;
};

// Only a private copy belongs to the object. A shared description is a static used by all objects
// of the class and must not be deleted here.
Facets::~Facets() {
  if (_class->oneObject) delete static_cast<const Own*>(_class);
}

// Copy on write: the first Offer or Withdraw moves the object from the shared description to its
// own, and later calls get the same one back. A component starts with two facets, KOVBaseUnknown
// and KOVIPLMComponent, both answered by the object itself.
Facets::Own& Facets::MakeOwn() {
  if (_class->oneObject) return *const_cast<Own*>(static_cast<const Own*>(_class));
  auto own = std::make_unique<Own>();
  static_cast<StandInClass&>(*own) = *_class;
  own->oneObject = true;
  own->facets.push_back(Facet{&IID_KOVBaseUnknown, _self});
  // A class whose own interface is KOVBaseUnknown, such as the one of Type, must not get it twice:
  // Withdraw erases only the first match, and a second entry would go on answering.
  if (!SameIid(*_class->own, IID_KOVBaseUnknown)) own->facets.push_back(Facet{_class->own, _self});
  // The forwarded interface is looked up once, here, and stays fixed in the list from then on. A
  // null target gets no entry, which gives the same answer as the shared description would.
  if (_class->forwarded != nullptr) {
    KOVBaseUnknown* target = _class->forwardedTo(*this);
    if (target != nullptr) own->facets.push_back(Facet{_class->forwarded, target});
  }
  // The switch comes after every step that can throw: until here the unique_ptr owns the copy and
  // the object still uses its old description. From here on the destructor of Facets deletes it.
  _class = own.get();
  return *own.release();
}

// Replaces the target when the interface is already listed, so an interface has one answer. The
// list keeps the address of iid and calls no AddRef on target: both must outlive their use by this
// object. A null target makes Answer return E_NOINTERFACE.
void Facets::Offer(const IID& iid, KOVBaseUnknown* target) {
  Own& own = MakeOwn();
  for (Facet& f : own.facets) {
    if (SameIid(*f.iid, iid)) {
      f.target = target;
      return;
    }
  }
  own.facets.push_back(Facet{&iid, target});
}

// Works on the object's own list, so other objects of the class keep the interface. An interface
// that is not listed changes no answer, but the object has its private copy afterwards.
void Facets::Withdraw(const IID& iid) {
  Own& own = MakeOwn();
  for (auto it = own.facets.begin(); it != own.facets.end(); ++it) {
    if (SameIid(*it->iid, iid)) {
      own.facets.erase(it);
      return;
    }
  }
}

// Looks up without entering the seam and without adding a reference, so ComponentNameOf can use it
// while counting. Null means the interface is not offered.
KOVBaseUnknown* Facets::Offered(const IID& iid) const {
  if (_class->oneObject) {
    for (const Facet& f : static_cast<const Own*>(_class)->facets) {
      if (SameIid(*f.iid, iid)) return f.target;
    }
    // The private list is complete: there is no falling back to the class's interfaces, or a
    // withdrawn one would still be answered.
    return nullptr;
  }
  if (SameIid(iid, *_class->own) || SameIid(iid, IID_KOVBaseUnknown)) return _self;
  if (_class->forwarded != nullptr && SameIid(iid, *_class->forwarded)) return _class->forwardedTo(*this);
  return nullptr;
}

// The seam is entered before the arguments are looked at, so a call with a null out or an unknown
// interface passes through it too. The verdict may supply the answer itself or end the call with a
// status; only otherwise does the lookup run. On E_NOINTERFACE *out is left as it was.
HRESULT Facets::Answer(const KOVBaseUnknown* self, const IID& iid, void** out) const {
  const Verdict v = EnterNamed(Op::QueryInterface, self, 0, [&iid] { return InterfaceName(iid); });
  if (v.give != nullptr) return GiveInterface(v, Op::QueryInterface, self, iid, out);
  if (!v.work) return v.status;
  if (out == nullptr) return E_POINTER;
  KOVBaseUnknown* target = Offered(iid);
  if (target == nullptr) return E_NOINTERFACE;
  // The caller receives a reference of its own and has to release it.
  target->AddRef();
  *out = target;
  if (v.journaled) Gave(Op::QueryInterface, self, target);
  return v.Status(S_OK);
}

// Translates the name to an identifier and then goes through the other Answer, so a known name
// enters the seam twice: as QueryInterfaceByName and as QueryInterface. An unknown name returns
// null before the second entry.
KOVBaseUnknown* Facets::Answer(const KOVBaseUnknown* self, const char* interfaceName) const {
  const Verdict v = Enter(Op::QueryInterfaceByName, self, 0, interfaceName);
  if (v.give != nullptr) return GiveNamed(v, self, interfaceName);
  const IID* iid = InterfaceId(interfaceName);
  if (iid == nullptr) return nullptr;
  void* out = nullptr;
  const HRESULT hr = Answer(self, *iid, &out);
  KOVBaseUnknown* answer = ByName(hr, out);
  if (v.journaled && answer != nullptr) Gave(Op::QueryInterfaceByName, self, answer);
  return answer;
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

// ---- Arenas -------------------------------------------------------------------

namespace {
// An arena's first block, and the largest it takes at once: blocks double in
// between. Large blocks would leave much of the last one unused; this size
// keeps that below a few bytes per object at any repository size.
constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{256} << 10;
}  // namespace

// Moves a pointer through the current block and never reuses a freed place; space comes back only
// at Reset or with the arena. When a request does not fit, the rest of the current block is given
// up.
void* Arena::Allocate(std::size_t size) {
  // Rounds up to a multiple of the alignment, which must be a power of two for the mask to work:
  // with 64, a size of 40 becomes 103 & ~63 = 64. This keeps _next aligned for the next object.
  size = (size + _alignment - 1) & ~(_alignment - 1);
  // After a Reset that dropped the blocks both pointers are null, the difference is 0 and the next
  // request opens a block.
  if (static_cast<std::size_t>(_end - _next) < size) {
    const std::size_t last = _blocks.empty() ? 0 : static_cast<std::size_t>(_blocks.back().end - _blocks.back().begin);
    // With no block yet, last is 0 and the first block has 64 KiB; then follow 128 KiB, 256 KiB
    // and 256 KiB again. A request larger than that gets a block of its own size, and the cap
    // brings the next one back to 256 KiB.
    const std::size_t blockSize = std::max({std::min(last * 2, kLargestBlock), kFirstBlock, size});
    // The heap aligns to 16 bytes: the slack lets the block begin on an
    // alignment boundary.
    char* storage = static_cast<char*>(::operator new(blockSize + _alignment));
    // With alignment 64 and storage at a remainder of 48, begin moves up by 16. The shift is
    // always less than the alignment, so the extra bytes allocated cover it and blockSize bytes
    // remain usable.
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(storage) % _alignment;
    char* begin = storage + (misalignment == 0 ? 0 : _alignment - misalignment);
    _blocks.push_back(Block{storage, begin, begin + blockSize});
    _lastFreed = _blocks.size() - 1;
    _next = begin;
    _end = begin + blockSize;
  }
  void* p = _next;
  _next += size;
  ++_live;
  KOV_UNPOISON(p, size);
  return p;
}

// Size must be the one given to Allocate: it is rounded the same way, so exactly the object's
// place is poisoned. The place is not handed out again before a Reset; what counts here is _live,
// which decides what Reset and the destructor may release.
void Arena::Free(void* p, std::size_t size) noexcept {
  // From the block of the object freed last, towards the earlier ones: the
  // repository gives its objects back last made first, so the search ends at
  // once or one block on. An object from blocks left to it at a Reset counts
  // for none.
  const char* c = static_cast<const char*>(p);
  const std::size_t count = _blocks.size();
  for (std::size_t k = 0; k < count; ++k) {
    // Adding count before subtracting k keeps the unsigned value from wrapping below zero. With
    // three blocks and _lastFreed 0, k = 1 gives (0 + 3 - 1) % 3 = 2, so the search goes on at the
    // newest block.
    const std::size_t i = (_lastFreed + count - k) % count;
    if (c >= _blocks[i].begin && c < _blocks[i].end) {
      _lastFreed = i;
      --_live;
      break;
    }
  }
  KOV_POISON(p, (size + _alignment - 1) & ~(_alignment - 1));
}

// While an object is still alive its memory must stay, so the blocks are then left allocated.
// Otherwise the poison marks are lifted before the heap takes the memory back.
Arena::~Arena() {
  if (_live != 0) return;
  for (const Block& block : _blocks) {
    KOV_UNPOISON(block.begin, static_cast<std::size_t>(block.end - block.begin));
    ::operator delete(block.storage);
  }
}

// With no live object the first block is kept for reuse and the others are freed. With survivors
// every block is left to them and only the arena's records of the blocks are dropped, so new
// objects start in fresh memory.
void Arena::Reset() {
  if (_live == 0 && !_blocks.empty()) {
    for (std::size_t i = 1; i < _blocks.size(); ++i) {
      KOV_UNPOISON(_blocks[i].begin, static_cast<std::size_t>(_blocks[i].end - _blocks[i].begin));
      ::operator delete(_blocks[i].storage);
    }
    _blocks.resize(1);
    _lastFreed = 0;
    _next = _blocks.front().begin;
    _end = _blocks.front().end;
    KOV_UNPOISON(_next, static_cast<std::size_t>(_end - _next));
    return;
  }
  // Clearing the records frees no storage: survivors still live there. Their later Free finds no
  // matching block and leaves _live alone, which is why the count can restart at 0.
  _blocks.clear();
  _lastFreed = 0;
  _next = nullptr;
  _end = nullptr;
  _live = 0;
}

Arena& Store::ComponentArena() {
  // A component is 64 bytes: aligned, each is one cache line.
  static auto* const arena = new Arena(64);
  // The arena is never deleted: the Store's destructor gives objects back when the process ends,
  // and their operator delete still needs it then. The same holds for the two arenas below.
  return *arena;
}
Arena& Store::RecordArena() {
  static auto* const arena = new Arena(alignof(ComponentRecord));
  return *arena;
}
Arena& Store::AdaptorArena() {
  static auto* const arena = new Arena(alignof(AdpIdentificator));
  return *arena;
}

// ---- Concrete objects ---------------------------------------------------------

namespace {
// The class of the plain objects, the first time it is needed.
const StandInClass& PlainClass() {
  // Built at the first call, so it does not depend on the order in which statics of different
  // source files are initialised. Unlike the classes below, it registers no class name of its own.
  static const StandInClass cls{meta::OfKOVBaseUnknown(), &IID_KOVBaseUnknown};
  return cls;
}

// A platform object that is nothing in particular.
class Plain final : public StandIn<KOVBaseUnknown> {
 public:
  Plain() : StandIn(PlainClass()) {}
};

// The attributes every type has, by the first mask kind that asks for them.
const char* const kIdentification[] = {"Name", "Revision"};
const char* const kDisplay[] = {"Description", "Owner", "Maturity"};

// The stand-in's classes, each registered at its first object.
const StandInClass& TypeClass() {
  // The meta-class is that of KOVPLMType, but the interface identifier is the base one: a query on
  // a type answers KOVBaseUnknown only, unless Offer adds more.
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

// Each mask contains the one before it. "Part" with Material and Mass gets 2 attributes for
// Identification, 5 for Display and 7 for Full, in that order.
Type::Type(std::string name, KOVPLMTypeId id, std::vector<std::string> ownAttributes)
    : StandIn(TypeClass()), _name(std::move(name)), _id(id) {
  std::vector<std::string> attributes(std::begin(kIdentification), std::end(kIdentification));
  // Stored as shared pointers to constant lists, so a holder can share a list without copying it
  // and keep it beyond the life of the type.
  _masks[KOVQELNavMaskKind::Identification] = std::make_shared<const std::vector<std::string>>(attributes);
  attributes.insert(attributes.end(), std::begin(kDisplay), std::end(kDisplay));
  _masks[KOVQELNavMaskKind::Display] = std::make_shared<const std::vector<std::string>>(attributes);
  attributes.insert(attributes.end(), ownAttributes.begin(), ownAttributes.end());
  _masks[KOVQELNavMaskKind::Full] = std::make_shared<const std::vector<std::string>>(std::move(attributes));
}

// The kinds from Identification to Full serve directly as indexes into _masks, so the range check
// must stay ahead of the access. Any other kind yields a null pointer, not an empty list.
const std::shared_ptr<const std::vector<std::string>>& Type::MaskAttributes(short kind) const {
  static const std::shared_ptr<const std::vector<std::string>> kNone;
  if (kind < KOVQELNavMaskKind::Identification || kind > KOVQELNavMaskKind::Full) return kNone;
  return _masks[kind];
}

AdpIdentificator::AdpIdentificator(const KOVPLMID& id) : StandIn(AdpClass()), _id(id) {}
void* AdpIdentificator::operator new(std::size_t size) { return Store::AdaptorArena().Allocate(size); }
void AdpIdentificator::operator delete(void* p, std::size_t size) noexcept { Store::AdaptorArena().Free(p, size); }

// Splits a component in two: identity and flags stay in the object, the rest goes to a record in
// an arena of its own. The adaptor is stored without AddRef; it lives as long as needed because
// the repository keeps it and gives it back after the component.
Component::Component(const ComponentTraits& traits, const KOVPLMID& id, const KOVPLMTypeId& typeId,
                     AdpIdentificator* adaptor)
    : StandIn(ComponentClass()),
      _id(id),
      _record(new (Store::RecordArena().Allocate(sizeof(ComponentRecord)))
                  ComponentRecord{traits.name, typeId, traits.readObjects, 1, adaptor, nullptr}),
      _identified(traits.identified),
      _aggregatedRep(traits.aggregatedRepOf3DPart) {}
// The arena rounds each object up to a multiple of 64 bytes, so one byte more would double the
// space of every component.
static_assert(sizeof(Component) <= 64, "a component's identity and scan data fill one cache line");

// The record was built by placement new in arena memory: its destructor has to be called by hand
// before the place is freed, or its strings and values would leak.
Component::~Component() {
  _record->~ComponentRecord();
  Store::RecordArena().Free(_record, sizeof(ComponentRecord));
}

void* Component::operator new(std::size_t size) { return Store::ComponentArena().Allocate(size); }
void Component::operator delete(void* p, std::size_t size) noexcept { Store::ComponentArena().Free(p, size); }

HRESULT Component::GetAdpIdentificator(KOVIAdpPLMIdentificator*& identificator) {
  const Verdict v = Enter(Op::GetAdpIdentificator, this);
  if (v.give != nullptr) return GiveTo(v, Op::GetAdpIdentificator, this, identificator);
  if (!v.work) return v.status;
  // A component added with traits.adaptor off has none: the call fails and identificator keeps its
  // former value.
  AdpIdentificator* adaptor = _record->adaptor;
  if (adaptor == nullptr) return E_FAIL;
  adaptor->AddRef();
  identificator = adaptor;
  if (v.journaled) Gave(Op::GetAdpIdentificator, this, adaptor);
  return v.Status(S_OK);
}

// A value set with SetValue wins over the built-in ones, even for "Name". Without one, the name
// comes from the record, Revision and Maturity have fixed defaults, and any other attribute gives
// an empty string, so an unset attribute looks like one set to empty.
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

// The map is made at the first value set, so a component with nothing but defaults carries only a
// null pointer. This does not touch the component; Repository::SetAttribute does that after it.
void Component::SetValue(const std::string& attribute, const std::string& value) {
  if (_record->values == nullptr) _record->values = std::make_unique<std::map<std::string, std::string>>();
  (*_record->values)[attribute] = value;
}

const std::string& Component::LockHolder() const { return TheStore().holders[_holder]; }

// Stores the holder as a number in the Store's list instead of a string, which keeps the component
// small. Flag and holder are taken as given, with no check that they fit together.
void Component::SetLockEntry(int flag, const std::string& holder) {
  _lockFlag = flag;
  _holder = TheStore().HolderNumber(holder);
}

Descriptor::Descriptor(const KOVPLMID& id) : StandIn(DescriptorClass()), _id(id) {}

HRESULT Descriptor::GetIdentifier(KOVPLMID& id) {
  const Verdict v = Enter(Op::GetIdentifier, this);
  if (!v.work) return v.status;
  id = _id;
  return v.Status(S_OK);
}

// Appends name and value, each closed by a null character: "Mass" and "1.9 kg" take 5 + 7 = 12
// bytes and count as one pair. Neither may contain a null character, or the walk in
// ReadObject::GetValue would lose step.
void ReadValues::Add(const std::string& name, const std::string& value) {
  _text.append(name).push_back('\0');
  _text.append(value).push_back('\0');
  ++_count;
}

namespace {
// The static takes componentOf from the first call and ignores it afterwards, so every caller has
// to pass the same function.
const StandInClass& ReadObjectClass(KOVBaseUnknown* (*componentOf)(const Facets&)) {
  static const StandInClass cls{
      RegisterClass("KOVStandInObjAttrRead", meta::OfKOVIQELNavObjAttrRead(), sizeof(ReadObject)),
      &IID_KOVIQELNavObjAttrRead, &IID_KOVIPLMComponent, componentOf};
  return cls;
}
}  // namespace

// The downcast holds because only the description built by ReadObjectClass carries this function.
// With a null component the object does not offer KOVIPLMComponent.
KOVBaseUnknown* ReadObject::ComponentOf(const Facets& facets) {
  return static_cast<const ReadObject&>(facets)._component;
}

// Object and text share one allocation: with 12 bytes of text it is sizeof(ReadObject) + 12 long
// and the text starts right behind the object. The text is copied, so values may end after the
// call.
ReadObject* ReadObject::Make(Component* component, const ReadValues& values) {
  const std::string& text = values.Text();
  // The platform's class allocation, as for every object: the last Release
  // gives the whole of it back through the class's operator delete.
  void* storage = KOVBaseUnknown::operator new(sizeof(ReadObject) + text.size());
  char* copy = static_cast<char*>(storage) + sizeof(ReadObject);
  std::copy(text.begin(), text.end(), copy);
  try {
    // Placement new releases nothing when the constructor throws, hence the explicit delete in the
    // handler.
    return ::new (storage) ReadObject(component, copy, values.Count());
  } catch (...) {
    KOVBaseUnknown::operator delete(storage);
    throw;
  }
}

// Keeps a pointer to the text, which must lie in the object's own allocation as Make arranges it.
// The count of live objects is what HeldNow reads.
ReadObject::ReadObject(Component* component, const char* text, int count)
    : StandIn(ReadObjectClass(&ReadObject::ComponentOf)), _component(component), _text(text), _count(count) {
  ++live;
}

// Walks the pairs from the front, so the first of two equal names wins. A missing attribute
// returns E_INVALIDARG like a null one and leaves value unchanged.
HRESULT ReadObject::GetValue(const char* attribute, KOVUnicodeString& value) {
  if (attribute == nullptr) return E_INVALIDARG;
  const char* p = _text;
  for (int i = 0; i < _count; ++i) {
    // In "Name", "Frame", "Mass" the first name is at offset 0, its value at 5 and the next name
    // at 11.
    const char* found = p + std::strlen(p) + 1;
    if (std::strcmp(p, attribute) == 0) {
      value = KOVUnicodeString(found);
      return S_OK;
    }
    p = found + std::strlen(found) + 1;
  }
  return E_INVALIDARG;
}

ReadObject::~ReadObject() { --live; }

// ---- The platform's own references ------------------------------------------------

namespace {
// The references the platform's holders keep, per object. Never destroyed:
// the repository's objects, and the sets holding them, are given back when
// the process ends, after statics built later than it are gone.
std::unordered_map<const KOVBaseUnknown*, long>& RetainedByHolders() {
  static auto* const retained = new std::unordered_map<const KOVBaseUnknown*, long>();
  return *retained;
}
}  // namespace

void Access::Retain(KOVBaseUnknown* obj) {
  ++RetainedByHolders()[obj];
  ++obj->_refCount;
}

void Access::Drop(KOVBaseUnknown* obj) {
  auto& retained = RetainedByHolders();
  const auto it = retained.find(obj);
  // The entry goes when its count reaches 0, and before the object may be deleted: a later object
  // at the same address must not inherit it.
  if (it != retained.end() && --it->second == 0) retained.erase(it);
  if (--obj->_refCount == 0) delete obj;
}

// Uses find, not the index operator, so that asking does not create an entry.
long Access::Retained(const KOVBaseUnknown* obj) {
  const auto& retained = RetainedByHolders();
  const auto it = retained.find(obj);
  return it != retained.end() ? it->second : 0;
}

// ---- The store ------------------------------------------------------------------

Store::~Store() {
  // Last made first: a component was recorded after its adaptor and has to go before it, since it
  // holds only a plain pointer to it.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) Access::GiveBack(*it);
}

// Codes start at 1: the first type defined has code 1 and sits at types[0]. Code 0 and codes past
// the end give null.
Type* Store::TypeOf(std::uint32_t code) const { return code >= 1 && code <= types.size() ? types[code - 1] : nullptr; }

// A holder's number is its index in holders, so the map and the list must grow together. With
// three names known, 0 to 2, a new one gets 3 and a known one its old number. Clear leaves both
// alone, so numbers stay valid.
std::uint32_t Store::HolderNumber(const std::string& holder) {
  const auto [it, added] = holderNumbers.emplace(holder, static_cast<std::uint32_t>(holders.size()));
  if (added) holders.push_back(holder);
  return it->second;
}

Store& TheStore() {
  static Store store;
  if (!store.loaded) {
    // Set before loading: LoadDefault calls TheStore again, and with the flag still false it would
    // start loading again without end.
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

// The order of this list is the order of life: Clear and the Store's destructor give the objects
// back from the end. Record an object after those it points to, and only once, or its references
// would be given back twice.
void Repository::KeepObject(KOVBaseUnknown* obj) {
  Access::Keep(obj);
  TheStore().kept.push_back(obj);
}

// Defining a known name again returns its identifier and ignores ownAttributes.
KOVPLMTypeId Repository::DefineType(const std::string& name, const std::vector<std::string>& ownAttributes) {
  KOVPLMTypeId existing = TypeIdOf(name);
  if (!existing.IsNull()) return existing;
  Store& s = TheStore();
  // The code is the position the type is about to take plus one, so it has to be computed before
  // the push_back; TypeOf relies on it.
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
  // Thrown before a serial is taken, so a failed call leaves the repository unchanged.
  if (typeId.IsNull()) throw KOVError("undefined type " + traits.type);
  Store& s = TheStore();
  const KOVPLMID id = KOVPLMID::Make(s.nextSerial++, typeId.Code());
  // The adaptor is kept first because the component points to it and must be given back before it.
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

// Makes a second object with the same identifier as the first. Attribute values and the lock entry
// are not copied, and the twin gets an adaptor even when the original has none. traits.type stays
// unset because the type identifier is passed directly.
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

// Names need not be unique: the component added first is returned.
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

// The stamp pairs serial and revision; a twin has the same serial but a revision of its own. An
// object that is no component of the repository gives a default stamp instead of an exception.
KOVPLMCEStamp Repository::StampOf(const KOVIPLMComponent* component) const {
  const Component* c = Store::ComponentOf(component);
  return c != nullptr ? KOVPLMCEStamp(c->Id().Serial(), c->Revision()) : KOVPLMCEStamp();
}

// Overwrites an existing entry without asking who holds it or who is connected.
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

// Each call makes a new object that stays kept until Clear. A null component gives a descriptor
// with a null identifier.
KOVIQELNavObjDesc* Repository::Describe(KOVIPLMComponent* component) {
  return Keep(new Descriptor(component != nullptr ? IdOf(component) : KOVPLMID()));
}

// Made with no values, so GetValue returns E_INVALIDARG for every attribute. A foreign component
// throws here, while Describe accepts it.
KOVIQELNavObjAttrRead* Repository::ReadObjectFor(KOVIPLMComponent* component) {
  return Keep(ReadObject::Make(component != nullptr ? Checked(component) : nullptr, ReadValues()));
}

KOVBaseUnknown* Repository::NewObject() { return Keep(new Plain()); }

void Repository::Clear() {
  Store& s = TheStore();
  // The objects go before the arenas are reset: only when all of them have ended can an arena
  // reuse its first block. One that a caller still holds survives, and its arena leaves its blocks
  // to it.
  for (auto it = s.kept.rbegin(); it != s.kept.rend(); ++it) Access::GiveBack(*it);
  // The storage goes back too: a large repository leaves nothing behind.
  std::vector<KOVBaseUnknown*>().swap(s.kept);
  std::vector<Component*>().swap(s.components);
  Store::ComponentArena().Reset();
  Store::RecordArena().Reset();
  Store::AdaptorArena().Reset();
  s.types.clear();
  // Serials start over, so loading the same components in the same order gives the same
  // identifiers. The flag loaded stays set: after Clear the repository is empty until something is
  // added.
  s.nextSerial = 1;
  s.connected = false;
  s.user.clear();
  s.lockFlagsLimit = -1;
  s.lockOwnersLimit = -1;
}

// The order fixes the codes: in an empty repository Product gets 1, Part 2, Representation 3 and
// Document 4.
void Repository::LoadDefaultTypes() {
  DefineType("Product", {"Configuration"});
  DefineType("Part", {"Material", "Mass"});
  DefineType("Representation", {"Format"});
  DefineType("Document", {"Format", "Pages"});
}

// The embedded default: a bicycle, its parts, a representation and a
// document, with alice connected; alice holds the frame, bob the saddle.
void Repository::LoadDefault() {
  // Types come first, as AddComponent throws for a type not yet defined.
  LoadDefaultTypes();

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
    // Set on the component directly, not through SetAttribute, so filling the default does not
    // touch it.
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

  // The lock holder is independent of the Owner attribute: the saddle belongs to carol and is
  // locked by bob.
  Lock(Find("Frame"), "alice");
  Lock(Find("Saddle"), "bob");
  Connect("alice");
}

Repository& Repo() {
  static Repository repository;
  // Loads the default content at the first use, before the caller can reach the repository.
  TheStore();
  return repository;
}

// ---- What is held ------------------------------------------------------------------

namespace {

// The platform values an object of the repository carries as members.
struct Carried {
  long plmIds = 0;
  long typeIds = 0;
};
// HeldNow subtracts these from the live totals, so that only identifiers outside the kept objects
// are reported. A component with its adaptor accounts for two PLM identifiers and one type
// identifier. A class that gains such a member needs its count here.
Carried CarriedBy(const KOVBaseUnknown* obj) {
  if (dynamic_cast<const Component*>(obj) != nullptr) return {1, 1};  // its identifier and type identifier
  if (dynamic_cast<const Type*>(obj) != nullptr) return {0, 1};
  if (dynamic_cast<const AdpIdentificator*>(obj) != nullptr) return {1, 0};
  if (dynamic_cast<const Descriptor*>(obj) != nullptr) return {1, 0};
  return {};
}

// The name of the repository component obj is or stands for, or "".
std::string ComponentNameOf(const KOVBaseUnknown* obj) {
  if (const auto* c = dynamic_cast<const Component*>(obj)) return c->Name();
  if (const auto* r = dynamic_cast<const ReadObject*>(obj)) {
    // Asks for the facet as it is now, so Offer and Withdraw affect the name reported.
    const Component* c = Store::ComponentOf(static_cast<KOVIPLMComponent*>(r->Offered(IID_KOVIPLMComponent)));
    return c != nullptr ? c->Name() : std::string();
  }
  const KOVPLMID* id = nullptr;
  if (const auto* a = dynamic_cast<const AdpIdentificator*>(obj)) id = &a->Id();
  if (const auto* d = dynamic_cast<const Descriptor*>(obj)) id = &d->Id();
  if (id == nullptr || id->IsNull()) return {};
  // A twin shares its serial with the original; the one added first supplies the name.
  for (const Component* c : TheStore().components) {
    if (c->Id().Serial() == id->Serial()) return c->Name();
  }
  return {};
}

}  // namespace

// Read objects and agents are a breakdown of unkeptObjects and so do not decide by themselves.
bool HeldReport::Empty() const {
  return objects.empty() && unkeptObjects == 0 && plmIds == 0 && typeIds == 0 && masks == 0 && lists == 0;
}

HeldReport HeldNow() {
  const Store& s = TheStore();
  HeldReport report;
  long keptReferences = 0;
  long keptReadObjects = 0;
  Carried carried;
  for (const KOVBaseUnknown* obj : s.kept) {
    // What is left are the callers' references: a count of kKept + 3 with one reference retained
    // by a platform holder gives 2. A negative result means more releases than references taken.
    const long held = static_cast<long>(obj->RefCount()) - Access::kKept - Access::Retained(obj);
    keptReferences += held;
    const Carried c = CarriedBy(obj);
    carried.plmIds += c.plmIds;
    carried.typeIds += c.typeIds;
    if (dynamic_cast<const ReadObject*>(obj) != nullptr) ++keptReadObjects;
    // IsA enters no seam for the repository's classes: it names the class
    // from the meta-class the object was made with.
    if (held != 0) report.objects.push_back(HeldObject{obj, obj->IsA(), ComponentNameOf(obj), held});
  }
  const Gauges& live = Live();
  // The gauges cover all live objects; taking off the kept ones leaves those that callers made or
  // were given and have not released.
  report.unkeptObjects = live.objects - static_cast<long>(s.kept.size());
  report.unkeptReferences = live.references - keptReferences;
  report.readObjects = ReadObject::live - keptReadObjects;
  report.agents = PathElementAgentsAlive();
  report.plmIds = live.plmIds - carried.plmIds;
  report.typeIds = live.typeIds - carried.typeIds;
  report.masks = live.masks;
  report.lists = live.lists;
  return report;
}

// Subtracts an earlier report from the present one, so the numbers are changes and can be
// negative: 3 references before and 1 now gives -2.
HeldReport HeldSince(const HeldReport& before) {
  HeldReport report = HeldNow();
  const auto& kept = TheStore().kept;
  std::vector<HeldObject> objects;
  // An object held now as it was before leaves the report.
  for (HeldObject& now : report.objects) {
    long was = 0;
    for (const HeldObject& b : before.objects) {
      // The class name is compared too, because a new object may have taken the address of one
      // that has ended.
      if (b.object == now.object && b.className == now.className) was = b.references;
    }
    now.references -= was;
    if (now.references != 0) objects.push_back(std::move(now));
  }
  // One held before and no longer held at all shows with what it lost, when
  // the repository still keeps it.
  for (const HeldObject& b : before.objects) {
    // Entries moved out above still have their object pointer, since moving a raw pointer copies
    // it. An object whose references did not change is therefore found here and not reported as
    // released.
    const bool listed = std::any_of(report.objects.begin(), report.objects.end(),
                                    [&b](const HeldObject& now) { return now.object == b.object; });
    // An object no longer kept may be gone: its address is only compared, never followed.
    if (listed || std::find(kept.begin(), kept.end(), b.object) == kept.end()) continue;
    HeldObject released = b;
    released.references = -b.references;
    objects.push_back(std::move(released));
  }
  report.objects = std::move(objects);
  report.unkeptObjects -= before.unkeptObjects;
  report.readObjects -= before.readObjects;
  report.agents -= before.agents;
  report.unkeptReferences -= before.unkeptReferences;
  report.plmIds -= before.plmIds;
  report.typeIds -= before.typeIds;
  report.masks -= before.masks;
  report.lists -= before.lists;
  return report;
}

std::ostream& operator<<(std::ostream& os, const HeldReport& report) {
  if (report.Empty()) return os << "nothing held";
  for (const HeldObject& o : report.objects) {
    os << "  " << o.className;
    if (!o.component.empty()) os << " \"" << o.component << "\"";
    os << " (" << o.object << "): ";
    // Zero does not occur here: both HeldNow and HeldSince leave such entries out.
    if (o.references > 0) {
      os << o.references << (o.references == 1 ? " reference" : " references") << " held\n";
    } else {
      os << "over-released by " << -o.references << "\n";
    }
  }
  if (report.unkeptObjects != 0) {
    // The others are the remainder: 5 objects with 2 read objects and 1 agent leave 2.
    os << "  objects the repository does not keep: " << report.unkeptObjects << " (read objects " << report.readObjects
       << ", path-element agents " << report.agents << ", others "
       << report.unkeptObjects - report.readObjects - report.agents << "), holding " << report.unkeptReferences
       << " references\n";
  }
  if (report.plmIds != 0) os << "  PLM identifiers: " << report.plmIds << "\n";
  if (report.typeIds != 0) os << "  type identifiers: " << report.typeIds << "\n";
  if (report.masks != 0) os << "  masks: " << report.masks << "\n";
  if (report.lists != 0) os << "  lists: " << report.lists << "\n";
  return os;
}

void Reset() {
  ResetSeam();
  // Has to come before LoadDefault, which would otherwise add the default components a second
  // time. Clear alone would leave the repository empty, because TheStore loads the default only
  // once.
  Repo().Clear();
  Repo().LoadDefault();
}

}  // namespace kov::standin
