// The registry of the platform objects and values alive, one entry each,
// kept while tracking is on (kov::standin::Track): what the held report
// (HeldReport.cpp) compares object by object with its baseline.
//
// Each entry holds what the report needs without reaching through the
// object: the order it was made in, its kind, whether the repository keeps
// it, and the references the platform's holders keep on it. While tracking is
// off nothing is registered, and a platform call pays one test of a flag at
// the making and the end of an object.
#ifndef KOV_STANDIN_KIT_OBJECT_REGISTRY_H
#define KOV_STANDIN_KIT_OBJECT_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace kov::standin::internal {

// What a registered address is.
enum class TrackedKind : std::uint8_t { Object, TypeId, Mask, PointerList, PlmId, ValueList };

struct TrackedEntry {
  const void* address = nullptr;  // null: a free slot
  std::uint64_t serial = 0;       // the order of making, from 1; never reused
  TrackedKind kind = TrackedKind::Object;
  bool kept = false;          // the repository keeps it (Access::kKept references)
  bool carried = false;       // a value that a platform object carries as a member
  std::int32_t retained = 0;  // references the platform's holders keep (Access::Retain)
  // Releases of a kept object past its last reference: the object is kept
  // alive at one reference, and the report subtracts these.
  std::int32_t deficit = 0;
  // The journal's size when it was made (0: the journal did not record), and
  // the call it was made in: the last journaled then.
  std::uint32_t madeAt = 0;
  Op madeBy = Op::kCount;
  // An object whose storage KOVBaseUnknown::operator new gave: it can be set
  // apart, poisoned, at its last release and given back later (Poisoned.h).
  bool heap = false;
  // A component the test obtained by pointer from the repository's API
  // (Find, AddComponent, a scenario node's Component()...): the test's, never
  // watched by the strict mode.
  bool lent = false;
  // The strict mode's mark on a component that is not lent: every reference
  // beyond the repository's came back (see StrictComponents). A platform
  // call that receives it then is a use after its last release, until a
  // platform call gives it again.
  bool gone = false;
  // What a check reported of it already (MarkReported): references for an
  // object (negative: an over-release), 1 for a value. Reports leave that
  // much out.
  std::int32_t reported = 0;
  // A value list's kind: the type of its values and how to read its size.
  const kov::platform_detail::ValueListKind* list = nullptr;
};
static_assert(sizeof(TrackedEntry) <= 48, "an entry stays within the size a scan reads per object");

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
  // Find, for an address most likely among the last few registered (the
  // members an object marks as carried in its constructor, an object the
  // repository keeps once made): those are looked at first, without a probe.
  TrackedEntry* FindRecent(const void* address, TrackedKind kind);
  // The entries, one per registered address, in no particular order.
  const std::vector<TrackedEntry>& Entries() const { return _entries; }
  std::vector<TrackedEntry>& Entries() { return _entries; }
  // The serial the next address gets: everything registered before a
  // snapshot has a smaller one.
  std::uint64_t NextSerial() const { return _nextSerial; }
  // A serial for an event (a misuse recorded): taken from the same count, so
  // that a snapshot tells the events before it from those after.
  std::uint64_t TakeSerial() { return _nextSerial++; }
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
  static constexpr std::size_t kRecent = 4;  // the entries FindRecent looks at first
  void Grow();

  std::vector<TrackedEntry> _entries;  // dense: a removed entry's slot takes the last one
  // The cell of _table that holds each slot of _entries: the last entry,
  // moved into a removed one's slot, is found without a probe.
  std::vector<std::uint32_t> _cells;
  std::vector<std::uint32_t> _table;  // 0: empty; otherwise slot + 1
  std::size_t _used = 0;              // occupied cells of _table
  std::uint64_t _nextSerial = 1;
  long _count[6] = {0, 0, 0, 0, 0, 0};
};

// The registry, null until first asked for: a pointer, so that it is there
// from the process's start. Hidden, as tracking.
[[gnu::visibility("hidden")]] extern ObjectRegistry* theObjects;
// Makes the registry.
[[gnu::cold, gnu::noinline]] ObjectRegistry& MakeObjects();
// The registry; never destroyed: objects the repository keeps end when the
// process ends, after statics built later than it are gone. Inline: every
// object made or ended while tracking is on asks.
inline ObjectRegistry& TheObjects() {
  ObjectRegistry* const registry = theObjects;
  if (__builtin_expect(registry == nullptr, 0)) return MakeObjects();
  return *registry;
}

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
// The storage KOVBaseUnknown::operator new gave last, while tracking is on:
// the object registered next at that address has the platform's own
// storage (TrackedEntry::heap). Hidden, as tracking.
[[gnu::visibility("hidden")]] extern const void* lastMade;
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
// A value of kind made now as a copy of source, carrying the type identifier
// carried, while tracking is on: it was handed out by the call that made
// source (a mask the library copies into its caller's list is named after
// the mask build that made the one it copied).
[[gnu::cold, gnu::noinline]] void TrackCopyNow(const void* address, TrackedKind kind, const KOVPLMTypeId* carried,
                                               const void* source);
