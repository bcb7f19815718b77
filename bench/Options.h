// The benchmark programs' own options, which start with --kov_: a list of
// sizes, and the instruction mode that bench/instructions.py runs under
// callgrind.
#ifndef KOV_BENCH_OPTIONS_H
#define KOV_BENCH_OPTIONS_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kov::bench {

// The sizes of a comma-separated list such as 1000,10000, each from 1; the
// list stops at the first that is not one.
inline std::vector<int> ParseSizes(const char* text) {
  std::vector<int> sizes;
  while (*text != '\0') {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value < 1) break;
    sizes.push_back(static_cast<int>(value));
    text = *end == ',' ? end + 1 : end;
  }
  return sizes;
}

// Takes --kov_sizes=<list> and --kov_instructions out of argv, before Google
// Benchmark reads the rest; false, with a message, for a list of no size.
inline bool TakeSizeOptions(int& argc, char** argv, std::vector<int>& sizes, bool& instructions) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kov_sizes=", 12) == 0) {
      sizes = ParseSizes(argv[i] + 12);
      if (sizes.empty()) {
        std::fprintf(stderr, "%s: --kov_sizes wants sizes such as 1000,10000\n", argv[0]);
        return false;
      }
    } else if (std::strcmp(argv[i], "--kov_instructions") == 0) {
      instructions = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return true;
}

}  // namespace kov::bench

#endif  // KOV_BENCH_OPTIONS_H
