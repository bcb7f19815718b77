// Randomized scenarios over the library's operations on the stand-in
// platform.
//
// An input is decoded into a scenario: a pool of platform objects of every
// kind the operations take (components that the platform identifies, that
// only their adaptor identifies, that nothing identifies, twins; objects
// without a component; read objects and descriptors of components and of
// nothing; occurrences, search objects and paths to pick), the repository's
// locks and connected user, and a sequence of operations, each with its own
// lists (null entries, empty handles, duplicates) and its own scripted
// platform answers. Every input decodes: past its end each byte reads as 0.
//
// Each operation runs twice from the same state. The checks are invariants
// that hold whatever the platform answers, not a second implementation:
//  - every reference the operation obtained is given back: once the harness
//    has released what the operation handed it, every pool object's
//    reference count and the gauges of live objects, references,
//    identifiers, masks and lists are as before;
//  - a Locate position designates an element of the searched identity and no
//    earlier element matches; when none does, the form's own 0 or -1;
//  - a lock-status collection holds one of the three values per component
//    after a success, nothing after a failure;
//  - an error that comes out is the platform's own: a scripted raise, or the
//    null-handle error where a form reaches an empty handle; never one of a
//    list read outside its positions. A status that comes back is the
//    stand-in's or a scripted one;
//  - what the caller's output lists held stays in front;
//  - the two runs give the same answer and make the same platform calls.
// A broken invariant prints what broke and aborts, so that the fuzzer keeps
// the input that broke it. KOV_FUZZ_TRACE=1 prints every step as it runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace {

using kov::standin::Op;
using Services = KOVPLMQELNavServices;
using Security = KOVPLMQELNavSecurityServices;

// ---- Decoding ---------------------------------------------------------------------

// The input, read a byte at a time; past its end every byte is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
  std::uint8_t Byte() { return _at < _size ? _data[_at++] : 0; }
  // A number from 0 to n - 1 (0 when n is 0).
  int Below(int n) { return n <= 0 ? 0 : Byte() % n; }
  bool Done() const { return _at >= _size; }

 private:
  const std::uint8_t* _data;
  std::size_t _size;
  std::size_t _at = 0;
};

// ---- The scenario's objects -------------------------------------------------------

// A component of the pool and how the platform identifies it.
struct Component {
  KOVIPLMComponent* ptr;
  bool identified;  // GetPLMID gives its identifier
  bool adaptor;     // its adaptor identificator does
  std::uint32_t serial;
};

// An object that may stand for a component: what its component query gives,
// or null when it offers none.
template <class T>
struct Standing {
  T* ptr;
  const KOVIPLMComponent* component;
};

struct Descriptor {
  KOVIQELNavObjDesc* ptr;
  std::uint32_t serial;  // 0: the descriptor of nothing
};

struct Pool {
  std::vector<Component> components;
  std::vector<Standing<KOVBaseUnknown>> objects;  // what handles hold
  std::vector<Standing<KOVIQELNavObjAttrRead>> reads;
  std::vector<Descriptor> descriptors;
  std::vector<KOVBaseUnknown*> picks;   // what a user may pick
  std::vector<KOVPathElement*> paths;   // picked paths
  std::vector<KOVBaseUnknown*> others;  // the rest: types, occurrences' parts
  int headerMode = 0;                   // no header, another kind, unchecked, checked

  const Component* Find(const KOVIPLMComponent* c) const {
    for (const Component& k : components) {
      if (k.ptr == c) return &k;
    }
    return nullptr;
  }
  // The identity the component identity rule gives: the platform's, else the
  // adaptor's; 0 for none, or for a null component.
  std::uint32_t RuleSerial(const KOVIPLMComponent* c) const {
    const Component* k = Find(c);
    return k != nullptr && (k->identified || k->adaptor) ? k->serial : 0;
  }
  // The identity GetPLMID alone gives.
  std::uint32_t PlatformSerial(const KOVIPLMComponent* c) const {
    const Component* k = Find(c);
    return k != nullptr && k->identified ? k->serial : 0;
  }
  // Every object whose references the scenario follows.
  std::vector<KOVBaseUnknown*> Tracked() const {
    std::vector<KOVBaseUnknown*> all;
    for (const Component& c : components) all.push_back(c.ptr);
    for (const auto& o : objects) all.push_back(o.ptr);
    for (const auto& r : reads) all.push_back(r.ptr);
    for (const Descriptor& d : descriptors) all.push_back(d.ptr);
    all.insert(all.end(), picks.begin(), picks.end());
    all.insert(all.end(), paths.begin(), paths.end());
    all.insert(all.end(), others.begin(), others.end());
    return all;
  }
};

const char* const kTypes[] = {"Part", "Product", "Representation", "Document"};
const char* const kUsers[] = {"alice", "bob", ""};

