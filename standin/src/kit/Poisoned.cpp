// Objects set apart at their last release (kit/Poisoned.h): the poisoned classes,
// one per platform interface, and the storage they keep until it goes back.
#include "kit/Poisoned.h"

#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KOVNavigatorServices.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Access.h"
#include "kit/Texts.h"
#include "repository/Store.h"

namespace kov::standin::internal {

std::uint64_t setApartMarks = 0;

namespace {

// Set while set-apart storage goes back: a poisoned object's destructor is no
// use then.
bool freeing = false;
// Set when the process ends: the repository's objects are deleted then.
bool ending = false;

// Builds a poisoned object of class P in storage, which holds no object: the
// platform's constructor does not register it, and what it counts is undone,
// since the poisoned object stands for none. (A Reset builds one in the
// storage of every component and adaptor it ends.)
template <class P>
void Build(void* storage) {
  const Unobserved quiet;
  {
    // Tracking is back on however the constructor ends.
    struct Untracked {
      bool was = tracking;
      Untracked() { tracking = false; }
      Untracked(const Untracked&) = delete;
      Untracked& operator=(const Untracked&) = delete;
      ~Untracked() { tracking = was; }
    } untracked;
    ::new (storage) P();
  }
  --Live().objects;
}

// The methods of every platform object, and those of Iface, poisoned: each
// reports its use. Self is the poisoned class, which a delete builds again
// in the storage: the storage stays set apart.
template <class Iface, class Self>
class Poisoned : public Iface {
 public:
  Poisoned(const Poisoned&) = delete;
  Poisoned& operator=(const Poisoned&) = delete;
  ~Poisoned() override {
    if (!freeing) RecordPoisonedUse(this, "delete");
  }

  HRESULT QueryInterface(const IID& /*iid*/, void** /*out*/) override {
    PoisonedUseRaises(this, "QueryInterface", false);
  }
  KOVBaseUnknown* QueryInterface(const char* /*interfaceName*/) override {
    PoisonedUseRaises(this, "QueryInterface", false);
  }
  ULONG AddRef() override {
    PoisonedUse(this, "AddRef", false, true);
    return 0;
  }
  ULONG Release() override {
    RecordPoisonedUse(this, "Release");
    return 0;
  }
  HRESULT GetTypeInfoCount(unsigned int* /*count*/) override { PoisonedUseRaises(this, "GetTypeInfoCount", false); }
  HRESULT GetTypeInfo(unsigned int /*index*/, unsigned long /*locale*/, void** /*info*/) override {
    PoisonedUseRaises(this, "GetTypeInfo", false);
  }
  HRESULT GetIDsOfNames(const IID& /*iid*/, char** /*names*/, unsigned int /*count*/, unsigned long /*locale*/,
                        long* /*ids*/) override {
    PoisonedUseRaises(this, "GetIDsOfNames", false);
  }
  HRESULT Invoke(long /*member*/, const IID& /*iid*/, unsigned long /*locale*/, unsigned short /*flags*/,
                 void* /*params*/, void* /*result*/, void* /*exception*/, unsigned int* /*argError*/) override {
    PoisonedUseRaises(this, "Invoke", false);
  }
  KOVMetaClass* GetMetaObject() const override { PoisonedUseRaises(this, "GetMetaObject", false); }
  const char* IsA() const override { PoisonedUseRaises(this, "IsA", false); }
  int IsAKindOf(const char* /*className*/) const override { PoisonedUseRaises(this, "IsAKindOf", false); }
  KOVBaseUnknown* GetImpl(int /*flag*/) const override { PoisonedUseRaises(this, "GetImpl", false); }
  void SetImpl(KOVBaseUnknown* /*impl*/) override { PoisonedUseRaises(this, "SetImpl", false); }
  int IsNull() const override { PoisonedUseRaises(this, "IsNull", false); }
  int IsEqual(const KOVBaseUnknown* /*other*/) const override { PoisonedUseRaises(this, "IsEqual", false); }
  HRESULT ChangeComponentState(int /*from*/, int /*to*/, const KOVBaseUnknown* /*data*/) override {
    PoisonedUseRaises(this, "ChangeComponentState", false);
  }

