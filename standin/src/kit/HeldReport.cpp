// What is held: the registry compared object by object with a baseline, each
// object found named as a user knows it and with the call that handed it out.
#include <algorithm>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>

#include "KOVDialog.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Access.h"
#include "kit/ObjectRegistry.h"
#include "kit/Operations.h"
#include "kit/Poisoned.h"
#include "kit/Texts.h"
#include "repository/Store.h"

namespace kov::standin {

// The report is read from the stand-in's registry, all of whose names it uses.
using namespace internal;

namespace {
// The check that needs tracking on now (TrackingNeededBy); null: none.
const char* trackingNeededBy = nullptr;
}  // namespace

void TrackObjects(bool on) {
  if (tracking == on) return;
  if (!on && trackingNeededBy != nullptr) {
    throw Misuse(std::string("TrackObjects(false) while ") + trackingNeededBy +
                 " compares every object with its baseline: what was registered would be forgotten, and every "
                 "object alive counted as made while tracking was off. Call AllowHeldAfterTest() first to leave "
                 "this test out of the check");
  }
  tracking = on;
  kov::platform_detail::tracked = on;
  kov::platform_detail::identifierHooks.tracked = on;
  // The storage noted before is no object made while tracking.
  lastMade = nullptr;
  // Turned off, nothing is registered any more: what lives is untracked.
  if (!on) {
    TheObjects().Clear();
    TheGone().Forget();
  }
  // While tracking, every call is observed: each one checks what it receives.
  Reobserve();
}

bool TrackingObjects() { return tracking; }

void StrictComponents(bool on) { strictComponents = on; }
bool StrictComponentsOn() { return strictComponents; }

const char* TrackingNeededBy(const char* who) {
  const char* was = trackingNeededBy;
  trackingNeededBy = who;
  return was;
}

namespace {

const char* MaskKindName(short kind) {
  switch (kind) {
    case KOVQELNavMaskKind::Identification:
      return "Identification";
    case KOVQELNavMaskKind::Display:
      return "Display";
    case KOVQELNavMaskKind::Full:
      return "Full";
    default:
      return "no";
  }
}

std::string TypeName(std::uint32_t code) {
  const Type* type = TheStore().TypeOf(code);
  return type != nullptr ? type->GetName() : "type " + std::to_string(code);
}

// The repository's components by serial, gathered at the first question of
// one scan: a scan names as many identifiers as a test keeps. The one that
// names objects as they are set apart (Describe) keeps what it gathered while
// the repository holds the same components.
class ComponentNames {
 public:
  // The name of the component of that identity, or "".
  std::string Of(const KOVPLMID& id) {
    if (id.IsNull()) return {};
    const std::vector<Component*>& components = TheStore().components;
    if (!_gathered || _generation != Store::generation || _size != components.size() || _first != components.data()) {
      _bySerial.clear();
      for (const Component* c : components) _bySerial.emplace(c->Id().Serial(), c);
      _gathered = true;
      _generation = Store::generation;
      _size = components.size();
      _first = components.data();
    }
    const auto it = _bySerial.find(id.Serial());
    return it != _bySerial.end() ? it->second->Name() : std::string();
  }

