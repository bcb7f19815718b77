// The floor of every call across shared objects: a function that does
// nothing, exported by the benchmarks' own shared object (bench/Floor.cpp,
// built into the hand loops' object, bench/HandLoops.cmake), so that a call
// of it costs what a call from a program into another shared object costs at
// the least. It is no part of the library nor of the platform, whose
// exported interfaces stay free of it.
#ifndef KOV_BENCH_FLOOR_H
#define KOV_BENCH_FLOOR_H

#include "HandLoops.h"

namespace kov::bench {

// Answers p; nothing else. Never inlined: it lives in a shared object of its
// own.
KOV_HAND_LOOP const void* FloorCall(const void* p) noexcept;

}  // namespace kov::bench

#endif  // KOV_BENCH_FLOOR_H