  // A delete of a poisoned object, recorded by its destructor: the storage
  // stays set apart, poisoned again, until it goes back with its kind's.
  static void operator delete(void* storage) noexcept {
    ++Live().objects;  // the destructor counted an end, of an object that was none
    Build<Self>(storage);
  }

 protected:
  template <class... Args>
  explicit Poisoned(Args&&... args) : Iface(std::forward<Args>(args)...) {}
};

class PoisonedObject final : public Poisoned<KOVBaseUnknown, PoisonedObject> {};

class PoisonedComponent final : public Poisoned<KOVIPLMComponent, PoisonedComponent> {
 public:
  HRESULT GetAdpIdentificator(KOVIAdpPLMIdentificator*& /*identificator*/) override {
    PoisonedUseRaises(this, "GetAdpIdentificator", false);
  }
};

class PoisonedAdaptor final : public Poisoned<KOVIAdpPLMIdentificator, PoisonedAdaptor> {};

class PoisonedType final : public Poisoned<KOVPLMType, PoisonedType> {
 public:
  const char* GetName() const override { PoisonedUseRaises(this, "GetName", false); }
  KOVPLMTypeId GetTypeId() const override { PoisonedUseRaises(this, "GetTypeId", false); }
};

class PoisonedRead final : public Poisoned<KOVIQELNavObjAttrRead, PoisonedRead> {
 public:
  HRESULT GetValue(const char* /*attribute*/, KOVUnicodeString& /*value*/) override {
    PoisonedUseRaises(this, "GetValue", false);
  }
  int GetAttributeCount() const override { PoisonedUseRaises(this, "GetAttributeCount", false); }
};

class PoisonedDescriptor final : public Poisoned<KOVIQELNavObjDesc, PoisonedDescriptor> {
 public:
  HRESULT GetIdentifier(KOVPLMID& /*id*/) override { PoisonedUseRaises(this, "GetIdentifier", false); }
};

class PoisonedNavOccurrence final : public Poisoned<KOVIPLMNavOccurrence, PoisonedNavOccurrence> {
 public:
  HRESULT GetLabel(KOVUnicodeString& /*label*/) override { PoisonedUseRaises(this, "GetLabel", false); }
  HRESULT GetParentOccurrence(KOVIPLMNavOccurrence*& /*parent*/) override {
    PoisonedUseRaises(this, "GetParentOccurrence", false);
  }
  HRESULT GetFirstRelated(KOVBaseUnknown*& /*related*/) override { PoisonedUseRaises(this, "GetFirstRelated", false); }
  HRESULT GetSecondRelated(KOVBaseUnknown*& /*related*/) override {
    PoisonedUseRaises(this, "GetSecondRelated", false);
  }
};

class PoisonedRepOccurrence final : public Poisoned<KOVIPLMNavRepOccurrence, PoisonedRepOccurrence> {
 public:
  HRESULT GetLabel(KOVUnicodeString& /*label*/) override { PoisonedUseRaises(this, "GetLabel", false); }
  HRESULT GetFirstRelated(KOVBaseUnknown*& /*related*/) override { PoisonedUseRaises(this, "GetFirstRelated", false); }
  HRESULT GetSecondRelated(KOVBaseUnknown*& /*related*/) override {
    PoisonedUseRaises(this, "GetSecondRelated", false);
  }
};

class PoisonedSearch final : public Poisoned<KOVISearchObject, PoisonedSearch> {
 public:
  HRESULT QuerySearchedObject(const IID& /*iid*/, void** /*out*/) override {
    PoisonedUseRaises(this, "QuerySearchedObject", false);
  }
};

class PoisonedComponentObject final : public Poisoned<KOVIOmbComponentObject, PoisonedComponentObject> {
 public:
  HRESULT GetOwnerComponent(KOVBaseUnknown_var& /*owner*/) override {
    PoisonedUseRaises(this, "GetOwnerComponent", false);
  }
};

// The dialog's concrete classes: built empty, holding nothing. Their methods
// that are not virtual enter the seam, which reports a poisoned subject
// (CheckReceived).
class PoisonedSet final : public Poisoned<KOVSO, PoisonedSet> {};

class PoisonedPath final : public Poisoned<KOVPathElement, PoisonedPath> {
 public:
  PoisonedPath() : Poisoned(std::vector<KOVBaseUnknown*>()) {}
};

class PoisonedHeader final : public Poisoned<KOVCommandHeader, PoisonedHeader> {
 public:
  PoisonedHeader() : Poisoned(KOVString()) { ForgetHeader(this); }
};

class PoisonedSelectionHeader final : public Poisoned<KOVAfrSelectionTypeHeader, PoisonedSelectionHeader> {
 public:
  PoisonedSelectionHeader() : Poisoned(KOVString(), 0) { ForgetHeader(this); }
  unsigned char IsChecked() override { PoisonedUseRaises(this, "IsChecked", false); }
};

class PoisonedAgent final : public Poisoned<KOVPathElementAgent, PoisonedAgent> {
 public:
  PoisonedAgent() : Poisoned(KOVString(), "", KOVAgentDefault) {}
  HRESULT Activate() override { PoisonedUseRaises(this, "Activate", false); }
  HRESULT Desactivate() override { PoisonedUseRaises(this, "Desactivate", false); }
  HRESULT Cancel() override { PoisonedUseRaises(this, "Cancel", false); }
  void InitializeAcquisition() override { PoisonedUseRaises(this, "InitializeAcquisition", false); }
  int IsOutputSetCondition() override { PoisonedUseRaises(this, "IsOutputSetCondition", false); }
  KOVBaseUnknown* GetElementValue() override { PoisonedUseRaises(this, "GetElementValue", false); }
  KOVSO* GetListOfValues() override { PoisonedUseRaises(this, "GetListOfValues", false); }
  void SetValue(KOVBaseUnknown* /*value*/) override { PoisonedUseRaises(this, "SetValue", false); }
  void SetListOfValues(KOVSO* /*values*/) override { PoisonedUseRaises(this, "SetListOfValues", false); }
};

const std::type_info* const kPoisonedTypes[] = {
    &typeid(PoisonedObject),        &typeid(PoisonedComponent),
    &typeid(PoisonedAdaptor),       &typeid(PoisonedType),
    &typeid(PoisonedRead),          &typeid(PoisonedDescriptor),
    &typeid(PoisonedNavOccurrence), &typeid(PoisonedRepOccurrence),
    &typeid(PoisonedSearch),        &typeid(PoisonedComponentObject),
    &typeid(PoisonedSet),           &typeid(PoisonedPath),
    &typeid(PoisonedHeader),        &typeid(PoisonedSelectionHeader),
    &typeid(PoisonedAgent),
};

// Builds the poisoned object of an interface in storage.
using Maker = void (*)(void*);

template <class T>
bool Is(KOVBaseUnknown* obj) {
  return dynamic_cast<T*>(obj) != nullptr;
}

// The poisoned class for obj, by the platform class it is, the most
// derived first; null for a command of the dialog other than an agent,
// whose virtual methods no poisoned class has.
Maker FindMaker(KOVBaseUnknown* obj) {
  if (Is<KOVPathElementAgent>(obj)) return &Build<PoisonedAgent>;
  if (Is<KOVEventSubscriber>(obj)) return nullptr;
  if (Is<KOVAfrSelectionTypeHeader>(obj)) return &Build<PoisonedSelectionHeader>;
  if (Is<KOVCommandHeader>(obj)) return &Build<PoisonedHeader>;
  if (Is<KOVSO>(obj)) return &Build<PoisonedSet>;
  if (Is<KOVPathElement>(obj)) return &Build<PoisonedPath>;
  if (Is<KOVIPLMComponent>(obj)) return &Build<PoisonedComponent>;
  if (Is<KOVIQELNavObjAttrRead>(obj)) return &Build<PoisonedRead>;
  if (Is<KOVIQELNavObjDesc>(obj)) return &Build<PoisonedDescriptor>;
  if (Is<KOVIAdpPLMIdentificator>(obj)) return &Build<PoisonedAdaptor>;
  if (Is<KOVPLMType>(obj)) return &Build<PoisonedType>;
  if (Is<KOVIPLMNavRepOccurrence>(obj)) return &Build<PoisonedRepOccurrence>;
  if (Is<KOVIPLMNavOccurrence>(obj)) return &Build<PoisonedNavOccurrence>;
  if (Is<KOVISearchObject>(obj)) return &Build<PoisonedSearch>;
  if (Is<KOVIOmbComponentObject>(obj)) return &Build<PoisonedComponentObject>;
  return &Build<PoisonedObject>;
}

// FindMaker, once per class: a Reset sets many objects of few classes apart.
Maker MakerFor(KOVBaseUnknown* obj) {
  static auto* const makers = new std::unordered_map<const std::type_info*, Maker>();
  const std::type_info* type = &typeid(*obj);
  const auto it = makers->find(type);
  if (it != makers->end()) return it->second;
  const Maker make = FindMaker(obj);
  makers->emplace(type, make);
  return make;
}

// One object set apart: its storage, which holds its poisoned object, and
// what the report names it by, with its last release.
struct Grave {
  KOVBaseUnknown* storage = nullptr;
  HeldObject held;
  int resets = 0;  // the Resets since it was set apart
};

class Graveyard {
 public:
  void Add(Grave grave) {
    KOVBaseUnknown* storage = grave.storage;
    _graves.insert_or_assign(storage, std::move(grave));
    setApartMarks |= SetApartMark(storage);
  }
  // Asked of every object a call receives while tracking is on: most are
  // told apart by the marks alone, without a lookup.
  const Grave* Find(const void* storage) const {
    if ((setApartMarks & SetApartMark(storage)) == 0) return nullptr;
    const auto it = _graves.find(storage);
    return it != _graves.end() ? &it->second : nullptr;
  }
  // Counts a Reset; answers the storage due to go back (set apart before
  // the previous Reset), which it forgets.
  std::vector<KOVBaseUnknown*> Age() {
    std::vector<KOVBaseUnknown*> due;
    for (auto it = _graves.begin(); it != _graves.end();) {
      if (++it->second.resets >= 2) {
        due.push_back(it->second.storage);
        it = _graves.erase(it);
      } else {
        ++it;
      }
    }
    setApartMarks = 0;
    for (const auto& entry : _graves) setApartMarks |= SetApartMark(entry.first);
    return due;
  }

