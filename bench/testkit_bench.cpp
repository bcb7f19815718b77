// The test kit's own costs, on the library's Locate over a component list of
// m components (the searched one last, so that the scan reaches every
// element: 3m + 2 platform calls, each one a sweep fails):
//
//   the failure-point sweep (KOVFailurePoints.h) of that Locate, once with
//   its one-shot runs alone (SweepOptions::persistent false), once with
//   the persistent runs too (the default), and once more so with
//   SweepOptions::setUpOnce, which this read-only command may take: its
//   runs, and the time per run;
//
//   the journal: Locate with the journal recording and with it off, while
//   nothing else observes the calls, and the same while objects are tracked
//   (as in StandInTest): what recording costs per recorded call.
//
// Options:
//   --kov_elements=3,33,333  the sweeps' list sizes (11, 101 and 1001 calls)
//   --kov_journal=1000       the journal's list size
//   --kov_kinds=two          the sweeps inject a negative status and the
//                            raise alone (all five kinds by default): fewer
//                            runs of the same two shapes, a failed call the
//                            command goes on past and one that ends it
//   --kov_instructions       no timing: the same work under callgrind's
//                            client requests, one dump per figure, labelled
//                            as bench/instructions.py reads them:
//     kit=sweep elements=<m> calls=<c> persistent=<0|1> kinds=<all|two> setup=<each|once> runs=<r> counted=<k>
//       the sweep's instructions in k of its r runs: every run, or, with
//       --kov_sample=W, W runs at each tenth of the sweep (the runs of a
//       sweep cost more as their fault moves along the command);
//     kit=journal state=<off|on|tracked|tracked+on> elements=<m> runs=<r> calls=<c>
//       r calls of Locate, c of whose platform calls the journal recorded
//       in each while it was on.
// Outside valgrind the client requests do nothing, and the instruction mode
// is a quick run of it all. The work is the same in both modes, and every
// sweep must be clean: a finding ends the program with an error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "Callgrind.h"
#include "KOVFailurePoints.h"
#include "KOVPLMQELNavServices.h"
#include "KOVScenario.h"
#include "KOVStandIn.h"
#include "Options.h"

namespace {

using Clock = std::chrono::steady_clock;
using kov::standin::Scenario;

bool instructionMode = false;
int sampleWidth = 0;    // 0: every run counted
bool twoKinds = false;  // the sweeps inject a negative status and the raise alone (--kov_kinds=two)

// One Locate's inputs, as a run's state: m components of the repository in a
// list, the last one searched.
struct Located {
  KOVListPtrKOVIPLMComponent list{0};
  KOVIPLMComponent* searched = nullptr;
  int found = 0;
};

std::unique_ptr<Located> MakeLocated(int elements) {
  auto state = std::make_unique<Located>();
  const std::vector<KOVIPLMComponent*> parts = Scenario::Parts("Part ", elements);
  state->list = Scenario::ListOf(parts);
  state->searched = parts.back();
  return state;
}

// The sweep's log, read for where each run begins: with sampling, turns
// callgrind's instrumentation on for the runs of each window, and off again
// after them, so that only those are counted.
class RunBoundaries : public std::streambuf {
 public:
  // Windows of width runs at each tenth of a sweep of about expected runs
  // (the warm-up and learning runs, which come first, left out); width 0:
  // none.
  RunBoundaries(long expected, int width) : _width(width) {
    for (int tenth = 0; tenth < 10 && width > 0; ++tenth) _starts.push_back(kFirstFaulted + expected * tenth / 10);
  }
  // The runs counted in the windows.
  long Counted() const { return _counted; }
  // The sweep is over: a window still open ends with its last run.
  void Close() {
    if (_open) EndRun(true);
  }

 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char* /*text*/, std::streamsize n) override { return n; }
  // The sweep flushes a line before each run: the one before has ended.
  int sync() override {
    if (_open) EndRun(false);
    ++_runs;
    if (!_open && _next < _starts.size() && _runs >= _starts[_next]) {
      ++_next;
      _inWindow = 0;
      _open = true;
      CALLGRIND_START_INSTRUMENTATION;
      CALLGRIND_TOGGLE_COLLECT;
    }
    return 0;
  }

