// The registry of live platform objects and values (Registry.h).
#include "Registry.h"

#include <cstdint>

#include "Access.h"
#include "KOVSeam.h"

namespace kov::standin {

bool Registry::on = false;
long carriedIds = 0;

Registry& TheRegistry() {
  // Never destroyed: objects the repository keeps end when the process ends,
  // after statics built later than the registry are gone.
  static auto* const registry = new Registry();
  return *registry;
}

std::size_t Registry::Home(const void* address) const {
  // Objects are at least 8-byte aligned: the low bits carry nothing.
  auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)) >> 3;
  key *= 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(key >> 20) & (_table.size() - 1);
}

void Registry::Grow() {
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

TrackedEntry& Registry::Add(const void* address, TrackedKind kind) {
  // At most half full: a probe ends within a few cells.
  if ((_used + 1) * 2 > _table.size()) Grow();
  std::uint32_t slot = 0;
  if (!_free.empty()) {
    slot = _free.back();
    _free.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(_entries.size());
    _entries.emplace_back();
  }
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

TrackedEntry* Registry::Find(const void* address) {
  if (_table.empty()) return nullptr;
  for (std::size_t i = Home(address);; i = (i + 1) & (_table.size() - 1)) {
    const std::uint32_t cell = _table[i];
    if (cell == 0) return nullptr;
    if (_entries[cell - 1].address == address) return &_entries[cell - 1];
  }
}

bool Registry::Remove(const void* address) {
  if (_table.empty()) return false;
  const std::size_t mask = _table.size() - 1;
  std::size_t i = Home(address);
  for (;; i = (i + 1) & mask) {
    const std::uint32_t cell = _table[i];
    if (cell == 0) return false;
    if (_entries[cell - 1].address == address) break;
  }
  const std::uint32_t slot = _table[i] - 1;
  --_count[static_cast<std::size_t>(_entries[slot].kind)];
  _entries[slot] = TrackedEntry{};
  _free.push_back(slot);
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

void Registry::Clear() {
  _entries.clear();
  _free.clear();
  _table.clear();
  _used = 0;
  for (long& c : _count) c = 0;
}

// ---- The platform's own references, per object ---------------------------------

void Access::Retain(KOVBaseUnknown* obj) {
  if (Registry::on) {
    if (TrackedEntry* entry = TheRegistry().Find(obj)) ++entry->retained;
  }
  ++obj->_refCount;
}

void Access::Drop(KOVBaseUnknown* obj) {
  if (Registry::on) {
    if (TrackedEntry* entry = TheRegistry().Find(obj)) --entry->retained;
  }
  if (--obj->_refCount == 0 && LastReferenceGone(obj)) delete obj;
}

bool Access::LastReferenceGone(KOVBaseUnknown* obj) {
  if (!Registry::on) return true;
  TrackedEntry* entry = TheRegistry().Find(obj);
  if (entry == nullptr || !entry->kept) return true;
  obj->_refCount = 1;
  ++entry->deficit;
  return false;
}

void Access::Keep(KOVBaseUnknown* obj) {
  ++obj->_refCount;
  if (!Registry::on) return;
  if (TrackedEntry* entry = TheRegistry().Find(obj)) entry->kept = true;
}

void Access::GiveBack(KOVBaseUnknown* obj) {
  long deficit = 0;
  if (Registry::on) {
    if (TrackedEntry* entry = TheRegistry().Find(obj)) {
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

void Carry(const void* value) {
  if (!Registry::on) return;
  if (TrackedEntry* entry = TheRegistry().Find(value)) entry->carried = true;
}

}  // namespace kov::standin