 private:
  std::unordered_map<const void*, Grave> _graves;
};

// Never destroyed: objects end when the process ends, after statics built
// later than it are gone.
Graveyard& Graves() {
  static auto* const graves = new Graveyard();
  return *graves;
}

// How a repository object that ended reads in a report: its class (by its
// poisoned class), from before a Reset.
HeldObject EndedDescription(const void* obj) {
  HeldObject held;
  held.object = obj;
  const std::type_info& type = typeid(*static_cast<const KOVBaseUnknown*>(obj));
  held.className = type == typeid(PoisonedAdaptor) ? "KOVStandInAdpIdentificator" : "KOVStandInComponent";
  held.detail = "from before a Reset";
  held.releasedAtReset = true;
  return held;
}

}  // namespace

bool IsPoisoned(const KOVBaseUnknown* obj) {
  const std::type_info& type = typeid(*obj);
  for (const std::type_info* poisoned : kPoisonedTypes) {
    if (&type == poisoned) return true;
  }
  return false;
}

bool SetApartLookedUp(const void* obj) { return Graves().Find(obj) != nullptr; }

bool SetApart(KOVBaseUnknown* obj, const TrackedEntry& entry, bool atReset) {
  if (ending || !entry.heap) return false;
  const Maker make = MakerFor(obj);
  if (make == nullptr) return false;
  Grave grave;
  grave.storage = obj;
  grave.held = Describe(obj, entry);
  grave.held.object = obj;
  if (atReset) {
    grave.held.releasedAtReset = true;
  } else {
    const CallNow now = LastCall();
    grave.held.releasedBy = now.op;
    grave.held.released = now.at;
  }
  // What its destructor gives back is given back now, observed as a delete's
  // would be: its releases are journaled, and move the strict mode's marks.
  obj->~KOVBaseUnknown();
  make(obj);
  Graves().Add(std::move(grave));
  Store::Changed();
  return true;
}

void PoisonedUse(const void* obj, const char* what, bool journaled, bool recordOnly) {
  const Grave* grave = Graves().Find(obj);
  const HeldObject described = grave != nullptr ? grave->held : EndedDescription(obj);
  const CallNow now = LastCall();
  MisuseRecord& record = TheMisuses().Record([&] {
    HeldObject held = described;
    held.state = HeldObject::State::UsedAfterRelease;
    held.use = what;
    held.used = now.at;
    held.useJournaled = journaled && now.at != Journal::npos;
    return held;
  }());
  ++record.held.times;
  // A repository object that ended is from before a Reset: an AddRef of it
  // raises too (it would count a reference on what is gone); only its
  // Release, which runs in handles' destructors, is recorded alone.
  const bool release = std::string(what) == "Release" || std::string(what) == "delete";
  if (recordOnly && (grave != nullptr || release)) return;
  if (grave == nullptr) throw Misuse(StaleText(obj) + " (" + CallText(what, now.at, journaled) + ")");
  std::ostringstream text;
  text << Named(described)
       << " was used after its last release: " << CallText(what, now.at, journaled && now.at != Journal::npos) << "; ";
  if (described.releasedAtReset) {
    text << "the repository gave it back at a Reset, and a pointer from before a Reset stands for nothing: find or "
            "build the object again after the Reset";
  } else {
    text << "its last reference was released by "
         << CallText(
                described.releasedBy == Op::kCount ? "a call the journal did not record" : Name(described.releasedBy),
                described.released, true)
         << ". Keep a reference (AddRef, or a handle) for as long as the object is used, and release it once, when "
            "done with it";
  }
  throw Misuse(text.str());
}

void RecordPoisonedUse(const void* obj, const char* what) noexcept {
  try {
    PoisonedUse(obj, what, false, true);
  } catch (...) {
    // Only memory can run out here: a use of Release or delete raises nothing.
  }
}

void PoisonedUseRaises(const void* obj, const char* what, bool journaled) {
  PoisonedUse(obj, what, journaled, false);
  throw Misuse("unreachable");  // PoisonedUse raised already
}

void AgeSetApart() {
  const std::vector<KOVBaseUnknown*> due = Graves().Age();
  if (due.empty()) return;
  const Unobserved quiet;
  freeing = true;
  for (KOVBaseUnknown* storage : due) {
    ++Live().objects;  // the poisoned object's destructor counts an end, of an object that was none
    storage->~KOVBaseUnknown();
    KOVBaseUnknown::operator delete(storage);
  }
  freeing = false;
}

void EndSettingApart() { ending = true; }

void PoisonEndedComponent(void* storage) noexcept { Build<PoisonedComponent>(storage); }
void PoisonEndedAdaptor(void* storage) noexcept { Build<PoisonedAdaptor>(storage); }

std::string StaleText(const void* component) {
  std::string text = "a component from before a Reset (or Scenario::FromScratch)";
  if (const Component* c = ExactlyA<Component>(static_cast<KOVIPLMComponent*>(const_cast<void*>(component)))) {
    text += ", \"" + c->Name() + "\",";
  }
  return text + " reached the stand-in at " + AddressText(component) +
         ": it stands for nothing the repository holds now. Find it again after the Reset (Repo().Find), or build "
         "the scenario afresh";
}

}  // namespace kov::standin::internal
