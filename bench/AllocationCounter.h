// Counts heap allocations, so that a benchmark reports them beside its time.
// Link AllocationCounter.cpp into the program (kov_add_benchmark does): its
// operator new counts every allocation of the process, the library's and the
// platform's included.
#ifndef KOV_BENCH_ALLOCATION_COUNTER_H
#define KOV_BENCH_ALLOCATION_COUNTER_H

#include <cstdint>

namespace kov::bench {

// Allocations made by the program so far.
std::int64_t Allocations();

}  // namespace kov::bench

#endif  // KOV_BENCH_ALLOCATION_COUNTER_H