 private:
  static constexpr long kFirstFaulted = 3;  // after the warm-up and the learning run
  // A run of the window ended; last: the sweep's last.
  void EndRun(bool last) {
    ++_counted;
    if (++_inWindow < _width && !last) return;
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    _open = false;
  }

  int _width;
  std::vector<long> _starts;  // the run, from 1, at which each window opens
  std::size_t _next = 0;
  long _runs = 0;  // runs begun
  int _inWindow = 0;
  long _counted = 0;
  bool _open = false;
};

// The runs a sweep of Locate on elements makes: one per point and kind it
// takes, a persistent one each where a later call takes the kind too, one
// past the last point, and the warm-up and learning runs.
long ExpectedRuns(int elements, bool persistent) {
  // Size and At take the raise alone; GetPLMID and IsEqual every kind.
  const long statusPoints = 2L * elements + 1;
  const long raisePoints = elements + 1L;
  const long oneShot = statusPoints * (twoKinds ? 2 : 5) + raisePoints + 1;
  return (persistent ? 2 * oneShot : oneShot) + 2;
}

// One sweep; shown: its figure is counted and printed.
// setUpOnce: SweepOptions::setUpOnce, which a read-only command such as
// Locate may take, so that a run that changed nothing hands its state on.
void Sweep(int elements, bool persistent, bool setUpOnce, bool shown) {
  kov::testkit::SweepOptions options;
  options.persistent = persistent;
  options.setUpOnce = setUpOnce;
  if (twoKinds) options.kinds = {kov::testkit::FaultKind::NegativeStatus, kov::testkit::FaultKind::Raise};
  const bool counted = instructionMode && shown;
  const bool sampled = counted && sampleWidth > 0;
  RunBoundaries boundaries(ExpectedRuns(elements, persistent), sampled ? sampleWidth : 0);
  std::ostream log(&boundaries);
  options.log = &log;
  const auto setUp = [elements] { return MakeLocated(elements); };
  const auto command = [](std::unique_ptr<Located>& s) {
    s->found = KOVPLMQELNavServices::Locate(s->list, s->searched);
    return S_OK;
  };
  const int calls = 3 * elements + 2;
  const auto check = [elements](kov::testkit::SweepRun& run, std::unique_ptr<Located>& s) {
    if (!run.faulted && s->found != elements) run.Fail("the searched component was not found last");
  };

  const Clock::time_point start = Clock::now();
  if (counted && !sampled) {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
  }
  const kov::testkit::SweepReport report = kov::testkit::SweepFailurePoints(setUp, command, check, options);
  if (counted && !sampled) {
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
  }
  boundaries.Close();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  if (!report.Clean() || static_cast<int>(report.points.size()) != calls) {
    std::cerr << "testkit_bench: the sweep of Locate on " << elements << " components is not clean: " << report << "\n";
    std::exit(1);
  }
  if (!shown) return;
  if (instructionMode) {
    char label[256];
    std::snprintf(label, sizeof label,
                  "kit=sweep elements=%d calls=%d persistent=%d kinds=%s setup=%s runs=%d counted=%ld", elements, calls,
                  persistent ? 1 : 0, twoKinds ? "two" : "all", setUpOnce ? "once" : "each", report.runs,
                  sampled ? boundaries.Counted() : report.runs);
    CALLGRIND_DUMP_STATS_AT(label);
    std::printf("%s\n", label);
    return;
  }
  std::printf(
      "sweep of Locate, %4d components, %5d calls, %-10s setUp %-4s %6d runs (%5d persistent, %5d setUps) %9.1f ms "
      "%8.1f us/run\n",
      elements, calls, persistent ? "persistent" : "one-shot", setUpOnce ? "once" : "each", report.runs,
      report.persistentRuns, report.setUps, seconds * 1e3, seconds * 1e6 / report.runs);
}