// The embedded bicycle, and then the components, objects and locks the input
// asks for.
void BuildPool(Input& in, Pool& pool) {
  kov::standin::Repository& repo = kov::standin::Repo();
  for (const char* name : {"Bicycle", "Frame", "Front wheel", "Saddle", "Frame shape"}) {
    KOVIPLMComponent* c = repo.Find(name);
    pool.components.push_back(Component{c, true, true, repo.IdOf(c).Serial()});
  }
  const int extra = in.Below(6);
  for (int i = 0; i < extra; ++i) {
    const std::uint8_t b = in.Byte();
    if ((b & 0x80) != 0) {  // a twin: the same identity, always an adaptor
      const Component& original =
          pool.components[static_cast<std::size_t>(in.Below(static_cast<int>(pool.components.size())))];
      KOVIPLMComponent* twin = repo.AddTwin(original.ptr);
      pool.components.push_back(Component{twin, original.identified, true, original.serial});
      continue;
    }
    kov::standin::ComponentTraits traits;
    traits.name = "Extra " + std::to_string(i);
    traits.type = kTypes[(b >> 5) & 3];
    traits.identified = (b & 1) != 0;
    traits.adaptor = (b & 2) != 0;
    traits.readObjects = (b >> 2) & 3;
    traits.aggregatedRepOf3DPart = (b & 16) != 0;
    KOVIPLMComponent* c = repo.AddComponent(traits);
    pool.components.push_back(Component{c, traits.identified, traits.adaptor, repo.IdOf(c).Serial()});
  }
  const int count = static_cast<int>(pool.components.size());

  // Handles' objects: the components, an object offering none, objects that
  // stand for a component.
  for (const Component& c : pool.components) pool.objects.push_back({c.ptr, c.ptr});
  pool.objects.push_back({repo.NewObject(), nullptr});
  const int standing = in.Below(3);
  for (int i = 0; i < standing; ++i) {
    KOVIPLMComponent* c = pool.components[static_cast<std::size_t>(in.Below(count))].ptr;
    KOVBaseUnknown* obj = repo.NewObject();
    kov::standin::Offer(obj, IID_KOVIPLMComponent, c);
    pool.objects.push_back({obj, c});
  }
  for (const Component& c : pool.components) pool.reads.push_back({repo.ReadObjectFor(c.ptr), c.ptr});
  pool.reads.push_back({repo.ReadObjectFor(nullptr), nullptr});
  for (const Component& c : pool.components) pool.descriptors.push_back({repo.Describe(c.ptr), c.serial});
  pool.descriptors.push_back({repo.Describe(nullptr), 0});

  // Locks, as the lock service will give them, and who is connected.
  for (const Component& c : pool.components) {
    const std::uint8_t b = in.Byte();
    switch (b % 6) {
      case 0:
        break;
      case 1:
        repo.Unlock(c.ptr);
        break;
      case 5:  // a flag other than 1, whoever holds it
        repo.SetLockEntry(c.ptr, static_cast<int>(b >> 3) - 8, kUsers[(b >> 3) % 3]);
        break;
      default:  // 2, 3, 4: locked by alice, bob, or a holder left empty
        repo.Lock(c.ptr, kUsers[b % 6 - 2]);
        break;
    }
  }
  const std::uint8_t who = in.Byte();
  if (who % 4 == 3) {
    repo.Disconnect();
  } else {
    repo.Connect(kUsers[who % 4]);
  }
  if ((who & 0x10) != 0) repo.LimitLockInfo(in.Below(count + 1) - 1, in.Below(count + 1) - 1);

  // What a user picks: components and plain objects, occurrences whose
  // related objects are any of those (or none), search objects.
  for (const auto& o : pool.objects) pool.picks.push_back(o.ptr);
  const auto related = [&]() -> KOVBaseUnknown* {
    const int k = in.Below(static_cast<int>(pool.objects.size()) + 1);
    return k < static_cast<int>(pool.objects.size()) ? pool.objects[static_cast<std::size_t>(k)].ptr : nullptr;
  };
  std::vector<KOVBaseUnknown*> searches;
  const int searchCount = in.Below(3);
  for (int i = 0; i < searchCount; ++i) {
    KOVBaseUnknown* searched = nullptr;
    if ((in.Byte() & 1) != 0) {
      searched = repo.NewComponentObject(related());
      pool.others.push_back(searched);
    } else {
      searched = related();  // no component object: the search finds nothing
    }
    KOVBaseUnknown* search = repo.NewSearchObject(searched);
    searches.push_back(search);
    pool.picks.push_back(search);
  }
  const int occurrences = in.Below(5);
  for (int i = 0; i < occurrences; ++i) {
    const std::uint8_t b = in.Byte();
    KOVBaseUnknown* first = related();
    KOVBaseUnknown* second = related();
    KOVBaseUnknown* occurrence = nullptr;
    if ((b & 1) != 0) {
      occurrence = repo.NewNavOccurrence(first, second);
    } else {
      occurrence = repo.NewRepOccurrence(first, second);
    }
    // The aggregated-representation rule searches the picked object itself.
    if ((b & 2) != 0 && !searches.empty()) {
      kov::standin::Offer(occurrence, IID_KOVISearchObject, searches[(b >> 2) % searches.size()]);
    }
    pool.picks.push_back(occurrence);
  }
  const int paths = in.Below(4);
  for (int i = 0; i < paths; ++i) {
    std::vector<KOVBaseUnknown*> rootToLeaf;
    const int length = 1 + in.Below(3);
    rootToLeaf.reserve(static_cast<std::size_t>(length));
    for (int j = 0; j < length; ++j) {
      rootToLeaf.push_back(pool.picks[static_cast<std::size_t>(in.Below(static_cast<int>(pool.picks.size())))]);
    }
    pool.paths.push_back(repo.NewPath(rootToLeaf));
  }

  pool.headerMode = in.Below(4);
  if (pool.headerMode == 1) pool.others.push_back(repo.NewHeader("ProductSelectCH"));
  if (pool.headerMode >= 2) pool.others.push_back(repo.NewSelectionHeader("ProductSelectCH", pool.headerMode == 3));
  for (const char* type : kTypes) pool.others.push_back(repo.FindType(type));
}

// ---- Scripted platform answers ----------------------------------------------------

// The operations' rows (KOVOperations.def): each one's header and whether
// When::AnyCall() fails it, or why not.
struct OperationRow {
  Op op;
  std::string_view header;
  std::string_view injection;
};
constexpr OperationRow kRows[] = {
#define KOV_OPERATION(Name, Header, Answer, Injection, ...) {Op::Name, #Header, #Injection},
#include "KOVOperations.def"
};

// The calls a scripted answer may meet, in the order of Op. Left out: those
// that run in destructors (giving back cannot fail, and a destructor must not
// raise), the one that raises already (ThrowErrorNullVar), and the
// registry's and the traces' (KOVSystem.h: the library's identity, not these
// operations). AddRef takes every answer but the raise (see DecodeRule).
const std::vector<Op>& Scriptable() {
  static const std::vector<Op> ops = [] {
    std::vector<Op> scriptable;
    for (const OperationRow& row : kRows) {
      if (row.header == "System" || row.injection == "RunsInDestructors" || row.injection == "RaisesAlready") continue;
      scriptable.push_back(row.op);
    }
    return scriptable;
  }();
  return ops;
}

