// The failure-point sweep: proves of a command that at every platform call it
// makes, whatever the platform answers there, it leaves nothing held and
// passes the error on. SweepFailurePoints runs the command once to list its
// platform calls, then once per listed call k and fault kind with call k
// failing (When::AnyCall().Nth(k), KOVSeam.h), each run from a fresh
// stand-in: kov::standin::Reset(), then the caller's setUp. After every run it
// checks that nothing is held beyond what setUp left held, that an injected
// raise came out of the command unchanged with no call that can raise made
// on its way out, that a status fault raised nothing, that the fault fired
// at the listed call, and then runs the caller's own check. The findings come
// back as a value (SweepReport) that prints; KOVFailurePointsTest.h turns it
// into a GoogleTest assertion. This header needs no GoogleTest.
//
// What it catches: references, objects, identifiers, masks and lists left
// held on any way out (per object, see HeldReport in KOVStandIn.h); a raise
// swallowed, replaced or wrapped; a raise out of a command where the
// platform raised nothing (an empty handle reached through, say); platform
// calls made while an error passes; a command that does not repeat its calls
// from the same state; and whatever the caller's check finds in the status
// and the state.
//
// What it does not catch: a run that ends the process (a crash, an abort, a
// sanitizer's finding) ends the sweep with it, since runs share the process.
// That is the price of running without fork, so that the sweep works in any
// test runner, under the sanitizers and valgrind, at tens of microseconds a
// run in an optimised build. SweepOptions::log names each run before it
// starts, so that the last line written names the run that ended the
// process. A run that never ends hangs the sweep. Over-releases of objects
// the repository does not keep (see HeldReport), state outside the stand-in,
// and calls AnyCall leaves out (When::NotInjected) are not swept. What a
// command leaks stays alive past the next run's Reset; a leaked component
// stays in storage the repository lets go of there, which LeakSanitizer
// reports at the end of the process as well.
//
// Single-threaded, like the seam: the command, setUp and check run on the
// calling thread, and nothing else may use the stand-in during a sweep.
#ifndef KOV_FAILURE_POINTS_H
#define KOV_FAILURE_POINTS_H

#include <cxxabi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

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
/// work and for a raise, which answers none.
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

/// Makes the k-th call from now on that When::AnyCall() counts (k from 1)
/// answer kind, with InjectedStatus(kind, k); answers the rule's handle.
inline standin::Scripted InjectAt(int k, FaultKind kind) {
  standin::When when = standin::When::AnyCall().Nth(k);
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
  /// The status call k answered: InjectedStatus(kind, k); S_OK when no call
  /// was failed.
  HRESULT injected = S_OK;
  /// Call k as the learning run listed it; op standin::Op::kCount when no
  /// call was failed.
  standin::Call call;
  /// FailurePoint::ordinal of call k; 0 when no call was failed.
  int ordinal = 0;
};
/// Names the run: "call 3 GetPLMID #1, negative status 0x80040203", "the
/// learning run (no fault)", or "past the last call (call 9, no fault)".
inline std::ostream& operator<<(std::ostream& os, const Injection& at) {
  if (!at.faulted) {
    if (at.k == 0) return os << "the learning run (no fault)";
    return os << "past the last call (call " << at.k << ", no fault)";
  }
  os << "call " << at.k << " " << Describe(at.call) << " #" << at.ordinal << ", " << at.kind;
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
  /// The platform calls of the run, in order, as the journal recorded them
  /// (AddRef and Release included). Their subjects are this run's objects,
  /// to compare with the state's; one released since is gone: compare it,
  /// never reach through it.
  std::vector<standin::Call> calls;
  /// The position in calls of call k, the one failed; npos when no call was
  /// failed.
  std::size_t at = npos;
  /// "No position": the value of at in a run that failed no call.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  /// What the checks found in this run, the sweep's own first.
  std::vector<std::string> failures;

  /// Adds a finding to this run: what broke, in a phrase.
  void Fail(std::string what) { failures.push_back(std::move(what)); }
};

/// What one run broke.
struct SweepFinding : Injection {
  /// What broke, in a phrase; a held report is given on one line.
  std::string what;
};
/// "<the run>: <what>", on one line.
inline std::ostream& operator<<(std::ostream& os, const SweepFinding& f) {
  return os << static_cast<const Injection&>(f) << ": " << f.what;
}

/// What a sweep did and found.
struct SweepReport {
  /// The calls the learning run made that a sweep fails, in order: point i
  /// is call i + 1.
  std::vector<FailurePoint> points;
  /// The runs made with a fault installed: one per point and fault kind it
  /// takes (Takes), and one past the last point. The warm-up and learning
  /// runs are not counted.
  int runs = 0;
  /// Every finding, in the order the runs were made.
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
};
/// A summary line ("12 failure points (5 answer a status), 37 runs, 2
/// findings"), then each finding on a line of its own, indented.
inline std::ostream& operator<<(std::ostream& os, const SweepReport& report) {
  os << report.points.size() << " failure points (" << report.StatusPoints() << " answer a status), " << report.runs
     << " runs, " << report.findings.size() << (report.findings.size() == 1 ? " finding" : " findings");
  for (const SweepFinding& f : report.findings) os << "\n  " << f;
  return os;
}

