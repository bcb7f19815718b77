// The failure-point sweep: proves of a command that at every platform call it
// makes, whatever the platform answers there, and whatever it answers from
// there on, it leaves nothing held and passes the first error on.
// SweepFailurePoints runs the command once to list its platform calls, then,
// for each listed call k and fault kind, once with call k failing
// (When::AnyCall().Nth(k), KOVSeam.h) and once with call k and every later
// call the kind applies to failing (From(k)): the persistent run, in which a
// clean-up that calls the platform after the first failure fails too. Each
// run starts from a fresh stand-in: kov::standin::Reset(), then the caller's
// setUp. After every run it checks that nothing is held beyond what setUp
// left held, that an injected raise came out of the command unchanged (the
// first one, each raise naming its own call) with no call that can raise
// made on its way out, that a status fault raised nothing, that the fault
// fired at the listed call, that a failed run left unchanged what the
// caller's snapshot shows (the strong guarantee), and then runs the caller's
// own check. The findings come back as a value (SweepReport) that prints
// alike findings on one line each, each line ending with the rule that
// reproduces it in an ordinary test; KOVFailurePointsTest.h turns it into a
// GoogleTest assertion. This header needs no GoogleTest.
//
// What it catches: references, objects, identifiers, masks and lists left
// held on any way out, each named with the call that handed it out (see
// HeldReport in KOVStandIn.h); a raise swallowed, replaced, wrapped, or
// replaced by a later one that a clean-up let out; a raise out of a command
// where the platform raised nothing (an empty handle reached through, a
// status turned into an error of the command's own); platform calls made
// while an error passes; what the stand-in reports as a misuse (a component
// used after its last release, say); a command that does not repeat its
// calls from the same state; a failed command that changed what the caller's
// snapshot shows; and whatever the caller's check finds.
//
// What it does not catch: a run that ends the process (a crash, an abort, a
// sanitizer's finding) ends the sweep with it, since runs share the process.
// That is the price of running without fork, so that the sweep works in any
// test runner, under the sanitizers and valgrind, at tens of microseconds a
// run in an optimised build. SweepOptions::log names each run before it
// starts, so that the last line written names the run that ended the
// process. A run that never ends hangs the sweep. State outside the
// stand-in that the snapshot does not show, and calls AnyCall leaves out
// (When::NotInjected), are not swept; an object used or released again
// after its last release is found only while objects are tracked
// (kov::standin::TrackObjects, which the fixture turns on). In a persistent run that raises, an
// object reachable only as an entry of a pointer list that the platform then
// raises on for good is out of the command's reach: it is not counted as
// held (the one-shot run, where the list answers, counts it), and the sweep
// gives it back once the run's state is destroyed.
//
// What a sweep reports is reported once: it marks what its runs left held
// (kov::standin::MarkReported), so that the fixture's check after the test
// does not name it again. What a command leaks stays alive past the next
// run's Reset; a leaked component stays in storage the repository lets go of
// there, which LeakSanitizer reports at the end of the process as well.
//
// Single-threaded, like the seam: the command, setUp, the steps and the check
// run on the calling thread, and nothing else may use the stand-in during a
// sweep.
#ifndef KOV_FAILURE_POINTS_H
#define KOV_FAILURE_POINTS_H

#include <cxxabi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace kov::testkit {

/// What the failed call is made to answer.
enum class FaultKind : std::uint8_t {
  NegativeStatus,      ///< a failure, with no work done (When::Return with a negative status)
  OtherSuccess,        ///< the work done, and a success other than S_OK (When::Return, non-negative)
  SuccessWithoutWork,  ///< S_OK, with no work done (When::ReturnWithoutWork)
  FailureAfterWork,    ///< the work done, and a failure (When::ReturnAfterWork)
  Raise,               ///< the platform's error, KOVError, raised before any work (When::Raise)
};

/// Every fault kind, in the order a sweep injects them at each call.
inline constexpr FaultKind kFaultKinds[] = {FaultKind::NegativeStatus, FaultKind::OtherSuccess,
                                            FaultKind::SuccessWithoutWork, FaultKind::FailureAfterWork,
                                            FaultKind::Raise};

