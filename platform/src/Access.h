// Reference bookkeeping that only the stand-in itself performs.
#ifndef KOV_STANDIN_ACCESS_H
#define KOV_STANDIN_ACCESS_H

#include "KOVObjectModel.h"
#include "KOVSeam.h"

namespace kov::standin {

struct Access {
  // Hands a new object to a caller: its creator's reference becomes the
  // caller's, counted as held until released. Answers obj.
  template <class T>
  static T* HandOut(T* obj) {
    ++Live().references;
    return obj;
  }
  // Gives back the reference the stand-in kept since creating obj.
  static void DropCreatorReference(KOVBaseUnknown* obj) {
    if (--obj->_refCount == 0) delete obj;
  }
};

}  // namespace kov::standin

#endif  // KOV_STANDIN_ACCESS_H