// The calls whose answer decides an identity: scripted otherwise than to
// raise, they change which elements match, and positions are then checked
// for their range only. The library's way of telling identities apart, not
// the platform's: its queries for a component (by identifier and by name),
// its identifiers (the component's, the adaptor's, the descriptor's) and
// their comparison.
bool DecidesIdentity(Op op) {
  return op == Op::QueryInterface || op == Op::QueryInterfaceByName || op == Op::GetPLMID || op == Op::IsEqual ||
         op == Op::GetAdpIdentificator || op == Op::GetPLMIDFromAdpIdentificator || op == Op::GetIdentifier;
}

enum class Answer : std::uint8_t { Fail, OtherSuccess, WithoutWork, FailAfterWork, Raise };

struct Rule {
  Op op;
  const void* subject;  // null: any
  int nth;              // 0: every matching call
  Answer answer;
  HRESULT status;
};

Rule DecodeRule(Input& in, const Pool& pool) {
  Rule r{};
  const std::vector<Op>& scriptable = Scriptable();
  r.op = scriptable[static_cast<std::size_t>(in.Below(static_cast<int>(scriptable.size())))];
  const std::uint8_t b = in.Byte();
  r.nth = b & 7;
  r.answer = static_cast<Answer>((b >> 3) % 5);
  // AddRef answers a count and runs in handles: a rule refuses to make it
  // raise. The raise decoded for it is a failure, which changes nothing.
  if (r.op == Op::AddRef && r.answer == Answer::Raise) r.answer = Answer::Fail;
  if ((b & 0x80) != 0) {
    const std::vector<KOVBaseUnknown*> all = pool.Tracked();
    r.subject = all[static_cast<std::size_t>(in.Below(static_cast<int>(all.size())))];
  }
  const std::uint8_t s = in.Byte();
  switch (r.answer) {
    case Answer::Fail:
    case Answer::FailAfterWork:
      // Distinct failures, so that a status the library rewrote would show.
      r.status = static_cast<HRESULT>(0x80040000U | s);
      break;
    case Answer::OtherSuccess:
      r.status = 1 + s % 3;
      break;
    case Answer::WithoutWork:
      r.status = s % 2;
      break;
    case Answer::Raise:
      break;
  }
  return r;
}

void Install(const std::vector<Rule>& rules) {
  for (const Rule& r : rules) {
    kov::standin::When when(r.op);
    // A rule without a subject or an Nth is on every call of its operation.
    if (r.subject != nullptr) when.On(r.subject);
    if (r.nth != 0) when.Nth(r.nth);
    switch (r.answer) {
      case Answer::Fail:          // a negative status: no work
      case Answer::OtherSuccess:  // a non-negative one: the work, and that status
        when.Return(r.status);
        break;
      case Answer::WithoutWork:
        when.ReturnWithoutWork(r.status);
        break;
      case Answer::FailAfterWork:
        when.ReturnAfterWork(r.status);
        break;
      case Answer::Raise:
        when.Raise();
        break;
    }
  }
}

// ---- Checks -------------------------------------------------------------------------

std::string g_step;     // the operation being checked, for the report
std::string g_answers;  // its scripted answers, likewise

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken in %s: %s\nscripted answers:%s\n", g_step.c_str(), what.c_str(),
               g_answers.empty() ? " none" : g_answers.c_str());
  std::abort();
}

// The checks run on every call: what they say is spelled out only when one fails.
void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// KOV_FUZZ_TRACE=1 in the environment prints each step, its answer and its
// platform calls: for reading what an input does.
bool Tracing() {
  static const bool on = std::getenv("KOV_FUZZ_TRACE") != nullptr;
  return on;
}

const char* const kAnswerNames[] = {"fails", "succeeds otherwise", "does no work", "fails after its work", "raises"};

std::string Describe(const std::vector<Rule>& rules) {
  std::ostringstream text;
  for (const Rule& r : rules) {
    text << "\n  " << kov::standin::Name(r.op) << (r.subject != nullptr ? " on an object" : "") << " call "
         << (r.nth == 0 ? std::string("every") : std::to_string(r.nth)) << " "
         << kAnswerNames[static_cast<int>(r.answer)] << " 0x" << std::hex << static_cast<std::uint32_t>(r.status)
         << std::dec;
  }
  return text.str();
}

// ---- Operations -----------------------------------------------------------------------

enum Code : std::uint8_t {
  kLocateComponentsByHandle,
  kLocateComponentsByComponent,
  kLocateReads,
  kLocateDescriptors,
  kLocateHandles,
  kLocateIdsByHandle,
  kLocateIdsByComponent,
  kSameDescriptors,
  kSameIds,
  kTypeId,
  kType,
  kMasks,
  kReadOne,
  kReadList,
  kReadListWithStamps,
  kCurrentUser,
  kLockStatus,
  kAgent,
  kSelectValue,
  kSelectPaths,
  kCodes
};

const char* const kCodeNames[] = {
    "Locate(components, handle)",
    "Locate(components, component)",
    "Locate(read objects, read object)",
    "Locate(descriptors, descriptor)",
    "Locate(handles, handle)",
    "Locate(identifiers, handle)",
    "Locate(identifiers, component)",
    "SameIDs(descriptor, descriptor)",
    "SameIDs(identifier, identifier)",
    "GetPLMTypeId",
    "GetPLMType",
    "BuildQELNavMask",
    "GetAttrReadAccess(component)",
    "GetAttrReadAccess(components)",
    "GetAttrReadAccess(components, stamps)",
    "GetCurrentUser",
    "GetLockStatus",
    "KOVPLMComponentAgent",
    "GetSelectedComponents(value)",
    "GetSelectedComponents(paths)",
};
static_assert(sizeof(kCodeNames) / sizeof(kCodeNames[0]) == kCodes, "every operation has a name");

// One operation of the scenario: its inputs, as positions in the pool's
// collection that it takes (one past the end: null, an empty handle, an
// empty identifier), and its scripted answers.
struct Step {
  Code code;
  std::vector<int> list;
  int searched;
  int second;
  short maskKind;
  unsigned char keep;  // keepAggregatedRep
  KOVSO* set;          // GetSelectedComponents: the set of values, or null; the repository keeps it
  std::vector<Rule> rules;
};

