// Objects set apart at their last release: their destructor has run, and a
// poisoned object of their interface holds their storage, whose every method
// reports the use (KOVStandIn.h, "Use after release").
//
// Two kinds of poisoned objects share the classes of Poisoned.cpp:
//  - an object the platform would free at its last release while tracking
//    is on, and one the repository gives back at a Reset: its storage is the
//    platform's own (KOVBaseUnknown::operator new) and stays set apart, with
//    what the report names it by and the call that released it, until the
//    Reset after the next one;
//  - a component or an adaptor identificator of the repository that ended
//    (they end at a Reset, or at the last release of one held across it),
//    whatever tracking: its storage lies in its arena, which keeps the block
//    until the Reset after the one that set it apart. Such an object is from
//    before a Reset.
#ifndef KOV_STANDIN_KIT_POISONED_H
#define KOV_STANDIN_KIT_POISONED_H

#include <cstddef>
#include <cstdint>

#include "KOVDialog.h"
#include "KOVObjectModel.h"
#include "kit/ObjectRegistry.h"

namespace kov::standin::internal {

// Whether obj's storage holds a poisoned object. obj must point to a platform
// object, alive or poisoned.
bool IsPoisoned(const KOVBaseUnknown* obj);

// One bit of 64 per storage address set apart (objects are at least 16
// bytes apart): a storage set apart always has its bit here. Hidden, as
// tracking: every call a tracked test makes tests it.
[[gnu::visibility("hidden")]] extern std::uint64_t setApartMarks;
inline std::uint64_t SetApartMark(const void* storage) {
  return std::uint64_t{1} << ((reinterpret_cast<std::uintptr_t>(storage) >> 4) & 63);
}
// SetApartAt's lookup, for an address whose mark is set.
bool SetApartLookedUp(const void* obj);
// Whether the object at obj was set apart at its last release (the first kind
// above): for any address; most are told apart by their mark alone.
inline bool SetApartAt(const void* obj) { return (setApartMarks & SetApartMark(obj)) != 0 && SetApartLookedUp(obj); }

// Sets obj apart, whose last reference has just gone while tracking is on:
// takes what the report names it by from entry (its registry entry) and the
// call being made now, runs its destructor and builds a poisoned object of
// its interface in its storage. atReset: the repository gave it back at a
// Reset. Answers false, leaving obj as it is, for an object whose storage is
// not the platform's own or whose class derives from the dialog's commands
// other than the agents (the caller deletes it then).
bool SetApart(KOVBaseUnknown* obj, const TrackedEntry& entry, bool atReset);

// The poisoned object at obj was reached by what (an operation's name, or a
// method's): records the use in the misuse log (TheMisuses()), at the call
// being made now (journaled: the use is that call), then raises Misuse naming
// the object and its last release, unless recordOnly (AddRef, Release, a
// delete: they run in handles and destructors). An AddRef of a repository
// object that ended raises all the same: it is from before a Reset, and the
// reference would count on what is gone.
void PoisonedUse(const void* obj, const char* what, bool journaled, bool recordOnly);
// The same, always raising.
[[noreturn]] void PoisonedUseRaises(const void* obj, const char* what, bool journaled);
// Records a use that must not raise (a Release, a delete: they run in
// destructors), after the last journaled call. Should the record fail for
// want of memory, the use goes unrecorded.
void RecordPoisonedUse(const void* obj, const char* what) noexcept;

// A Reset: gives back the storage of the objects set apart before the
// previous one.
void AgeSetApart();
// The process ends: nothing more is set apart (statics built after the
// repository may be gone).
void EndSettingApart();

// Builds a poisoned component, or adaptor identificator, in the storage of
// one of the repository's that ended (their operator delete), before the
// storage goes back to its arena.
void PoisonEndedComponent(void* storage) noexcept;
void PoisonEndedAdaptor(void* storage) noexcept;

// Takes a header out of the list of headers (platform/KOVDialog.cpp): a poisoned header,
// built as a header, is registered under no identifier.
void ForgetHeader(const KOVCommandHeader* header);

// The message of a Misuse for a component from before a Reset at component.
std::string StaleText(const void* component);

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_POISONED_H