 private:
  std::unordered_map<std::uint32_t, const Component*> _bySerial;
  bool _gathered = false;
  std::uint32_t _generation = 0;
  std::size_t _size = 0;
  Component* const* _first = nullptr;
};

// What a user knows obj by: its component's name, its type's, its agent's,
// its size. Reaches only what obj is sure to hold: it is alive.
// What of the dialog's classes an object is, for its name.
enum class DialogKind : std::uint8_t { None, Agent, Header, Set, Path };

// DialogKindOf's work: the casts, the most derived class first.
DialogKind FindDialogKind(KOVBaseUnknown* o) {
  if (dynamic_cast<const KOVPathElementAgent*>(o) != nullptr) return DialogKind::Agent;
  if (dynamic_cast<const KOVCommandHeader*>(o) != nullptr) return DialogKind::Header;
  if (dynamic_cast<const KOVSO*>(o) != nullptr) return DialogKind::Set;
  if (dynamic_cast<const KOVPathElement*>(o) != nullptr) return DialogKind::Path;
  return DialogKind::None;
}

// The kind of the object's class, found once per class: a report and a
// Reset name many objects of few classes, and a failed cast costs its walk
// through the class's bases.
DialogKind DialogKindOf(KOVBaseUnknown* o) {
  static auto* const kinds = new std::unordered_map<const std::type_info*, DialogKind>();
  const std::type_info* type = &typeid(*o);
  const auto it = kinds->find(type);
  if (it != kinds->end()) return it->second;
  const DialogKind kind = FindDialogKind(o);
  kinds->emplace(type, kind);
  return kind;
}

void NameObject(const KOVBaseUnknown* obj, HeldObject& held, ComponentNames& names) {
  auto* o = const_cast<KOVBaseUnknown*>(obj);
  if (const Component* c = ExactlyA<Component>(o)) {
    held.name = c->Name();
    if (c->Generation() != Store::generation) held.detail = "from before a Reset";
  } else if (const auto* r = ExactlyA<ReadObject>(o)) {
    const auto* c = static_cast<const Component*>(ExactlyA<Component>(r->Offered(IID_KOVIPLMComponent)));
    if (c != nullptr) held.name = c->Name();
    held.detail = r->Kind() < 0 ? std::string("read under no mask")
                                : std::string("read under the ") + MaskKindName(r->Kind()) + " mask";
  } else if (const auto* a = ExactlyA<AdpIdentificator>(o)) {
    held.name = names.Of(a->Id());
  } else if (const auto* d = ExactlyA<Descriptor>(o)) {
    held.name = names.Of(d->Id());
  } else if (const auto* t = ExactlyA<Type>(o)) {
    held.name = t->GetName();
  } else {
    switch (DialogKindOf(o)) {
      case DialogKind::Agent:
        held.name = static_cast<const KOVPathElementAgent*>(o)->GetName().CastToCharPtr();
        return;
      case DialogKind::Header:
        held.name = static_cast<const KOVCommandHeader*>(o)->GetIdentifier().CastToCharPtr();
        return;
      case DialogKind::Set:
        held.detail = "set of " + std::to_string(static_cast<KOVSO*>(o)->GetSize());
        return;
      case DialogKind::Path:
        held.detail = "path of " + std::to_string(static_cast<const KOVPathElement*>(o)->GetSize());
        return;
      case DialogKind::None:
        return;
    }
  }
}

void Name(const TrackedEntry& entry, HeldObject& held, ComponentNames& names) {
  switch (entry.kind) {
    case TrackedKind::Object: {
      const auto* obj = static_cast<const KOVBaseUnknown*>(entry.address);
      held.className = obj->IsA();
      NameObject(obj, held, names);
      return;
    }
    case TrackedKind::TypeId:
      held.className = "KOVPLMTypeId";
      held.identity = static_cast<const KOVPLMTypeId*>(entry.address)->Code();
      held.name = TypeName(held.identity);
      return;
    case TrackedKind::Mask: {
      const auto* mask = static_cast<const KOVQELNavInfoAttrMask*>(entry.address);
      held.className = "KOVQELNavInfoAttrMask";
      held.identity = mask->GetTypeId().Code();
      held.name = TypeName(held.identity);
      held.detail = std::string(MaskKindName(mask->GetKind())) + " mask";
      return;
    }
    case TrackedKind::PointerList:
      held.className = "KOVRawCollPV";
      held.detail =
          "pointer list of " + std::to_string(static_cast<const KOVRawCollPV*>(entry.address)->Storage().size());
      return;
    case TrackedKind::PlmId: {
      const auto* id = static_cast<const KOVPLMID*>(entry.address);
      held.className = "KOVPLMID";
      held.identity = id->Serial();
      held.name = names.Of(*id);
      if (id->IsNull()) {
        held.detail = "empty";
      } else if (held.name.empty()) {
        held.detail = "serial " + std::to_string(id->Serial());
      }
      return;
    }
    case TrackedKind::ValueList:
      held.className = "KOVListVal<" + kov::testkit::TypeName(*entry.list->values) + ">";
      held.detail = "value list of " + std::to_string(entry.list->size(entry.address));
      return;
  }
}

// What one scan found on one entry.
struct Hit {
  TrackedEntry entry;
  long references;
};

// Whether op makes the objects or values it gives (rather than lending or
// adding a reference to one that exists): what is made while it runs is its.
bool MakesWhatItGives(Op op) { return IsOperation(op) && Facts(op).making != Making::Lends; }

// Finds, for each object held, the call of the journal that handed out a
// reference on it that was never given back: the reference pairs each
// Release with the latest reference handed out before it.
void Attribute(std::vector<HeldObject>& objects, const std::vector<Hit>& hits, std::uint64_t since) {
  std::unordered_map<const void*, std::vector<std::size_t>> handed;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (hits[i].references > 0) handed[hits[i].entry.address];
  }
  if (handed.empty()) return;
  // Read only when something is held: reading an entry makes it.
  const Journal::Entries& calls = TheJournal().Calls();
  for (std::size_t p = 0; p < calls.size(); ++p) {
    const Call& c = calls[p];
    if (c.op == Op::Release) {
      const auto it = handed.find(c.subject);
      if (it != handed.end() && !it->second.empty()) it->second.pop_back();
      continue;
    }
    // An AddRef, or a call that makes the object it is about (an agent's
    // constructor), hands out a reference on its subject.
    if (c.op == Op::AddRef || Facts(c.op).making == Making::MakesSubject) {
      const auto it = handed.find(c.subject);
      if (it == handed.end()) continue;
      // The reference a call that gives an object takes on it, once
      // journaled itself: that call's, not one of its own.
      if (c.op == Op::AddRef && p > 0 && calls[p - 1].result == c.subject) continue;
      it->second.push_back(p);
      continue;
    }
    if (c.result != nullptr) {
      const auto it = handed.find(c.result);
      if (it != handed.end()) {
        // A query's reference is the AddRef it made itself: the query is the
        // caller's call.
        if (!it->second.empty() && calls[it->second.back()].op == Op::AddRef) {
          it->second.back() = p;
        } else {
          it->second.push_back(p);
        }
      }
    }
    for (const void* r : c.results) {
      const auto it = handed.find(r);
      if (it != handed.end()) it->second.push_back(p);
    }
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const TrackedEntry& e = hits[i].entry;
    HeldObject& held = objects[i];
    if (hits[i].references <= 0) continue;
    const auto it = handed.find(e.address);
    if (it != handed.end() && !it->second.empty()) {
      held.call = it->second.back();
      held.handedBy = calls[held.call].op;
    } else if (e.serial >= since && e.madeAt > 0 && e.madeAt <= calls.size() && calls[e.madeAt - 1].op == e.madeBy &&
               MakesWhatItGives(e.madeBy)) {
      held.call = e.madeAt - 1;
      held.handedBy = e.madeBy;
    }
  }
}

// Whether entries of kind are values: compared by what they are, since a
// container may move one.
bool IsValue(TrackedKind kind) {
  return kind == TrackedKind::TypeId || kind == TrackedKind::Mask || kind == TrackedKind::PlmId;
}

// What a value is: two values alike are the same. Its name alone would not
// tell two identifiers of components of one name apart: the identity does.
std::string ValueKey(const HeldObject& value) {
  return value.className + '\x1f' + value.name + '\x1f' + value.detail + '\x1f' + std::to_string(value.identity);
}

// What is held of an object beyond what a check reported already
// (TrackedEntry::reported): references up to those reported count as not
// held; an over-release counts beyond the one reported.
long BeyondReported(long held, std::int32_t reported) {
  if (reported > 0 && held > 0) return std::max(0L, held - reported);
  if (reported < 0 && held < 0) return held < reported ? held - reported : 0;
  return held;
}

// Whether a state is a fault recorded in the misuse log rather than read
// from the registry now.
bool Recorded(const HeldObject& held) {
  return held.state == HeldObject::State::UsedAfterRelease ||
         (held.state == HeldObject::State::OverReleased && held.references == 0);
}

// The references held on a registered object beyond those the platform
// keeps; 1 for a value, which holds itself.
long HeldOn(const TrackedEntry& e) {
  if (e.kind != TrackedKind::Object) return 1;
  const auto* obj = static_cast<const KOVBaseUnknown*>(e.address);
  return static_cast<long>(obj->RefCount()) - (e.kept ? Access::kKept : 0) - e.retained - e.deficit;
}

// Adds what the misuse log recorded (MisuseRecord) since the event of serial
// since (0: since the last Reset) that no check reported: an over-release
// joins the line of its object when that is over-released still.
void AddMisuses(std::vector<HeldObject>& objects, std::uint64_t since) {
  MisuseLog& log = TheMisuses();
  for (HeldObject& held : objects) {
    if (held.references < 0) held.state = HeldObject::State::OverReleased;
  }
  if (log.Records().empty()) return;
  const std::uint32_t generation = Store::generation;
  std::vector<const MisuseRecord*> joined;
  for (HeldObject& held : objects) {
    if (held.references >= 0) continue;
    const MisuseRecord* record = log.Find(held.serial, HeldObject::State::OverReleased);
    if (record == nullptr) continue;
    held.state = HeldObject::State::OverReleased;
    held.releasedBy = record->held.releasedBy;
    held.released = record->held.released;
    held.times = record->held.times;
    joined.push_back(record);
  }
  for (const MisuseRecord& record : log.Records()) {
    if (record.reported) continue;
    if (since != 0 ? record.event < since : record.generation != generation) continue;
    if (std::find(joined.begin(), joined.end(), &record) != joined.end()) continue;
    objects.push_back(record.held);
    objects.back().references = 0;
  }
  std::stable_sort(objects.begin(), objects.end(), [](const HeldObject& a, const HeldObject& b) {
    return a.serial != b.serial ? a.serial < b.serial : a.state < b.state;
  });
}

HeldReport Scan(const HeldReport* before) {
  // Naming an object may ask it for what it holds: no call of the report's
  // is observed.
  const Unobserved quiet;
  ObjectRegistry& registry = TheObjects();
  HeldReport report;
  report.since = registry.NextSerial();
  const std::uint64_t since = before != nullptr ? before->since : 0;
  // Those held before, by serial: looked up only for an object held now.
  std::vector<std::pair<std::uint64_t, long>> was;
  if (before != nullptr) {
    for (const HeldObject& o : before->objects) {
      if (!Recorded(o)) was.emplace_back(o.serial, o.references);
    }
    std::sort(was.begin(), was.end());
  }
  std::vector<Hit> hits;
  ComponentNames names;
  // Identifiers, type identifiers and masks made since the baseline,
  // compared with those of the baseline that are gone by what they are
  // rather than where: such a value has no identity beyond its content, and
  // one that a container moved (a list of masks that grew) is the same value
  // at a new address. One alive at the baseline is not held, whatever it was
  // assigned since.
  std::vector<std::pair<std::string, Hit>> values;
  std::vector<std::uint64_t> aliveSerials;
  for (TrackedEntry& e : registry.Entries()) {
    if (e.address == nullptr || e.carried) continue;
    // A value or a list a check reported is not reported again.
    if (e.kind != TrackedKind::Object && e.reported != 0) continue;
    const bool value = IsValue(e.kind);
    if (value && before != nullptr && e.serial < since) aliveSerials.push_back(e.serial);
    if (value && before != nullptr && e.serial >= since) {
      HeldObject named;
      Name(e, named, names);
      values.emplace_back(ValueKey(named), Hit{e, 1});
      continue;
    }
    const long own = HeldOn(e);
    // References reported and given back since are no longer reported.
    if (e.reported > 0 && own < e.reported) e.reported = static_cast<std::int32_t>(std::max(own, 0L));
    const long held = BeyondReported(own, e.reported);
    if (held == 0) continue;
    long beyond = held;
    if (e.serial < since) {
      // Alive at the baseline: a list then is not made since (a list is a
      // container whose size changes: it is compared by address); an object
      // is held beyond what it was, or is released past what the platform
      // keeps, which is reported whatever it was.
      if (e.kind != TrackedKind::Object) continue;
      const auto it = std::lower_bound(was.begin(), was.end(), std::make_pair(e.serial, long{-0x7fffffff}));
      const long then = it != was.end() && it->first == e.serial ? it->second : 0;
      if (held > 0) {
        if (held <= then) continue;
        beyond = held - then;
      }
    }
    hits.push_back(Hit{e, beyond});
  }
  if (!values.empty()) {
    // Of each value, those beyond as many alike as the baseline held and
    // are gone: the newest.
    std::sort(aliveSerials.begin(), aliveSerials.end());
    std::unordered_map<std::string, long> gone;
    for (const HeldObject& o : before->objects) {
      if (o.value && !std::binary_search(aliveSerials.begin(), aliveSerials.end(), o.serial)) ++gone[ValueKey(o)];
    }
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second.entry.serial < b.second.entry.serial;
    });
    for (std::size_t i = 0; i < values.size();) {
      std::size_t end = i;
      while (end < values.size() && values[end].first == values[i].first) ++end;
      const auto it = gone.find(values[i].first);
      const std::size_t moved = it != gone.end() ? static_cast<std::size_t>(it->second) : 0;
      for (std::size_t k = i + std::min(moved, end - i); k < end; ++k) hits.push_back(values[k].second);
      i = end;
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.entry.serial < b.entry.serial; });
  report.objects.reserve(hits.size());
  for (const Hit& h : hits) {
    HeldObject held;
    held.object = h.entry.address;
    held.serial = h.entry.serial;
    held.references = h.references;
    held.value = IsValue(h.entry.kind);
    Name(h.entry, held, names);
    report.objects.push_back(std::move(held));
  }
  Attribute(report.objects, hits, since);
  AddMisuses(report.objects, before != nullptr ? since : 0);

  const Gauges& live = Live();
  report.untrackedObjects = live.objects - registry.Count(TrackedKind::Object);
  report.untrackedPlmIds = live.plmIds - registry.Count(TrackedKind::PlmId);
  report.untrackedTypeIds = live.typeIds - registry.Count(TrackedKind::TypeId);
  report.untrackedMasks = live.masks - registry.Count(TrackedKind::Mask);
  report.untrackedLists =
      live.lists - registry.Count(TrackedKind::PointerList) - registry.Count(TrackedKind::ValueList);
  if (before != nullptr) {
    // Fewer than before: given back what was held then.
    report.untrackedObjects = std::max(0L, report.untrackedObjects - before->untrackedObjects);
    report.untrackedPlmIds = std::max(0L, report.untrackedPlmIds - before->untrackedPlmIds);
    report.untrackedTypeIds = std::max(0L, report.untrackedTypeIds - before->untrackedTypeIds);
    report.untrackedMasks = std::max(0L, report.untrackedMasks - before->untrackedMasks);
    report.untrackedLists = std::max(0L, report.untrackedLists - before->untrackedLists);
  }
  return report;
}

}  // namespace

