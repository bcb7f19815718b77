// The identity every platform class gives the registry: its meta-class,
// registered under its parent's at first use, and its name.
//
// A class's static MetaObject() is a platform operation and enters the seam,
// so that the journal shows who asks for a meta-class. The platform's own
// questions (an object's GetMetaObject(), a registration asking for its
// parent) go through the class's kov::standin::internal::meta accessor
// instead (for KOVPLMType, meta::OfKOVPLMType()), which gives the same
// meta-class and is not journaled: they are no call of the caller's.
#ifndef KOV_STANDIN_REPOSITORY_CLASS_IDENTITY_H
#define KOV_STANDIN_REPOSITORY_CLASS_IDENTITY_H

#include "KOVSeam.h"
#include "KOVSystem.h"
#include "kit/Seam.h"

// Declares kov::standin::internal::meta::Of##Class(): Class's meta-class,
// registered on first use, not journaled; lends.
#define KOV_PLATFORM_META_OF(Class)        \
  namespace kov::standin::internal::meta { \
  KOVMetaClass* Of##Class();               \
  }

KOV_PLATFORM_META_OF(KOVBaseUnknown)

namespace kov::standin::internal {
// The meta-class of a stand-in class, registered under parent; lends.
KOVMetaClass* RegisterClass(const char* className, const KOVMetaClass* parent, int size);
// RegisterClass, for a class whose name is spelled by spelling: static text
// that lives as long as the process, and what the class's ClassName() gives.
// The meta-class keeps that address, so a kind test asked with it is
// answered without reading the text.
KOVMetaClass* RegisterSpelledClass(const char* spelling, const KOVMetaClass* parent, int size);
}  // namespace kov::standin::internal

// Defines Class::MetaObject() and Class::ClassName() for an interface or an
// abstract class, and its accessor kov::standin::internal::meta::Of##Class().
#define KOV_PLATFORM_CLASS_IDENTITY(Class, Parent)                                                        \
  KOV_PLATFORM_META_OF(Parent)                                                                            \
  KOV_PLATFORM_META_OF(Class)                                                                             \
  namespace {                                                                                             \
  constexpr char kSpellingOf##Class[] = #Class;                                                           \
  }                                                                                                       \
  KOVMetaClass* kov::standin::internal::meta::Of##Class() {                                               \
    static KOVMetaClass* const meta = kov::standin::internal::RegisterSpelledClass(                       \
        kSpellingOf##Class, kov::standin::internal::meta::Of##Parent(), static_cast<int>(sizeof(Class))); \
    return meta;                                                                                          \
  }                                                                                                       \
  KOVMetaClass* Class::MetaObject() {                                                                     \
    kov::standin::internal::Enter(kov::standin::Op::MetaObject, nullptr, 0, kSpellingOf##Class);          \
    return kov::standin::internal::meta::Of##Class();                                                     \
  }                                                                                                       \
  const char* Class::ClassName() { return kSpellingOf##Class; }

// The same, and the virtual GetMetaObject() and IsA() of a concrete class.
#define KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(Class, Parent)                                        \
  KOV_PLATFORM_CLASS_IDENTITY(Class, Parent)                                                       \
  KOVMetaClass* Class::GetMetaObject() const { return kov::standin::internal::meta::Of##Class(); } \
  const char* Class::IsA() const { return #Class; }

#endif  // KOV_STANDIN_REPOSITORY_CLASS_IDENTITY_H