// One platform call, its object and any pointer value named: a pool
// object by its position (from 1), the run's own list by its place among
// them (negative), anything else as 0. The addresses of what a run creates
// need not repeat.
struct Named {
  Op op;
  long long subject;
  long long value;
  std::string text;
  bool operator==(const Named& o) const {
    return op == o.op && subject == o.subject && value == o.value && text == o.text;
  }
  std::string Text() const {
    return std::string(kov::standin::Name(op)) + " " + std::to_string(subject) + " " + std::to_string(value) + " " +
           text;
  }
};

// The lists a run makes of its own, in an order both runs share.
using OwnLists = std::vector<const void*>;

// What one run of a step gave, and the platform calls it made, with the
// objects named so that two runs compare.
struct Outcome {
  std::string answer;
  std::vector<Named> calls;
  bool operator==(const Outcome& o) const { return answer == o.answer && calls == o.calls; }
};

class Runner {
 public:
  explicit Runner(const Pool& pool) : _pool(pool), _tracked(pool.Tracked()) {
    for (std::size_t i = 0; i < _tracked.size(); ++i) _names[_tracked[i]] = static_cast<long long>(i) + 1;
  }

  // Runs the step twice from the same state and checks both runs.
  void RunTwice(const Step& step) {
    g_step = kCodeNames[step.code];
    g_answers = Describe(step.rules);
    const std::vector<KOVBaseUnknown*>& tracked = _tracked;
    const kov::standin::Gauges before = kov::standin::Live();
    const std::vector<ULONG> counts = Counts(tracked);
    const Outcome first = Run(step);
    if (Tracing()) {
      std::fprintf(stderr, "%s, list of %zu, scripted answers:%s\n  answer %s\n", g_step.c_str(), step.list.size(),
                   g_answers.empty() ? " none" : g_answers.c_str(), first.answer.c_str());
      for (const Named& call : first.calls) std::fprintf(stderr, "    %s\n", call.Text().c_str());
    }
    CheckBalance(before, tracked, counts, "first run");
    const Outcome second = Run(step);
    CheckBalance(before, tracked, counts, "second run");
    if (first.answer != second.answer) Fail("the same answer twice: " + first.answer + " / " + second.answer);
    Check(first.calls == second.calls, "the same platform calls twice");
  }

