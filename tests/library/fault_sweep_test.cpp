// Every platform call of every exported operation, failed in turn with every
// kind of fault it can take, by the test kit's sweep (KOVFailurePoints.h), the
// one applications use on their commands.
//
// Each operation runs over a scenario that reaches its deep paths, once to
// list its platform calls; then, for each call k and each fault kind that
// call k can take, once more with call k failing, from a scenario built
// afresh on a reset repository, and once past the last call. After each run,
// the fault cleared, the sweep checks that:
//  - the fault fired at call k, the call listed;
//  - once the caller has given back what was handed over, nothing is held
//    beyond what was held before the run, object by object;
//  - a raised error comes out unchanged, and no call that can raise follows
//    it;
// and the checks below, that:
//  - the caller's inputs are unchanged, and its outputs are what the rules
//    give (lists only appended to, where the operation appends);
//  - the answer is the one the rules give for that failure, worked out by the
//    operation's oracle below from the scenario, not from a run of the
//    library;
//  - the calls that answer a status are those the rules make;
//  - the same objects give the baseline answer again.
// Each operation prints the failure points, the runs made and the findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FaultSweep.h"
#include "KOVDialog.h"
#include "KOVFailurePointsTest.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"

using kov::standin::Call;
using kov::standin::Op;
using kov::standin::Repo;
using kov::sweep::Outcome;
using kov::sweep::Outputs;