/// The kind as reports print it: "negative status", "other success",
/// "success without work", "failure after work", "raise".
inline const char* Name(FaultKind kind) {
  switch (kind) {
    case FaultKind::NegativeStatus:
      return "negative status";
    case FaultKind::OtherSuccess:
      return "other success";
    case FaultKind::SuccessWithoutWork:
      return "success without work";
    case FaultKind::FailureAfterWork:
      return "failure after work";
    case FaultKind::Raise:
      return "raise";
  }
  return "?";
}
/// Writes Name(kind).
inline std::ostream& operator<<(std::ostream& os, FaultKind kind) { return os << Name(kind); }

/// The status call k answers under kind: distinct per k and per kind
/// (0x8004020k for a negative status, 0x0004020k for another success,
/// 0x8004120k for a failure after work), so that a status the command
/// rewrote, or took from another call, shows. S_OK for a success without
/// work and for a raise, which answers none. In a persistent run every call
/// from k on answers the status of k.
inline HRESULT InjectedStatus(FaultKind kind, int k) {
  switch (kind) {
    case FaultKind::NegativeStatus:
      return static_cast<HRESULT>(0x80040200U + static_cast<unsigned>(k));
    case FaultKind::OtherSuccess:
      return static_cast<HRESULT>(0x00040200U + static_cast<unsigned>(k));
    case FaultKind::FailureAfterWork:
      return static_cast<HRESULT>(0x80041200U + static_cast<unsigned>(k));
    case FaultKind::SuccessWithoutWork:
    case FaultKind::Raise:
      break;
  }
  return S_OK;
}

/// Whether a call of op can be given kind: every call takes the raise, and
/// only the calls that answer a status (standin::AnswersStatus) take the
/// others, which change nothing on the rest.
inline bool Takes(standin::Op op, FaultKind kind) { return kind == FaultKind::Raise || standin::AnswersStatus(op); }

/// Whether When::AnyCall() counts calls of op: false for the operations of
/// When::NotInjected(), which no sweep fails.
inline bool Injectable(standin::Op op) {
  for (standin::Op left : standin::When::NotInjected()) {
    if (left == op) return false;
  }
  return true;
}

/// Installs on when the answer of kind at call k: InjectedStatus(kind, k),
/// or the raise, whose message is the seam's own
/// (standin::ScriptedErrorMessage: it names each call that raises). Answers
/// the rule's handle.
inline standin::Scripted Inject(standin::When& when, FaultKind kind, int k) {
  switch (kind) {
    case FaultKind::NegativeStatus:
    case FaultKind::OtherSuccess:
      return when.Return(InjectedStatus(kind, k));
    case FaultKind::SuccessWithoutWork:
      return when.ReturnWithoutWork(S_OK);
    case FaultKind::FailureAfterWork:
      return when.ReturnAfterWork(InjectedStatus(kind, k));
    case FaultKind::Raise:
      break;
  }
  return when.Raise();
}

/// Makes the k-th call from now on that When::AnyCall() counts (k from 1)
/// answer kind, and with persistent every later one too (From(k)), as a
/// sweep's run does; answers the rule's handle.
inline standin::Scripted InjectAt(int k, FaultKind kind, bool persistent = false) {
  standin::When when = standin::When::AnyCall();
  if (persistent) {
    when.From(k);
  } else {
    when.Nth(k);
  }
  return Inject(when, kind, k);
}

/// The rule InjectAt(k, kind, persistent) installs, as C++ to paste into a
/// test after `using kov::standin::When;`, e.g.
/// `When::AnyCall().Nth(4).ReturnAfterWork(static_cast<HRESULT>(0x80041204U))`
/// or `When::AnyCall().From(7).Raise()`.
inline std::string ReproducingRule(int k, FaultKind kind, bool persistent) {
  std::ostringstream os;
  os << "When::AnyCall()." << (persistent ? "From(" : "Nth(") << k << ").";
  const auto status = [&os](HRESULT hr) {
    os << "static_cast<HRESULT>(0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0')
       << static_cast<std::uint32_t>(hr) << "U))";
  };
  switch (kind) {
    case FaultKind::NegativeStatus:
    case FaultKind::OtherSuccess:
      os << "Return(";
      status(InjectedStatus(kind, k));
      break;
    case FaultKind::SuccessWithoutWork:
      os << "ReturnWithoutWork(S_OK)";
      break;
    case FaultKind::FailureAfterWork:
      os << "ReturnAfterWork(";
      status(InjectedStatus(kind, k));
      break;
    case FaultKind::Raise:
      os << "Raise()";
      break;
  }
  return os.str();
}

