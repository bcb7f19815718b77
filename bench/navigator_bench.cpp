// The hot operations of the library at the cost of their platform calls.
//
// For each operation of Workload.h and each size n:
//   BM_<Operation>/n           the library's call;
//   BM_<Operation>_HandLoop/n  its hand loop (HandLoops.h), on the same data;
//   BM_<Operation>_Paired/n    both, call after call, the one going first
//                              changing every time; "ratio" is the library's
//                              time over the hand loop's.
// and the floors BM_Floor_FlatIdScan/n (a search of n flat identifiers) and
// BM_Floor_ExportedCall/n (n calls of an exported platform function that does
// nothing). Only the call itself is timed: giving back what a call handed out
// is not. Counters: items_per_second (items are elements: list elements,
// paths, identity queries), ns_per_element, allocs_per_call and
// allocs_per_element (the allocations of the timed call alone).
//
// Options of this program, besides Google Benchmark's:
//   --kov_sizes=1000,10000   the sizes (default 1000,10000,100000,1000000);
//   --kov_instructions       no benchmarks: run each operation's two forms,
//                            and the floors, under callgrind's client
//                            requests, one dump each (bench/instructions.py
//                            reads them). Outside valgrind the requests do
//                            nothing, and this mode is a quick run of it all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "Callgrind.h"
#include "Options.h"
#include "Workload.h"

namespace {

using kov::bench::Operation;
using kov::bench::Workload;
using Clock = std::chrono::steady_clock;

enum class Form { Library, HandLoop };

long long Run(const Operation& op, Form form, Workload& w) {
  return form == Form::Library ? op.library(w) : op.handLoop(w);
}

// One timed call, its allocations added to allocations; answers seconds.
double TimedCall(const Operation& op, Form form, Workload& w, std::int64_t& allocations) {
  const std::int64_t before = kov::bench::Allocations();
  const Clock::time_point start = Clock::now();
  benchmark::DoNotOptimize(Run(op, form, w));
  const Clock::time_point end = Clock::now();
  allocations += kov::bench::Allocations() - before;
  op.cleanup(w);
  return std::chrono::duration<double>(end - start).count();
}

void SetCounters(benchmark::State& state, long long elements, double seconds, std::int64_t allocations) {
  const double calls = static_cast<double>(state.iterations());
  const double items = calls * static_cast<double>(elements);
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["ns_per_element"] = items > 0 ? seconds * 1e9 / items : 0.0;
  state.counters["allocs_per_call"] = calls > 0 ? static_cast<double>(allocations) / calls : 0.0;
  state.counters["allocs_per_element"] = items > 0 ? static_cast<double>(allocations) / items : 0.0;
}

// The floor an operation's time per element is compared to, as the report
// reads it.
void LabelFloor(benchmark::State& state, const Operation& op) {
  state.SetLabel(op.floor == kov::bench::Floor::FlatScan ? "floor=BM_Floor_FlatIdScan" : "floor=BM_Floor_ExportedCall");
}

void Single(benchmark::State& state, const Operation* op, Form form) {
  Workload& w = Workload::For(static_cast<int>(state.range(0)));
  const long long elements = op->elements(w);
  LabelFloor(state, *op);
  // A first call outside the timing: lazy bindings, first touches, and the
  // outputs' room.
  Run(*op, form, w);
  op->cleanup(w);
  double seconds = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const double s = TimedCall(*op, form, w, allocations);
    seconds += s;
    state.SetIterationTime(s);
  }
  SetCounters(state, elements, seconds, allocations);
}

void Paired(benchmark::State& state, const Operation* op) {
  Workload& w = Workload::For(static_cast<int>(state.range(0)));
  const long long elements = op->elements(w);
  LabelFloor(state, *op);
  Run(*op, Form::Library, w);
  op->cleanup(w);
  Run(*op, Form::HandLoop, w);
  op->cleanup(w);
  double library = 0;
  double hand = 0;
  std::int64_t allocations = 0;
  std::int64_t handAllocations = 0;
  bool libraryFirst = true;
  for (auto _ : state) {
    double l = 0;
    double h = 0;
    if (libraryFirst) {
      l = TimedCall(*op, Form::Library, w, allocations);
      h = TimedCall(*op, Form::HandLoop, w, handAllocations);
    } else {
      h = TimedCall(*op, Form::HandLoop, w, handAllocations);
      l = TimedCall(*op, Form::Library, w, allocations);
    }
    libraryFirst = !libraryFirst;
    library += l;
    hand += h;
    state.SetIterationTime(l + h);
  }
  SetCounters(state, elements, library, allocations);
  const double items = static_cast<double>(state.iterations()) * static_cast<double>(elements);
  state.counters["ratio"] = hand > 0 ? library / hand : 0.0;
  state.counters["library_ns_per_element"] = items > 0 ? library * 1e9 / items : 0.0;
  state.counters["hand_ns_per_element"] = items > 0 ? hand * 1e9 / items : 0.0;
}