// TrackCopyNow when tracking is on: one test of the flag.
inline void TrackCopy(const void* address, TrackedKind kind, const KOVPLMTypeId* carried, const void* source) {
  if (__builtin_expect(tracking, false)) TrackCopyNow(address, kind, carried, source);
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

// ---- What went wrong with an object beyond what it holds ---------------------------
//
// An object released past its last reference (a kept one, even when an
// AddRef made good for it later: a real platform frees it in between), and
// an object reached after its last release, are recorded when it happens,
// so that a report names them even when the test or the command swallowed
// the error raised at the use. One record per object and fault, with the
// count of times; reports since a moment take those first seen since.

// The call being made now, as the journal numbers it: its position and its
// operation; Journal::npos and Op::kCount while the journal does not record.
struct CallNow {
  std::size_t at = Journal::npos;
  Op op = Op::kCount;
};
CallNow LastCall();

struct MisuseRecord {
  HeldObject held;               // named, with its state, its release and its first use
  std::uint64_t event = 0;       // the serial of its first fault (TakeSerial)
  std::uint32_t generation = 0;  // the repository's generation then
  bool reported = false;         // a check reported it already (MarkReported)
};

class MisuseLog {
 public:
  // The record of described's object and state (described.serial, or its
  // address for an object the registry never knew, and described.state),
  // made from described when it is the first; answers it. Valid until the
  // next Record.
  MisuseRecord& Record(const HeldObject& described);
  // The record of the registered object of serial in state, or null.
  MisuseRecord* Find(std::uint64_t serial, HeldObject::State state);
  std::vector<MisuseRecord>& Records() { return _records; }
  // A Reset moved the repository on to generation: forgets the records of
  // generations before the one it left, so that a report after one Reset
  // still names what went wrong before it.
  void Prune(std::uint32_t generation);

 private:
  static std::uint64_t Key(std::uint64_t serial, const void* address, HeldObject::State state);
  std::vector<MisuseRecord> _records;
  std::unordered_map<std::uint64_t, std::size_t> _index;
};
MisuseLog& TheMisuses();

// What the held report names obj by: its class, name and detail (as
// HeldObject gives them), and its serial from entry. obj must be alive.
HeldObject Describe(const KOVBaseUnknown* obj, const TrackedEntry& entry);
// The object as a report's line begins: "KOVStandInObjAttrRead "Frame" (read
// under the Full mask) at 0x55d0c1a4e2b0".
std::string Named(const HeldObject& held);
// A call as a report names it: what, then "(journal call N)", or "(after
// journal call N)" when it is not itself a journal entry; what alone when at
// is Journal::npos.
std::string CallText(const std::string& what, std::size_t at, bool journaled);

// Records that obj, a registered object the repository keeps, was released
// past the references the platform keeps, by the call being made now.
void RecordOverRelease(const KOVBaseUnknown* obj, const TrackedEntry& entry);

// The strict mode's marks on the components the repository keeps
// (StrictComponents): the call at which each one's references all came back.
class GoneComponents {
 public:
  // Marks the component of entry gone at the call being made now.
  void Mark(TrackedEntry& entry);
  // Clears the mark: a platform call gave it again, or it ended.
  void Clear(TrackedEntry& entry);
  // The call at which the component of serial went, or an unknown call.
  CallNow At(std::uint64_t serial) const;
  // Whether no component is marked.
  static bool Empty() { return !marked; }
  // Forgets the mark of an entry that ends.
  void Ended(std::uint64_t serial) {
    _at.erase(serial);
    marked = !_at.empty();
  }
  // Forgets every mark (tracking turned off).
  void Forget() {
    _at.clear();
    marked = false;
  }

 private:
  std::unordered_map<std::uint64_t, CallNow> _at;
  // Whether _at holds a mark, readable without the marks: every call that
  // tracking observes asks. Hidden, as tracking.
  [[gnu::visibility("hidden")]] static bool marked;
};
GoneComponents& TheGone();

// Whether the strict mode watches components now: on, and tracking on.
[[gnu::visibility("hidden")]] extern bool strictComponents;
inline bool Watching() { return tracking && strictComponents; }

// What a platform call received: subject for op, and, for the read and lock
// calls, the components of the list passed. Raises Misuse, naming the
// object, for a component from before a Reset, an object reached after its
// last release (poisoned) or a component the strict mode saw go; records
// the use, and only records it for AddRef and Release. At a Release (value:
// the count it leaves), records an over-release of a kept object and sets
// the strict mode's mark. Called while tracking is on, for every call
// the seam observes (it observes every call while tracking is on).
void CheckReceived(Op op, const void* subject, long long value);
// A platform call gave obj (as its answer, or lent it): a component the
// strict mode saw go is the command's to use again.
void GivenAgain(const void* obj);

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_OBJECT_REGISTRY_H