bool HeldReport::Empty() const {
  return objects.empty() && untrackedObjects == 0 && untrackedPlmIds == 0 && untrackedTypeIds == 0 &&
         untrackedMasks == 0 && untrackedLists == 0;
}

HeldReport HeldNow() { return Scan(nullptr); }

HeldReport HeldSince(const HeldReport& before) { return Scan(&before); }

void MarkReported(const HeldReport& report) {
  MisuseLog& log = TheMisuses();
  for (const HeldObject& held : report.objects) {
    if (held.state != HeldObject::State::Held) {
      if (MisuseRecord* record = log.Find(held.serial, held.state)) record->reported = true;
      // An object that ended has no serial: its records go by address.
      if (held.serial == 0) {
        for (MisuseRecord& record : log.Records()) {
          if (record.held.object == held.object && record.held.state == held.state) record.reported = true;
        }
      }
      if (Recorded(held)) continue;
    }
    if (!tracking) continue;
    for (const TrackedKind kind : {TrackedKind::Object, TrackedKind::PlmId, TrackedKind::TypeId, TrackedKind::Mask,
                                   TrackedKind::PointerList, TrackedKind::ValueList}) {
      TrackedEntry* entry = TheObjects().Find(held.object, kind);
      if (entry == nullptr || entry->serial != held.serial) continue;
      if (kind != TrackedKind::Object) {
        entry->reported = 1;
      } else if ((entry->reported < 0) == (held.references < 0)) {
        entry->reported += static_cast<std::int32_t>(held.references);
      } else {
        entry->reported = static_cast<std::int32_t>(held.references);
      }
      break;
    }
  }
}

