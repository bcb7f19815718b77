/*
 * Keeps the count of live lists and the registry of tracked ones in step with list lifetimes, and
 * passes list calls on to be observed.
 */
#include <string>

#include "KOVCollections.h"
#include "KOVSeam.h"
#include "ObjectRegistry.h"

using kov::standin::EnterObserved;
using kov::standin::Live;
using kov::standin::Op;

namespace kov::platform_detail {
void EnterListObserved(ListCall call, const void* list, long long value) {
  // Indexed by the numeric value of ListCall, so the order here must follow that enumeration.
  static constexpr Op kOps[] = {Op::CollSize, Op::CollAt, Op::CollAppend, Op::CollRemoveAll};
  EnterObserved(kOps[static_cast<unsigned char>(call)], list, value, nullptr);
}
void ValueListMade(const void* list, const ValueListKind& kind) {
  ++Live().lists;
  if (__builtin_expect(kov::standin::tracking, false)) kov::standin::TrackValueList(list, kind);
}
void ValueListEnded(const void* list) {
  --Live().lists;
  kov::standin::Untrack(list, kov::standin::TrackedKind::ValueList);
}
void PositionError(int position, int size) {
  // Position 0 with size 3 reads "list position 0 outside 1..3".
  throw KOVError("list position " + std::to_string(position) + " outside 1.." + std::to_string(size));
}
}  // namespace kov::platform_detail

KOVRawCollPV::KOVRawCollPV(int initialCapacity) {
  // Reserves room only, the list starts empty; a negative capacity cast to size_t would become a
  // huge request.
  if (initialCapacity > 0) _items.reserve(static_cast<std::size_t>(initialCapacity));
  ++Live().lists;
  kov::standin::Track(this, kov::standin::TrackedKind::PointerList);
}
// Written out because a defaulted copy would miss the increment that the destructor undoes.
KOVRawCollPV::KOVRawCollPV(const KOVRawCollPV& other) : _items(other._items) {
  ++Live().lists;
  kov::standin::Track(this, kov::standin::TrackedKind::PointerList);
}
// Assignment neither begins nor ends a list, so the count stays.
KOVRawCollPV& KOVRawCollPV::operator=(const KOVRawCollPV& other) = default;
KOVRawCollPV::~KOVRawCollPV() {
  --Live().lists;
  kov::standin::Untrack(this, kov::standin::TrackedKind::PointerList);
}
