// A platform function that does nothing, exported like every other: what a
// call from another shared object into the platform costs at the least. The
// benchmarks measure the library's identity operations and per-path selection
// against it (bench/Floor.h declares it).
namespace kov::standin {

// Answers p; nothing else.
const void* FloorCall(const void* p) noexcept { return p; }

}  // namespace kov::standin
