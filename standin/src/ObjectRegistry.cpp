// The registry of live platform objects and values (ObjectRegistry.h).
#include "ObjectRegistry.h"

#include <cstdint>

#include "Access.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace kov::standin {

bool tracking = false;

ObjectRegistry& TheObjects() {
  // Never destroyed: objects the repository keeps end when the process ends,
  // after statics built later than the registry are gone.
  static auto* const registry = new ObjectRegistry();
  return *registry;
}

std::size_t ObjectRegistry::Home(const void* address) const {
  // Objects are at least 8-byte aligned: the low bits carry nothing.
  auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)) >> 3;
  key *= 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(key >> 20) & (_table.size() - 1);
}

void ObjectRegistry::Grow() {
  std::vector<std::uint32_t> old;
  old.swap(_table);
  _table.assign(old.empty() ? 1024 : old.size() * 2, 0);
  for (const std::uint32_t cell : old) {
    if (cell == 0) continue;
    std::size_t i = Home(_entries[cell - 1].address);
    while (_table[i] != 0) i = (i + 1) & (_table.size() - 1);
    _table[i] = cell;
  }
}

TrackedEntry& ObjectRegistry::Add(const void* address, TrackedKind kind) {
  // At most half full: a probe ends within a few cells.
  if ((_used + 1) * 2 > _table.size()) Grow();
  const auto slot = static_cast<std::uint32_t>(_entries.size());
  _entries.emplace_back();
  TrackedEntry& entry = _entries[slot];
  entry = TrackedEntry{address, _nextSerial++, kind};
  // The call being made, when the journal records: the one that made it.
  const Journal& journal = TheJournal();
  if (journal.Recording() && !journal.Calls().empty()) {
    entry.madeAt = static_cast<std::uint32_t>(journal.Calls().size());
    entry.madeBy = journal.Calls().back().op;
  }
  std::size_t i = Home(address);
  while (_table[i] != 0) i = (i + 1) & (_table.size() - 1);
  _table[i] = slot + 1;
  ++_used;
  ++_count[static_cast<std::size_t>(kind)];
  return entry;
}

std::size_t ObjectRegistry::CellOf(const void* address, TrackedKind kind) const {
  if (_table.empty()) return kNoCell;
  for (std::size_t i = Home(address);; i = (i + 1) & (_table.size() - 1)) {
    const std::uint32_t cell = _table[i];
    if (cell == 0) return kNoCell;
    if (_entries[cell - 1].address == address && _entries[cell - 1].kind == kind) return i;
  }
}

TrackedEntry* ObjectRegistry::Find(const void* address, TrackedKind kind) {
  const std::size_t i = CellOf(address, kind);
  return i == kNoCell ? nullptr : &_entries[_table[i] - 1];
}

bool ObjectRegistry::Remove(const void* address, TrackedKind kind) {
  const std::size_t i = CellOf(address, kind);
  if (i == kNoCell) return false;
  const std::size_t mask = _table.size() - 1;
  const std::uint32_t slot = _table[i] - 1;
  --_count[static_cast<std::size_t>(kind)];
  // The last entry moves into the slot: the entries stay dense, and a scan
  // costs what is alive, whatever was alive once.
  const auto last = static_cast<std::uint32_t>(_entries.size() - 1);
  if (slot != last) {
    _table[CellOf(_entries[last].address, _entries[last].kind)] = slot + 1;
    _entries[slot] = _entries[last];
  }
  _entries.pop_back();
  // Backward shift: each later cell of the run moves up when its home lies
  // at or before the emptied cell, so no probe stops early.
  std::size_t hole = i;
  for (std::size_t j = (i + 1) & mask; _table[j] != 0; j = (j + 1) & mask) {
    const std::size_t home = Home(_entries[_table[j] - 1].address);
    const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (between) continue;
    _table[hole] = _table[j];
    hole = j;
  }
  _table[hole] = 0;
  --_used;
  return true;
}

void ObjectRegistry::Clear() {
  std::vector<TrackedEntry>().swap(_entries);
  std::vector<std::uint32_t>().swap(_table);
  _used = 0;
  for (long& c : _count) c = 0;
}

// ---- The platform's own references, per object ---------------------------------

void Access::Retain(KOVBaseUnknown* obj) {
  if (tracking) {
    if (TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object)) ++entry->retained;
  }
  ++obj->_refCount;
}

void Access::Drop(KOVBaseUnknown* obj) {
  if (tracking) {
    if (TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object)) --entry->retained;
  }
  if (--obj->_refCount == 0 && LastReferenceGone(obj)) delete obj;
}

bool Access::KeptAlive(KOVBaseUnknown* obj) {
  TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object);
  if (entry == nullptr || !entry->kept) return false;
  obj->_refCount = 1;
  ++entry->deficit;
  return true;
}

void Access::Keep(KOVBaseUnknown* obj) {
  ++obj->_refCount;
  if (!tracking) return;
  if (TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object)) entry->kept = true;
}

void Access::GiveBack(KOVBaseUnknown* obj) {
  long deficit = 0;
  if (tracking) {
    if (TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object)) {
      entry->kept = false;
      deficit = entry->deficit;
      entry->deficit = 0;
    }
  }
  // An over-released object was kept alive at one reference: the
  // repository's own references went to the releases past it.
  for (long i = deficit < kKept ? deficit : kKept - 1; i < kKept; ++i) {
    if (--obj->_refCount == 0) {
      delete obj;
      return;
    }
  }
}

void MarkReported(const HeldReport& report) {
  ObjectRegistry& registry = TheObjects();
  for (const HeldObject& held : report.objects) {
    // The report gives address and serial, not kind: a value and its first
    // member share an address, and the serial tells which one was named.
    for (int kind = 0; kind <= static_cast<int>(TrackedKind::ValueList); ++kind) {
      TrackedEntry* entry = registry.Find(held.object, static_cast<TrackedKind>(kind));
      if (entry != nullptr && entry->serial == held.serial) entry->reported = true;
    }
  }
}

void TrackNow(const void* address, TrackedKind kind) { TheObjects().Add(address, kind); }
void UntrackNow(const void* address, TrackedKind kind) { TheObjects().Remove(address, kind); }

void TrackValueList(const void* list, const kov::platform_detail::ValueListKind& kind) {
  TheObjects().Add(list, TrackedKind::ValueList).list = &kind;
}

void TrackCarryingNow(const void* address, TrackedKind kind, const KOVPLMTypeId* carried) {
  TrackNow(address, kind);
  CarryTracked(carried, TrackedKind::TypeId);
}

void CarryTracked(const void* value, TrackedKind kind) {
  if (TrackedEntry* entry = TheObjects().Find(value, kind)) entry->carried = true;
}

}  // namespace kov::standin

bool kov::platform_detail::tracked = false;