HeldObject internal::Describe(const KOVBaseUnknown* obj, const TrackedEntry& entry) {
  const Unobserved quiet;
  HeldObject held;
  held.object = obj;
  held.serial = entry.serial;
  static ComponentNames names;
  held.className = obj->IsA();
  NameObject(obj, held, names);
  return held;
}

std::string internal::Named(const HeldObject& held) {
  std::string text = held.className;
  if (!held.name.empty()) text += " \"" + held.name + "\"";
  if (!held.detail.empty()) text += " (" + held.detail + ")";
  return text + " at " + AddressText(held.object);
}

std::string internal::CallText(const std::string& what, std::size_t at, bool journaled) {
  if (at == Journal::npos) return what;
  return what + (journaled ? " (journal call " : " (after journal call ") + std::to_string(at) + ")";
}

namespace {
// "by Release (journal call 12)", or "at a call the journal did not record".
std::string ByText(const HeldObject& held) {
  if (held.releasedBy == Op::kCount) return "at a call the journal did not record";
  return "by " + CallText(Name(held.releasedBy), held.released, true);
}
// How its last reference went: "released by Release (journal call 12)".
std::string ReleaseText(const HeldObject& held) {
  return held.releasedAtReset ? "its last reference went at a Reset" : "released " + ByText(held);
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const HeldObject& held) {
  os << Named(held) << ": ";
  const std::string times = held.times > 1 ? ", " + std::to_string(held.times) + " times" : std::string();
  switch (held.state) {
    case HeldObject::State::UsedAfterRelease:
      os << "used after its last release: " << CallText(held.use, held.used, held.useJournaled) << times << "; "
         << ReleaseText(held);
      return os;
    case HeldObject::State::OverReleased:
      if (held.references < 0) {
        os << "over-released by " << -held.references;
        if (held.releasedBy != Op::kCount) os << ", first past its last reference " << ByText(held);
      } else {
        os << "released past its last reference " << ByText(held) << times
           << ", made good later by an AddRef (a platform frees it in between)";
      }
      return os;
    case HeldObject::State::Held:
      break;
  }
  if (held.references > 0) {
    os << held.references << (held.references == 1 ? " reference" : " references") << " held";
  } else {
    os << "over-released by " << -held.references;
  }
  if (held.handedBy != Op::kCount) {
    os << ", handed out by " << Name(held.handedBy) << " (journal call " << held.call << ")";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const HeldReport& report) {
  if (report.Empty()) return os << "nothing held";
  for (const HeldObject& o : report.objects) os << "  " << o << "\n";
  const auto count = [&os](long n, const char* what) {
    if (n != 0) os << "  " << what << " made while tracking was off (not tracked one by one): " << n << "\n";
  };
  count(report.untrackedObjects, "platform objects");
  count(report.untrackedPlmIds, "PLM identifiers");
  count(report.untrackedTypeIds, "type identifiers");
  count(report.untrackedMasks, "masks");
  count(report.untrackedLists, "value and pointer lists");
  return os;
}

void PrintTo(const HeldReport& report, std::ostream* os) { *os << "\n" << report; }

}  // namespace kov::standin
