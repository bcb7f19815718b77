// A function that does nothing, exported like the hand loops: what a call
// from a program into another shared object costs at the least (Floor.h).
#include "Floor.h"

namespace kov::bench {

const void* FloorCall(const void* p) noexcept { return p; }

}  // namespace kov::bench
