// What observing a platform call costs: the journal recording it, a rule
// standing, the fixture's tracking and the sweep's way of failing calls, each
// against the same call unobserved.
//
// Two calls, each made n times in a row on a freshly reset stand-in:
// KOVQELNavPLMServices::GetPLMID on a repository component (a call that
// concerns an identity and gives a value) and Size on a component list (the
// cheapest call there is: an inline one). Each in these forms:
//   off      nothing observes the calls (journal off, no rule, no tracking);
//   journal  the journal records them;
//   rule     a rule stands on another operation, the journal off;
//   fixture  what a StandInTest test runs under: tracking on and the journal
//            recording;
//   sweep    what a failure-point sweep's run runs under: the fixture's, and
//            a When::AnyCall() rule with a predicate and an Nth not reached,
//            which sees every call.
// The journal is emptied after each run of n calls, outside what is measured.
//
// Options of this program, besides Google Benchmark's:
//   --kov_sizes=1000,10000   the calls per run (default 1000);
//   --kov_instructions       no benchmarks: each form's runs under callgrind's
//                            client requests, one dump per form and batch,
//                            labelled as bench/instructions.py reads them,
//                            and each form's allocations per call printed
//                            (bench/journal_instructions.py reads both).
//                            Outside valgrind the requests do nothing, and
//                            this mode is a quick run of it all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "Callgrind.h"
#include "KOVCollections.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "Options.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace standin = kov::standin;

enum class Form { Off, Journal, Rule, Fixture, Sweep };
constexpr Form kForms[] = {Form::Off, Form::Journal, Form::Rule, Form::Fixture, Form::Sweep};

const char* FormName(Form form) {
  switch (form) {
    case Form::Off:
      return "off";
    case Form::Journal:
      return "journal";
    case Form::Rule:
      return "rule";
    case Form::Fixture:
      return "fixture";
    case Form::Sweep:
      return "sweep";
  }
  return "?";
}

// The calls measured, on one component and one list of it.
struct Workload {
  Workload() {
    standin::Reset();
    component = standin::Repo().AddComponent("Measured", "Part");
    list.Append(component);
  }
  KOVIPLMComponent* component = nullptr;
  KOVListPtrKOVIPLMComponent list{0};
  KOVPLMID id;
};

// n calls of GetPLMID; answers the statuses' sum, so that none is left out.
long long GetPLMIDs(Workload& w, int n) {
  long long sum = 0;
  for (int i = 0; i < n; ++i) sum += KOVQELNavPLMServices::GetPLMID(w.component, w.id, false, false);
  return sum;
}
// n calls of Size.
long long Sizes(Workload& w, int n) {
  long long sum = 0;
  for (int i = 0; i < n; ++i) sum += w.list.Size();
  return sum;
}

struct Measured {
  const char* name;
  long long (*run)(Workload&, int);
};
constexpr Measured kCalls[] = {{"GetPLMID", &GetPLMIDs}, {"Size", &Sizes}};

// Tracking on for the forms that track, from before the workload is made, as
// the fixture turns it on before its Reset; off again when it ends.
class Tracked {
 public:
  explicit Tracked(Form form) { standin::TrackObjects(form == Form::Fixture || form == Form::Sweep); }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() { standin::TrackObjects(false); }
};

// Puts the seam in form's state for the runs of one form: its rules and the
// journal; forgets them when it ends.
class InForm {
 public:
  explicit InForm(Form form) {
    if (form == Form::Rule) standin::When(standin::Op::GetLockInfo).Return(E_FAIL);
    if (form == Form::Sweep) {
      standin::When::AnyCall()
          .If([](const standin::Call& call) { return call.op != standin::Op::kCount; })
          .Nth(INT_MAX)
          .Return(E_FAIL);
    }
    standin::TheJournal().Record(form != Form::Off && form != Form::Rule);
  }
  InForm(const InForm&) = delete;
  InForm& operator=(const InForm&) = delete;
  ~InForm() { standin::ResetSeam(); }
};

void BM_Calls(benchmark::State& state, const Measured* call, Form form) {
  const int n = static_cast<int>(state.range(0));
  const Tracked tracked(form);
  Workload w;
  const InForm in(form);
  double seconds = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = kov::bench::Allocations();
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(call->run(w, n));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    allocations += kov::bench::Allocations() - before;
    state.PauseTiming();
    standin::TheJournal().Clear();
    state.ResumeTiming();
  }
  const double calls = static_cast<double>(state.iterations()) * n;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["ns_per_call"] = calls > 0 ? seconds * 1e9 / calls : 0.0;
  state.counters["allocs_per_call"] = calls > 0 ? static_cast<double>(allocations) / calls : 0.0;
}

void RegisterAll(const std::vector<int>& sizes) {
  for (const int n : sizes) {
    for (const Measured& call : kCalls) {
      for (const Form form : kForms) {
        const std::string name = std::string("BM_") + call.name + "_" + FormName(form);
        benchmark::RegisterBenchmark(name.c_str(), BM_Calls, &call, form)->Arg(n);
      }
    }
  }
}

// For each size, call and form: a first run outside the count, then two
// batches of runs, about 1e5 calls each, every run counted alone (emptying
// the journal is not), one callgrind dump per batch named
//   op=<call> form=<form> n=<n> runs=<runs> elements=<n> batch=<1|2>
// and, after the second, a line
//   allocations op=<call> form=<form> n=<n> per_call=<allocations per call>
// of the second batch's runs.
void CountInstructions(const std::vector<int>& sizes) {
  for (const int n : sizes) {
    for (const Measured& call : kCalls) {
      for (const Form form : kForms) {
        CALLGRIND_STOP_INSTRUMENTATION;
        const Tracked tracked(form);
        Workload w;
        const InForm in(form);
        CALLGRIND_START_INSTRUMENTATION;
        benchmark::DoNotOptimize(call.run(w, n));
        standin::TheJournal().Clear();
        const long long runs = std::max(1LL, 100000LL / n);
        for (int batch = 1; batch <= 2; ++batch) {
          std::int64_t allocations = 0;
          for (long long r = 0; r < runs; ++r) {
            const std::int64_t before = kov::bench::Allocations();
            CALLGRIND_TOGGLE_COLLECT;
            benchmark::DoNotOptimize(call.run(w, n));
            CALLGRIND_TOGGLE_COLLECT;
            allocations += kov::bench::Allocations() - before;
            standin::TheJournal().Clear();
          }
          char label[256];
          std::snprintf(label, sizeof label, "op=%s form=%s n=%d runs=%lld elements=%d batch=%d", call.name,
                        FormName(form), n, runs, n, batch);
          CALLGRIND_DUMP_STATS_AT(label);
          std::printf("%s\n", label);
          if (batch == 2) {
            std::printf("allocations op=%s form=%s n=%d per_call=%.6f\n", call.name, FormName(form), n,
                        static_cast<double>(allocations) / static_cast<double>(runs * n));
          }
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000};
  bool instructions = false;
  if (!kov::bench::TakeSizeOptions(argc, argv, sizes, instructions)) return 2;

  if (instructions) {
    CountInstructions(sizes);
    standin::Reset();
    return 0;
  }
  RegisterAll(sizes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  standin::Reset();
  return 0;
}
