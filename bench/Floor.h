// The floor of every call across shared objects: a platform function that
// does nothing, exported by the stand-in platform (standin/src/Floor.cpp) for
// the benchmarks alone. It is no part of the platform's interface, so it is
// declared here and not in platform/include.
#ifndef KOV_BENCH_FLOOR_H
#define KOV_BENCH_FLOOR_H

namespace kov::standin {

// Answers p; nothing else. Never inlined: it lives in the platform's shared
// object.
const void* FloorCall(const void* p) noexcept;

}  // namespace kov::standin

#endif  // KOV_BENCH_FLOOR_H
