// The meta-class lookup that the identity operations of every exported class
// make: the class's own cache first, the platform's registry only when the
// cache is still empty.
#ifndef KOV_CLASS_IDENTITY_H
#define KOV_CLASS_IDENTITY_H

#include "KOVSystem.h"

namespace kov {

// What a class declares to the registry, in the order fct_RetrieveMetaObject
// takes it. parentMetaObject is the parent class's static MetaObject().
struct ClassRegistration {
  const char* name;
  int classKind;
  KOVMetaClass* (*parentMetaObject)();
  const char* extendedName;
  const char* framework;
  int size;
};

// The class's meta-class; lends, the registry owns it. When cache is set it
// is the answer and nothing else is asked. Otherwise the parent's meta-class
// is asked for (which may register the parent first), the class registers
// with row under it, and the registry's answer is stored in cache and given
// as it came: the registry always gives one.
inline KOVMetaClass* LookUpMetaClass(KOVMetaClass*& cache, const ClassRegistration& row) {
  if (cache != nullptr) return cache;
  const KOVMetaClass* parent = row.parentMetaObject();
  cache = fct_RetrieveMetaObject(row.name, row.classKind, parent, row.extendedName, row.framework, row.size);
  return cache;
}

}  // namespace kov

#endif  // KOV_CLASS_IDENTITY_H