/// How a sweep runs.
struct SweepOptions {
  /// The fault kinds injected at each point, in this order; all by default.
  std::vector<FaultKind> kinds{std::begin(kFaultKinds), std::end(kFaultKinds)};
  /// Whether later, a call that can raise, may follow raised, the call that
  /// raised, while the error passes out of the command (say, a list read
  /// once more under a handler that drops a second error). Unset: none may.
  std::function<bool(const standin::Call& raised, const standin::Call& later)> mayFollowRaise;
  /// Where each run is named (as Injection prints it) before it starts,
  /// flushed, so that the last line names a run that ended the process;
  /// null: nowhere.
  std::ostream* log = nullptr;
};

namespace detail {

// A sweep's subject with its state's type erased: the template below keeps
// the state, these reach it.
struct Subject {
  std::function<void()> setUp;       // builds a run's state on a fresh stand-in
  std::function<HRESULT()> command;  // runs the command on it
  std::function<void(SweepRun&)> check;
  std::function<void()> tearDown;  // destroys the state
};

// Tears the run's state down on every way out of a run, a raise from setUp
// or the check included.
class TearDownAtExit {
 public:
  explicit TearDownAtExit(const Subject& subject) : _subject(subject) {}
  TearDownAtExit(const TearDownAtExit&) = delete;
  TearDownAtExit& operator=(const TearDownAtExit&) = delete;
  ~TearDownAtExit() { _subject.tearDown(); }