namespace {

using Services = KOVPLMQELNavServices;
using Security = KOVPLMQELNavSecurityServices;
using kov::testkit::FaultKind;
using kov::testkit::SweepReport;
using kov::testkit::SweepRun;
using P = kov::sweep::ModelPlatform;

const void* Address(const KOVBaseUnknown* obj) { return static_cast<const void*>(obj); }

// ---- The scenario's objects, as the oracles know them ------------------------------

// A component of the repository.
struct Comp {
  KOVIPLMComponent* ptr = nullptr;  // null: a null entry of a list
  std::string name;
  std::string type;
  std::uint32_t serial = 0;  // its PLM identity; twins share it
  bool identified = true;    // GetPLMID gives the identity
  bool adaptor = true;       // its adaptor identificator gives it
  int readObjects = 1;       // the objects a read gives for it
  bool aggregated = false;   // an aggregated representation of a 3D part
};

// A picked object, or one reached from it.
struct Obj {
  enum class Occurrence { None, Navigation, Representation };
  KOVBaseUnknown* ptr = nullptr;
  const Comp* component = nullptr;  // what it answers for KOVIPLMComponent
  Occurrence occurrence = Occurrence::None;
  const Obj* first = nullptr;  // an occurrence's related objects
  const Obj* second = nullptr;
  const Obj* search = nullptr;    // the search object it offers
  const Obj* searched = nullptr;  // a search object's component object
  const Obj* owner = nullptr;     // a component object's owner
};

// An entry of a picked set: null, a path (root first), or something else.
struct Entry {
  KOVBaseUnknown* ptr = nullptr;
  bool path = false;
  std::vector<const Obj*> rootToLeaf;
};

struct ReadEntry {
  KOVIQELNavObjAttrRead* ptr = nullptr;  // null: a null entry
  const Comp* component = nullptr;       // what it offers; null: nothing
};
struct DescEntry {
  KOVIQELNavObjDesc* ptr = nullptr;  // null: a null entry
  std::uint32_t serial = 0;          // the identity it describes; 0: none
};
struct HandleEntry {
  KOVBaseUnknown* object = nullptr;
  const Comp* component = nullptr;  // what the object offers; null: nothing
};

// Everything the swept operations are called with, built on a freshly reset
// repository: the caller's inputs, the caller's outputs as they stand before
// a call, and what the oracles know of them.
class World {
 public:
  World() {
    frame = Existing("Frame", "Part");
    wheel = Existing("Front wheel", "Part");
    saddle = Existing("Saddle", "Part");
    bicycle = Existing("Bicycle", "Product");
    frameTwin = Twin(frame);
    bell = Added("Bell", false, true, 1, false);  // known through its adaptor only
    bellTwin = Twin(bell);
    mute = Added("Mute", false, false, 1, false);  // no identity at all
    pedal = Added("Pedal", true, true, 2, false);  // a read gives two objects for it
    aggregated = Added("Frame shape, aggregated", true, true, 1, true);
    for (const char* type : {"Product", "Part", "Representation", "Document"}) {
      KOVQELNavInfoAttrMask* mask = nullptr;
      KOVQELNavToolbox::BuildQELNavMask(Repo().FindType(type), kMaskKind, mask);
      _attributes[type] = mask->Size();
      delete mask;
    }

    // Locating in component lists: a match at the last element, known only
    // through the adaptor, after a null element and one with no identity.
    components = {wheel, &nullComp, mute, frame, bellTwin};
    for (const Comp* c : components) componentList.Append(c->ptr);
    standsForBell = Repo().NewObject();
    kov::standin::Offer(standsForBell, IID_KOVIPLMComponent, bell->ptr);
    bellHandle = KOVBaseUnknown_var(standsForBell);
    standsForFrame = Repo().NewObject();
    kov::standin::Offer(standsForFrame, IID_KOVIPLMComponent, frame->ptr);
    frameHandle = KOVBaseUnknown_var(standsForFrame);

    // Attribute-read objects: the searched one's twin last, after a null
    // element and one that offers no component.
    rBell = Repo().ReadObjectFor(bell->ptr);
    rWheel = Repo().ReadObjectFor(wheel->ptr);
    reads = {{rWheel, wheel},
             {nullptr, nullptr},
             {Repo().ReadObjectFor(nullptr), nullptr},
             {Repo().ReadObjectFor(frame->ptr), frame},
             {Repo().ReadObjectFor(bellTwin->ptr), bellTwin}};
    for (const ReadEntry& e : reads) readList.Append(e.ptr);

    dFrame = Repo().Describe(frame->ptr);
    dFrameTwin = Repo().Describe(frameTwin->ptr);
    descriptors = {{Repo().Describe(wheel->ptr), wheel->serial},
                   {nullptr, 0},
                   {Repo().Describe(nullptr), 0},
                   {dFrameTwin, frameTwin->serial}};
    for (const DescEntry& d : descriptors) descriptorList.Append(d.ptr);

    plain = Repo().NewObject();
    handles = {{wheel->ptr, wheel}, {plain, nullptr}, {frameTwin->ptr, frameTwin}};
    for (const HandleEntry& h : handles) handleList.Append(KOVBaseUnknown_var(h.object));

    for (const Comp* c : {wheel, saddle, frameTwin}) {
      idSerials.push_back(c->serial);
      idList.Append(Repo().IdOf(c->ptr));
    }
    frameId = Repo().IdOf(frame->ptr);
    frameTwinId = Repo().IdOf(frameTwin->ptr);

    // Masks and reads: a null entry among them, a component that reads as two
    // objects, and what the caller's lists held before.
    maskComponents = {frame, &nullComp, bicycle, saddle};
    for (const Comp* c : maskComponents) maskComponentList.Append(c->ptr);
    readComponents = {frame, pedal, &nullComp, saddle};
    for (const Comp* c : readComponents) readComponentList.Append(c->ptr);
    {
      KOVQELNavInfoAttrMask* mask = nullptr;
      KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Document"), kMaskKind, mask);
      masks.Append(*mask);
      delete mask;
    }
    readObjects.Append(rWheel);
    stamps.Append(Repo().StampOf(wheel->ptr));

    // Locks: the connected user's, nobody's, another user's.
    lockComponents = {frame, wheel, saddle};
    for (const Comp* c : lockComponents) lockComponentList.Append(c->ptr);
    statuses.Append(7);
    statuses.Append(8);
    owners.Append(KOVUnicodeString("stale"));

    // Picked objects. The single value: a representation occurrence of the
    // aggregated representation, which also offers a search object that finds
    // the frame; with keepAggregatedRep 0 the search decides.
    frameObj = Object(frame->ptr, frame);
    saddleObj = Object(saddle->ptr, saddle);
    bicycleObj = Object(bicycle->ptr, bicycle);
    plainObj = Object(plain, nullptr);
    valueObj = RepOccurrenceFindingFrame();
    agentOne = std::make_unique<KOVPLMComponentAgent>(agentName, KOVAgentDefault);
    agentOne->SetValue(valueObj->ptr);
    // The set: a null entry, a path that finds its component at its third
    // object from the leaf (the leaf offers nothing, the next occurrence's
    // first related object offers no component, the third's first related
    // object is missing and its second is the saddle), an entry that is not a
    // path, and a path through the aggregated representation's search.
    const Obj* nav1 =
        Occurrence(Repo().NewNavOccurrence(plain, saddle->ptr), Obj::Occurrence::Navigation, plainObj, saddleObj);
    const Obj* nav2 =
        Occurrence(Repo().NewNavOccurrence(nullptr, saddle->ptr), Obj::Occurrence::Navigation, nullptr, saddleObj);
    entries.push_back(Entry{});
    entries.push_back(Path({bicycleObj, nav2, nav1, plainObj}));
    entries.push_back(Entry{plain, false, {}});
    entries.push_back(Path({RepOccurrenceFindingFrame()}));
    std::vector<KOVBaseUnknown*> set;
    for (const Entry& e : entries) set.push_back(e.ptr);
    agentSet = std::make_unique<KOVPLMComponentAgent>(agentName, KOVAgentDefault);
    agentSet->SetListOfValues(Repo().NewSet(set));
    picked.Append(bicycle->ptr);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World() = default;

  // The component or object of the scenario that ptr is, or null.
  const Comp* CompOf(const void* ptr) const {
    for (const auto& c : _comps) {
      if (c->ptr != nullptr && Address(c->ptr) == ptr) return c.get();
    }
    return nullptr;
  }
  std::string NameOf(const void* ptr) const {
    if (ptr == nullptr) return "null";
    const Comp* c = CompOf(ptr);
    return c != nullptr ? c->name : "?";
  }
  std::string NameOfSerial(std::uint32_t serial) const {
    for (const auto& c : _comps) {
      if (c->serial == serial && c->ptr != nullptr) return c->name;
    }
    return "?";
  }
  static std::string TypeNameOf(const KOVPLMTypeId& id) {
    if (id.IsNull()) return "empty";
    for (const char* name : {"Product", "Part", "Representation", "Document"}) {
      if (Repo().TypeIdOf(name) == id) return name;
    }
    return "?";
  }
  // The attributes a mask of type for the sweep's mask kind asks for.
  int AttributesOf(const std::string& type) const { return _attributes.at(type); }

  // A read object as the caller sees it: the component it answers for and the
  // attributes read. Enters no seam.
  std::string ReadText(KOVIQELNavObjAttrRead* read) const {
    if (read == nullptr) return "null";
    return NameOf(kov::standin::Offered(read, IID_KOVIPLMComponent)) + ":" + std::to_string(read->GetAttributeCount());
  }
  static std::string ReadText(const std::string& name, int attributes) {
    return name + ":" + std::to_string(attributes);
  }

  static constexpr short kMaskKind = KOVQELNavMaskKind::Full;
  // The repository's connected user, who holds the frame's lock; the
  // saddle's is bob's.
  static constexpr const char* kUser = "alice";

  Comp* frame = nullptr;
  Comp* wheel = nullptr;
  Comp* saddle = nullptr;
  Comp* bicycle = nullptr;
  Comp* frameTwin = nullptr;
  Comp* bell = nullptr;
  Comp* bellTwin = nullptr;
  Comp* mute = nullptr;
  Comp* pedal = nullptr;
  Comp* aggregated = nullptr;
  Comp nullComp;

  std::vector<const Comp*> components;
  KOVListPtrKOVIPLMComponent componentList{0};
  KOVBaseUnknown* standsForBell = nullptr;
  KOVBaseUnknown* standsForFrame = nullptr;
  KOVBaseUnknown_var bellHandle;
  KOVBaseUnknown_var frameHandle;

  KOVIQELNavObjAttrRead* rBell = nullptr;
  KOVIQELNavObjAttrRead* rWheel = nullptr;
  std::vector<ReadEntry> reads;
  KOVListPtrKOVIQELNavObjAttrRead readList{0};

  KOVIQELNavObjDesc* dFrame = nullptr;
  KOVIQELNavObjDesc* dFrameTwin = nullptr;
  std::vector<DescEntry> descriptors;
  KOVListPtrKOVIQELNavObjDesc descriptorList{0};

  KOVBaseUnknown* plain = nullptr;
  std::vector<HandleEntry> handles;
  KOVListValKOVBaseUnknown_var handleList;

  std::vector<std::uint32_t> idSerials;
  KOVListValKOVPLMID idList;
  KOVPLMID frameId;
  KOVPLMID frameTwinId;

  // The caller's outputs.
  KOVPLMTypeId typeId;
  KOVPLMType* type = nullptr;
  std::vector<const Comp*> maskComponents;
  KOVListPtrKOVIPLMComponent maskComponentList{0};
  KOVListValKOVQELNavInfoAttrMask masks;
  std::vector<const Comp*> readComponents;
  KOVListPtrKOVIPLMComponent readComponentList{0};
  KOVListPtrKOVIQELNavObjAttrRead readObjects{0};
  KOVListValKOVPLMCEStamp stamps;
  KOVIQELNavObjAttrRead* readObject = nullptr;
  KOVUnicodeString user{"before"};
  std::vector<const Comp*> lockComponents;
  KOVListPtrKOVIPLMComponent lockComponentList{0};
  KOVRawCollint statuses{0};
  KOVListValKOVUnicodeString owners;

  KOVString agentName{"SelectParts"};
  std::optional<std::vector<std::string>> agentTypes;  // those of the agent a call built
  const Obj* frameObj = nullptr;
  const Obj* saddleObj = nullptr;
  const Obj* bicycleObj = nullptr;
  const Obj* plainObj = nullptr;
  const Obj* valueObj = nullptr;
  std::vector<Entry> entries;
  std::unique_ptr<KOVPLMComponentAgent> agentOne;
  std::unique_ptr<KOVPLMComponentAgent> agentSet;
  KOVListPtrKOVIPLMComponent picked{0};

 private:
  Comp* Keep(Comp c) {
    _comps.push_back(std::make_unique<Comp>(std::move(c)));
    return _comps.back().get();
  }
  Comp* Existing(const char* name, const char* type) {
    Comp c;
    c.ptr = Repo().Find(name);
    c.name = name;
    c.type = type;
    c.serial = Repo().IdOf(c.ptr).Serial();
    return Keep(c);
  }
  Comp* Added(const char* name, bool identified, bool adaptor, int readObjects, bool aggregatedRep) {
    kov::standin::ComponentTraits traits;
    traits.name = name;
    traits.type = aggregatedRep ? "Representation" : "Part";
    traits.identified = identified;
    traits.adaptor = adaptor;
    traits.readObjects = readObjects;
    traits.aggregatedRepOf3DPart = aggregatedRep;
    Comp c;
    c.ptr = Repo().AddComponent(traits);
    c.name = name;
    c.type = traits.type;
    c.serial = Repo().IdOf(c.ptr).Serial();
    c.identified = identified;
    c.adaptor = adaptor;
    c.readObjects = readObjects;
    c.aggregated = aggregatedRep;
    return Keep(c);
  }
  Comp* Twin(const Comp* of) {
    Comp c = *of;
    c.ptr = Repo().AddTwin(of->ptr);
    c.name = of->name + " twin";
    c.adaptor = true;
    return Keep(c);
  }
  const Obj* Object(KOVBaseUnknown* ptr, const Comp* component) {
    Obj o;
    o.ptr = ptr;
    o.component = component;
    _objs.push_back(std::make_unique<Obj>(o));
    return _objs.back().get();
  }
  const Obj* Occurrence(KOVBaseUnknown* ptr, Obj::Occurrence kind, const Obj* first, const Obj* second) {
    Obj o;
    o.ptr = ptr;
    o.occurrence = kind;
    o.first = first;
    o.second = second;
    _objs.push_back(std::make_unique<Obj>(o));
    return _objs.back().get();
  }
  // A representation occurrence whose first related object offers the
  // aggregated representation, and which offers a search object whose
  // component object is owned by the frame.
  const Obj* RepOccurrenceFindingFrame() {
    KOVBaseUnknown* related = Repo().NewObject();
    kov::standin::Offer(related, IID_KOVIPLMComponent, aggregated->ptr);
    const Obj* relatedObj = Object(related, aggregated);
    KOVIOmbComponentObject* componentObject = Repo().NewComponentObject(frame->ptr);
    Obj co;
    co.ptr = componentObject;
    co.owner = frameObj;
    _objs.push_back(std::make_unique<Obj>(co));
    const Obj* coObj = _objs.back().get();
    KOVISearchObject* search = Repo().NewSearchObject(componentObject);
    Obj so;
    so.ptr = search;
    so.searched = coObj;
    _objs.push_back(std::make_unique<Obj>(so));
    const Obj* searchObj = _objs.back().get();
    KOVIPLMNavRepOccurrence* occurrence = Repo().NewRepOccurrence(related, nullptr);
    kov::standin::Offer(occurrence, IID_KOVISearchObject, search);
    Obj o;
    o.ptr = occurrence;
    o.occurrence = Obj::Occurrence::Representation;
    o.first = relatedObj;
    o.search = searchObj;
    _objs.push_back(std::make_unique<Obj>(o));
    return _objs.back().get();
  }
  static Entry Path(const std::vector<const Obj*>& rootToLeaf) {
    std::vector<KOVBaseUnknown*> objects;
    objects.reserve(rootToLeaf.size());
    for (const Obj* o : rootToLeaf) objects.push_back(o->ptr);
    return Entry{Repo().NewPath(objects), true, rootToLeaf};
  }

  std::vector<std::unique_ptr<Comp>> _comps;
  std::vector<std::unique_ptr<Obj>> _objs;
  std::map<std::string, int> _attributes;
};

// ---- The swept operations ---------------------------------------------------------------
//
// Each operation is swept with its oracle beside it: the oracle works out the
// operation's answer and outputs from the rules the operation follows and
// what the scenario's objects are, calling the model platform at every call
// that answers a status, so that the fault lands where the library's run has
// it.

// What the oracles know of a run that raised at call k: the calls made
// before it, and the caller's outputs before the call and in the baseline.
struct Raised {
  const std::vector<Call>& before;
  const Outputs& original;
  const Outputs& baseline;

