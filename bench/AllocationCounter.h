// Counts heap allocations, so that a benchmark reports them beside its time.
// Link AllocationCounter.cpp into the program (kov_add_benchmark does).
#ifndef KOV_BENCH_ALLOCATION_COUNTER_H
#define KOV_BENCH_ALLOCATION_COUNTER_H

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kov::bench {

// Allocations made by the program so far.
std::int64_t Allocations();

// Measures the allocations of a benchmark's timed loop: build one before the
// loop; its destructor reports "allocs_per_iter".
class CountAllocations {
 public:
  explicit CountAllocations(benchmark::State& state) : _state(state), _start(Allocations()) {}
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  ~CountAllocations() {
    _state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(Allocations() - _start), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& _state;
  std::int64_t _start;
};

}  // namespace kov::bench

#endif  // KOV_BENCH_ALLOCATION_COUNTER_H