 private:
  // Nothing obtained is left alive or held, and nothing was given back twice.
  void CheckBalance(const kov::standin::Gauges& before, const std::vector<KOVBaseUnknown*>& tracked,
                    const std::vector<ULONG>& counts, const char* run) const {
    const std::vector<ULONG> after = Counts(tracked);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] != counts[i]) {
        Fail(std::string(run) + ": the references of pool object #" + std::to_string(i) + " went from " +
             std::to_string(counts[i]) + " to " + std::to_string(after[i]));
      }
    }
    const kov::standin::Gauges& now = kov::standin::Live();
    if (now != before) {
      std::ostringstream gauges;
      gauges << run << ": the gauges stood at " << before << ", now " << now;
      Fail(gauges.str());
    }
  }

  static std::vector<ULONG> Counts(const std::vector<KOVBaseUnknown*>& objects) {
    std::vector<ULONG> counts;
    counts.reserve(objects.size());
    for (const KOVBaseUnknown* obj : objects) counts.push_back(obj->RefCount());
    return counts;
  }

  template <class T>
  static T* At(const std::vector<T*>& items, int k) {
    return k < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(k)] : nullptr;
  }
  KOVIPLMComponent* ComponentAt(int k) const {
    return k < static_cast<int>(_pool.components.size()) ? _pool.components[static_cast<std::size_t>(k)].ptr : nullptr;
  }
  KOVBaseUnknown* ObjectAt(int k) const {
    return k < static_cast<int>(_pool.objects.size()) ? _pool.objects[static_cast<std::size_t>(k)].ptr : nullptr;
  }
  const KOVIPLMComponent* ComponentOfObject(int k) const {
    return k < static_cast<int>(_pool.objects.size()) ? _pool.objects[static_cast<std::size_t>(k)].component : nullptr;
  }
  KOVIQELNavObjAttrRead* ReadAt(int k) const {
    return k < static_cast<int>(_pool.reads.size()) ? _pool.reads[static_cast<std::size_t>(k)].ptr : nullptr;
  }
  KOVIQELNavObjDesc* DescriptorAt(int k) const {
    return k < static_cast<int>(_pool.descriptors.size()) ? _pool.descriptors[static_cast<std::size_t>(k)].ptr
                                                          : nullptr;
  }
  std::uint32_t DescriptorSerial(int k) const {
    return k < static_cast<int>(_pool.descriptors.size()) ? _pool.descriptors[static_cast<std::size_t>(k)].serial : 0;
  }
  KOVPLMID IdAt(int k) const {
    KOVIPLMComponent* c = ComponentAt(k);
    return c != nullptr ? kov::standin::Repo().IdOf(c) : KOVPLMID();
  }

  // The journal of the run, its objects named (see Named).
  std::vector<Named> Calls(const OwnLists& own) const {
    std::vector<Named> calls;
    const auto name = [&](const void* p) -> long long {
      if (p == nullptr) return 0;
      const auto k = _names.find(p);
      if (k != _names.end()) return k->second;
      for (std::size_t i = 0; i < own.size(); ++i) {
        if (own[i] == p) return -1 - static_cast<long long>(i);
      }
      return 0;
    };
    const kov::standin::Journal::Entries& journal = kov::standin::TheJournal().Calls();
    calls.reserve(journal.size());
    for (const kov::standin::Call& c : journal) {
      if (c.op == Op::RetrieveMetaObject || c.op == Op::MetaObject) continue;  // a class registers once
      long long value = c.value;
      // A pointer list's append journals the pointer.
      if (c.op == Op::CollAppend && (value < 0 || value > 0xFFFF)) {
        value = name(reinterpret_cast<const void*>(  // NOLINT(performance-no-int-to-ptr): as journaled
            static_cast<std::uintptr_t>(value)));
      }
      calls.push_back(Named{c.op, name(c.subject), value, c.text});
    }
    return calls;
  }

  // Whether the step's answers can change which elements match.
  static bool IdentityScripted(const Step& step) {
    for (const Rule& r : step.rules) {
      if (r.answer != Answer::Raise && DecidesIdentity(r.op)) return true;
    }
    return false;
  }

  // The message of an error that came out must be one the platform raised
  // for this step: a scripted raise, or the null-handle error where the
  // step's operation reaches handles.
  void CheckError(const Step& step, const std::string& message, bool nullHandleAllowed) const {
    if (message == "null handle reached") {
      Check(nullHandleAllowed, "a null-handle error where no handle is reached");
      return;
    }
    for (const Rule& r : step.rules) {
      // The seam's message names the call by the rule's count, which the
      // step's rules leave to the seam.
      if (r.answer == Answer::Raise &&
          message.rfind(std::string("scripted platform error in ") + kov::standin::Name(r.op) + ", call ", 0) == 0) {
        return;
      }
    }
    Fail("an error the platform did not raise as scripted: " + message);
  }

  // A status that came back is one the platform gave: one of the stand-in's
  // own or a scripted one. The library makes no status but E_FAIL.
  static void CheckStatus(const Step& step, HRESULT hr) {
    for (HRESULT own : {S_OK, S_FALSE, E_FAIL, E_POINTER, E_INVALIDARG, E_NOINTERFACE}) {
      if (hr == own) return;
    }
    for (const Rule& r : step.rules) {
      if (r.answer != Answer::Raise && hr == r.status) return;
    }
    Fail("a status nobody gave: " + std::to_string(hr));
  }
  // The error that came out, or else the status that came back.
  void CheckRaisedOrStatus(const Step& step, const std::string& raised, HRESULT hr) const {
    if (!raised.empty()) {
      CheckError(step, raised, false);
      return;
    }
    CheckStatus(step, hr);
  }

  // A Locate answer over n elements, match(i) telling whether element i is
  // of the searched identity as the form sees it: the first match, or none
  // when no element matches.
  static void CheckPosition(int result, int n, const std::function<bool(int)>& match, int none) {
    if (result > 0) {
      Check(result <= n, "a position inside the list");
      Check(match(result), "the position's element is of the searched identity");
      for (int i = 1; i < result; ++i) Check(!match(i), "no earlier element is of the searched identity");
      return;
    }
    if (result != none) Fail("the form's value for none: " + std::to_string(result) + " for " + std::to_string(none));
    for (int i = 1; i <= n; ++i) Check(!match(i), "no element matches when none is answered");
  }

  Outcome Run(const Step& step) {
    switch (step.code) {
      case kLocateComponentsByHandle:
      case kLocateIdsByHandle:
        return LocateByHandle(step);
      case kLocateComponentsByComponent:
        return LocateComponents(step);
      case kLocateReads:
        return LocateReads(step);
      case kLocateDescriptors:
        return LocateDescriptors(step);
      case kLocateHandles:
        return LocateHandles(step);
      case kLocateIdsByComponent:
        return LocateIds(step);
      case kSameDescriptors:
        return SameDescriptors(step);
      case kSameIds:
        return SameIds(step);
      case kTypeId:
      case kType:
        return Types(step);
      case kMasks:
        return Masks(step);
      case kReadOne:
        return ReadOne(step);
      case kReadList:
      case kReadListWithStamps:
        return ReadList(step);
      case kCurrentUser:
        return CurrentUser(step);
      case kLockStatus:
        return LockStatus(step);
      case kAgent:
        return Agent(step);
      case kSelectValue:
      case kSelectPaths:
        return Select(step);
      case kCodes:
        break;
    }
    return {};
  }

  // Runs call under the step's answers with the journal on, then clears the
  // answers: whatever the harness does afterwards meets the plain platform.
  // Answers the error's message, or "" when none came out.
  template <class Call>
  std::string Under(const Step& step, Call call) {
    kov::standin::ResetSeam();
    Install(step.rules);
    kov::standin::TheJournal().Record(true);
    std::string raised;
    try {
      call();
    } catch (const KOVError& e) {
      raised = e.what();
      if (raised.empty()) raised = "?";
    }
    kov::standin::TheJournal().Record(false);
    return raised;
  }
  // The journal of the last run, then a seam without answers or calls.
  Outcome Finish(std::string answer, const OwnLists& own) {
    Outcome o{std::move(answer), Calls(own)};
    kov::standin::ResetSeam();
    return o;
  }

  KOVListPtrKOVIPLMComponent ComponentList(const Step& step) const {
    KOVListPtrKOVIPLMComponent list(0);
    for (int k : step.list) list.Append(ComponentAt(k));
    return list;
  }

  // ---- Locate and SameIDs ----

  Outcome LocateComponents(const Step& step) {
    const KOVListPtrKOVIPLMComponent list = ComponentList(step);
    const KOVIPLMComponent* searched = ComponentAt(step.searched);
    int result = 0;
    const std::string raised = Under(step, [&] { result = Services::Locate(list, searched); });
    const int n = static_cast<int>(step.list.size());
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else if (IdentityScripted(step)) {
      Check(result >= 0 && result <= n, "a position or 0");
    } else {
      const std::uint32_t id = _pool.RuleSerial(searched);
      CheckPosition(
          result, n,
          [&](int i) {
            return id != 0 && _pool.RuleSerial(ComponentAt(step.list[static_cast<std::size_t>(i - 1)])) == id;
          },
          0);
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {&list});
  }

  // The component list and identifier array forms by a const handle.
  Outcome LocateByHandle(const Step& step) {
    const bool components = step.code == kLocateComponentsByHandle;
    const KOVListPtrKOVIPLMComponent list = ComponentList(step);
    KOVListValKOVPLMID ids;
    for (int k : step.list) ids.Append(IdAt(k));
    const KOVBaseUnknown_var handle(ObjectAt(step.searched));
    int result = 0;
    const std::string raised =
        Under(step, [&] { result = components ? Services::Locate(list, handle) : Services::Locate(ids, handle); });
    const int n = static_cast<int>(step.list.size());
    const bool empty = ObjectAt(step.searched) == nullptr;
    if (!raised.empty()) {
      CheckError(step, raised, empty);
    } else if (IdentityScripted(step)) {
      Check(!empty && result >= -1 && result <= n, "a position, 0 or -1");
    } else {
      Check(!empty, "an empty handle raises the null-handle error");
      const KOVIPLMComponent* searched = ComponentOfObject(step.searched);
      const std::uint32_t id = components ? _pool.RuleSerial(searched) : _pool.PlatformSerial(searched);
      const auto match = [&](int i) {
        KOVIPLMComponent* element = ComponentAt(step.list[static_cast<std::size_t>(i - 1)]);
        if (!components) return id != 0 && IdAt(step.list[static_cast<std::size_t>(i - 1)]).Serial() == id;
        return id != 0 && _pool.RuleSerial(element) == id;
      };
      if (searched == nullptr) {
        CheckPosition(
            result, n, [](int) { return false; }, -1);
      } else {
        CheckPosition(result, n, match, 0);
      }
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {&list, &ids});
  }

  Outcome LocateReads(const Step& step) {
    KOVListPtrKOVIQELNavObjAttrRead list(0);
    for (int k : step.list) list.Append(ReadAt(k));
    KOVIQELNavObjAttrRead* searched = ReadAt(step.searched);
    int result = 0;
    const std::string raised = Under(step, [&] { result = Services::Locate(list, searched); });
    const int n = static_cast<int>(step.list.size());
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else if (IdentityScripted(step)) {
      Check(result >= 0 && result <= n, "a position or 0");
    } else {
      const auto componentOf = [&](int k) -> const KOVIPLMComponent* {
        return k < static_cast<int>(_pool.reads.size()) ? _pool.reads[static_cast<std::size_t>(k)].component : nullptr;
      };
      const std::uint32_t id = _pool.RuleSerial(componentOf(step.searched));
      // The position is the caller's: the element that offered the match.
      CheckPosition(
          result, n,
          [&](int i) {
            return id != 0 && _pool.RuleSerial(componentOf(step.list[static_cast<std::size_t>(i - 1)])) == id;
          },
          0);
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {&list});
  }

  Outcome LocateDescriptors(const Step& step) {
    KOVListPtrKOVIQELNavObjDesc list(0);
    for (int k : step.list) list.Append(DescriptorAt(k));
    KOVIQELNavObjDesc* searched = DescriptorAt(step.searched);
    KOVIQELNavObjDesc* const given = searched;
    int result = 0;
    const std::string raised = Under(step, [&] { result = Services::Locate(list, searched); });
    Check(searched == given, "the searched descriptor is unchanged");
    const int n = static_cast<int>(step.list.size());
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else if (IdentityScripted(step)) {
      Check(result >= -1 && result <= n, "a position, 0 or -1");
    } else if (n > 0 && given == nullptr) {
      Check(result == 0, "a null searched descriptor gives 0");
    } else {
      const std::uint32_t id = DescriptorSerial(step.searched);
      CheckPosition(
          result, n,
          [&](int i) {
            const int k = step.list[static_cast<std::size_t>(i - 1)];
            return DescriptorAt(k) != nullptr && id != 0 && DescriptorSerial(k) == id;
          },
          -1);
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {&list});
  }

  Outcome LocateHandles(const Step& step) {
    KOVListValKOVBaseUnknown_var list;
    for (int k : step.list) list.Append(KOVBaseUnknown_var(ObjectAt(k)));
    const KOVBaseUnknown_var handle(ObjectAt(step.searched));
    int result = 0;
    const std::string raised = Under(step, [&] { result = Services::Locate(list, handle); });
    const int n = static_cast<int>(step.list.size());
    // Where the scan meets an empty handle before a match, it raises; the
    // searched handle is looked at only when the list is not empty.
    const KOVIPLMComponent* searched = ComponentOfObject(step.searched);
    const std::uint32_t id = _pool.PlatformSerial(searched);
    const auto match = [&](int i) {
      const KOVIPLMComponent* element = ComponentOfObject(step.list[static_cast<std::size_t>(i - 1)]);
      return id != 0 && element != nullptr && _pool.PlatformSerial(element) == id;
    };
    bool nullExpected = n > 0 && ObjectAt(step.searched) == nullptr;
    if (n > 0 && !nullExpected && searched != nullptr) {
      for (int i = 1; i <= n && !match(i); ++i) {
        if (ObjectAt(step.list[static_cast<std::size_t>(i - 1)]) == nullptr) {
          nullExpected = true;
          break;
        }
      }
    }
    if (!raised.empty()) {
      CheckError(step, raised, IdentityScripted(step) || nullExpected);
    } else if (IdentityScripted(step)) {
      Check(result >= 0 && result <= n, "a position or 0");
    } else {
      Check(!nullExpected, "an empty handle reached raises the null-handle error");
      if (searched == nullptr) {
        CheckPosition(
            result, n, [](int) { return false; }, 0);
      } else {
        CheckPosition(result, n, match, 0);
      }
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {&list});
  }

  Outcome LocateIds(const Step& step) {
    KOVListValKOVPLMID ids;
    for (int k : step.list) ids.Append(IdAt(k));
    const KOVIPLMComponent* searched = ComponentAt(step.searched);
    int result = 0;
    const std::string raised = Under(step, [&] { result = Services::Locate(ids, searched); });
    const int n = static_cast<int>(step.list.size());
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else if (IdentityScripted(step)) {
      Check(result >= 0 && result <= n, "a position or 0");
    } else {
      const std::uint32_t id = _pool.PlatformSerial(searched);
      CheckPosition(
          result, n, [&](int i) { return id != 0 && IdAt(step.list[static_cast<std::size_t>(i - 1)]).Serial() == id; },
          0);
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {&ids});
  }

  Outcome SameDescriptors(const Step& step) {
    KOVIQELNavObjDesc* first = DescriptorAt(step.searched);
    KOVIQELNavObjDesc* second = DescriptorAt(step.second);
    int result = 0;
    const std::string raised = Under(step, [&] { result = Services::SameIDs(first, second); });
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else if (first == nullptr || second == nullptr) {
      Check(result == -1, "a null descriptor gives -1");
    } else if (IdentityScripted(step)) {
      Check(result == 0 || result == 1, "a truth value");
    } else {
      const std::uint32_t id = DescriptorSerial(step.searched);
      Check(result == (id != 0 && id == DescriptorSerial(step.second) ? 1 : 0), "1 exactly for the same identity");
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {});
  }

  Outcome SameIds(const Step& step) {
    const KOVPLMID first = IdAt(step.searched);
    const KOVPLMID second = IdAt(step.second);
    int result = 0;
    const std::string raised = Under(step, [&] { result = Services::SameIDs(first, second); });
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else if (IdentityScripted(step)) {
      Check(result == 0 || result == 1, "a truth value");
    } else {
      Check(result == (!first.IsNull() && first.Serial() == second.Serial() ? 1 : 0),
            "1 exactly for the same identity");
    }
    return Finish(raised.empty() ? std::to_string(result) : raised, {&first, &second});
  }

  // ---- Types, masks and read access ----

  Outcome Types(const Step& step) {
    KOVIPLMComponent* component = ComponentAt(step.searched);
    HRESULT hr = S_OK;
    std::string answer;
    if (step.code == kTypeId) {
      KOVPLMTypeId typeId;
      const std::string raised = Under(step, [&] { hr = Services::GetPLMTypeId(component, typeId); });
      CheckRaisedOrStatus(step, raised, hr);
      answer = raised.empty() ? std::to_string(hr) + " " + std::to_string(typeId.Code()) : raised;
      return Finish(answer, {&typeId});
    }
    KOVPLMType* type = nullptr;
    const std::string raised = Under(step, [&] { hr = Services::GetPLMType(component, type); });
    CheckRaisedOrStatus(step, raised, hr);
    answer = raised.empty() ? std::to_string(hr) + (type != nullptr ? " type" : " none") : raised;
    Outcome o = Finish(answer, {});
    if (type != nullptr) type->Release();  // the caller's
    return o;
  }

  Outcome Masks(const Step& step) {
    const KOVListPtrKOVIPLMComponent components = ComponentList(step);
    KOVListValKOVQELNavInfoAttrMask masks;
    masks.Storage().emplace_back(kov::standin::Repo().TypeIdOf("Document"), KOVQELNavMaskKind::Display,
                                 std::vector<std::string>{"Format"});
    HRESULT hr = S_OK;
    const std::string raised = Under(step, [&] { hr = Services::BuildQELNavMask(components, step.maskKind, masks); });
    Check(!masks.Storage().empty() && masks.Storage()[0].Attributes() == std::vector<std::string>{"Format"},
          "the masks the caller held stay in front");
    Check(masks.Storage().size() <= step.list.size() + 1, "at most one mask per component");
    CheckRaisedOrStatus(step, raised, hr);
    if (raised.empty() && step.list.empty()) {
      Check(hr == S_OK && masks.Storage().size() == 1, "an empty list: S_OK and no mask");
    }
    const std::string answer =
        raised.empty() ? std::to_string(hr) + " " + std::to_string(masks.Storage().size()) : raised;
    return Finish(answer, {&components, &masks});
  }

  Outcome ReadOne(const Step& step) {
    KOVIPLMComponent* component = ComponentAt(step.searched);
    KOVIQELNavObjAttrRead* const sentinel = _pool.reads.back().ptr;  // lent: the repository keeps it
    KOVIQELNavObjAttrRead* readObject = sentinel;
    HRESULT hr = S_OK;
    const std::string raised =
        Under(step, [&] { hr = Services::GetAttrReadAccess(component, step.maskKind, readObject); });
    const bool written = readObject != sentinel;
    CheckRaisedOrStatus(step, raised, hr);
    if (!raised.empty()) {
      Check(!written, "an error writes no read object");
    } else if (component == nullptr) {
      Check(hr == E_FAIL && !written, "a null component: E_FAIL, nothing written");
      Check(kov::standin::TheJournal().Calls().empty(), "a null component: no platform call");
    } else if (FAILED(hr)) {
      Check(!written, "a failure writes no read object");
    }
    const std::string answer = raised.empty() ? std::to_string(hr) + (written ? " written" : " unwritten") : raised;
    Outcome o = Finish(answer, {});
    if (written && readObject != nullptr) readObject->Release();  // the caller's
    return o;
  }

  Outcome ReadList(const Step& step) {
    const KOVListPtrKOVIPLMComponent components = ComponentList(step);
    KOVListPtrKOVIQELNavObjAttrRead reads(0);
    KOVIQELNavObjAttrRead* const earlier = _pool.reads.front().ptr;  // lent: the repository keeps it
    reads.Storage().push_back(earlier);
    KOVListValKOVPLMCEStamp stamps;
    stamps.Storage().emplace_back(99, 9);
    HRESULT hr = S_OK;
    const std::string raised = Under(step, [&] {
      hr = step.code == kReadList ? Services::GetAttrReadAccess(components, step.maskKind, reads)
                                  : Services::GetAttrReadAccess(components, step.maskKind, reads, stamps);
    });
    Check(!reads.Storage().empty() && reads.Storage()[0] == earlier, "the caller's read objects stay in front");
    Check(!stamps.Storage().empty() && stamps.Storage()[0] == KOVPLMCEStamp(99, 9),
          "the caller's stamps stay in front");
    CheckRaisedOrStatus(step, raised, hr);
    const std::string answer =
        raised.empty() ? std::to_string(hr) + " " + std::to_string(reads.Storage().size()) : raised;
    Outcome o = Finish(answer, {&components, &reads, &stamps});
    for (std::size_t i = 1; i < reads.Storage().size(); ++i) {
      static_cast<KOVIQELNavObjAttrRead*>(reads.Storage()[i])->Release();  // the caller's
    }
    return o;
  }

  // ---- Security ----

  Outcome CurrentUser(const Step& step) {
    KOVUnicodeString user("before");
    HRESULT hr = S_OK;
    const std::string raised = Under(step, [&] { hr = Security::GetCurrentUser(user); });
    CheckRaisedOrStatus(step, raised, hr);
    const std::string answer = raised.empty() ? std::to_string(hr) + " " + user.Utf8() : raised;
    return Finish(answer, {&user});
  }

  Outcome LockStatus(const Step& step) {
    const KOVListPtrKOVIPLMComponent components = ComponentList(step);
    KOVRawCollint statuses(0);
    statuses.Storage() = {7, 8};  // an earlier call's
    KOVListValKOVUnicodeString owners;
    HRESULT hr = S_OK;
    const std::string raised = Under(step, [&] { hr = Security::GetLockStatus(components, statuses, owners); });
    CheckRaisedOrStatus(step, raised, hr);
    // An error leaves the statuses appended before it; a status decides.
    if (raised.empty() && SUCCEEDED(hr)) {
      Check(statuses.Storage().size() == step.list.size(), "one status per component after a success");
      for (int s : statuses.Storage()) {
        Check(s == Security::KOVUnlocked || s == Security::KOVLockHeldByUser || s == Security::KOVLockHeldByOther,
              "each status one of the three values");
      }
    } else if (raised.empty()) {
      Check(statuses.Storage().empty(), "no status after a failure");
    }
    std::string answer = raised.empty() ? std::to_string(hr) : raised;
    for (int s : statuses.Storage()) answer += " " + std::to_string(s);
    return Finish(answer, {&components, &statuses, &owners});
  }

  // ---- Selection ----

  Outcome Agent(const Step& step) {
    const KOVString name("SelectParts");
    KOVPLMComponentAgent* agent = nullptr;
    const std::string raised =
        Under(step, [&] { agent = new KOVPLMComponentAgent(name, static_cast<KOVAgentBehaviour>(step.keep)); });
    std::string answer = raised;
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else {
      std::vector<std::string> expected{KOVIPLMComponent::ClassName(), KOVIPLMNavOccurrence::ClassName()};
      if (_pool.headerMode != 3) expected.emplace_back(KOVISearchObject::ClassName());
      Check(agent->GetElementTypes() == expected, "the element types the product selection header calls for");
      for (const std::string& type : agent->GetElementTypes()) answer += type + " ";
    }
    Outcome o = Finish(answer, {agent, &name});
    delete agent;
    return o;
  }

  Outcome Select(const Step& step) {
    KOVPLMComponentAgent agent(KOVString("SelectParts"), KOVAgentDefault);
    if (step.code == kSelectValue) agent.SetValue(At(_pool.picks, step.searched));
    agent.SetListOfValues(step.set);
    KOVListPtrKOVIPLMComponent list(0);
    list.Storage().push_back(_pool.components.front().ptr);  // the caller's, which stays in front
    HRESULT hr = S_OK;
    const std::string raised = Under(step, [&] { hr = agent.GetSelectedComponents(list, step.keep); });
    Check(!list.Storage().empty() && list.Storage()[0] == _pool.components.front().ptr,
          "the caller's components stay in front");
    const std::size_t appended = list.Storage().size() - 1;
    for (std::size_t i = 1; i < list.Storage().size(); ++i) Check(list.Storage()[i] != nullptr, "no null appended");
    const bool value = step.code == kSelectValue && At(_pool.picks, step.searched) != nullptr;
    if (!raised.empty()) {
      CheckError(step, raised, false);
    } else if (value) {
      Check((hr == S_OK && appended == 1) || (hr == E_FAIL && appended == 0), "a value: one component, or E_FAIL");
    } else if (step.set != nullptr) {
      Check(hr == S_OK && appended <= step.list.size(), "a set: S_OK and at most one component per path");
    } else {
      Check(hr == E_FAIL && appended == 0, "nothing picked: E_FAIL");
    }
    std::string answer = raised.empty() ? std::to_string(hr) : raised;
    answer += " " + std::to_string(appended);
    Outcome o = Finish(answer, {&agent, &list});
    for (std::size_t i = 1; i < list.Storage().size(); ++i) {
      static_cast<KOVIPLMComponent*>(list.Storage()[i])->Release();  // the caller's
    }
    return o;
  }

  const Pool& _pool;
  const std::vector<KOVBaseUnknown*> _tracked;
  std::unordered_map<const void*, long long> _names;
};

