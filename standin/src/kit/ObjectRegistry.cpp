// The registry of live platform objects and values (ObjectRegistry.h).
#include "kit/ObjectRegistry.h"

#include <cstdint>
#include <string>
#include <utility>

#include "KOVSeam.h"
#include "kit/Access.h"
#include "kit/Operations.h"
#include "kit/Poisoned.h"
#include "kit/Seam.h"
#include "kit/SeamState.h"
#include "repository/Store.h"

namespace kov::standin::internal {

bool tracking = false;
bool strictComponents = true;
const void* lastMade = nullptr;

CallNow LastCall() {
  SeamState& seam = State();
  if (!seam.journal.Recording()) return {};
  const JournalLog& log = seam.Log();
  const std::size_t size = log.Size();
  if (size == 0) return {};
  return CallNow{size - 1, log.At(size - 1).op};
}

ObjectRegistry* theObjects = nullptr;

ObjectRegistry& MakeObjects() {
  if (theObjects == nullptr) theObjects = new ObjectRegistry();
  return *theObjects;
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
    _cells[cell - 1] = static_cast<std::uint32_t>(i);
  }
}

TrackedEntry& ObjectRegistry::Add(const void* address, TrackedKind kind) {
  // At most half full: a probe ends within a few cells.
  if ((_used + 1) * 2 > _table.size()) Grow();
  const auto slot = static_cast<std::uint32_t>(_entries.size());
  TrackedEntry& entry = _entries.emplace_back(TrackedEntry{address, _nextSerial++, kind});
  // The call being made, when the journal records: the one that made it.
  // Whether it records is asked first, in place: most objects are made while
  // it does not.
  if (const SeamState* seam = theSeamState; seam != nullptr && seam->journal.Recording()) {
    if (const CallNow now = LastCall(); now.at != Journal::npos) {
      entry.madeAt = static_cast<std::uint32_t>(now.at + 1);
      entry.madeBy = now.op;
    }
  }
  std::size_t i = Home(address);
  while (_table[i] != 0) i = (i + 1) & (_table.size() - 1);
  _table[i] = slot + 1;
  _cells.push_back(static_cast<std::uint32_t>(i));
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

TrackedEntry* ObjectRegistry::FindRecent(const void* address, TrackedKind kind) {
  const std::size_t n = _entries.size();
  for (std::size_t k = 1; k <= kRecent && k <= n; ++k) {
    TrackedEntry& e = _entries[n - k];
    if (e.address == address && e.kind == kind) return &e;
  }
  return Find(address, kind);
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
  if (_entries[slot].gone) TheGone().Ended(_entries[slot].serial);
  // The last entry moves into the slot: the entries stay dense, and a scan
  // costs what is alive, whatever was alive once.
  const auto last = static_cast<std::uint32_t>(_entries.size() - 1);
  if (slot != last) {
    _table[_cells[last]] = slot + 1;
    _entries[slot] = _entries[last];
    _cells[slot] = _cells[last];
  }
  _entries.pop_back();
  _cells.pop_back();
  // Backward shift: each later cell of the run moves up when its home lies
  // at or before the emptied cell, so no probe stops early.
  std::size_t hole = i;
  for (std::size_t j = (i + 1) & mask; _table[j] != 0; j = (j + 1) & mask) {
    const std::size_t home = Home(_entries[_table[j] - 1].address);
    const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (between) continue;
    _table[hole] = _table[j];
    _cells[_table[hole] - 1] = static_cast<std::uint32_t>(hole);
    hole = j;
  }
  _table[hole] = 0;
  --_used;
  return true;
}

void ObjectRegistry::Clear() {
  std::vector<TrackedEntry>().swap(_entries);
  std::vector<std::uint32_t>().swap(_cells);
  std::vector<std::uint32_t>().swap(_table);
  _used = 0;
  for (long& c : _count) c = 0;
}

// ---- The platform's own references, per object ---------------------------------

namespace {

// Whether obj is one of the repository's components: the strict mode watches
// those alone (types are the catalogue's, shared by all).
bool IsComponent(const KOVBaseUnknown* obj) { return ExactlyA<Component>(const_cast<KOVBaseUnknown*>(obj)) != nullptr; }

// Raises Misuse when a holder is given obj after its last release or from
// before a Reset: its reference would count on an object that is gone.
void CheckHolderTakes(KOVBaseUnknown* obj) {
  if (IsPoisoned(obj)) {
    if (SetApartAt(obj)) PoisonedUseRaises(obj, "given to a holder (a set, a path, an agent)", false);
    throw Misuse(StaleText(obj) + " (given to a holder: a set, a path, an agent)");
  }
  if (const Component* c = ExactlyA<Component>(obj); c != nullptr && c->Generation() != Store::generation) {
    Store::StaleComponent(c);
  }
}

// Marks the component of entry gone once no reference beyond the
// repository's is left on it (left: its count now), when the strict mode
// watches it.
void MarkWhenGone(const KOVBaseUnknown* obj, TrackedEntry& entry, long left) {
  if (!entry.kept || entry.lent || entry.gone || !strictComponents) return;
  if (left - Access::kKept - entry.deficit != 0 || !IsComponent(obj)) return;
  TheGone().Mark(entry);
}

}  // namespace

void Access::Retain(KOVBaseUnknown* obj) {
  CheckHolderTakes(obj);
  if (tracking) {
    if (TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object)) {
      Store::Changed();
      ++entry->retained;
      if (entry->gone) TheGone().Clear(*entry);  // a holder keeps it again
    }
  }
  ++obj->_refCount;
}

