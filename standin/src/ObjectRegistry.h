// The registry of the platform objects and values alive, one entry each,
// kept while tracking is on (kov::standin::Track): what the held report
// (HeldReport.cpp) compares object by object with its baseline.
//
// Each entry holds what the report needs without reaching through the
// object: the order it was made in, its kind, whether the repository keeps
// it, and the references the platform's holders keep on it. While tracking is
// off nothing is registered, and a platform call pays one test of a flag at
// the making and the end of an object.
#ifndef KOV_STANDIN_OBJECT_REGISTRY_H
#define KOV_STANDIN_OBJECT_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"

namespace kov::standin {

// What a registered address is.
enum class TrackedKind : std::uint8_t { Object, TypeId, Mask, PointerList, PlmId, ValueList };

struct TrackedEntry {
  const void* address = nullptr;  // null: a free slot
  std::uint64_t serial = 0;       // the order of making, from 1; never reused
  TrackedKind kind = TrackedKind::Object;
  bool kept = false;          // the repository keeps it (Access::kKept references)
  bool carried = false;       // a value that a platform object carries as a member
  bool reported = false;      // a report named it already (MarkReported): later reports leave it out
  std::int32_t retained = 0;  // references the platform's holders keep (Access::Retain)
  // Releases of a kept object past its last reference: the object is kept
  // alive at one reference, and the report subtracts these.
  std::int32_t deficit = 0;
  // The journal's size when it was made (0: the journal did not record), and
  // the call it was made in: the last journaled then.
  std::uint32_t madeAt = 0;
  Op madeBy = Op::kCount;
  // A value list's kind: the type of its values and how to read its size.
  const kov::platform_detail::ValueListKind* list = nullptr;
};

// Whether objects and values made from now on are registered. Hidden: the
// stand-in's own code reads it without a detour through its exports, at
// every making and end of an object or value. The platform's headers read
// its exported twin, kov::platform_detail::tracked, which TrackObjects keeps
// equal to it.
[[gnu::visibility("hidden")]] extern bool tracking;

class ObjectRegistry {
 public:
  // Registers a new address; answers its entry, valid until the next Add.
  TrackedEntry& Add(const void* address, TrackedKind kind);
  // Forgets address as kind; false when it was not registered so. A value
  // and its first member share an address: the kind tells them apart.
  bool Remove(const void* address, TrackedKind kind);
  // The entry of address as kind, or null; valid until the next Add or
  // Remove.
  TrackedEntry* Find(const void* address, TrackedKind kind);
  // The entries, one per registered address, in no particular order.
  const std::vector<TrackedEntry>& Entries() const { return _entries; }
  // The serial the next address gets: everything registered before a
  // snapshot has a smaller one.
  std::uint64_t NextSerial() const { return _nextSerial; }
  // Registered addresses of kind.
  long Count(TrackedKind kind) const { return _count[static_cast<std::size_t>(kind)]; }
  // Forgets every address (tracking turned off).
  void Clear();

 private:
  // Open addressing by address, linear probing: slot numbers into _entries.
  std::size_t Home(const void* address) const;
  // The cell of _table that holds address as kind, or kNoCell.
  std::size_t CellOf(const void* address, TrackedKind kind) const;
  static constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);
  void Grow();

  std::vector<TrackedEntry> _entries;  // dense: a removed entry's slot takes the last one
  std::vector<std::uint32_t> _table;   // 0: empty; otherwise slot + 1
  std::size_t _used = 0;               // occupied cells of _table
  std::uint64_t _nextSerial = 1;
  long _count[6] = {0, 0, 0, 0, 0, 0};
};

ObjectRegistry& TheObjects();

// Track's and Untrack's work, out of the way of the path where tracking is
// off.
[[gnu::cold, gnu::noinline]] void TrackNow(const void* address, TrackedKind kind);
[[gnu::cold, gnu::noinline]] void UntrackNow(const void* address, TrackedKind kind);

// Registers a value or object made now when tracking is on.
inline void Track(const void* address, TrackedKind kind) {
  if (__builtin_expect(tracking, false)) TrackNow(address, kind);
}
// Forgets a value or object of kind that ends now, when tracking is on.
inline void Untrack(const void* address, TrackedKind kind) {
  if (__builtin_expect(tracking, false)) UntrackNow(address, kind);
}
// Registers a value list of kind made now, while tracking is on.
[[gnu::cold, gnu::noinline]] void TrackValueList(const void* list, const kov::platform_detail::ValueListKind& kind);
// TrackCarrying, while tracking is on.
[[gnu::cold, gnu::noinline]] void TrackCarryingNow(const void* address, TrackedKind kind, const KOVPLMTypeId* carried);
// Registers a value or object of kind made now, and marks the type
// identifier it carries as its member (Carry), when tracking is on: one test
// of the flag for both.
inline void TrackCarrying(const void* address, TrackedKind kind, const KOVPLMTypeId* carried) {
  if (__builtin_expect(tracking, false)) TrackCarryingNow(address, kind, carried);
}
// Carry, while tracking is on.
[[gnu::cold, gnu::noinline]] void CarryTracked(const void* value, TrackedKind kind);
// Marks a type identifier as a member of a platform object or value: never
// held on its own.
inline void Carry(const KOVPLMTypeId* value) {
  if (__builtin_expect(tracking, false)) CarryTracked(value, TrackedKind::TypeId);
}
// Marks an identifier as a member of a platform object: never held on its
// own.
inline void Carry(const KOVPLMID* value) {
  if (__builtin_expect(tracking, false)) CarryTracked(value, TrackedKind::PlmId);
}

}  // namespace kov::standin

#endif  // KOV_STANDIN_OBJECT_REGISTRY_H
