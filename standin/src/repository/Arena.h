// Storage for the repository's components, their records and their
// adaptors, laid out one after the other (repository/Arena.cpp).
#ifndef KOV_STANDIN_REPOSITORY_ARENA_H
#define KOV_STANDIN_REPOSITORY_ARENA_H

#include <cstddef>
#include <vector>

namespace kov::standin::internal {

// Storage for many objects of one kind, taken from the heap in large blocks,
// so that objects made one after the other lie one after the other. An
// object's storage is not given back on its own: a block goes back when
// nothing in it lives any more once a Reset has set it apart. A Reset sets
// the blocks in use apart until the next Reset: objects made after it lie in
// other blocks, so an address from before it never names an object made
// after it. Never destroyed: objects kept by the repository are
// given back when the process ends, after statics built later than the
// repository are gone.
class Arena {
 public:
  // Every object's storage is aligned to alignment (a power of two, at most
  // 64). poison: under the address sanitizer an object's storage is
  // poisoned when it ends, so that reaching it is reported as reaching a
  // freed object would be.
  Arena(std::size_t alignment, bool poison) : _alignment(alignment), _poison(poison) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() = delete;

  void* Allocate(std::size_t size);
  // The object of that size at p has been destroyed; its block goes back
  // when it was the last one living in a block set apart by an earlier Reset.
  void Free(void* p, std::size_t size) noexcept;
  // Starts afresh: the blocks set apart by the previous Reset go back (each
  // once nothing lives in it), and those in use are set apart.
  void Reset();

 private:
  struct Block {
    char* storage;  // as the heap gave it
    char* begin;    // aligned
    char* end;
    long live;         // objects made in the block and not yet destroyed
    bool retired;      // set apart by a Reset: nothing more is made in it
    bool quarantined;  // retired by the last Reset: kept until the next one
  };
  std::size_t Rounded(std::size_t size) const;
  // The block holding p, or _blocks.size().
  std::size_t BlockOf(const void* p) const;
  // Gives block i back to the heap.
  void Release(std::size_t i);

  std::size_t _alignment;
  bool _poison;
  std::vector<Block> _blocks;
  std::size_t _lastFreed = 0;  // the block of the object last freed: where the next one most likely lies
  char* _next = nullptr;
  char* _end = nullptr;
};

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_REPOSITORY_ARENA_H
