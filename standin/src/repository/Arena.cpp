// The arenas the repository's components, their records and their adaptors
// are made in (repository/Arena.h).
#include <algorithm>
#include <cstdint>

#include "repository/Arena.h"
#include "repository/Store.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOV_ADDRESS_SANITIZER 1
#endif
#ifdef KOV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define KOV_POISON(p, size) ASAN_POISON_MEMORY_REGION((p), (size))
#define KOV_UNPOISON(p, size) ASAN_UNPOISON_MEMORY_REGION((p), (size))
#else
#define KOV_POISON(p, size) ((void)(p), (void)(size))
#define KOV_UNPOISON(p, size) ((void)(p), (void)(size))
#endif

namespace kov::standin::internal {

namespace {
// An arena's first block, and the largest it takes at once: blocks double in
// between. Large blocks would leave much of the last one unused; this size
// keeps that below a few bytes per object at any repository size.
constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{256} << 10;
}  // namespace

std::size_t Arena::Rounded(std::size_t size) const { return (size + _alignment - 1) & ~(_alignment - 1); }

void* Arena::Allocate(std::size_t size) {
  size = Rounded(size);
  if (static_cast<std::size_t>(_end - _next) < size) {
    std::size_t last = 0;
    for (const Block& b : _blocks) {
      if (!b.retired) last = static_cast<std::size_t>(b.end - b.begin);
    }
    const std::size_t blockSize = std::max({std::min(last * 2, kLargestBlock), kFirstBlock, size});
    // The heap aligns to 16 bytes: the slack lets the block begin on an
    // alignment boundary.
    char* storage = static_cast<char*>(::operator new(blockSize + _alignment));
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(storage) % _alignment;
    char* begin = storage + (misalignment == 0 ? 0 : _alignment - misalignment);
    _blocks.push_back(Block{storage, begin, begin + blockSize, 0, false, false});
    _lastFreed = _blocks.size() - 1;
    _next = begin;
    _end = begin + blockSize;
  }
  void* p = _next;
  _next += size;
  ++_blocks.back().live;
  KOV_UNPOISON(p, size);
  return p;
}

std::size_t Arena::BlockOf(const void* p) const {
  const char* c = static_cast<const char*>(p);
  const std::size_t count = _blocks.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = (_lastFreed + count - k) % count;
    if (c >= _blocks[i].begin && c < _blocks[i].end) return i;
  }
  return count;
}

void Arena::Free(void* p, std::size_t size) noexcept {
  // From the block of the object freed last, towards the earlier ones: the
  // repository gives its objects back last made first, so the search ends at
  // once or one block on.
  const std::size_t i = BlockOf(p);
  if (i == _blocks.size()) return;
  _lastFreed = i;
  if (_poison) KOV_POISON(p, Rounded(size));
  Block& block = _blocks[i];
  if (--block.live == 0 && block.retired && !block.quarantined) Release(i);
}

void Arena::Release(std::size_t i) {
  KOV_UNPOISON(_blocks[i].begin, static_cast<std::size_t>(_blocks[i].end - _blocks[i].begin));
  ::operator delete(_blocks[i].storage);
  _blocks.erase(_blocks.begin() + static_cast<std::ptrdiff_t>(i));
  _lastFreed = _blocks.empty() ? 0 : std::min(_lastFreed, _blocks.size() - 1);
}

void Arena::Reset() {
  // The blocks the last Reset set apart go back now, unless an object held
  // beyond it still lives there: that one's last release gives its block back.
  for (std::size_t i = _blocks.size(); i-- > 0;) {
    Block& block = _blocks[i];
    if (!block.quarantined) continue;
    block.quarantined = false;
    if (block.live == 0) Release(i);
  }
  // The current ones are set apart until the next Reset: what is made from
  // now on lies elsewhere, so an address from before this Reset is never an
  // object made after it.
  for (Block& block : _blocks) {
    if (block.retired) continue;
    block.retired = true;
    block.quarantined = true;
  }
  _next = nullptr;
  _end = nullptr;
}

Arena& Store::ComponentArena() {
  // A component is 64 bytes: aligned, each is one cache line. Its storage is
  // not poisoned when it ends: the poisoned component built there
  // (Component's operator delete) tells a component from before a Reset.
  static auto* const arena = new Arena(64, false);
  return *arena;
}
Arena& Store::RecordArena() {
  static auto* const arena = new Arena(alignof(ComponentRecord), true);
  return *arena;
}
Arena& Store::AdaptorArena() {
  // Not poisoned either: an adaptor that ended holds a poisoned adaptor,
  // which raises Misuse where the sanitizer would end the process.
  static auto* const arena = new Arena(alignof(AdpIdentificator), false);
  return *arena;
}

}  // namespace kov::standin::internal