  std::size_t Count(Op op, const void* subject) const {
    return static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [&](const Call& c) {
      return c.op == op && (subject == nullptr || c.subject == subject);
    }));
  }
  bool Made(Op op, const void* subject = nullptr) const { return Count(op, subject) > 0; }
  // Output i as before the call, followed by the first entries the baseline
  // added: as many as appends were made to subject before the raise.
  std::vector<std::string> Appended(std::size_t i, const void* subject) const {
    std::vector<std::string> entries = original[i].second;
    const std::size_t appended = Count(Op::CollAppend, subject);
    const std::vector<std::string>& all = baseline[i].second;
    for (std::size_t j = entries.size(); j < all.size() && j < original[i].second.size() + appended; ++j) {
      entries.push_back(all[j]);
    }
    return entries;
  }
};

struct Operation {
  std::string name;
  bool statusAnswer = true;  // answers an HRESULT, else an int
  // The operation, once, on the scenario.
  std::function<long long()> call;
  // What the caller holds afterwards; enters no seam.
  std::function<Outputs()> outputs;
  // Releases what the call handed over and puts the caller's outputs back
  // as they were before it.
  std::function<void()> giveBack = [] {};
  // The caller's inputs, which no call changes.
  std::function<std::string()> inputs = [] { return std::string(); };
  // The answer and outputs the rules give, with the model platform's answers.
  std::function<Outcome(P&)> oracle;
  // The outputs after a raise.
  std::function<Outputs(const Raised&)> afterRaise;
};

Outcome Answered(long long answer, Outputs outputs = {}) {
  Outcome o;
  o.answer = answer;
  o.outputs = std::move(outputs);
  return o;
}

template <class T>
std::string Pointers(const KOVListPtr<T>& list) {
  std::ostringstream os;
  for (void* p : list.Storage()) os << p << " ";
  return os.str();
}

std::vector<std::string> Names(const World& w, const KOVListPtrKOVIPLMComponent& list) {
  std::vector<std::string> names;
  names.reserve(list.Storage().size());
  for (void* p : list.Storage()) {
    names.push_back(w.NameOf(static_cast<KOVBaseUnknown*>(static_cast<KOVIPLMComponent*>(p))));
  }
  return names;
}
std::vector<std::string> Names(const std::vector<const Comp*>& comps) {
  std::vector<std::string> names;
  names.reserve(comps.size());
  for (const Comp* c : comps) names.push_back(c->name);
  return names;
}

// Puts a pointer list back as it was, releasing the entries appended after
// the first kept ones (the caller's references). Enters the seam only to
// release.
template <class T>
void GiveBackAppended(KOVListPtr<T>& list, std::size_t kept) {
  std::vector<void*>& items = list.Storage();
  for (std::size_t i = kept; i < items.size(); ++i) {
    if (items[i] != nullptr) static_cast<T*>(items[i])->Release();
  }
  items.resize(kept);
}

// ---- Identity: the rules most operations rest on ------------------------------------------------

HRESULT NaturalPLMID(const Comp* c) {
  if (c == nullptr || c->ptr == nullptr) return E_POINTER;
  return c->identified ? S_OK : E_FAIL;
}

