// The program's allocation functions, counting every allocation.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
std::int64_t g_allocations = 0;
}

std::int64_t kov::bench::Allocations() { return g_allocations; }

void* operator new(std::size_t size) {
  ++g_allocations;
  // malloc may answer null for a size of 0, which would read here as exhaustion; asking for one
  // byte keeps a zero-size new from throwing.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