// The size of the collection whose positions a step's list and searched
// object take, for each operation.
int Choices(const Pool& pool, Code code) {
  switch (code) {
    case kLocateComponentsByHandle:
    case kLocateHandles:
    case kLocateIdsByHandle:
      return static_cast<int>(pool.objects.size());
    case kLocateReads:
      return static_cast<int>(pool.reads.size());
    case kLocateDescriptors:
    case kSameDescriptors:
      return static_cast<int>(pool.descriptors.size());
    case kAgent:
      return 0;
    case kSelectValue:
      return static_cast<int>(pool.picks.size());
    default:
      return static_cast<int>(pool.components.size());
  }
}

Step DecodeStep(Input& in, const Pool& pool) {
  Step step{};
  step.code = static_cast<Code>(in.Below(kCodes));
  const int choices = Choices(pool, step.code);
  const int length = in.Below(7);
  // Paths' sets choose among the paths, a null entry and an entry that is no path.
  const int elementChoices =
      step.code == kSelectPaths || step.code == kSelectValue ? static_cast<int>(pool.paths.size()) + 2 : choices + 1;
  // Handle and identifier lists take their elements from the components
  // (identifiers) or the objects (handles); the searched object likewise.
  const int listChoices = step.code == kLocateIdsByHandle || step.code == kLocateComponentsByHandle
                              ? static_cast<int>(pool.components.size()) + 1
                              : elementChoices;
  for (int i = 0; i < length; ++i) step.list.push_back(in.Below(listChoices));
  step.searched = in.Below(choices + 1);
  step.second = in.Below(choices + 1);
  const std::uint8_t b = in.Byte();
  step.maskKind = static_cast<short>(b % 5 - 1);  // -1 and 3 are kinds the catalogue does not know
  step.keep = (b & 8) != 0 ? 1 : 0;
  if (step.code == kSelectPaths || (step.code == kSelectValue && (b & 16) != 0)) {
    // One past the paths: a null entry; two past: an entry that is no path.
    const int paths = static_cast<int>(pool.paths.size());
    std::vector<KOVBaseUnknown*> entries;
    for (int k : step.list) {
      entries.push_back(k < paths ? pool.paths[static_cast<std::size_t>(k)] : k == paths ? nullptr : pool.picks[0]);
    }
    step.set = kov::standin::Repo().NewSet(entries);
  }
  const int rules = in.Below(4);
  for (int i = 0; i < rules; ++i) step.rules.push_back(DecodeRule(in, pool));
  return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kov::standin::Reset();
  Input in(data, size);
  Pool pool;
  BuildPool(in, pool);
  Runner runner(pool);
  for (int steps = 0; steps < 12 && !in.Done(); ++steps) runner.RunTwice(DecodeStep(in, pool));
  return 0;
}