// The component identity rule: the platform's identifier, or when it cannot
// give one, the adaptor identificator's.
std::uint32_t Identify(P& p, const Comp& c) {
  std::uint32_t id = 0;
  const P::Answer plmId = p.Call(Op::GetPLMID, c.ptr, NaturalPLMID(&c));
  if (plmId.work) id = c.serial;
  if (SUCCEEDED(plmId.status)) return id;
  // Whether there is an identificator is told by the pointer.
  if (!p.Call(Op::GetAdpIdentificator, c.ptr, c.adaptor ? S_OK : E_FAIL).work) return id;
  if (p.Call(Op::GetPLMIDFromAdpIdentificator, nullptr, S_OK).work) id = c.serial;
  return id;
}

// The platform's identifier alone, its status not looked at.
std::uint32_t PlatformId(P& p, const Comp* c) {
  const P::Answer a = p.Call(Op::GetPLMID, c != nullptr ? c->ptr : nullptr, NaturalPLMID(c));
  return a.work ? c->serial : 0;
}

// The platform's comparison: only the result byte speaks, and an empty
// identifier names nothing.
bool Same(P& p, std::uint32_t searched, std::uint32_t other) {
  return p.Call(Op::IsEqual, nullptr, S_OK).work && searched != 0 && searched == other;
}

std::uint32_t DescriptorId(P& p, const DescEntry& d) {
  return p.Call(Op::GetIdentifier, Address(d.ptr), S_OK).work ? d.serial : 0;
}

// A query for the component interface: the component it gives, or null, and
// its status.
struct Queried {
  HRESULT status;
  const Comp* component;
};
Queried QueryComponent(P& p, const void* object, const Comp* offered) {
  const P::Answer a = p.Call(Op::QueryInterface, object, offered != nullptr ? S_OK : E_NOINTERFACE, "KOVIPLMComponent");
  return {a.status, a.work ? offered : nullptr};
}

// ---- Locate -------------------------------------------------------------------------------------

int LocateInComponents(P& p, const std::vector<const Comp*>& list, const Comp* searched) {
  if (list.empty()) return 0;
  const std::uint32_t id = searched != nullptr ? Identify(p, *searched) : 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A null element is compared too, with an empty identifier.
    const std::uint32_t element = list[i]->ptr != nullptr ? Identify(p, *list[i]) : 0;
    if (Same(p, id, element)) return static_cast<int>(i) + 1;
  }
  return 0;
}

int LocateInIds(P& p, const std::vector<std::uint32_t>& ids, const Comp* searched) {
  if (ids.empty()) return 0;
  const std::uint32_t id = PlatformId(p, searched);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (Same(p, id, ids[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The forms on a const handle: -1 when its object offers no component.
template <class Search>
int LocateHandlesComponent(P& p, const void* object, const Comp* offered, Search search) {
  const Queried q = QueryComponent(p, object, offered);
  if (FAILED(q.status)) return -1;
  return search(q.component);
}

// The attribute-read form: the position is the element's own in the
// caller's list (elements skipped still count).
int LocateInReads(P& p, const std::vector<ReadEntry>& list, const ReadEntry& searched) {
  if (list.empty() || searched.ptr == nullptr) return 0;
  std::vector<const Comp*> offered;
  std::vector<int> positions;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].ptr == nullptr) continue;
    const Queried q = QueryComponent(p, Address(list[i].ptr), list[i].component);
    if (FAILED(q.status) || q.component == nullptr) continue;
    offered.push_back(q.component);
    positions.push_back(static_cast<int>(i) + 1);
  }
  const Queried q = QueryComponent(p, Address(searched.ptr), searched.component);
  if (FAILED(q.status) || q.component == nullptr) return 0;
  const int k = LocateInComponents(p, offered, q.component);
  return k > 0 ? positions[static_cast<std::size_t>(k) - 1] : 0;
}

int LocateInDescriptors(P& p, const std::vector<DescEntry>& list, const DescEntry& searched) {
  if (list.empty()) return -1;
  if (searched.ptr == nullptr) return 0;
  const std::uint32_t id = DescriptorId(p, searched);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].ptr == nullptr) continue;
    if (Same(p, id, DescriptorId(p, list[i]))) return static_cast<int>(i) + 1;
  }
  return -1;
}

int LocateInHandles(P& p, const std::vector<HandleEntry>& list, const HandleEntry& searched) {
  if (list.empty()) return 0;
  const Queried q = QueryComponent(p, Address(searched.object), searched.component);
  if (FAILED(q.status)) return 0;
  const std::uint32_t id = PlatformId(p, q.component);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Queried e = QueryComponent(p, Address(list[i].object), list[i].component);
    if (FAILED(e.status) || e.component == nullptr) continue;
    if (Same(p, id, PlatformId(p, e.component))) return static_cast<int>(i) + 1;
  }
  return 0;
}

Operation LocateForm(const std::string& form, std::function<int()> call, std::function<int(P&)> rule,
                     std::function<std::string()> inputs) {
  Operation op;
  op.name = "Locate, " + form;
  op.statusAnswer = false;
  op.call = std::move(call);
  op.outputs = [] { return Outputs{}; };
  op.inputs = std::move(inputs);
  op.oracle = [rule = std::move(rule)](P& p) { return Answered(rule(p)); };
  op.afterRaise = [](const Raised&) { return Outputs{}; };
  return op;
}

Operation LocateComponentsByComponent(World& w) {
  return LocateForm(
      "component list by component", [&w] { return Services::Locate(w.componentList, w.bell->ptr); },
      [&w](P& p) { return LocateInComponents(p, w.components, w.bell); }, [&w] { return Pointers(w.componentList); });
}

Operation LocateComponentsByHandle(World& w) {
  return LocateForm(
      "component list by handle", [&w] { return Services::Locate(w.componentList, w.bellHandle); },
      [&w](P& p) {
        return LocateHandlesComponent(p, Address(w.standsForBell), w.bell,
                                      [&](const Comp* c) { return LocateInComponents(p, w.components, c); });
      },
      [&w] { return Pointers(w.componentList); });
}

Operation LocateReads(World& w) {
  return LocateForm(
      "attribute-read list", [&w] { return Services::Locate(w.readList, w.rBell); },
      [&w](P& p) {
        return LocateInReads(p, w.reads, ReadEntry{w.rBell, w.bell});
      },
      [&w] { return Pointers(w.readList); });
}

Operation LocateDescriptors(World& w) {
  return LocateForm(
      "descriptor list", [&w] { return Services::Locate(w.descriptorList, w.dFrame); },
      [&w](P& p) {
        return LocateInDescriptors(p, w.descriptors, DescEntry{w.dFrame, w.frame->serial});
      },
      [&w] { return Pointers(w.descriptorList) + std::to_string(reinterpret_cast<std::uintptr_t>(w.dFrame)); });
}

std::string HandlesText(const KOVListValKOVBaseUnknown_var& list) {
  std::ostringstream os;
  for (const KOVBaseUnknown_var& h : list.Storage()) os << static_cast<KOVBaseUnknown*>(h) << " ";
  return os.str();
}

Operation LocateHandles(World& w) {
  return LocateForm(
      "handle list", [&w] { return Services::Locate(w.handleList, w.frameHandle); },
      [&w](P& p) {
        return LocateInHandles(p, w.handles, HandleEntry{w.standsForFrame, w.frame});
      },
      [&w] { return HandlesText(w.handleList); });
}

std::string IdsText(const KOVListValKOVPLMID& list) {
  std::string text;
  for (const KOVPLMID& id : list.Storage()) text += std::to_string(id.Serial()) + " ";
  return text;
}