 private:
  const Subject& _subject;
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

inline std::string Names(const std::vector<standin::Call>& calls) {
  std::string text;
  for (const standin::Call& c : calls) text += (text.empty() ? "" : ", ") + Describe(c);
  return text;
}

// The message of the error the seam raises for a call of op, learnt from the
// seam itself. Leaves the seam without rules.
inline std::string RaisedMessage(standin::Op op) {
  standin::ResetSeam();
  standin::When(op).Raise();
  std::string message;
  try {
    standin::Enter(op);
  } catch (const KOVError& e) {
    message = e.what();
  }
  standin::ResetSeam();
  return message;
}

// Runs the command once from a fresh stand-in, with call k failed as at
// says (none when at.faulted is false; a rule at call k all the same past
// the last point, which must not fire), and adds the findings to report.
// points: the listing, empty for the learning run; the run's calls go to
// learnt when it is given. messages caches RaisedMessage per operation.
inline void RunOnce(const Subject& subject, const Injection& at, const std::vector<FailurePoint>& points,
                    const SweepOptions& options, std::map<standin::Op, std::string>& messages, SweepReport& report,
                    std::vector<standin::Call>* learnt) {
  if (options.log != nullptr) *options.log << "[sweep] " << at << std::endl;
  standin::Reset();
  const TearDownAtExit tearDown(subject);
  subject.setUp();
  const standin::HeldReport before = standin::HeldNow();
  standin::TheJournal().Record(true);
  standin::Scripted fault;
  const bool listed = at.k > 0;
  if (listed) fault = InjectAt(at.k, at.kind);

  SweepRun run;
  static_cast<Injection&>(run) = at;
  bool platformError = false;
  try {
    run.status = subject.command();
  } catch (const KOVError& e) {
    run.raised = true;
    platformError = typeid(e) == typeid(KOVError);
    run.error = platformError ? e.what() : ClassName(typeid(e)) + ": " + e.what();
  } catch (const std::exception& e) {
    run.raised = true;
    run.error = ClassName(typeid(e)) + ": " + e.what();
  } catch (...) {
    run.raised = true;
    run.error = "something that is no std::exception";
  }
  // Read while the journal records; then no rule sees what follows.
  const standin::Journal::Entries& journal = standin::TheJournal().Calls();
  run.calls.assign(journal.begin(), journal.end());
  standin::ResetSeam();
  if (learnt != nullptr) *learnt = run.calls;

  if (const standin::HeldReport held = standin::HeldSince(before); !held.Empty()) {
    run.Fail("held after the run, beyond what setUp left held: " + OneLine(held));
  }
  if (!at.faulted) {
    if (listed && fault.Fired()) {
      run.Fail("reached call " + std::to_string(at.k) + ", " + Describe(*fault.FirstFiring()) +
               ", past the calls the learning run made: the command does not repeat its calls from the same state");
    } else if (listed && fault.Matched() != static_cast<int>(points.size())) {
      run.Fail("made " + std::to_string(fault.Matched()) + " calls a sweep fails, the learning run " +
               std::to_string(points.size()) + ": the command does not repeat its calls from the same state");
    }
    if (run.raised) run.Fail("raised \"" + run.error + "\" with no fault");
  } else if (!fault.Fired()) {
    run.Fail("never reached call " + std::to_string(at.k) + " (made " + std::to_string(fault.Matched()) +
             " calls a sweep fails): the command does not repeat its calls from the same state");
  } else if (const standin::Call fired = *fault.FirstFiring(); !SameCall(fired, at.call)) {
    run.Fail("call " + std::to_string(at.k) + " was " + Describe(fired) +
             ": the command does not repeat its calls from the same state");
  } else {
    // Call k of this run: the k-th call the rule counted.
    int counted = 0;
    for (std::size_t i = 0; i < run.calls.size() && run.at == SweepRun::npos; ++i) {
      if (Injectable(run.calls[i].op) && ++counted == at.k) run.at = i;
    }
    if (at.kind != FaultKind::Raise) {
      if (run.raised) run.Fail("raised \"" + run.error + "\" where the platform answered a status");
    } else {
      auto known = messages.find(at.call.op);
      if (known == messages.end()) known = messages.emplace(at.call.op, RaisedMessage(at.call.op)).first;
      if (!run.raised) {
        run.Fail("swallowed the platform's error: answered 0x" + [&] {
          std::ostringstream os;
          os << std::hex << std::setw(8) << std::setfill('0') << static_cast<std::uint32_t>(run.status);
          return os.str();
        }());
      } else if (!platformError || run.error != known->second) {
        run.Fail("raised \"" + run.error + "\", not the platform's error \"" + known->second + "\" unchanged");
      }
      std::vector<standin::Call> after;
      for (std::size_t i = run.at + 1; i < run.calls.size(); ++i) {
        const standin::Call& later = run.calls[i];
        if (!Injectable(later.op)) continue;
        if (options.mayFollowRaise && options.mayFollowRaise(run.calls[run.at], later)) continue;
        after.push_back(later);
      }
      if (!after.empty()) run.Fail("while the error passed, made calls that can raise: " + Names(after));
    }
  }
  // The caller's check sees the run only where the fault landed as listed,
  // or, in a run that fails no call, where none fired.
  const bool landed = at.faulted ? run.at != SweepRun::npos : !fault.Fired();
  if (landed) subject.check(run);
  for (std::string& what : run.failures) report.findings.push_back(SweepFinding{at, std::move(what)});
}

// The sweep over a subject, its state's type erased.
inline SweepReport Sweep(const Subject& subject, const SweepOptions& options) {
  SweepReport report;
  const bool recording = standin::TheJournal().Recording();
  std::map<standin::Op, std::string> messages;

  // The warm-up: a first run makes the process's one-time calls (a class
  // registering at its first query, say), which later runs do not repeat.
  // It checks nothing.
  {
    SweepReport ignored;
    const Subject unchecked{subject.setUp, subject.command, [](SweepRun&) {}, subject.tearDown};
    RunOnce(unchecked, Injection{}, {}, options, messages, ignored, nullptr);
  }
  // The learning run lists the calls; it is checked like every run.
  std::vector<standin::Call> calls;
  RunOnce(subject, Injection{}, {}, options, messages, report, &calls);
  std::map<standin::Op, int> ordinals;
  for (const standin::Call& c : calls) {
    const int ordinal = ++ordinals[c.op];
    if (Injectable(c.op)) report.points.push_back(FailurePoint{static_cast<int>(report.points.size()) + 1, c, ordinal});
  }

  for (const FailurePoint& p : report.points) {
    for (FaultKind kind : options.kinds) {
      if (!Takes(p.call.op, kind)) continue;
      RunOnce(subject, Injection{p.k, true, kind, InjectedStatus(kind, p.k), p.call, p.ordinal}, report.points, options,
              messages, report, nullptr);
      ++report.runs;
    }
  }
  Injection past;
  past.k = static_cast<int>(report.points.size()) + 1;
  RunOnce(subject, past, report.points, options, messages, report, nullptr);
  ++report.runs;

  standin::Reset();
  standin::TheJournal().Record(recording);
  return report;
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
///   listed call, then the run past the last call.
///
/// A first run, unchecked, makes the process's one-time calls; the learning
/// run then lists the calls to fail (SweepReport::points). For each point,
/// and each of options.kinds that its call takes, one run fails that call;
/// one more run, with a rule past the last point, checks that the listing
/// is complete. setUp, command and check must not change what the stand-in
/// does from one run to the next beyond the repository, which Reset puts
/// back. What setUp or check raises passes out of the sweep, the run's state
/// destroyed and the stand-in as that run left it. Otherwise the stand-in is
/// left as Reset() leaves it, with the journal recording as it was.
template <class SetUp, class Command, class Check>
SweepReport SweepFailurePoints(SetUp setUp, Command command, Check check, const SweepOptions& options = {}) {
  using State = std::decay_t<std::invoke_result_t<SetUp&>>;
  std::optional<State> state;
  const detail::Subject subject{[&] { state.emplace(setUp()); }, [&] { return HRESULT{command(*state)}; },
                                [&](SweepRun& run) { check(run, *state); }, [&] { state.reset(); }};
  return detail::Sweep(subject, options);
}

}  // namespace kov::testkit

#endif  // KOV_FAILURE_POINTS_H
