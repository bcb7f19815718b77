// The failure-point sweep: proves of a command that at every platform call it
// makes, whatever the platform answers there, and whatever it answers from
// there on, it leaves nothing held and passes the first error on.
// SweepFailurePoints runs the command once to list its platform calls, then,
// for each listed call k and fault kind, once with call k failing
// (When::AnyCall().Nth(k), KOVSeam.h) and once with call k and every later
// call the kind applies to failing (From(k)): the persistent run, in which a
// clean-up that calls the platform after the first failure fails too. Each
// run starts from a fresh stand-in: kov::standin::Reset(), then the caller's
// setUp (or, under SweepOptions::setUpOnce, from the state a run that left the
// stand-in as it found it passed on). After every run it checks that nothing is held beyond what setUp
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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "KOVObjectModel.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

// The sweep's driver is compiled once, in the test kit's library
// (libKOVTestKit, the target KOVPLMQELNavAppsCmn::TestKit); this header holds
// its types and what must be a template: the state of a run, of the caller's
// type, and the steps over it. Namespaces: kov::testkit, what a test calls
// of the sweep; kov::testkit::detail, the template glue the driver reads.
namespace kov::testkit {

/// What the failed call is made to answer. Each kind's name, the status it
/// injects, the rule it installs and the calls it applies to are one entry
/// of the driver's table of fault kinds.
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
/// "success without work", "failure after work", "raise"; "?" for a value
/// that names no kind.
const char* Name(FaultKind kind);
/// Writes Name(kind).
std::ostream& operator<<(std::ostream& os, FaultKind kind);

/// The status call k answers under kind: distinct per k and per kind
/// (0x8004020k for a negative status, 0x0004020k for another success,
/// 0x8004120k for a failure after work), so that a status the command
/// rewrote, or took from another call, shows. S_OK for a success without
/// work and for a raise, which answers none. In a persistent run every call
/// from k on answers the status of k.
HRESULT InjectedStatus(FaultKind kind, int k);

/// Whether a call of op can be given kind: every call takes the raise, and
/// only the calls that answer a status (standin::AnswersStatus) take the
/// others, which change nothing on the rest.
bool Takes(standin::Op op, FaultKind kind);

/// Whether When::AnyCall() counts calls of op: false for the operations of
/// When::NotInjected(), which no sweep fails.
bool Injectable(standin::Op op);

/// Installs on when the answer of kind at call k: InjectedStatus(kind, k),
/// or the raise, whose message is the seam's own
/// (standin::ScriptedErrorMessage: it names each call that raises). Answers
/// the rule's handle.
standin::Scripted Inject(standin::When& when, FaultKind kind, int k);

/// Makes the k-th call from now on that When::AnyCall() counts (k from 1)
/// answer kind, and with persistent every later one too (From(k)), as a
/// sweep's run does; answers the rule's handle.
standin::Scripted InjectAt(int k, FaultKind kind, bool persistent = false);

/// The rule InjectAt(k, kind, persistent) installs, as C++ to paste into a
/// test after `using kov::standin::When;`, e.g.
/// `When::AnyCall().Nth(4).ReturnAfterWork(static_cast<HRESULT>(0x80041204U))`
/// or `When::AnyCall().From(7).Raise()`.
std::string ReproducingRule(int k, FaultKind kind, bool persistent);

/// A call as reports name it: its operation, its key text in parentheses
/// when it has one (the interface a query asks for), and for list and set
/// access the position (" at 3").
std::string Describe(const standin::Call& call);

/// What a held report says, on one line: its lines, trimmed, joined by
/// "; " ("nothing held" when it is empty).
std::string OneLine(const standin::HeldReport& held);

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
  std::string Rule() const;
};
/// Names the run: "call 3 GetPLMID #1, negative status 0x80040203", "from
/// call 3 GetPLMID #1, raise" (persistent), "the learning run (no fault)",
/// or "past the last call (call 9, no fault)".
std::ostream& operator<<(std::ostream& os, const Injection& at);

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
std::ostream& operator<<(std::ostream& os, const SweepFinding& f);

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
std::ostream& operator<<(std::ostream& os, const SweepFindingGroup& g);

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
  /// The runs that started from kov::standin::Reset() and setUp, the warm-up
  /// and learning runs included: every run, unless SweepOptions::setUpOnce
  /// let runs start from the state an earlier run left.
  int setUps = 0;

  /// Whether nothing was found.
  bool Clean() const { return findings.empty(); }
  /// The points whose call answers a status, so that every fault kind
  /// applies there; the others take the raise alone.
  int StatusPoints() const;
  /// The findings alike gathered (see SweepFindingGroup), in the order of
  /// their first finding.
  std::vector<SweepFindingGroup> Groups() const;
};
/// A summary line ("12 failure points (5 answer a status), 37 runs (9
/// persistent), 14 findings in 2 groups", and a word on the one-time calls
/// when there were some and a finding), then each group of findings alike
/// on a line of its own, indented (SweepFindingGroup).
std::ostream& operator<<(std::ostream& os, const SweepReport& report);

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
  /// Whether a run may start from the state the run before it left, in
  /// place of kov::standin::Reset() and setUp, when that run left the
  /// stand-in as it found it: nothing held beyond what setUp left held
  /// (object by object), the live gauges as they were, and no change that
  /// kov::standin::Changes() counts (the repository's content, a platform
  /// holder's references, a misuse, an object set apart, the strict mode's
  /// marks). Any other run, and every run of a sweep with a Teardown step,
  /// starts afresh; the warm-up and learning runs always do. Off by default:
  /// the sweep cannot see the state's own members, so set it only for a
  /// command (and a check) that changes nothing of the state setUp answered,
  /// a read-only query over lists setUp built, say. A run then costs the
  /// command's calls rather than setUp's, and a component from the run
  /// before is no stale one: the runs share the repository.
  bool setUpOnce = false;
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

// The sweep over a subject, its state's type erased: the driver, compiled
// in the test kit's library.
SweepReport Sweep(const Subject& subject, const SweepOptions& options);

// The text print writes: a snapshot's value, as a finding shows it.
std::string Text(const std::function<void(std::ostream&)>& print);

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
  return Text([&value](std::ostream& os) { Print(os, value); });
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
///   Under options.setUpOnce a run may start from the state the run before
///   it left instead (see SweepOptions::setUpOnce).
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