Operation LocateIdsByHandle(World& w) {
  return LocateForm(
      "identifier list by handle", [&w] { return Services::Locate(w.idList, w.frameHandle); },
      [&w](P& p) {
        return LocateHandlesComponent(p, Address(w.standsForFrame), w.frame,
                                      [&](const Comp* c) { return LocateInIds(p, w.idSerials, c); });
      },
      [&w] { return IdsText(w.idList); });
}

Operation LocateIdsByComponent(World& w) {
  return LocateForm(
      "identifier list by component", [&w] { return Services::Locate(w.idList, w.frame->ptr); },
      [&w](P& p) { return LocateInIds(p, w.idSerials, w.frame); }, [&w] { return IdsText(w.idList); });
}

// ---- SameIDs ------------------------------------------------------------------------------------

Operation SameDescriptors(World& w) {
  Operation op = LocateForm(
      "", [&w] { return Services::SameIDs(w.dFrame, w.dFrameTwin); },
      [&w](P& p) {
        const std::uint32_t first = DescriptorId(p, DescEntry{w.dFrame, w.frame->serial});
        const std::uint32_t second = DescriptorId(p, DescEntry{w.dFrameTwin, w.frameTwin->serial});
        return Same(p, first, second) ? 1 : 0;
      },
      [&w] {
        return std::to_string(reinterpret_cast<std::uintptr_t>(w.dFrame)) + " " +
               std::to_string(reinterpret_cast<std::uintptr_t>(w.dFrameTwin));
      });
  op.name = "SameIDs, descriptors";
  return op;
}

Operation SameIdentifiers(World& w) {
  Operation op = LocateForm(
      "", [&w] { return Services::SameIDs(w.frameId, w.frameTwinId); },
      [&w](P& p) { return Same(p, w.frame->serial, w.frameTwin->serial) ? 1 : 0; },
      [&w] { return std::to_string(w.frameId.Serial()) + " " + std::to_string(w.frameTwinId.Serial()); });
  op.name = "SameIDs, identifiers";
  return op;
}

// ---- GetPLMTypeId and GetPLMType: the type chain ------------------------------------------------

// The type chain: identifier, type identifier, type. typeId and type are
// the names of what the chain gave ("" for nothing).
struct Chain {
  HRESULT status = S_OK;
  std::string typeId;
  std::string type;
};
Chain TypeIdChain(P& p, const Comp& c) {
  Chain chain;
  const P::Answer id = p.Call(Op::GetPLMID, c.ptr, NaturalPLMID(&c));
  chain.status = id.status;
  if (FAILED(id.status)) return chain;
  // An empty identifier has no type.
  const P::Answer type = p.Call(Op::GetType, nullptr, id.work ? S_OK : E_FAIL);
  chain.status = type.status;
  if (type.work) chain.typeId = c.type;
  return chain;
}
Chain TypeChain(P& p, const Comp& c) {
  Chain chain = TypeIdChain(p, c);
  if (FAILED(chain.status)) return chain;
  // An empty type identifier names no type.
  const P::Answer lookup = p.Call(Op::GetPLMTypeFromTypeId, nullptr, chain.typeId.empty() ? E_INVALIDARG : S_OK);
  chain.status = lookup.status;
  if (lookup.work) chain.type = chain.typeId;
  return chain;
}

Operation GetPLMTypeId(World& w) {
  Operation op;
  op.name = "GetPLMTypeId";
  op.call = [&w] { return Services::GetPLMTypeId(w.frame->ptr, w.typeId); };
  op.outputs = [&w] { return Outputs{{"typeId", {World::TypeNameOf(w.typeId)}}}; };
  op.giveBack = [&w] { w.typeId = KOVPLMTypeId(); };
  op.oracle = [&w](P& p) {
    const Chain chain = TypeIdChain(p, *w.frame);
    return Answered(chain.status, {{"typeId", {chain.typeId.empty() ? "empty" : chain.typeId}}});
  };
  // The type identifier is written only by the chain's last call.
  op.afterRaise = [](const Raised& r) { return r.original; };
  return op;
}

Operation GetPLMType(World& w) {
  Operation op;
  op.name = "GetPLMType";
  op.call = [&w] { return Services::GetPLMType(w.frame->ptr, w.type); };
  op.outputs = [&w] { return Outputs{{"type", {w.type != nullptr ? w.type->GetName() : "null"}}}; };
  op.giveBack = [&w] {
    if (w.type != nullptr) w.type->Release();
    w.type = nullptr;
  };
  op.oracle = [&w](P& p) {
    const Chain chain = TypeChain(p, *w.frame);
    return Answered(chain.status, {{"type", {chain.type.empty() ? "null" : chain.type}}});
  };
  op.afterRaise = [](const Raised& r) { return r.original; };
  return op;
}

// ---- BuildQELNavMask ----------------------------------------------------------------------------

// Mask building: every component's turn, to the end of the list; the status
// of the last call made for the last component.
HRESULT BuildMasks(P& p, const std::vector<const Comp*>& components, std::vector<std::string>& masks) {
  HRESULT hr = S_OK;
  for (const Comp* c : components) {
    const Chain chain = TypeChain(p, *c);
    hr = chain.status;
    if (FAILED(hr) || chain.type.empty()) continue;
    const P::Answer mask = p.Call(Op::BuildQELNavMask, Address(Repo().FindType(chain.type)), S_OK);
    hr = mask.status;
    if (SUCCEEDED(hr) && mask.work) masks.push_back(chain.type);
  }
  return hr;
}

std::vector<std::string> MaskTexts(const KOVListValKOVQELNavInfoAttrMask& masks) {
  std::vector<std::string> texts;
  for (const KOVQELNavInfoAttrMask& m : masks.Storage()) texts.push_back(World::TypeNameOf(m.GetTypeId()));
  return texts;
}

Operation BuildQELNavMask(World& w) {
  Operation op;
  op.name = "BuildQELNavMask";
  op.call = [&w] { return Services::BuildQELNavMask(w.maskComponentList, World::kMaskKind, w.masks); };
  op.outputs = [&w] { return Outputs{{"masks", MaskTexts(w.masks)}}; };
  op.giveBack = [&w] { w.masks.Storage().erase(w.masks.Storage().begin() + 1, w.masks.Storage().end()); };
  op.inputs = [&w] { return Pointers(w.maskComponentList); };
  op.oracle = [&w](P& p) {
    std::vector<std::string> masks{"Document"};
    const HRESULT hr = BuildMasks(p, w.maskComponents, masks);
    return Answered(hr, {{"masks", masks}});
  };
  op.afterRaise = [&w](const Raised& r) { return Outputs{{"masks", r.Appended(0, &w.masks)}}; };
  return op;
}

// ---- GetAttrReadAccess --------------------------------------------------------------------------

