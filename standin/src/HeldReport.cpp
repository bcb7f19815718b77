// What is held: the registry compared object by object with a baseline, each
// object found named as a user knows it and with the call that handed it out.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>

#include "Access.h"
#include "KOVDialog.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "ObjectRegistry.h"
#include "StandInObjects.h"

namespace kov::standin {

std::string AddressText(const void* address) {
  char text[2 + 2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

void TrackObjects(bool on) {
  if (tracking == on) return;
  tracking = on;
  kov::platform_detail::tracked = on;
  // Turned off, nothing is registered any more: what lives is untracked.
  if (!on) TheObjects().Clear();
}

bool TrackingObjects() { return tracking; }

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
// one scan: a scan names as many identifiers as a test keeps.
class ComponentNames {
 public:
  // The name of the component of that identity, or "".
  std::string Of(const KOVPLMID& id) {
    if (id.IsNull()) return {};
    if (!_gathered) {
      for (const Component* c : TheStore().components) _bySerial.emplace(c->Id().Serial(), c);
      _gathered = true;
    }
    const auto it = _bySerial.find(id.Serial());
    return it != _bySerial.end() ? it->second->Name() : std::string();
  }

 private:
  std::unordered_map<std::uint32_t, const Component*> _bySerial;
  bool _gathered = false;
};

// The name of a type as its declaration spells it.
std::string TypeSpelled(const std::type_info& type) {
  int status = 0;
  char* spelled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && spelled != nullptr ? spelled : type.name();
  std::free(spelled);  // NOLINT(cppcoreguidelines-no-malloc): __cxa_demangle allocates with malloc
  return name;
}

// What a user knows obj by: its component's name, its type's, its agent's,
// its size. Reaches only what obj is sure to hold: it is alive.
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
  } else if (const auto* agent = dynamic_cast<const KOVPathElementAgent*>(o)) {
    held.name = agent->GetName().CastToCharPtr();
  } else if (const auto* header = dynamic_cast<const KOVCommandHeader*>(o)) {
    held.name = header->GetIdentifier().CastToCharPtr();
  } else if (auto* set = dynamic_cast<KOVSO*>(o)) {
    held.detail = "set of " + std::to_string(set->GetSize());
  } else if (const auto* path = dynamic_cast<const KOVPathElement*>(o)) {
    held.detail = "path of " + std::to_string(path->GetSize());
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
      held.name = TypeName(static_cast<const KOVPLMTypeId*>(entry.address)->Code());
      return;
    case TrackedKind::Mask: {
      const auto* mask = static_cast<const KOVQELNavInfoAttrMask*>(entry.address);
      held.className = "KOVQELNavInfoAttrMask";
      held.name = TypeName(mask->GetTypeId().Code());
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
      held.name = names.Of(*id);
      if (id->IsNull()) {
        held.detail = "empty";
      } else if (held.name.empty()) {
        held.detail = "serial " + std::to_string(id->Serial());
      }
      return;
    }
    case TrackedKind::ValueList:
      held.className = "KOVListVal<" + TypeSpelled(*entry.list->values) + ">";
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
bool MakesWhatItGives(Op op) {
  switch (op) {
    case Op::GetType:
    case Op::GetPLMTypeFromTypeId:
    case Op::BuildQELNavMask:
    case Op::GetPLMInfo:
    case Op::GetPLMInfoStamps:
    case Op::GetLockInfo:
    case Op::GetCurrentUserId:
    case Op::PathElementAgentCreate:
      return true;
    default:
      return false;
  }
}

// Finds, for each object held, the call of the journal that handed out a
// reference on it that was never given back: the reference pairs each
// Release with the latest reference handed out before it.
void Attribute(std::vector<HeldObject>& objects, const std::vector<Hit>& hits, std::uint64_t since) {
  const Journal::Entries& calls = TheJournal().Calls();
  std::unordered_map<const void*, std::vector<std::size_t>> handed;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (hits[i].references > 0) handed[hits[i].entry.address];
  }
  if (handed.empty()) return;
  for (std::size_t p = 0; p < calls.size(); ++p) {
    const Call& c = calls[p];
    if (c.op == Op::Release) {
      const auto it = handed.find(c.subject);
      if (it != handed.end() && !it->second.empty()) it->second.pop_back();
      continue;
    }
    if (c.op == Op::AddRef || c.op == Op::PathElementAgentCreate) {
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

// What a value is, as the report names it: two values alike are the same.
std::string ValueKey(const HeldObject& value) { return value.className + '\x1f' + value.name + '\x1f' + value.detail; }

// The references held on a registered object beyond those the platform
// keeps; 1 for a value, which holds itself.
long HeldOn(const TrackedEntry& e) {
  if (e.kind != TrackedKind::Object) return 1;
  const auto* obj = static_cast<const KOVBaseUnknown*>(e.address);
  return static_cast<long>(obj->RefCount()) - (e.kept ? Access::kKept : 0) - e.retained - e.deficit;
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
    for (const HeldObject& o : before->objects) was.emplace_back(o.serial, o.references);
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
  for (const TrackedEntry& e : registry.Entries()) {
    if (e.address == nullptr || e.carried || e.reported) continue;
    const bool value = IsValue(e.kind);
    if (value && before != nullptr && e.serial < since) aliveSerials.push_back(e.serial);
    if (value && before != nullptr && e.serial >= since) {
      HeldObject named;
      Name(e, named, names);
      values.emplace_back(ValueKey(named), Hit{e, 1});
      continue;
    }
    const long held = HeldOn(e);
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

std::ostream& operator<<(std::ostream& os, const HeldObject& held) {
  os << held.className;
  if (!held.name.empty()) os << " \"" << held.name << "\"";
  if (!held.detail.empty()) os << " (" << held.detail << ")";
  os << " at " << AddressText(held.object) << ": ";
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
