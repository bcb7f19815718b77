// Reference bookkeeping that only the stand-in itself performs: the one
// name the platform's headers give the stand-in as a friend.
#ifndef KOV_STANDIN_KIT_ACCESS_H
#define KOV_STANDIN_KIT_ACCESS_H

#include "KOVObjectModel.h"
#include "KOVSeam.h"
#include "KOVSystem.h"
#include "kit/ObjectRegistry.h"
#include "kit/Seam.h"

namespace kov::standin::internal {

struct Access {
  // Hands a new object to a caller: its creator's reference becomes the
  // caller's, counted as held until released. Answers obj.
  template <class T>
  static T* HandOut(T* obj) {
    ++Live().references;
    return obj;
  }

  // Takes a reference that the platform itself keeps for a holder (a set
  // its entries, a path its objects, an agent its value): not counted as
  // held. Counted per object in its registry entry while tracking is on, so
  // that the held report can tell the platform's references on an object
  // from everyone else's; holders are made and emptied rarely, never on a
  // call's hot path. Raises Misuse for an object after its last release or
  // a component from before a Reset: the holder's reference would count on
  // an object that is gone.
  static void Retain(KOVBaseUnknown* obj);
  // Gives back a reference taken with Retain; the last reference deletes obj
  // (or sets it apart, as LastReferenceGone says).
  static void Drop(KOVBaseUnknown* obj);
  // Whether obj, whose count has just reached zero, is to be deleted: false
  // for an object the repository keeps (released once too often by its
  // users), which stays alive at one reference with the release past it
  // counted in its registry entry, so that the report shows it and nothing
  // reaches freed memory; false too, while tracking is on, for an object set
  // apart, poisoned, in place of being freed (kit/Poisoned.h).
  static bool LastReferenceGone(KOVBaseUnknown* obj) { return !tracking || !KeptAlive(obj); }
  // LastReferenceGone's answer while tracking is on, negated: true when obj
  // is kept alive at one reference, or set apart.
  static bool KeptAlive(KOVBaseUnknown* obj);
  // AddRef's work. While nothing observes the calls it needs no frame: what
  // observes them is told out of line.
  static ULONG CountAddRef(KOVBaseUnknown* obj) {
    if (kov::platform_detail::observed) return AddRefObserved(obj);
    ++Live().references;
    return ++obj->_refCount;
  }
  // CountAddRef while the calls are observed: Enter's, then the count.
  [[gnu::noinline]] static ULONG AddRefObserved(KOVBaseUnknown* obj);
  // Release's work, the same way: while nothing observes the calls, a
  // Release that leaves references needs no frame; the last reference's end
  // is out of line.
  static ULONG CountRelease(KOVBaseUnknown* obj) {
    if (kov::platform_detail::observed) return ReleaseObserved(obj);
    --Live().references;
    const ULONG left = --obj->_refCount;
    if (left != 0) return left;
    return LastRelease(obj);
  }
  // CountRelease while the calls are observed: Enter's, then the count and
  // the last reference's end.
  [[gnu::noinline]] static ULONG ReleaseObserved(KOVBaseUnknown* obj);
  // obj's count has just reached zero at a Release: deletes it, or keeps it
  // as LastReferenceGone says. Answers 0, the count the Release left.
  [[gnu::noinline]] static ULONG LastRelease(KOVBaseUnknown* obj);

  // The references the repository keeps on each object it made: the
  // creator's, and one more so that an object released once too often by
  // its users stays alive until Reset and shows in the held report as
  // over-released, in place of being deleted under the repository's feet.
  static constexpr long kKept = 2;
  // Takes over the creator's reference to a new obj and adds the second.
  static void Keep(KOVBaseUnknown* obj);
  // Gives back what Keep took, and what an over-release took of it; deletes
  // obj (or, while tracking is on, sets it apart) when nobody else holds a
  // reference. An object held beyond lives on with exactly the references
  // others hold, no longer kept: its last release ends it.
  static void GiveBack(KOVBaseUnknown* obj);
  // Gives meta the static spelling of its name: text that lives as long as
  // the process and reads as the meta-class's name.
  static void Spell(KOVMetaClass& meta, const char* spelling) { meta._spelling = spelling; }
};

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_ACCESS_H