// The read: mask building, then, unless it failed, one read for all the
// components, which gives each component's objects under the first mask of
// its type (no attribute without one) and its stamp.
HRESULT Read(P& p, const World& w, const std::vector<const Comp*>& components, bool withStamps,
             std::vector<std::string>& reads, std::vector<std::string>* stamps) {
  std::vector<std::string> masks;
  const HRESULT built = BuildMasks(p, components, masks);
  if (FAILED(built)) return built;
  // A null component reads as nothing, and makes the read's status S_FALSE.
  const bool anyNull =
      std::any_of(components.begin(), components.end(), [](const Comp* c) { return c->ptr == nullptr; });
  const P::Answer read = p.Call(withStamps ? Op::GetPLMInfoStamps : Op::GetPLMInfo, nullptr, anyNull ? S_FALSE : S_OK);
  if (!read.work) return read.status;
  for (const Comp* c : components) {
    if (c->ptr == nullptr) continue;
    const bool masked = std::find(masks.begin(), masks.end(), c->type) != masks.end();
    for (int i = 0; i < c->readObjects; ++i) {
      reads.push_back(World::ReadText(c->name, masked ? w.AttributesOf(c->type) : 0));
    }
    if (stamps != nullptr) stamps->push_back(c->name);
  }
  return read.status;
}

std::vector<std::string> ReadTexts(const World& w, const KOVListPtrKOVIQELNavObjAttrRead& reads) {
  std::vector<std::string> texts;
  for (void* p : reads.Storage()) texts.push_back(w.ReadText(static_cast<KOVIQELNavObjAttrRead*>(p)));
  return texts;
}
std::vector<std::string> StampTexts(const World& w, const KOVListValKOVPLMCEStamp& stamps) {
  std::vector<std::string> texts;
  for (const KOVPLMCEStamp& s : stamps.Storage()) texts.push_back(w.NameOfSerial(s.Serial()));
  return texts;
}

Operation GetAttrReadAccessList(World& w, bool withStamps) {
  Operation op;
  op.name = withStamps ? "GetAttrReadAccess, list with stamps" : "GetAttrReadAccess, list";
  if (withStamps) {
    op.call = [&w] {
      return Services::GetAttrReadAccess(w.readComponentList, World::kMaskKind, w.readObjects, w.stamps);
    };
  } else {
    op.call = [&w] { return Services::GetAttrReadAccess(w.readComponentList, World::kMaskKind, w.readObjects); };
  }
  op.outputs = [&w, withStamps] {
    Outputs outputs{{"readObjects", ReadTexts(w, w.readObjects)}};
    if (withStamps) outputs.push_back({"stamps", StampTexts(w, w.stamps)});
    return outputs;
  };
  op.giveBack = [&w] {
    GiveBackAppended(w.readObjects, 1);
    w.stamps.Storage().erase(w.stamps.Storage().begin() + 1, w.stamps.Storage().end());
  };
  op.inputs = [&w] { return Pointers(w.readComponentList); };
  op.oracle = [&w, withStamps](P& p) {
    std::vector<std::string> reads{w.ReadText(w.rWheel)};
    std::vector<std::string> stamps{w.wheel->name};
    const HRESULT hr = Read(p, w, w.readComponents, withStamps, reads, withStamps ? &stamps : nullptr);
    Outputs outputs{{"readObjects", reads}};
    if (withStamps) outputs.push_back({"stamps", stamps});
    return Answered(hr, outputs);
  };
  // The read fills the caller's lists; it is the last call.
  op.afterRaise = [](const Raised& r) { return r.original; };
  return op;
}

Operation GetAttrReadAccessOne(World& w) {
  Operation op;
  op.name = "GetAttrReadAccess, one component";
  op.call = [&w] { return Services::GetAttrReadAccess(w.pedal->ptr, World::kMaskKind, w.readObject); };
  op.outputs = [&w] { return Outputs{{"readObject", {w.ReadText(w.readObject)}}}; };
  op.giveBack = [&w] {
    if (w.readObject != nullptr) w.readObject->Release();
    w.readObject = nullptr;
  };
  op.oracle = [&w](P& p) {
    std::vector<std::string> reads;
    const HRESULT hr = Read(p, w, {w.pedal}, false, reads, nullptr);
    // Only the first object is handed on, and only after a successful read.
    const std::string given = SUCCEEDED(hr) && !reads.empty() ? reads.front() : "null";
    return Answered(hr, {{"readObject", {given}}});
  };
  // The caller's pointer is written once every call is made.
  op.afterRaise = [](const Raised& r) { return r.original; };
  return op;
}

// What the one-component GetAttrReadAccess may call while an error passes:
// read objects still in the local list when reading it raised are reachable
// only through that list, so it is read again, under a handler that drops a
// second error, so that they are given back.
bool ReadsTheLocalListAgain(const Call& raised, const Call& later) {
  const bool readingTheList = raised.op == Op::CollSize || raised.op == Op::CollAt;
  return readingTheList && (later.op == Op::CollSize || later.op == Op::CollAt) && later.subject == raised.subject;
}

// ---- GetCurrentUser -----------------------------------------------------------------------------

Operation GetCurrentUser(World& w) {
  Operation op;
  op.name = "GetCurrentUser";
  op.call = [&w] { return Security::GetCurrentUser(w.user); };
  op.outputs = [&w] { return Outputs{{"user", {w.user.Utf8()}}}; };
  op.giveBack = [&w] { w.user = KOVUnicodeString("before"); };
  op.oracle = [&w](P& p) {
    const P::Answer a = p.Call(Op::GetCurrentUserId, &w.user, S_OK);
    return Answered(a.status, {{"user", {a.work ? World::kUser : "before"}}});
  };
  op.afterRaise = [](const Raised& r) { return r.original; };
  return op;
}

// ---- GetLockStatus ------------------------------------------------------------------------------

Operation GetLockStatus(World& w) {
  Operation op;
  op.name = "GetLockStatus";
  op.call = [&w] { return Security::GetLockStatus(w.lockComponentList, w.statuses, w.owners); };
  op.outputs = [&w] {
    std::vector<std::string> statuses;
    for (int s : w.statuses.Storage()) statuses.push_back(std::to_string(s));
    std::vector<std::string> owners;
    for (const KOVUnicodeString& o : w.owners.Storage()) owners.push_back(o.Utf8());
    return Outputs{{"statuses", statuses}, {"owners", owners}};
  };
  op.giveBack = [&w] {
    w.statuses.Storage() = {7, 8};
    w.owners.Storage() = {KOVUnicodeString("stale")};
  };
  op.inputs = [&w] { return Pointers(w.lockComponentList); };
  op.oracle = [&w](P& p) {
    // The statuses are emptied first, whatever follows.
    std::vector<std::string> statuses;
    std::vector<std::string> owners{"stale"};
    const P::Answer user = p.Call(Op::GetCurrentUserId, nullptr, S_OK);
    // The user is known only when the query succeeded with an identifier.
    const bool userKnown = SUCCEEDED(user.status) && user.work;
    const P::Answer lock = p.Call(Op::GetLockInfo, &w.lockComponentList, S_OK);
    std::vector<int> flags;
    if (lock.work) {
      // The repository's locks: the frame is alice's, the saddle bob's.
      owners.clear();
      for (const Comp* c : w.lockComponents) {
        const bool locked = c == w.frame || c == w.saddle;
        flags.push_back(locked ? 1 : 0);
        owners.push_back(c == w.frame ? World::kUser : c == w.saddle ? "bob" : "");
      }
    }
    if (FAILED(lock.status)) return Answered(lock.status, {{"statuses", statuses}, {"owners", owners}});
    // A lock service that gave too little: E_FAIL, and no partial answer.
    if (flags.size() < w.lockComponents.size()) return Answered(E_FAIL, {{"statuses", {}}, {"owners", owners}});
    for (std::size_t i = 0; i < flags.size(); ++i) {
      int status = Security::KOVUnlocked;
      if (flags[i] != 0) {
        status = userKnown && owners[i] == World::kUser ? Security::KOVLockHeldByUser : Security::KOVLockHeldByOther;
      }
      statuses.push_back(std::to_string(status));
    }
    return Answered(lock.status, {{"statuses", statuses}, {"owners", owners}});
  };
  op.afterRaise = [&w](const Raised& r) {
    // The statuses keep what was appended before the error; the owners hold
    // what the lock query left in them.
    Outputs outputs = r.original;
    if (r.Made(Op::CollRemoveAll, &w.statuses)) {
      const std::vector<std::string>& all = r.baseline[0].second;
      const std::size_t appended = r.Count(Op::CollAppend, &w.statuses);
      outputs[0].second.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(appended, all.size())));
    }
    if (r.Made(Op::GetLockInfo)) outputs[1] = r.baseline[1];
    return outputs;
  };
  return op;
}