void Access::Drop(KOVBaseUnknown* obj) {
  TrackedEntry* entry = nullptr;
  if (tracking) {
    entry = TheObjects().Find(obj, TrackedKind::Object);
    if (entry != nullptr) {
      Store::Changed();
      --entry->retained;
    }
  }
  const ULONG left = --obj->_refCount;
  if (entry != nullptr) MarkWhenGone(obj, *entry, static_cast<long>(left));
  if (left == 0 && LastReferenceGone(obj)) delete obj;
}

bool Access::KeptAlive(KOVBaseUnknown* obj) {
  TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object);
  if (entry == nullptr) return false;
  if (entry->kept) {
    obj->_refCount = 1;
    ++entry->deficit;
    return true;
  }
  // The entry goes with the object's destructor: SetApart takes a copy.
  const TrackedEntry copy = *entry;
  return SetApart(obj, copy, false);
}

void Access::Keep(KOVBaseUnknown* obj) {
  ++obj->_refCount;
  if (!tracking) return;
  // The repository keeps what it has just made, most often.
  if (TrackedEntry* entry = TheObjects().FindRecent(obj, TrackedKind::Object)) entry->kept = true;
}

void Access::GiveBack(KOVBaseUnknown* obj) {
  long deficit = 0;
  TrackedEntry copy;
  bool registered = false;
  if (tracking) {
    if (TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object)) {
      entry->kept = false;
      deficit = entry->deficit;
      entry->deficit = 0;
      if (entry->gone) TheGone().Clear(*entry);
      copy = *entry;
      registered = true;
    }
  }
  // The references beyond the repository's own: an over-released object was
  // kept alive at one reference, each release past it counted in deficit.
  const long others = static_cast<long>(obj->RefCount()) - kKept - deficit;
  if (others > 0) {
    // Held beyond the Reset: its last release ends it.
    obj->_refCount = static_cast<ULONG>(others);
    return;
  }
  obj->_refCount = 0;
  if (registered && SetApart(obj, copy, true)) return;
  delete obj;
}

// ---- What went wrong with an object -----------------------------------------------

std::uint64_t MisuseLog::Key(std::uint64_t serial, const void* address, HeldObject::State state) {
  // An object the registry never knew (a component that ended) by its
  // address: the top bit keeps the two apart.
  const std::uint64_t of =
      serial != 0 ? serial
                  : (std::uint64_t{1} << 62) | static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
  return (of << 2) | static_cast<std::uint64_t>(state);
}

MisuseRecord& MisuseLog::Record(const HeldObject& described) {
  const std::uint64_t key = Key(described.serial, described.object, described.state);
  const auto [it, added] = _index.emplace(key, _records.size());
  if (added) _records.push_back(MisuseRecord{described, TheObjects().TakeSerial(), Store::generation, false});
  Store::Changed();
  return _records[it->second];
}

MisuseRecord* MisuseLog::Find(std::uint64_t serial, HeldObject::State state) {
  if (_records.empty()) return nullptr;
  const auto it = _index.find(Key(serial, nullptr, state));
  return it != _index.end() ? &_records[it->second] : nullptr;
}

void MisuseLog::Prune(std::uint32_t generation) {
  std::vector<MisuseRecord> kept;
  for (MisuseRecord& r : _records) {
    if (r.generation + 1 >= generation) kept.push_back(std::move(r));
  }
  _records.swap(kept);
  _index.clear();
  for (std::size_t i = 0; i < _records.size(); ++i) {
    const HeldObject& h = _records[i].held;
    _index.emplace(Key(h.serial, h.object, h.state), i);
  }
}

MisuseLog& TheMisuses() {
  static auto* const log = new MisuseLog();
  return *log;
}

void RecordOverRelease(const KOVBaseUnknown* obj, const TrackedEntry& entry) {
  MisuseRecord* record = TheMisuses().Find(entry.serial, HeldObject::State::OverReleased);
  if (record == nullptr) {
    HeldObject held = Describe(obj, entry);
    held.state = HeldObject::State::OverReleased;
    const CallNow now = LastCall();
    held.releasedBy = now.op;
    held.released = now.at;
    record = &TheMisuses().Record(held);
  }
  ++record->held.times;
}

bool GoneComponents::marked = false;

void GoneComponents::Mark(TrackedEntry& entry) {
  Store::Changed();
  entry.gone = true;
  _at[entry.serial] = LastCall();
  marked = true;
}

