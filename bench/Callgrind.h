// Callgrind's client requests, for the benchmark programs' instruction
// modes: where valgrind's header is not installed, they do nothing, as they
// do outside valgrind.
#ifndef KOV_BENCH_CALLGRIND_H
#define KOV_BENCH_CALLGRIND_H

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KOV_HAVE_CALLGRIND 1
#endif
#endif
#ifndef KOV_HAVE_CALLGRIND
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

#endif  // KOV_BENCH_CALLGRIND_H