// ---- The agent: its constructor and GetSelectedComponents ---------------------------------------

const std::vector<std::string> kAllTypes = {"KOVIPLMComponent", "KOVIPLMNavOccurrence", "KOVISearchObject"};
const std::vector<std::string> kNoSearch = {"KOVIPLMComponent", "KOVIPLMNavOccurrence"};

Operation AgentConstructor(World& w, bool checked) {
  Repo().NewSelectionHeader("ProductSelectCH", checked);
  Operation op;
  op.name = checked ? "agent constructor, header checked" : "agent constructor, header unchecked";
  op.call = [&w] {
    KOVPLMComponentAgent agent(w.agentName, KOVAgentDefault);
    w.agentTypes = agent.GetElementTypes();
    return 0;
  };
  op.statusAnswer = false;
  op.outputs = [&w] { return Outputs{{"types", w.agentTypes.value_or(std::vector<std::string>{"no agent"})}}; };
  op.giveBack = [&w] { w.agentTypes.reset(); };
  // No call of the constructor answers a status.
  op.oracle = [checked](P&) { return Answered(0, {{"types", checked ? kNoSearch : kAllTypes}}); };
  op.afterRaise = [](const Raised& r) { return r.original; };
  return op;
}

// Component resolution, for one picked object.
const Comp* FromSearchObject(P& p, const Obj& o);

const Comp* ComponentOfRelated(P& p, const Obj& related) {
  return QueryComponent(p, Address(related.ptr), related.component).component;
}

const Obj* Related(P& p, const Obj& o, Op first, Op second) {
  const P::Answer a = p.Call(first, Address(o.ptr), o.first != nullptr ? S_OK : E_FAIL);
  if (a.work && o.first != nullptr) return o.first;
  // The second related object stands in only for a missing first one.
  const P::Answer b = p.Call(second, Address(o.ptr), o.second != nullptr ? S_OK : E_FAIL);
  return b.work ? o.second : nullptr;
}

const Comp* Resolve(P& p, const Obj& o, unsigned char keep) {
  using Occ = Obj::Occurrence;
  // The first reading whose interface the object offers decides, even when
  // it ends in null.
  const Queried c = QueryComponent(p, Address(o.ptr), o.component);
  if (SUCCEEDED(c.status)) return c.component;
  const P::Answer nav = p.Call(Op::QueryInterface, Address(o.ptr),
                               o.occurrence == Occ::Navigation ? S_OK : E_NOINTERFACE, "KOVIPLMNavOccurrence");
  if (SUCCEEDED(nav.status)) {
    if (!nav.work) return nullptr;
    const Obj* related = Related(p, o, Op::NavOccGetFirstRelated, Op::NavOccGetSecondRelated);
    return related != nullptr ? ComponentOfRelated(p, *related) : nullptr;
  }
  const P::Answer rep = p.Call(Op::QueryInterface, Address(o.ptr),
                               o.occurrence == Occ::Representation ? S_OK : E_NOINTERFACE, "KOVIPLMNavRepOccurrence");
  if (SUCCEEDED(rep.status)) {
    if (!rep.work) return nullptr;
    const Obj* related = Related(p, o, Op::RepOccGetFirstRelated, Op::RepOccGetSecondRelated);
    if (related == nullptr) return nullptr;
    const Comp* component = ComponentOfRelated(p, *related);
    if (component == nullptr) return nullptr;
    const P::Answer aggregated =
        p.Call(Op::IsAggregatedRepOf3DPart, component->ptr, component->aggregated ? S_OK : E_FAIL);
    if (FAILED(aggregated.status) || keep != 0) return component;
    // The search runs for the object being resolved, not its related object.
    return FromSearchObject(p, o);
  }
  return FromSearchObject(p, o);
}

const Comp* FromSearchObject(P& p, const Obj& o) {
  // The handle's query by name: the search object, when the query succeeds
  // and gives one.
  const P::Answer handle =
      p.Call(Op::QueryInterface, Address(o.ptr), o.search != nullptr ? S_OK : E_NOINTERFACE, "KOVISearchObject");
  if (FAILED(handle.status) || !handle.work) return nullptr;
  const Obj& search = *o.search;
  const P::Answer searched = p.Call(Op::QuerySearchedObject, Address(search.ptr),
                                    search.searched != nullptr ? S_OK : E_NOINTERFACE, "KOVIOmbComponentObject");
  if (FAILED(searched.status) || !searched.work) return nullptr;
  const Obj& componentObject = *search.searched;
  const P::Answer owner =
      p.Call(Op::GetOwnerComponent, Address(componentObject.ptr), componentObject.owner != nullptr ? S_OK : E_FAIL);
  if (!owner.work) return nullptr;
  return ComponentOfRelated(p, *componentObject.owner);
}

Operation SelectedComponents(World& w, bool single) {
  Operation op;
  op.name = single ? "GetSelectedComponents, one value" : "GetSelectedComponents, set of paths";
  KOVPLMComponentAgent* agent = single ? w.agentOne.get() : w.agentSet.get();
  op.call = [&w, agent] { return agent->GetSelectedComponents(w.picked, 0); };
  op.outputs = [&w] { return Outputs{{"components", Names(w, w.picked)}}; };
  op.giveBack = [&w] { GiveBackAppended(w.picked, 1); };
  op.oracle = [&w, single](P& p) {
    std::vector<const Comp*> appended{w.bicycle};
    if (single) {
      // A single value decides alone.
      const Comp* c = Resolve(p, *w.valueObj, 0);
      if (c == nullptr) return Answered(E_FAIL, {{"components", Names(appended)}});
      appended.push_back(c);
      return Answered(S_OK, {{"components", Names(appended)}});
    }
    for (const Entry& e : w.entries) {
      if (e.ptr == nullptr || !e.path) continue;
      // From the leaf towards the root, to the first object that gives a component.
      for (auto o = e.rootToLeaf.rbegin(); o != e.rootToLeaf.rend(); ++o) {
        const Comp* c = Resolve(p, **o, 0);
        if (c == nullptr) continue;
        appended.push_back(c);
        break;
      }
    }
    return Answered(S_OK, {{"components", Names(appended)}});
  };
  op.afterRaise = [&w](const Raised& r) { return Outputs{{"components", r.Appended(0, &w.picked)}}; };
  return op;
}

// ---- The sweep ----------------------------------------------------------------------------