/// A call as reports name it: its operation, its key text in parentheses
/// when it has one (the interface a query asks for), and for list and set
/// access the position (" at 3").
inline std::string Describe(const standin::Call& call) {
  std::string text = standin::Name(call.op);
  if (!call.text.empty()) text += "(" + call.text + ")";
  if (call.op == standin::Op::CollAt || call.op == standin::Op::SOAt) text += " at " + std::to_string(call.value);
  return text;
}

/// What a held report says, on one line: its lines, trimmed, joined by
/// "; " ("nothing held" when it is empty).
inline std::string OneLine(const standin::HeldReport& held) {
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

/// One call of the command that a sweep fails: the k-th that
/// When::AnyCall() counts, as the learning run made it.
struct FailurePoint {
  /// The call's number, from 1, as When::AnyCall().Nth(k) counts it.
  int k = 0;
  /// The call, as the journal recorded it in the learning run. Its subject
  /// is an object of that run, gone since: compare it, never reach through it.
  standin::Call call;
  /// Its rank among the learning run's calls of its operation, from 1.
  int ordinal = 0;
};

/// Which call a run failed, and how. A run that fails no call has faulted
/// false: the learning run (k 0) and the run past the last point (k one
/// beyond it), which checks that the listing holds every call.
struct Injection {
  /// The call failed, from 1, as in FailurePoint::k; see above when no call is.
  int k = 0;
  /// Whether the run failed call k.
  bool faulted = false;
  /// How call k was failed; meaningful when faulted.
  FaultKind kind = FaultKind::NegativeStatus;
  /// Whether every later call that kind applies to (Takes) failed too
  /// (When::AnyCall().From(k)): the persistent run; false for the one-shot
  /// run (Nth(k)) and a run that fails no call.
  bool persistent = false;
  /// The status call k answered: InjectedStatus(kind, k); S_OK when no call
  /// was failed.
  HRESULT injected = S_OK;
  /// Call k as the learning run listed it; op standin::Op::kCount when no
  /// call was failed.
  standin::Call call;
  /// FailurePoint::ordinal of call k; 0 when no call was failed.
  int ordinal = 0;

  /// The rule that fails the calls this run failed, to paste into a test
  /// (ReproducingRule); empty for a run that failed no call.
  std::string Rule() const { return faulted ? ReproducingRule(k, kind, persistent) : std::string(); }
};
/// Names the run: "call 3 GetPLMID #1, negative status 0x80040203", "from
/// call 3 GetPLMID #1, raise" (persistent), "the learning run (no fault)",
/// or "past the last call (call 9, no fault)".
inline std::ostream& operator<<(std::ostream& os, const Injection& at) {
  if (!at.faulted) {
    if (at.k == 0) return os << "the learning run (no fault)";
    return os << "past the last call (call " << at.k << ", no fault)";
  }
  os << (at.persistent ? "from call " : "call ") << at.k << " " << Describe(at.call) << " #" << at.ordinal << ", "
     << at.kind;
  if (at.kind != FaultKind::Raise && at.kind != FaultKind::SuccessWithoutWork) {
    os << " 0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<std::uint32_t>(at.injected) << std::dec
       << std::setfill(' ');
  }
  return os;
}

/// One run of the command, as the caller's check sees it: which call failed,
/// what the command answered or raised, and the calls it made. The check
/// adds what it finds with Fail.
struct SweepRun : Injection {
  /// Whether the command raised; then status is S_OK.
  bool raised = false;
  /// What it raised: the error's message, after its class when that is not
  /// KOVError itself ("KOVNullVarError: ..."); empty when nothing was raised.
  std::string error;
  /// The status the command answered, when it did not raise.
  HRESULT status = S_OK;
  /// The platform calls the command made in the run, in order, as the
  /// journal recorded them (AddRef and Release included; the steps' calls
  /// left out). Their subjects are this run's objects, to compare with the
  /// state's; one released since is gone: compare it, never reach through it.
  std::vector<standin::Call> calls;
  /// The position in calls of call k, the one failed first; npos when no
  /// call was failed.
  std::size_t at = npos;
  /// "No position": the value of at in a run that failed no call.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  /// What the checks found in this run, the sweep's own first.
  std::vector<std::string> failures;

  /// Adds a finding to this run: what broke, in a phrase. Findings of one
  /// phrase, at calls of one operation with one fault kind, print as one
  /// line of the report: leave a run's particulars (a status, an address)
  /// out of the phrase to have them counted together.
  void Fail(std::string what) { failures.push_back(std::move(what)); }
};

/// What one run broke.
struct SweepFinding : Injection {
  /// What broke, in a phrase; a held report is given on one line.
  std::string what;
  /// What broke with this run's particulars (addresses, journal positions,
  /// call numbers) left out: the findings whose alike, operation of call k
  /// and fault kind agree print as one line.
  std::string alike;
};
/// "<the run>: <what>; reproduce: <the rule>", on one line (no reproduce
/// part for a run that failed no call).
inline std::ostream& operator<<(std::ostream& os, const SweepFinding& f) {
  os << static_cast<const Injection&>(f) << ": " << f.what;
  if (f.faulted) os << "; reproduce: " << f.Rule();
  return os;
}

/// Findings alike, as one line of the report: the same alike phrase at calls
/// of one operation, with one fault kind, in one-shot and persistent runs.
struct SweepFindingGroup {
  /// The group's first finding, in the order the runs were made: the one
  /// printed, and the one whose rule is given.
  SweepFinding first;
  /// The runs of the group.
  int runs = 0;
  /// Of runs, the persistent ones.
  int persistentRuns = 0;
  /// The call numbers (Injection::k) of the group's runs, in order, each
  /// once.
  std::vector<int> calls;
};
/// "<operation>, <kind>, <n> runs (<m> persistent) at calls 3, 9, 15, 21,
/// 27 and 2 more: <what the first broke>; reproduce: <its rule>", or for the
/// runs that fail no call "<the run>: <what>; reproduce: the command with no
/// rule".
inline std::ostream& operator<<(std::ostream& os, const SweepFindingGroup& g) {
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

/// What a sweep did and found.
struct SweepReport {
  /// The calls the learning run made that a sweep fails, in order: point i
  /// is call i + 1.
  std::vector<FailurePoint> points;
  /// The runs made with a fault installed: per point and fault kind it takes
  /// (Takes), the one-shot run and the persistent one, and one past the last
  /// point. The warm-up and learning runs are not counted. A persistent run
  /// whose one-shot run made no later call the kind applies to would repeat
  /// it call for call, and is not made.
  int runs = 0;
  /// Of runs, the persistent ones.
  int persistentRuns = 0;
  /// The calls a sweep fails that the first run of the command made beyond
  /// those of the learning run: the process's one-time calls (a class
  /// registering at its first query). A rule that reproduces a finding
  /// counts calls as the sweep's runs do, without them: in a test of its
  /// own, run the command once before installing it.
  int oneTimeCalls = 0;
  /// Every finding, in the order the runs were made, each run's in the
  /// order found.
  std::vector<SweepFinding> findings;

  /// Whether nothing was found.
  bool Clean() const { return findings.empty(); }
  /// The points whose call answers a status, so that every fault kind
  /// applies there; the others take the raise alone.
  int StatusPoints() const {
    int n = 0;
    for (const FailurePoint& p : points) n += standin::AnswersStatus(p.call.op) ? 1 : 0;
    return n;
  }
  /// The findings alike gathered (see SweepFindingGroup), in the order of
  /// their first finding.
  std::vector<SweepFindingGroup> Groups() const {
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
};
/// A summary line ("12 failure points (5 answer a status), 37 runs (9
/// persistent), 14 findings in 2 groups", and a word on the one-time calls
/// when there were some and a finding), then each group of findings alike
/// on a line of its own, indented (SweepFindingGroup).
inline std::ostream& operator<<(std::ostream& os, const SweepReport& report) {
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

/// How a sweep runs.
struct SweepOptions {
  /// The fault kinds injected at each point, in this order; all by default.
  std::vector<FaultKind> kinds{std::begin(kFaultKinds), std::end(kFaultKinds)};
  /// Whether each point and kind also gets its persistent run, in which call
  /// k and every later call the kind applies to fail (From(k)): a clean-up
  /// that calls the platform after the first failure then fails too. On by
  /// default.
  bool persistent = true;
  /// Whether later, a call that can raise, may follow raised, the call that
  /// raised, while the error passes out of the command (say, a list read
  /// once more under a handler that drops a second error). Unset: none may.
  /// Such a call is no finding; the persistent run makes it raise too, so
  /// that the command must still pass the first error on and leave nothing
  /// held that it can reach.
  std::function<bool(const standin::Call& raised, const standin::Call& later)> mayFollowRaise;
  /// Where each run is named (as Injection prints it) before it starts,
  /// flushed, so that the last line names a run that ended the process;
  /// null: nowhere.
  std::ostream* log = nullptr;
};

/// A sweep's teardown step (made by Teardown); F takes the run's state.
template <class F>
struct TeardownStep {
  F step;  ///< gives back what the command kept in the state on purpose
};
/// The step that runs after the command, in every run, and before nothing
/// held is judged: for a command that keeps state on purpose (a panel that
/// holds the read objects it shows), step(state) gives it back, so that the
/// held check sees what the command would leave once its owner is done with
/// it. It runs with no fault installed and the journal recording, so that
/// what it releases pairs with the calls that handed it out; its calls are
/// not the command's (SweepRun::calls leaves them out). What it raises
/// passes out of the sweep.
template <class F>
TeardownStep<F> Teardown(F step) {
  return TeardownStep<F>{std::move(step)};
}

/// A sweep's strong-guarantee snapshot (made by Snapshot); F takes the run's
/// state.
template <class F>
struct SnapshotStep {
  F take;  ///< the value of what the command may change
};
/// The strong guarantee as a step: take(state) answers a value of what the
/// command may change (its outputs, the state it keeps), comparable with ==
/// and, for the report, printable with << (or a container of printable
/// values). It is taken after setUp, before the command, and again after
/// the command, before the teardown step; in a run whose command failed
/// (raised, or answered a failure) the two must be equal, or the run is a
/// finding that prints both. It runs with no fault installed; what it raises
/// passes out of the sweep.
template <class F>
SnapshotStep<F> Snapshot(F take) {
  return SnapshotStep<F>{std::move(take)};
}

namespace detail {

// A sweep's subject with its state's type erased: the template below keeps
// the state, these reach it.
struct Subject {
  std::function<void()> setUp;       // builds a run's state on a fresh stand-in
  std::function<HRESULT()> command;  // runs the command on it
  std::function<void(SweepRun&)> check;
  std::function<void()> destroy;   // destroys the state
  std::function<void()> teardown;  // the caller's teardown step; empty: none
  // The snapshot: taken before the command; then the change, printed, or
  // nothing when it shows the same. Both empty when the caller gave none.
  std::function<void()> snapshot;
  std::function<std::optional<std::string>()> changed;
};

// Destroys the run's state on every way out of a run, a raise from setUp,
// a step or the check included.
class DestroyAtExit {
 public:
  explicit DestroyAtExit(const Subject& subject) : _subject(subject) {}
  DestroyAtExit(const DestroyAtExit&) = delete;
  DestroyAtExit& operator=(const DestroyAtExit&) = delete;
  ~DestroyAtExit() { _subject.destroy(); }

 private:
  const Subject& _subject;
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

inline std::string ClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);  // __cxa_demangle allocates with malloc
  return name;
}

// Whether fired is the listed call: the same operation and key text, and for
// list and set access the same position. Other key numbers may be addresses
// (the pointer a list appends), which differ from one run's objects to the
// next.
inline bool SameCall(const standin::Call& fired, const standin::Call& listed) {
  if (fired.op != listed.op || fired.text != listed.text) return false;
  const bool position = listed.op == standin::Op::CollAt || listed.op == standin::Op::SOAt;
  return !position || fired.value == listed.value;
}

// The calls named, the first few, then how many more.
inline std::string Names(const std::vector<standin::Call>& calls) {
  constexpr std::size_t kShown = 4;
  std::string text;
  for (std::size_t i = 0; i < calls.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + Describe(calls[i]);
  if (calls.size() > kShown) text += " and " + std::to_string(calls.size() - kShown) + " more";
  return text;
}

inline std::string Hex(HRESULT status) {
  std::ostringstream os;
  os << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<std::uint32_t>(status);
  return os.str();
}

// text with what differs from one run to the next left out: addresses
// ("0x" and hex digits) and the numbers after "journal call " and "call ".
inline std::string Alike(const std::string& text) {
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

// Printing a snapshot's value: with << when it has one, as a container of
// printable values otherwise.
template <class T, class = void>
struct Streams : std::false_type {};
template <class T>
struct Streams<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>> : std::true_type {};
template <class T, class = void>
struct Ranges : std::false_type {};
template <class T>
struct Ranges<T,
              std::void_t<decltype(std::begin(std::declval<const T&>())), decltype(std::end(std::declval<const T&>()))>>
    : std::true_type {};

template <class T>
void Print(std::ostream& os, const T& value) {
  if constexpr (Streams<T>::value) {
    os << value;
  } else if constexpr (Ranges<T>::value) {
    os << "[";
    bool first = true;
    for (const auto& element : value) {
      os << (first ? "" : ", ");
      Print(os, element);
      first = false;
    }
    os << "]";
  } else {
    os << "(a value that does not print)";
  }
}
template <class T>
std::string Printed(const T& value) {
  std::ostringstream os;
  Print(os, value);
  return os.str();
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
    const bool listAccess = call.op == standin::Op::CollSize || call.op == standin::Op::CollAt;
    if (_persistentRaise && _counted > _k && listAccess && IsPointerList(call.subject)) {
      for (const void* entry : static_cast<const KOVRawCollPV*>(call.subject)->Storage()) _outOfReach.insert(entry);
    }
    return true;
  }
  // The command has returned: what follows is the sweep's and the steps'.
  void Stop() { _on = false; }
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
inline bool IsObject(const standin::HeldObject& o) {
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
inline Ending RunCommand(const Subject& subject, SweepRun& run) {
  Ending ending;
  try {
    run.status = subject.command();
    return ending;
  } catch (const KOVError& e) {
    ending.platformError = typeid(e) == typeid(KOVError);
    ending.errorClass = ClassName(typeid(e));
    run.error = ending.platformError ? e.what() : ending.errorClass + ": " + e.what();
  } catch (const standin::Misuse& e) {
    ending.misuse = true;
    ending.errorClass = ClassName(typeid(e));
    run.error = ending.errorClass + ": " + e.what();
  } catch (const std::exception& e) {
    ending.errorClass = ClassName(typeid(e));
    run.error = ending.errorClass + ": " + e.what();
  } catch (...) {
    ending.errorClass = "something that is no std::exception";
    run.error = ending.errorClass;
  }
  run.raised = true;
  return ending;
}

// Runs the command once from a fresh stand-in, with call k failed as at
// says (none when at.faulted is false; a rule at call k all the same past
// the last point, which must not fire), and adds the findings to report.
// points: the listing, empty for the learning run; the run's calls go to
// learnt when it is given.
inline RunOutcome RunOnce(const Subject& subject, const Injection& at, const std::vector<FailurePoint>& points,
                          const SweepOptions& options, SweepReport& report, std::vector<standin::Call>* learnt) {
  std::ostringstream named;
  named << at;
  if (options.log != nullptr) *options.log << "[sweep] " << named.str() << std::endl;
  standin::Reset();
  const DestroyAtExit destroy(subject);
  subject.setUp();
  // Taken first, so that what the snapshot keeps is setUp's.
  if (subject.snapshot) subject.snapshot();
  const standin::HeldReport before = standin::HeldNow();
  standin::TheJournal().Record(true);
  const bool listed = at.k > 0;
  FaultWatch watch(at.k, at.faulted && at.persistent && at.kind == FaultKind::Raise);
  standin::Scripted fault;
  if (listed) {
    standin::When when = standin::When::AnyCall();
    when.If([&watch](const standin::Call& call) { return watch.See(call); });
    if (at.persistent) {
      when.From(at.k);
    } else {
      when.Nth(at.k);
    }
    fault = Inject(when, at.faulted ? at.kind : FaultKind::NegativeStatus, at.k);
  }

  SweepRun run;
  static_cast<Injection&>(run) = at;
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
    const standin::Journal::Entries& journal = standin::TheJournal().Calls();
    run.calls.assign(journal.begin(), journal.end());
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
    if (at.kind != FaultKind::Raise) {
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

// The sweep over a subject, its state's type erased.
inline SweepReport Sweep(const Subject& subject, const SweepOptions& options) {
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
    RunOnce(unchecked, Injection{}, {}, options, ignored, &first);
  }
  // The learning run lists the calls; it is checked like every run.
  std::vector<standin::Call> calls;
  RunOnce(subject, Injection{}, {}, options, report, &calls);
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
      const RunOutcome once = RunOnce(subject, at, report.points, options, report, nullptr);
      ++report.runs;
      if (!options.persistent || !once.landed || !once.later) continue;
      at.persistent = true;
      RunOnce(subject, at, report.points, options, report, nullptr);
      ++report.runs;
      ++report.persistentRuns;
    }
  }
  Injection past;
  past.k = static_cast<int>(report.points.size()) + 1;
  RunOnce(subject, past, report.points, options, report, nullptr);
  ++report.runs;

  standin::Reset();
  return report;
}

template <class State, class F>
void AddStep(Subject& subject, std::optional<State>& state, TeardownStep<F>& step) {
  subject.teardown = [&state, &step] { step.step(*state); };
}

template <class State, class F>
void AddStep(Subject& subject, std::optional<State>& state, SnapshotStep<F>& step) {
  using Value = std::decay_t<std::invoke_result_t<F&, State&>>;
  auto taken = std::make_shared<std::optional<Value>>();
  subject.snapshot = [&state, &step, taken] { taken->emplace(step.take(*state)); };
  subject.changed = [&state, &step, taken]() -> std::optional<std::string> {
    const Value now = step.take(*state);
    if (now == **taken) return std::nullopt;
    return "before " + Printed(**taken) + ", after " + Printed(now);
  };
}

}  // namespace detail

/// Sweeps every failure point of a command, in process.
///
/// - setUp() builds what one run needs on a freshly reset stand-in (a
///   scenario, an agent, the caller's lists) and answers it by value, as the
///   run's state: anything movable (a std::unique_ptr to what cannot move).
///   Every run starts with kov::standin::Reset(), so that objects made before
///   the sweep (a fixture's scenario, components found) are gone by then:
///   make them here. What setUp leaves held is not counted against the run.
/// - command(state) is the command under test, with the caller's clean-up:
///   it answers a status and gives back, on every way out (a raise too), what
///   it obtained and what it handed over. Anything it raises is caught.
/// - check(run, state) is the caller's own check of each run (a SweepRun&
///   and the state): the status against the fault injected, the state the
///   command left. It adds what it finds with run.Fail. It runs with no rule
///   installed and the journal off, after the sweep's checks, and sees the
///   learning run first, then every faulted run whose fault fired at the
///   listed call, a run whose command raised included, then the run past
///   the last call.
/// - options: see SweepOptions.
/// - steps: any of Teardown(step) and Snapshot(take), after the options.
///
/// A first run, unchecked, makes the process's one-time calls; the learning
/// run then lists the calls to fail (SweepReport::points). For each point,
/// and each of options.kinds that its call takes, one run fails that call,
/// and, unless options.persistent is false, one more fails it and every
/// later call the kind applies to; one more run, with a rule past the last
/// point, checks that the listing is complete. setUp, command, the steps and
/// check must not change what the stand-in does from one run to the next
/// beyond the repository, which Reset puts back; a Reset() or ResetSeam()
/// in the command, a step or the check raises Misuse there, and the sweep
/// then raises Misuse naming the run. Objects are tracked
/// (kov::standin::TrackObjects) while the sweep runs. What setUp, a step or
/// check raises passes out of the sweep, the run's state destroyed and the
/// stand-in as that run left it. Otherwise the stand-in is left as Reset()
/// leaves it, with the journal recording as it was, and what the runs left
/// held is marked as reported (kov::standin::MarkReported).
template <class SetUp, class Command, class Check, class... Steps>
SweepReport SweepFailurePoints(SetUp setUp, Command command, Check check, const SweepOptions& options, Steps... steps) {
  using State = std::decay_t<std::invoke_result_t<SetUp&>>;
  std::optional<State> state;
  detail::Subject subject{[&] { state.emplace(setUp()); },
                          [&] { return HRESULT{command(*state)}; },
                          [&](SweepRun& run) { check(run, *state); },
                          [&] { state.reset(); },
                          {},
                          {},
                          {}};
  (detail::AddStep(subject, state, steps), ...);
  return detail::Sweep(subject, options);
}
/// The same with the default options and no step.
template <class SetUp, class Command, class Check>
SweepReport SweepFailurePoints(SetUp setUp, Command command, Check check) {
  return SweepFailurePoints(std::move(setUp), std::move(command), std::move(check), SweepOptions{});
}

}  // namespace kov::testkit

#endif  // KOV_FAILURE_POINTS_H
