// Lists and collections: the list operations' entry into the seam, the
// value lists' registration, and the pointer lists with the copies noted of
// them.
#include <iterator>
#include <string>
#include <unordered_map>

#include "KOVCollections.h"
#include "KOVSeam.h"
#include "kit/ObjectRegistry.h"
#include "kit/Seam.h"

using kov::standin::Live;
using kov::standin::Op;
using kov::standin::internal::CopiedFrom;
using kov::standin::internal::EnterObserved;
using kov::standin::internal::Track;
using kov::standin::internal::TrackedKind;
using kov::standin::internal::tracking;
using kov::standin::internal::TrackValueList;
using kov::standin::internal::Untrack;

namespace kov::platform_detail {
void EnterListObserved(ListCall call, const void* list, long long value) {
  static constexpr Op kOps[] = {Op::CollSize, Op::CollAt, Op::CollAppend, Op::CollRemoveAll};
  EnterObserved(kOps[static_cast<unsigned char>(call)], list, value, nullptr);
}
void ValueListMade(const void* list, const ValueListKind& kind) {
  ++Live().lists;
  if (__builtin_expect(tracking, false)) TrackValueList(list, kind);
}
void ValueListEnded(const void* list) {
  --Live().lists;
  Untrack(list, TrackedKind::ValueList);
}
void PositionError(int position, int size) {
  throw KOVError("list position " + std::to_string(position) + " outside 1.." + std::to_string(size));
}
}  // namespace kov::platform_detail

KOVRawCollPV::KOVRawCollPV(int initialCapacity) {
  if (initialCapacity > 0) _items.reserve(static_cast<std::size_t>(initialCapacity));
  ++Live().lists;
  Track(this, TrackedKind::PointerList);
}
namespace {
// The pointer lists copied while the calls were observed, each with the list
// it was copied from: a rule or a query about a caller's list covers the
// read of the copy the library makes of it. Never destroyed: lists with
// static storage end when the process ends.
std::unordered_map<const void*, const void*>& Copies() {
  static auto* const copies = new std::unordered_map<const void*, const void*>();
  return *copies;
}
// Whether any copy is noted: the one test a list's end pays.
bool copiesNoted = false;

[[gnu::cold, gnu::noinline]] void NoteCopy(const void* copy, const void* original) {
  const void* first = CopiedFrom(original);
  Copies()[copy] = first != nullptr ? first : original;
  copiesNoted = true;
}

// Forgets list as a copy, and as the original of copies: a list made later
// at its address is another.
[[gnu::cold, gnu::noinline]] void ForgetCopies(const void* list) {
  auto& copies = Copies();
  copies.erase(list);
  for (auto it = copies.begin(); it != copies.end();) {
    it = it->second == list ? copies.erase(it) : std::next(it);
  }
  copiesNoted = !copies.empty();
}
}  // namespace

const void* kov::standin::internal::CopiedFrom(const void* list) {
  if (!copiesNoted) return nullptr;
  const auto it = Copies().find(list);
  return it != Copies().end() ? it->second : nullptr;
}

KOVRawCollPV::KOVRawCollPV(const KOVRawCollPV& other) : _items(other._items) {
  ++Live().lists;
  Track(this, TrackedKind::PointerList);
  if (kov::platform_detail::observed) NoteCopy(this, &other);
}
KOVRawCollPV& KOVRawCollPV::operator=(const KOVRawCollPV& other) = default;
KOVRawCollPV::~KOVRawCollPV() {
  --Live().lists;
  Untrack(this, TrackedKind::PointerList);
  if (copiesNoted) ForgetCopies(this);
}