// Locate run times over state, counted (or timed) alone; answers the
// journal entries of the last run.
std::size_t Locates(Located& state, int times, double& seconds) {
  std::size_t recorded = 0;
  for (int i = 0; i < times; ++i) {
    kov::standin::TheJournal().Clear();
    const Clock::time_point start = Clock::now();
    if (instructionMode) CALLGRIND_TOGGLE_COLLECT;
    state.found = KOVPLMQELNavServices::Locate(state.list, state.searched);
    if (instructionMode) CALLGRIND_TOGGLE_COLLECT;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    recorded = kov::standin::TheJournal().Calls().size();
  }
  return recorded;
}

void Journal(int elements) {
  struct Phase {
    const char* state;
    bool tracked;
    bool recording;
  };
  const Phase phases[] = {
      {"off", false, false}, {"on", false, true}, {"tracked", true, false}, {"tracked+on", true, true}};
  const int times = std::max(1, 20000 / (3 * elements + 2));
  double off = 0;
  // Counted by the toggles below alone; the set-up between them runs
  // instrumented, which at these sizes costs little.
  if (instructionMode) CALLGRIND_START_INSTRUMENTATION;
  for (const Phase& phase : phases) {
    kov::standin::TrackObjects(phase.tracked);
    kov::standin::Reset();
    const std::unique_ptr<Located> state = MakeLocated(elements);
    kov::standin::TheJournal().Record(phase.recording);
    double unused = 0;
    Locates(*state, 1, unused);  // first touches, outside the count
    double seconds = 0;
    const std::size_t recorded = Locates(*state, times, seconds);
    if (state->found != elements) {
      std::cerr << "testkit_bench: Locate did not find the last component\n";
      std::exit(1);
    }
    if (instructionMode) {
      char label[256];
      std::snprintf(label, sizeof label, "kit=journal state=%s elements=%d runs=%d calls=%zu", phase.state, elements,
                    times, recorded);
      CALLGRIND_DUMP_STATS_AT(label);
      std::printf("%s\n", label);
    } else {
      const double perRun = seconds * 1e9 / times;
      if (!phase.recording) off = perRun;
      std::printf("Locate on %d components, journal %-3s%s: %9.1f ns per Locate", elements,
                  phase.recording ? "on" : "off", phase.tracked ? ", tracked" : "", perRun);
      if (phase.recording && recorded > 0) {
        std::printf(", %6.1f ns per recorded call", (perRun - off) / static_cast<double>(recorded));
      }
      std::printf("\n");
    }
  }
  if (instructionMode) CALLGRIND_STOP_INSTRUMENTATION;
  kov::standin::TheJournal().Record(false);
  kov::standin::TrackObjects(false);
  kov::standin::Reset();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> elements = {3, 33, 333};
  int journalElements = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kov_elements=", 15) == 0) {
      elements = kov::bench::ParseSizes(argv[i] + 15);
    } else if (std::strncmp(argv[i], "--kov_journal=", 14) == 0) {
      journalElements = std::atoi(argv[i] + 14);
    } else if (std::strcmp(argv[i], "--kov_instructions") == 0) {
      instructionMode = true;
    } else if (std::strncmp(argv[i], "--kov_sample=", 13) == 0) {
      sampleWidth = std::atoi(argv[i] + 13);
    } else if (std::strcmp(argv[i], "--kov_kinds=two") == 0) {
      twoKinds = true;
    } else if (std::strcmp(argv[i], "--kov_kinds=all") == 0) {
      twoKinds = false;
    } else {
      std::fprintf(stderr,
                   "%s: [--kov_elements=3,33,333] [--kov_journal=1000] [--kov_kinds=all|two] [--kov_instructions "
                   "[--kov_sample=W]]\n",
                   argv[0]);
      return 2;
    }
  }
  if (elements.empty() || journalElements < 1 || sampleWidth < 0) {
    std::fprintf(stderr, "%s: sizes are counts of components, from 1\n", argv[0]);
    return 2;
  }
  // A first sweep outside the count and the figures: the process's one-time
  // work (the classes' registration at their first query, say).
  Sweep(1, true, false, false);
  Journal(journalElements);
  for (const int m : elements) {
    Sweep(m, false, false, true);
    Sweep(m, true, false, true);
    Sweep(m, true, true, true);
  }
  return 0;
}
