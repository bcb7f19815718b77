// The failure-point sweep's driver (KOVFailurePoints.h), compiled once in
// the test kit's library: the fault kinds, the runs, the checks of each run,
// the findings and the report. It drives the stand-in through the kit's
// public face alone, and reads what it knows of each operation from its row
// of KOVOperations.def.
#include "KOVFailurePoints.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace kov::testkit {

namespace {

// ---- What the sweep knows of the operations and the fault kinds -------------

// What the sweep reads of an operation's row of KOVOperations.def.
struct OperationRow {
  bool injected;       // When::AnyCall() counts and fails it
  bool answersStatus;  // it takes every fault kind, not the raise alone
  bool positional;     // its key number is a position: compared and named
  bool readsList;      // it reads a list: its size or an entry
};
constexpr bool Is(std::string_view column, std::string_view value) { return column == value; }
constexpr OperationRow kOperationRows[] = {
#define KOV_OPERATION(Name, Header, Answer, Injection, Gives, Makes, Subject, Key) \
  {Is(#Injection, "Injected"), Is(#Answer, "Status"), Is(#Key, "Position"),        \
   Is(#Subject, "List") && (Is(#Key, "Size") || Is(#Key, "Position"))},
#include "KOVOperations.def"
};
static_assert(std::size(kOperationRows) == static_cast<std::size_t>(standin::Op::kCount), "one row per operation");

// The row of op; a value that names no operation has none of the facts.
const OperationRow& RowOf(standin::Op op) {
  static constexpr OperationRow kNone{false, false, false, false};
  const auto i = static_cast<std::size_t>(op);
  return i < std::size(kOperationRows) ? kOperationRows[i] : kNone;
}

// How a fault kind is installed: the answer of the rule.
enum class Installs : std::uint8_t { Return, ReturnWithoutWork, ReturnAfterWork, Raise };

// One fault kind: its name, the status it injects at call k (status + k; S_OK
// when not numbered), the answer it installs, and whether every call takes
// it or only those that answer a status.
struct FaultKindRow {
  FaultKind kind;
  const char* name;
  bool numbered;
  std::uint32_t status;
  Installs installs;
  bool everyCall;
};
constexpr FaultKindRow kFaultKindRows[] = {
    {FaultKind::NegativeStatus, "negative status", true, 0x80040200U, Installs::Return, false},
    {FaultKind::OtherSuccess, "other success", true, 0x00040200U, Installs::Return, false},
    {FaultKind::SuccessWithoutWork, "success without work", false, 0, Installs::ReturnWithoutWork, false},
    {FaultKind::FailureAfterWork, "failure after work", true, 0x80041200U, Installs::ReturnAfterWork, false},
    {FaultKind::Raise, "raise", false, 0, Installs::Raise, true},
};
constexpr bool InKindOrder() {
  for (std::size_t i = 0; i < std::size(kFaultKindRows); ++i) {
    if (static_cast<std::size_t>(kFaultKindRows[i].kind) != i) return false;
  }
  return std::size(kFaultKindRows) == std::size(kFaultKinds);
}
static_assert(InKindOrder(), "one row per fault kind, in the order of FaultKind");

// The row of kind, which must name a fault kind.
const FaultKindRow& RowOf(FaultKind kind) { return kFaultKindRows[static_cast<std::size_t>(kind)]; }
bool NamesAKind(FaultKind kind) { return static_cast<std::size_t>(kind) < std::size(kFaultKindRows); }
// Whether kind is the raise: the platform's error, rather than a status.
bool Raises(FaultKind kind) { return RowOf(kind).installs == Installs::Raise; }

std::string Hex(HRESULT status) {
  std::ostringstream os;
  os << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<std::uint32_t>(status);
  return os.str();
}

}  // namespace

const char* Name(FaultKind kind) { return NamesAKind(kind) ? RowOf(kind).name : "?"; }
std::ostream& operator<<(std::ostream& os, FaultKind kind) { return os << Name(kind); }

HRESULT InjectedStatus(FaultKind kind, int k) {
  const FaultKindRow& row = RowOf(kind);
  if (!row.numbered) return S_OK;
  return static_cast<HRESULT>(row.status + static_cast<unsigned>(k));
}

bool Takes(standin::Op op, FaultKind kind) { return RowOf(kind).everyCall || RowOf(op).answersStatus; }

bool Injectable(standin::Op op) { return RowOf(op).injected; }

standin::Scripted Inject(standin::When& when, FaultKind kind, int k) {
  switch (RowOf(kind).installs) {
    case Installs::Return:
      return when.Return(InjectedStatus(kind, k));
    case Installs::ReturnWithoutWork:
      return when.ReturnWithoutWork(S_OK);
    case Installs::ReturnAfterWork:
      return when.ReturnAfterWork(InjectedStatus(kind, k));
    case Installs::Raise:
      break;
  }
  return when.Raise();
}

standin::Scripted InjectAt(int k, FaultKind kind, bool persistent) {
  standin::When when = standin::When::AnyCall();
  if (persistent) {
    when.From(k);
  } else {
    when.Nth(k);
  }
  return Inject(when, kind, k);
}

std::string ReproducingRule(int k, FaultKind kind, bool persistent) {
  std::ostringstream os;
  os << "When::AnyCall()." << (persistent ? "From(" : "Nth(") << k << ").";
  const auto status = [&os](HRESULT hr) {
    os << "static_cast<HRESULT>(0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0')
       << static_cast<std::uint32_t>(hr) << "U))";
  };
  switch (RowOf(kind).installs) {
    case Installs::Return:
      os << "Return(";
      status(InjectedStatus(kind, k));
      break;
    case Installs::ReturnWithoutWork:
      os << "ReturnWithoutWork(S_OK)";
      break;
    case Installs::ReturnAfterWork:
      os << "ReturnAfterWork(";
      status(InjectedStatus(kind, k));
      break;
    case Installs::Raise:
      os << "Raise()";
      break;
  }
  return os.str();
}

std::string Describe(const standin::Call& call) {
  std::string text = standin::Name(call.op);
  if (!call.text.empty()) text += "(" + call.text + ")";
  if (RowOf(call.op).positional) text += " at " + std::to_string(call.value);
  return text;
}

std::string OneLine(const standin::HeldReport& held) {
  std::ostringstream os;
  os << held;
  std::istringstream lines(os.str());
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    text += (text.empty() ? "" : "; ") + line.substr(first);
  }
  return text;
}

std::string Injection::Rule() const { return faulted ? ReproducingRule(k, kind, persistent) : std::string(); }

std::ostream& operator<<(std::ostream& os, const Injection& at) {
  if (!at.faulted) {
    if (at.k == 0) return os << "the learning run (no fault)";
    return os << "past the last call (call " << at.k << ", no fault)";
  }
  os << (at.persistent ? "from call " : "call ") << at.k << " " << Describe(at.call) << " #" << at.ordinal << ", "
     << at.kind;
  if (RowOf(at.kind).numbered) {
    os << " 0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<std::uint32_t>(at.injected) << std::dec
       << std::setfill(' ');
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const SweepFinding& f) {
  os << static_cast<const Injection&>(f) << ": " << f.what;
  if (f.faulted) os << "; reproduce: " << f.Rule();
  return os;
}

std::ostream& operator<<(std::ostream& os, const SweepFindingGroup& g) {
  const SweepFinding& f = g.first;
  if (!f.faulted) {
    return os << static_cast<const Injection&>(f) << ": " << f.what << "; reproduce: the command with no rule";
  }
  os << standin::Name(f.call.op) << ", " << f.kind << ", " << g.runs << (g.runs == 1 ? " run" : " runs");
  if (g.persistentRuns > 0) os << " (" << g.persistentRuns << " persistent)";
  os << " at call" << (g.calls.size() == 1 ? " " : "s ");
  constexpr std::size_t kShown = 5;
  for (std::size_t i = 0; i < g.calls.size() && i < kShown; ++i) os << (i == 0 ? "" : ", ") << g.calls[i];
  if (g.calls.size() > kShown) os << " and " << g.calls.size() - kShown << " more";
  return os << ": " << f.what << "; reproduce: " << f.Rule();
}

int SweepReport::StatusPoints() const {
  int n = 0;
  for (const FailurePoint& p : points) n += RowOf(p.call.op).answersStatus ? 1 : 0;
  return n;
}

std::vector<SweepFindingGroup> SweepReport::Groups() const {
  std::vector<SweepFindingGroup> groups;
  std::map<std::tuple<bool, int, standin::Op, FaultKind, std::string>, std::size_t> index;
  for (const SweepFinding& f : findings) {
    // A run that fails no call is the learning run or the one past the
    // last call: each a group of its own.
    const auto key = std::make_tuple(f.faulted, f.faulted ? 0 : f.k, f.call.op, f.kind, f.alike);
    const auto [it, added] = index.emplace(key, groups.size());
    if (added) groups.push_back(SweepFindingGroup{f, 0, 0, {}});
    SweepFindingGroup& g = groups[it->second];
    ++g.runs;
    g.persistentRuns += f.persistent ? 1 : 0;
    if (std::find(g.calls.begin(), g.calls.end(), f.k) == g.calls.end()) g.calls.push_back(f.k);
  }
  return groups;
}

std::ostream& operator<<(std::ostream& os, const SweepReport& report) {
  const std::vector<SweepFindingGroup> groups = report.Groups();
  os << report.points.size() << " failure points (" << report.StatusPoints() << " answer a status), " << report.runs
     << " runs (" << report.persistentRuns << " persistent), " << report.findings.size()
     << (report.findings.size() == 1 ? " finding" : " findings");
  if (!groups.empty()) os << " in " << groups.size() << (groups.size() == 1 ? " group" : " groups");
  if (!groups.empty() && report.oneTimeCalls > 0) {
    os << "; the command's first run in the process made " << report.oneTimeCalls
       << (report.oneTimeCalls == 1 ? " one-time call" : " one-time calls")
       << ", which the rules below do not count: run it once before installing one";
  }
  for (const SweepFindingGroup& g : groups) os << "\n  " << g;
  return os;
}

namespace detail {

std::string Text(const std::function<void(std::ostream&)>& print) {
  std::ostringstream os;
  print(os);
  return os.str();
}

namespace {

// ---- One run -------------------------------------------------------------------

// Destroys the run's state on every way out of a run, a raise from setUp,
// a step or the check included, unless the run keeps it for the next.
class DestroyAtExit {
 public:
  explicit DestroyAtExit(const Subject& subject) : _subject(subject) {}
  DestroyAtExit(const DestroyAtExit&) = delete;
  DestroyAtExit& operator=(const DestroyAtExit&) = delete;
  ~DestroyAtExit() {
    if (!_kept) _subject.destroy();
  }
  // The state outlives the run: the next one starts from it.
  void Keep() { _kept = true; }

 private:
  const Subject& _subject;
  bool _kept = false;
};

// The state a run left for the next one under SweepOptions::setUpOnce.
struct KeptState {
  // The state of the last run is built still, and that run left the
  // stand-in as it found it.
  bool alive = false;
  // What was held when that run began, which is what is held now: nothing
  // beyond it was left held, no reference of it given back (the live
  // gauges), nothing of the repository changed. Kept for a subject without
  // a snapshot, whose objects the sweep does not see come and go.
  std::optional<standin::HeldReport> before;
};

// What a run compares at its end to leave its state to the next run: the
// stand-in's count of changes and the live gauges, as the command found
// them.
struct StateStamp {
  std::uint64_t changes = standin::Changes();
  standin::Gauges gauges = standin::Live();
  bool Same() const { return changes == standin::Changes() && gauges == standin::Live(); }
};

// Refuses the stand-in's reset for as long as it lives
// (kov::standin::RefuseResets), and adds the resets refused meanwhile to
// refused, on every way out.
class ResetsRefused {
 public:
  ResetsRefused(const std::string& why, int& refused) : _refused(refused) { standin::RefuseResets(why); }
  ResetsRefused(const ResetsRefused&) = delete;
  ResetsRefused& operator=(const ResetsRefused&) = delete;
  ~ResetsRefused() {
    _refused += standin::RefusedResets();
    standin::RefuseResets({});
  }

 private:
  int& _refused;
};

// Puts back, on every way out of a sweep, whether the journal records and
// objects are tracked.
class RestoreAtExit {
 public:
  RestoreAtExit() : _recording(standin::TheJournal().Recording()), _tracking(standin::TrackingObjects()) {}
  RestoreAtExit(const RestoreAtExit&) = delete;
  RestoreAtExit& operator=(const RestoreAtExit&) = delete;
  ~RestoreAtExit() {
    standin::TheJournal().Record(_recording);
    standin::TrackObjects(_tracking);
  }

 private:
  bool _recording;
  bool _tracking;
};

// Whether fired is the listed call: the same operation and key text, and for
// list and set access the same position. Other key numbers may be addresses
// (the pointer a list appends), which differ from one run's objects to the
// next.
bool SameCall(const standin::Call& fired, const standin::Call& listed) {
  if (fired.op != listed.op || fired.text != listed.text) return false;
  return !RowOf(listed.op).positional || fired.value == listed.value;
}

// The calls named, the first few, then how many more.
std::string Names(const std::vector<standin::Call>& calls) {
  constexpr std::size_t kShown = 4;
  std::string text;
  for (std::size_t i = 0; i < calls.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + Describe(calls[i]);
  if (calls.size() > kShown) text += " and " + std::to_string(calls.size() - kShown) + " more";
  return text;
}

// text with what differs from one run to the next left out: addresses
// ("0x" and hex digits) and the numbers after "journal call " and "call ".
std::string Alike(const std::string& text) {
  std::string alike;
  alike.reserve(text.size());
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && hex(text[i + 2])) {
      alike += "0x?";
      for (i += 2; i < text.size() && hex(text[i]); ++i) {
      }
      continue;
    }
    if (text.compare(i, 5, "call ") == 0 && i + 5 < text.size() && text[i + 5] >= '0' && text[i + 5] <= '9') {
      alike += "call ?";
      for (i += 5; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      }
      continue;
    }
    alike += text[i++];
  }
  return alike;
}

// What the fault rule of a run sees: the command's calls, counted while it
// runs, and in a persistent run that raises the entries of the pointer lists
// the platform raised on after the first raise, which the command can no
// longer reach.
class FaultWatch {
 public:
  FaultWatch(int k, bool persistentRaise) : _k(k), _persistentRaise(persistentRaise) {}
  FaultWatch(const FaultWatch&) = delete;
  FaultWatch& operator=(const FaultWatch&) = delete;
  ~FaultWatch() = default;

  // The rule's predicate: true while the command runs, so that the rule
  // counts and fails only the command's calls. Makes no platform call.
  bool See(const standin::Call& call) {
    if (!_on) return false;
    ++_counted;
    if (_persistentRaise && _counted > _k && RowOf(call.op).readsList && IsPointerList(call.subject)) {
      for (const void* entry : static_cast<const KOVRawCollPV*>(call.subject)->Storage()) _outOfReach.insert(entry);
    }
    return true;
  }
  // The command has returned: what follows is the sweep's and the steps'.
  void Stop() { _on = false; }
  // Whether the run must see the calls: a persistent raise's lists.
  bool Needed() const { return _persistentRaise; }
  // Whether object was an entry of a pointer list the platform raised on
  // after the first raise.
  bool OutOfReach(const void* object) const { return _outOfReach.count(object) != 0; }

 private:
  // Whether subject is a pointer list the stand-in tracks: the held report
  // names every list alive (it enters no seam), asked again only for a
  // subject not seen yet.
  bool IsPointerList(const void* subject) {
    if (_lists.count(subject) != 0) return true;
    if (_others.count(subject) != 0) return false;
    _lists.clear();
    for (const standin::HeldObject& o : standin::HeldNow().objects) {
      if (o.className == "KOVRawCollPV") _lists.insert(o.object);
    }
    if (_lists.count(subject) != 0) return true;
    _others.insert(subject);
    return false;
  }

  const int _k;
  const bool _persistentRaise;
  bool _on = true;
  int _counted = 0;
  std::set<const void*> _lists;
  std::set<const void*> _others;
  std::set<const void*> _outOfReach;
};

// Whether a held report's entry is a platform object (its address that of
// its KOVBaseUnknown), not a value or a list.
bool IsObject(const standin::HeldObject& o) {
  return !o.value && o.className != "KOVRawCollPV" && o.className.rfind("KOVListVal<", 0) != 0;
}

// What a run tells the sweep beyond its findings.
struct RunOutcome {
  // The fault fired at the listed call k.
  bool landed = false;
  // The run made, after call k, a call that the fault kind applies to: its
  // persistent run would differ from it.
  bool later = false;
};

// What the command did in one run: what it answered or raised, as the
// check sees it, and the class of what it raised.
struct Ending {
  bool platformError = false;  // it raised KOVError itself
  bool misuse = false;         // it raised the stand-in's Misuse
  std::string errorClass;      // the class of what it raised
};

// Runs the command, catching what it raises into run.
Ending RunCommand(const Subject& subject, SweepRun& run) {
  Ending ending;
  try {
    run.status = subject.command();
    return ending;
  } catch (const KOVError& e) {
    ending.platformError = typeid(e) == typeid(KOVError);
    ending.errorClass = TypeName(typeid(e));
    run.error = ending.platformError ? e.what() : ending.errorClass + ": " + e.what();
  } catch (const standin::Misuse& e) {
    ending.misuse = true;
    ending.errorClass = TypeName(typeid(e));
    run.error = ending.errorClass + ": " + e.what();
  } catch (const std::exception& e) {
    ending.errorClass = TypeName(typeid(e));
    run.error = ending.errorClass + ": " + e.what();
  } catch (...) {
    ending.errorClass = "something that is no std::exception";
    run.error = ending.errorClass;
  }
  run.raised = true;
  return ending;
}

// The storage of a run's calls, handed from run to run: a run's copy of the
// journal writes over the calls of the run before, allocating nothing once
// the longest run has been. The kit serves one thread; a sweep inside a
// sweep's command takes what is spare and gives it back.
class ReusedCalls {
 public:
  explicit ReusedCalls(std::vector<standin::Call>& calls) : _calls(calls) { _calls.swap(Spare()); }
  ReusedCalls(const ReusedCalls&) = delete;
  ReusedCalls& operator=(const ReusedCalls&) = delete;
  ~ReusedCalls() { _calls.swap(Spare()); }

 private:
  static std::vector<standin::Call>& Spare() {
    static auto* const spare = new std::vector<standin::Call>();
    return *spare;
  }
  std::vector<standin::Call>& _calls;
};

// Runs the command once from a fresh stand-in, with call k failed as at
// says (none when at.faulted is false; a rule at call k all the same past
// the last point, which must not fire), and adds the findings to report.
// points: the listing, empty for the learning run; the run's calls go to
// learnt when it is given.
// kept: the state the run before left (SweepOptions::setUpOnce), which this
// run starts from when alive, and which it leaves to the next run when it
// may; null for a run that starts afresh and leaves nothing.
RunOutcome RunOnce(const Subject& subject, const Injection& at, const std::vector<FailurePoint>& points,
                   const SweepOptions& options, SweepReport& report, std::vector<standin::Call>* learnt,
                   KeptState* kept) {
  std::ostringstream named;
  named << at;
  if (options.log != nullptr) *options.log << "[sweep] " << named.str() << std::endl;
  const bool reused = kept != nullptr && kept->alive;
  if (kept != nullptr) kept->alive = false;
  if (!reused) standin::Reset();
  DestroyAtExit destroy(subject);
  if (!reused) {
    subject.setUp();
    ++report.setUps;
  }
  // Taken first, so that what the snapshot keeps is setUp's.
  if (subject.snapshot) subject.snapshot();
  // The baseline the last run began from, when its state goes on; else
  // what is held now.
  const standin::HeldReport before = reused && kept->before ? *std::move(kept->before) : standin::HeldNow();
  if (kept != nullptr) kept->before.reset();
  const StateStamp found;
  standin::TheJournal().Record(true);
  const bool listed = at.k > 0;
  FaultWatch watch(at.k, at.faulted && at.persistent && Raises(at.kind));
  standin::Scripted fault;
  if (listed) {
    standin::When when = standin::When::AnyCall();
    // The watch tells the command's calls from the steps' after it, and
    // sees the lists of a persistent raise. With neither to tell, the rule
    // needs no predicate: nothing after the command calls the platform
    // before the seam is reset, and a predicate costs every call.
    if (watch.Needed() || subject.teardown || subject.changed) {
      when.If([&watch](const standin::Call& call) { return watch.See(call); });
    }
    if (at.persistent) {
      when.From(at.k);
    } else {
      when.Nth(at.k);
    }
    fault = Inject(when, at.faulted ? at.kind : FaultKind::NegativeStatus, at.k);
  }

  SweepRun run;
  static_cast<Injection&>(run) = at;
  const ReusedCalls recycled(run.calls);
  Ending ending;
  std::optional<std::string> changed;
  standin::HeldReport held;
  int refusedResets = 0;
  {
    const ResetsRefused refused("kov::standin::Reset() or ResetSeam() in a failure-point sweep's run (" + named.str() +
                                    "): the sweep resets the stand-in before each run, and a reset inside the "
                                    "command, a step or the check undoes the run's fault and journal. Build what a "
                                    "run needs in setUp",
                                refusedResets);
    ending = RunCommand(subject, run);
    // The command's calls; what follows is the sweep's and the steps', which
    // no rule fails. The journal still records, so that the held report
    // names the calls that handed out what is left.
    watch.Stop();
    standin::TheJournal().CopyCalls(run.calls);
    if (subject.changed && (run.raised || FAILED(run.status))) changed = subject.changed();
    if (subject.teardown) subject.teardown();
    held = standin::HeldSince(before);
  }
  standin::ResetSeam();
  if (learnt != nullptr) *learnt = run.calls;

  // An object that only a pointer list raising for good could reach is out
  // of the command's reach: not counted against it.
  standin::HeldReport reachable = held;
  reachable.objects.erase(std::remove_if(reachable.objects.begin(), reachable.objects.end(),
                                         [&watch](const standin::HeldObject& o) {
                                           return o.references > 0 && IsObject(o) && watch.OutOfReach(o.object);
                                         }),
                          reachable.objects.end());

  // Each finding with what makes it alike to others.
  std::vector<std::string> alike;
  const auto fail = [&run, &alike](std::string what, std::string like) {
    run.Fail(std::move(what));
    alike.push_back(std::move(like));
  };
  RunOutcome outcome;
  if (!reachable.Empty()) {
    const std::string line = OneLine(reachable);
    // A use after the last release, or an over-release, is no reference
    // held: the line says what the check found, whatever it is.
    const bool heldOnly =
        std::all_of(reachable.objects.begin(), reachable.objects.end(),
                    [](const standin::HeldObject& o) { return o.state == standin::HeldObject::State::Held; });
    const char* what = heldOnly ? "held after the run, beyond what setUp left held: "
                                : "after the run, beyond what setUp left, the held check found: ";
    fail(what + line, "held after the run: " + Alike(line));
  }
  if (ending.misuse) fail("the stand-in reported a misuse: " + run.error, "a misuse: " + Alike(run.error));
  if (!at.faulted) {
    if (listed && fault.Fired()) {
      fail("reached call " + std::to_string(at.k) + ", " + Describe(*fault.FirstFiring()) +
               ", past the calls the learning run made: the command does not repeat its calls from the same state",
           "does not repeat its calls");
    } else if (listed && fault.Matched() != static_cast<int>(points.size())) {
      fail("made " + std::to_string(fault.Matched()) + " calls a sweep fails, the learning run " +
               std::to_string(points.size()) + ": the command does not repeat its calls from the same state",
           "does not repeat its calls");
    }
    if (run.raised && !ending.misuse) {
      fail("raised \"" + run.error + "\" with no fault", "raised with no fault: " + ending.errorClass);
    }
  } else if (!fault.Fired()) {
    fail("never reached call " + std::to_string(at.k) + " (made " + std::to_string(fault.Matched()) +
             " calls a sweep fails): the command does not repeat its calls from the same state",
         "does not repeat its calls");
  } else if (const standin::Call fired = *fault.FirstFiring(); !SameCall(fired, at.call)) {
    fail("call " + std::to_string(at.k) + " was " + Describe(fired) +
             ": the command does not repeat its calls from the same state",
         "does not repeat its calls");
  } else {
    // Call k of this run: the k-th call the rule counted.
    int counted = 0;
    for (std::size_t i = 0; i < run.calls.size() && run.at == SweepRun::npos; ++i) {
      if (Injectable(run.calls[i].op) && ++counted == at.k) run.at = i;
    }
    for (std::size_t i = run.at + 1; i < run.calls.size() && !outcome.later; ++i) {
      outcome.later = Injectable(run.calls[i].op) && Takes(run.calls[i].op, at.kind);
    }
    if (!Raises(at.kind)) {
      if (run.raised && !ending.misuse) {
        fail("raised \"" + run.error + "\" where the platform answered a status",
             "raised where the platform answered a status: " + ending.errorClass);
      }
    } else {
      const std::string first = standin::ScriptedErrorMessage(at.call.op, at.k);
      if (!run.raised) {
        fail("swallowed the platform's error: answered " + Hex(run.status), "swallowed: answered " + Hex(run.status));
      } else if (!ending.misuse && (!ending.platformError || run.error != first)) {
        // A later raise of this run, let out in place of the first.
        std::string later;
        int number = at.k;
        for (std::size_t i = run.at + 1; i < run.calls.size() && later.empty() && ending.platformError; ++i) {
          if (!Injectable(run.calls[i].op)) continue;
          ++number;
          if (run.error == standin::ScriptedErrorMessage(run.calls[i].op, number)) later = Describe(run.calls[i]);
        }
        if (!later.empty()) {
          fail("raised \"" + run.error + "\", the error of a later call, " + later +
                   ", in place of the first error, \"" + first + "\"",
               "a later error replaced the first");
        } else {
          fail("raised \"" + run.error + "\", not the platform's error \"" + first + "\" unchanged",
               "replaced the platform's error: " + ending.errorClass);
        }
      }
      std::vector<standin::Call> after;
      for (std::size_t i = run.at + 1; i < run.calls.size(); ++i) {
        const standin::Call& later = run.calls[i];
        if (!Injectable(later.op)) continue;
        if (options.mayFollowRaise && options.mayFollowRaise(run.calls[run.at], later)) continue;
        after.push_back(later);
      }
      if (!after.empty()) {
        fail("while the error passed, made calls that can raise: " + Names(after),
             "while the error passed, made calls that can raise");
      }
    }
  }
  if (changed) fail("failed, and changed what the snapshot shows: " + *changed, "changed what the snapshot shows");
  // The caller's check sees the run only where the fault landed as listed,
  // or, in a run that fails no call, where none fired.
  outcome.landed = at.faulted ? run.at != SweepRun::npos : !fault.Fired();
  if (outcome.landed) {
    const ResetsRefused refused("kov::standin::Reset() or ResetSeam() in the check of a failure-point sweep's run (" +
                                    named.str() + "): the sweep resets the stand-in before each run itself",
                                refusedResets);
    const std::size_t own = run.failures.size();
    subject.check(run);
    for (std::size_t i = own; i < run.failures.size(); ++i) alike.push_back(run.failures[i]);
  }
  if (refusedResets > 0) {
    throw standin::Misuse("SweepFailurePoints: " + named.str() +
                          " called kov::standin::Reset() or ResetSeam(): the sweep resets the stand-in before each "
                          "run, and a reset inside the command, a step or the check undoes the run's fault and "
                          "journal. Build what a run needs in setUp, and leave resetting to the sweep");
  }
  for (std::size_t i = 0; i < run.failures.size(); ++i) {
    report.findings.push_back(SweepFinding{at, std::move(run.failures[i]), std::move(alike[i])});
  }
  // Reported once: what the run left held is left out of the fixture's
  // check after the test.
  if (!reachable.Empty()) standin::MarkReported(reachable);
  // The next run may start from this one's state when it left the stand-in
  // as it found it.
  if (kept != nullptr && options.setUpOnce && !subject.teardown && held.Empty() && !ending.misuse && found.Same()) {
    kept->alive = true;
    if (!subject.snapshot) kept->before = before;
    destroy.Keep();
  }
  // What was out of the command's reach goes back, once the state that
  // might still reach it is gone: it was no leak of the command's.
  if (reachable.objects.size() != held.objects.size()) {
    subject.destroy();
    for (const standin::HeldObject& o : standin::HeldSince(before).objects) {
      if (o.references <= 0 || !IsObject(o) || !watch.OutOfReach(o.object)) continue;
      auto* object = static_cast<KOVBaseUnknown*>(const_cast<void*>(o.object));
      for (long i = 0; i < o.references; ++i) object->Release();
    }
  }
  return outcome;
}

}  // namespace

// The sweep over a subject, its state's type erased.
SweepReport Sweep(const Subject& subject, const SweepOptions& options) {
  SweepReport report;
  const RestoreAtExit restore;
  // The held check compares object by object.
  standin::TrackObjects(true);

  // The warm-up: a first run makes the process's one-time calls (a class
  // registering at its first query, say), which later runs do not repeat.
  // It checks nothing, and what it leaves held the learning run reports.
  std::vector<standin::Call> first;
  {
    SweepReport ignored;
    const Subject unchecked{
        subject.setUp, subject.command, [](SweepRun&) {}, subject.destroy, subject.teardown, {}, {}};
    RunOnce(unchecked, Injection{}, {}, options, ignored, &first, nullptr);
    report.setUps += ignored.setUps;
  }
  // The learning run lists the calls; it is checked like every run.
  std::vector<standin::Call> calls;
  KeptState kept;
  RunOnce(subject, Injection{}, {}, options, report, &calls, &kept);
  const auto injectable = [](const std::vector<standin::Call>& made) {
    return static_cast<int>(
        std::count_if(made.begin(), made.end(), [](const standin::Call& c) { return Injectable(c.op); }));
  };
  report.oneTimeCalls = std::max(0, injectable(first) - injectable(calls));
  std::map<standin::Op, int> ordinals;
  for (const standin::Call& c : calls) {
    const int ordinal = ++ordinals[c.op];
    if (Injectable(c.op)) report.points.push_back(FailurePoint{static_cast<int>(report.points.size()) + 1, c, ordinal});
  }

  for (const FailurePoint& p : report.points) {
    for (FaultKind kind : options.kinds) {
      if (!Takes(p.call.op, kind)) continue;
      Injection at{p.k, true, kind, false, InjectedStatus(kind, p.k), p.call, p.ordinal};
      const RunOutcome once = RunOnce(subject, at, report.points, options, report, nullptr, &kept);
      ++report.runs;
      if (!options.persistent || !once.landed || !once.later) continue;
      at.persistent = true;
      RunOnce(subject, at, report.points, options, report, nullptr, &kept);
      ++report.runs;
      ++report.persistentRuns;
    }
  }
  Injection past;
  past.k = static_cast<int>(report.points.size()) + 1;
  RunOnce(subject, past, report.points, options, report, nullptr, &kept);
  ++report.runs;

  if (kept.alive) subject.destroy();
  standin::Reset();
  return report;
}

}  // namespace detail

}  // namespace kov::testkit