// The calls of a run that answer a status: those the oracles' model makes.
std::vector<Call> StatusCalls(const std::vector<Call>& calls) {
  std::vector<Call> status;
  for (const Call& c : calls) {
    if (kov::testkit::Injectable(c.op) && kov::standin::AnswersStatus(c.op)) status.push_back(c);
  }
  return status;
}

// One run's state, built on a freshly reset repository: the scenario, the
// operation over it, the caller's inputs and outputs before the call, and
// what the call gave.
struct Scene {
  explicit Scene(Operation (*build)(World&)) : op(build(world)), inputs(op.inputs()), original(op.outputs()) {}
  World world;
  Operation op;
  std::string inputs;
  Outputs original;
  Outcome got;
};

// The operation as its caller makes it: the call, then what the caller holds
// read and what was handed over given back, also on the error's way out,
// the error passed on as it came.
HRESULT Invoke(Scene& s) {
  s.got = Outcome{};
  try {
    s.got.answer = s.op.call();
  } catch (const std::exception& e) {
    s.got.raised = true;
    s.got.error = e.what();
    s.got.outputs = s.op.outputs();
    s.op.giveBack();
    throw;
  }
  s.got.outputs = s.op.outputs();
  s.op.giveBack();
  return s.op.statusAnswer ? static_cast<HRESULT>(s.got.answer) : S_OK;
}

// The checks of one run beyond the driver's (nothing held, the fault fired
// where listed, a raise passed on unchanged with no call that can raise
// after it): the answer, outputs and status calls the operation's rules give
// for the fault, the inputs unchanged, and the same objects then giving the
// baseline again. baseline is what the learning run gave, the first run the
// driver shows.
void Check(SweepRun& run, Scene& s, std::optional<Outcome>& baseline) {
  const Operation& op = s.op;
  const auto text = [&op](const Outcome& o) { return kov::sweep::Text(o, op.statusAnswer); };
  if (op.inputs() != s.inputs) run.Fail("the caller's inputs changed");
  if (!run.faulted) {
    if (baseline) {
      // Past the last call: nothing failed, the baseline again.
      if (s.got != *baseline) run.Fail("answered " + text(s.got) + ", not the baseline " + text(*baseline));
      return;
    }
    P model;
    const Outcome ruled = op.oracle(model);
    if (s.got != ruled) run.Fail("answered " + text(s.got) + "; the rules give " + text(ruled));
    const std::vector<Call> made = StatusCalls(run.calls);
    if (!kov::sweep::SameCalls(model.Calls(), made)) {
      run.Fail("made the status calls " + kov::sweep::Text(made) + "; the rules make " +
               kov::sweep::Text(model.Calls()));
    }
    baseline = s.got;
    return;
  }

  Outcome expected;
  const auto raisedAt = run.calls.begin() + static_cast<std::ptrdiff_t>(run.at);
  if (run.kind == FaultKind::Raise) {
    // Which error came out the driver has checked: the platform's, unchanged.
    expected.raised = true;
    expected.error = s.got.error;
    const std::vector<Call> prior(run.calls.begin(), raisedAt);
    expected.outputs = op.afterRaise(Raised{prior, s.original, baseline->outputs});
  } else {
    const int statusIndex = static_cast<int>(StatusCalls(std::vector<Call>(run.calls.begin(), raisedAt)).size());
    P model(statusIndex, run.kind, run.injected, run.persistent);
    expected = op.oracle(model);
    const std::vector<Call> made = StatusCalls(run.calls);
    if (!kov::sweep::SameCalls(model.Calls(), made)) {
      run.Fail("made the status calls " + kov::sweep::Text(made) + "; the rules make " +
               kov::sweep::Text(model.Calls()));
    }
  }
  if (s.got != expected) run.Fail("answered " + text(s.got) + "; the rules give " + text(expected));

  // The same objects, with nothing failing, answer as at first, and leave
  // nothing held of their own.
  const kov::standin::HeldReport afterRun = kov::standin::HeldNow();
  try {
    Invoke(s);
  } catch (const std::exception&) {
    // Invoke kept what was raised in s.got, which is compared below.
  }
  if (s.got != *baseline) run.Fail("then answered " + text(s.got) + ", not the baseline " + text(*baseline));
  const kov::standin::HeldReport heldAgain = kov::standin::HeldSince(afterRun);
  if (!heldAgain.Empty()) run.Fail("the call again left held: " + kov::testkit::OneLine(heldAgain));
}

// ---- The test --------------------------------------------------------------------------------

struct SweptOperation {
  const char* name;
  Operation (*build)(World&);
  // What may follow a raise on the error's way out; null: no call that can
  // raise may.
  bool (*mayFollowRaise)(const Call& raised, const Call& later) = nullptr;
};

void PrintTo(const SweptOperation& s, std::ostream* os) { *os << s.name; }

const SweptOperation kOperations[] = {
    {"Locate_component_list_by_component", LocateComponentsByComponent},
    {"Locate_component_list_by_handle", LocateComponentsByHandle},
    {"Locate_attribute_read_list", LocateReads},
    {"Locate_descriptor_list", LocateDescriptors},
    {"Locate_handle_list", LocateHandles},
    {"Locate_identifier_list_by_handle", LocateIdsByHandle},
    {"Locate_identifier_list_by_component", LocateIdsByComponent},
    {"SameIDs_descriptors", SameDescriptors},
    {"SameIDs_identifiers", SameIdentifiers},
    {"GetPLMTypeId", GetPLMTypeId},
    {"GetPLMType", GetPLMType},
    {"BuildQELNavMask", BuildQELNavMask},
    {"GetAttrReadAccess_list", [](World& w) { return GetAttrReadAccessList(w, false); }},
    {"GetAttrReadAccess_list_with_stamps", [](World& w) { return GetAttrReadAccessList(w, true); }},
    {"GetAttrReadAccess_one_component", GetAttrReadAccessOne, ReadsTheLocalListAgain},
    {"GetCurrentUser", GetCurrentUser},
    {"GetLockStatus", GetLockStatus},
    {"agent_constructor_header_unchecked", [](World& w) { return AgentConstructor(w, false); }},
    {"agent_constructor_header_checked", [](World& w) { return AgentConstructor(w, true); }},
    {"GetSelectedComponents_one_value", [](World& w) { return SelectedComponents(w, true); }},
    {"GetSelectedComponents_set_of_paths", [](World& w) { return SelectedComponents(w, false); }},
};

class FaultSweep : public kov::testkit::StandInTest, public ::testing::WithParamInterface<SweptOperation> {};

TEST_P(FaultSweep, EveryFaultAtEveryCallGivesWhatTheRulesGive) {
  const SweptOperation& swept = GetParam();
  kov::testkit::SweepOptions options;
  if (swept.mayFollowRaise != nullptr) options.mayFollowRaise = swept.mayFollowRaise;
  std::optional<Outcome> baseline;
  const SweepReport report = kov::testkit::SweepFailurePoints(
      [&swept] { return std::make_unique<Scene>(swept.build); }, [](std::unique_ptr<Scene>& s) { return Invoke(*s); },
      [&baseline](SweepRun& run, std::unique_ptr<Scene>& s) { Check(run, *s, baseline); }, options);
  std::cout << "[sweep] " << swept.name << ": " << report << "\n" << std::flush;
  EXPECT_TRUE(kov::testkit::NoFindings(report));
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(kOperations), kov::testkit::CaseName());

}  // namespace
