// Reference bookkeeping that only the stand-in itself performs.
#ifndef KOV_STANDIN_ACCESS_H
#define KOV_STANDIN_ACCESS_H

#include "KOVObjectModel.h"
#include "KOVSeam.h"
#include "KOVSystem.h"

namespace kov::standin {

struct Access {
  // Hands a new object to a caller: its creator's reference becomes the
  // caller's, counted as held until released. Answers obj.
  template <class T>
  static T* HandOut(T* obj) {
    ++Live().references;
    return obj;
  }
  // Takes a reference that the platform itself keeps (a set holding its
  // entries, an agent its value): not counted as held.
  static void Retain(KOVBaseUnknown* obj) { ++obj->_refCount; }
  // Gives back a reference the platform itself kept: the one it has had since
  // creating obj, or one taken with Retain.
  static void Drop(KOVBaseUnknown* obj) {
    if (--obj->_refCount == 0) delete obj;
  }
  // Gives meta the static spelling of its name: text that lives as long as
  // the process and reads as the meta-class's name.
  static void Spell(KOVMetaClass& meta, const char* spelling) { meta._spelling = spelling; }
};

}  // namespace kov::standin

#endif  // KOV_STANDIN_ACCESS_H