void GoneComponents::Clear(TrackedEntry& entry) {
  Store::Changed();
  entry.gone = false;
  _at.erase(entry.serial);
  marked = !_at.empty();
}

CallNow GoneComponents::At(std::uint64_t serial) const {
  const auto it = _at.find(serial);
  return it != _at.end() ? it->second : CallNow{};
}

GoneComponents& TheGone() {
  static auto* const gone = new GoneComponents();
  return *gone;
}

namespace {

// A component the strict mode saw go was received by op: records the use,
// and raises Misuse unless raise is false.
void GoneUse(const KOVBaseUnknown* obj, const TrackedEntry& entry, Op op, bool raise) {
  HeldObject held = Describe(obj, entry);
  held.state = HeldObject::State::UsedAfterRelease;
  const CallNow now = LastCall();
  held.use = Name(op);
  held.used = now.at;
  held.useJournaled = now.at != Journal::npos;
  const CallNow gone = TheGone().At(entry.serial);
  held.releasedBy = gone.op;
  held.released = gone.at;
  MisuseRecord& record = TheMisuses().Record(held);
  ++record.held.times;
  if (!raise) return;
  throw Misuse(Named(held) + " was used after its last release: " + CallText(Name(op), now.at, true) +
               "; every reference handed out for it had come back at " +
               CallText(gone.op == Op::kCount ? "a call the journal did not record" : Name(gone.op), gone.at, true) +
               " (the strict mode does not count the repository's own hold). Keep a reference for as long as the "
               "component is used; a command that relies on the session keeping its components turns the strict "
               "mode off, kov::standin::StrictComponents(false)");
}

// The checks of one component passed in a list.
void CheckListed(Op op, const void* item) {
  if (item == nullptr) return;
  if (SetApartAt(item)) PoisonedUseRaises(item, Name(op), true);
  if (!Watching() || GoneComponents::Empty()) return;
  const TrackedEntry* entry = TheObjects().Find(item, TrackedKind::Object);
  if (entry != nullptr && entry->gone) GoneUse(static_cast<const KOVBaseUnknown*>(item), *entry, op, true);
}

}  // namespace

void CheckReceived(Op op, const void* subject, long long value) {
  if (subject == nullptr) return;
  // AddRef and Release run in handles and destructors: their uses are
  // recorded, not raised.
  const bool counting = (kCountingReferences & Bit(op)) != 0;
  if (SetApartAt(subject)) PoisonedUse(subject, Name(op), true, counting);
  if ((kListed & Bit(op)) != 0) {
    for (const void* item : static_cast<const KOVRawCollPV*>(subject)->Storage()) CheckListed(op, item);
    return;
  }
  if (op != Op::Release && (!Watching() || GoneComponents::Empty())) return;
  TrackedEntry* entry = TheObjects().Find(subject, TrackedKind::Object);
  if (entry == nullptr) return;
  const auto* obj = static_cast<const KOVBaseUnknown*>(subject);
  if (op == Op::Release) {
    if (!entry->kept) return;
    // value: the count this release leaves.
    if (value - Access::kKept - entry->retained - entry->deficit < 0) {
      RecordOverRelease(obj, *entry);
    } else if (Watching()) {
      MarkWhenGone(obj, *entry, static_cast<long>(value));
    }
    return;
  }
  if (entry->gone) GoneUse(obj, *entry, op, !counting);
}

void GivenAgain(const void* obj) {
  if (obj == nullptr || GoneComponents::Empty()) return;
  if (TrackedEntry* entry = TheObjects().Find(obj, TrackedKind::Object); entry != nullptr && entry->gone) {
    TheGone().Clear(*entry);
  }
}

void TrackNow(const void* address, TrackedKind kind) {
  TrackedEntry& entry = TheObjects().Add(address, kind);
  if (kind == TrackedKind::Object && address == lastMade) {
    entry.heap = true;
    lastMade = nullptr;
  }
}
void UntrackNow(const void* address, TrackedKind kind) { TheObjects().Remove(address, kind); }

void TrackValueList(const void* list, const kov::platform_detail::ValueListKind& kind) {
  TheObjects().Add(list, TrackedKind::ValueList).list = &kind;
}

void TrackCarryingNow(const void* address, TrackedKind kind, const KOVPLMTypeId* carried) {
  TrackNow(address, kind);
  CarryTracked(carried, TrackedKind::TypeId);
}

void TrackCopyNow(const void* address, TrackedKind kind, const KOVPLMTypeId* carried, const void* source) {
  TrackedEntry& entry = TheObjects().Add(address, kind);
  if (const TrackedEntry* from = TheObjects().Find(source, kind)) {
    entry.madeAt = from->madeAt;
    entry.madeBy = from->madeBy;
  }
  CarryTracked(carried, TrackedKind::TypeId);
}

void CarryTracked(const void* value, TrackedKind kind) {
  if (TrackedEntry* entry = TheObjects().FindRecent(value, kind)) entry->carried = true;
}

}  // namespace kov::standin::internal

bool kov::platform_detail::tracked = false;
