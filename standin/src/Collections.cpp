#include <string>

#include "KOVCollections.h"
#include "KOVSeam.h"

using kov::standin::Enter;
using kov::standin::Live;
using kov::standin::Op;

namespace kov::platform_detail {
void EnterList(ListCall call, const void* list, long long value) {
  static constexpr Op kOps[] = {Op::CollSize, Op::CollAt, Op::CollAppend, Op::CollRemoveAll};
  Enter(kOps[static_cast<unsigned char>(call)], list, value);
}
void CountList(int delta) { Live().lists += delta; }
void CheckPosition(int position, int size) {
  if (position < 1 || position > size) {
    throw KOVError("list position " + std::to_string(position) + " outside 1.." + std::to_string(size));
  }
}
}  // namespace kov::platform_detail

KOVRawCollPV::KOVRawCollPV(int initialCapacity) {
  if (initialCapacity > 0) _items.reserve(static_cast<std::size_t>(initialCapacity));
  ++Live().lists;
}
KOVRawCollPV::KOVRawCollPV(const KOVRawCollPV& other) : _items(other._items) { ++Live().lists; }
KOVRawCollPV& KOVRawCollPV::operator=(const KOVRawCollPV& other) = default;
KOVRawCollPV::~KOVRawCollPV() { --Live().lists; }

int KOVRawCollPV::Size() const {
  Enter(Op::CollSize, this);
  return static_cast<int>(_items.size());
}

int KOVRawCollPV::Append(void* p) {
  Enter(Op::CollAppend, this, static_cast<long long>(reinterpret_cast<std::uintptr_t>(p)));
  _items.push_back(p);
  return static_cast<int>(_items.size());
}

void* KOVRawCollPV::Get(int position) const {
  Enter(Op::CollAt, this, position);
  kov::platform_detail::CheckPosition(position, static_cast<int>(_items.size()));
  return _items[static_cast<std::size_t>(position) - 1];
}

void KOVRawCollPV::RemoveAll(KOVCollec::MemoryHandling handling) {
  Enter(Op::CollRemoveAll, this, handling);
  _items.clear();
  if (handling == KOVCollec::ReleaseAllocation) _items.shrink_to_fit();
}