void FloorFlatIdScan(benchmark::State& state) {
  Workload& w = Workload::For(static_cast<int>(state.range(0)));
  const long long elements = static_cast<long long>(w.flatIds.size());
  const Clock::time_point start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(kov::bench::FlatScanFloor(w));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  SetCounters(state, elements, seconds, 0);
}

void FloorExportedCall(benchmark::State& state) {
  Workload& w = Workload::For(static_cast<int>(state.range(0)));
  const Clock::time_point start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(kov::bench::CallFloor(w));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  SetCounters(state, w.N(), seconds, 0);
}

// Registers every benchmark size by size: a workload is built once per size.
void RegisterAll(const std::vector<int>& sizes) {
  for (const int n : sizes) {
    benchmark::RegisterBenchmark("BM_Floor_FlatIdScan", FloorFlatIdScan)->Arg(n);
    benchmark::RegisterBenchmark("BM_Floor_ExportedCall", FloorExportedCall)->Arg(n);
    for (const Operation& op : kov::bench::Operations()) {
      const std::string name = std::string("BM_") + op.name;
      benchmark::RegisterBenchmark(name.c_str(), Single, &op, Form::Library)->Arg(n)->UseManualTime();
      benchmark::RegisterBenchmark((name + "_HandLoop").c_str(), Single, &op, Form::HandLoop)->Arg(n)->UseManualTime();
      benchmark::RegisterBenchmark((name + "_Paired").c_str(), Paired, &op)->Arg(n)->UseManualTime();
    }
  }
}

// The instruction counts: for each size, operation and form, a first run
// outside the count, then two batches of enough runs for about 1e5 elements,
// the two forms' batches taking turns, each counted alone (giving back the
// outputs is not) into one callgrind dump named
//   op=<operation> form=<library|hand|floor> n=<n> runs=<runs> elements=<elements per run> batch=<1|2>
// Of an operation that allocates, the allocator's work depends on what the
// heap went through before; the lower batch of each form is its count.
void CountInstructions(const std::vector<int>& sizes) {
  for (const int n : sizes) {
    // The set-up runs uninstrumented, which is many times faster.
    CALLGRIND_STOP_INSTRUMENTATION;
    Workload& w = Workload::For(n);
    CALLGRIND_START_INSTRUMENTATION;
    auto measure = [n](const char* name, const char* form, long long elements, int batch, auto&& run, auto&& cleanup) {
      if (batch == 1) {
        run();
        cleanup();
      }
      const long long runs = elements > 0 ? std::max(1LL, std::min(100LL, 100000LL / elements)) : 1;
      for (long long r = 0; r < runs; ++r) {
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(run());
        CALLGRIND_TOGGLE_COLLECT;
        cleanup();
      }
      char label[256];
      std::snprintf(label, sizeof label, "op=%s form=%s n=%d runs=%lld elements=%lld batch=%d", name, form, n, runs,
                    elements, batch);
      CALLGRIND_DUMP_STATS_AT(label);
      std::printf("%s\n", label);
    };
    for (int batch = 1; batch <= 2; ++batch) {
      measure(
          "Floor_FlatIdScan", "floor", static_cast<long long>(w.flatIds.size()), batch,
          [&w] { return kov::bench::FlatScanFloor(w); }, [] {});
      measure(
          "Floor_ExportedCall", "floor", w.N(), batch, [&w] { return kov::bench::CallFloor(w); }, [] {});
    }
    for (const Operation& op : kov::bench::Operations()) {
      const long long elements = op.elements(w);
      for (int batch = 1; batch <= 2; ++batch) {
        measure(
            op.name, "library", elements, batch, [&] { return op.library(w); }, [&] { op.cleanup(w); });
        measure(
            op.name, "hand", elements, batch, [&] { return op.handLoop(w); }, [&] { op.cleanup(w); });
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 10000, 100000, 1000000};
  bool instructions = false;
  if (!kov::bench::TakeSizeOptions(argc, argv, sizes, instructions)) return 2;

  if (instructions) {
    CountInstructions(sizes);
    Workload::Forget();
    return 0;
  }
  RegisterAll(sizes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Workload::Forget();
  return 0;
}
