// The identity every platform class gives the registry: its meta-class,
// registered under its parent's at first use, and its name.
#ifndef KOV_STANDIN_IDENTITY_H
#define KOV_STANDIN_IDENTITY_H

#include "KOVStandIn.h"
#include "KOVSystem.h"

// Defines Class::MetaObject() and Class::ClassName() for an interface or an
// abstract class.
#define KOV_PLATFORM_CLASS_IDENTITY(Class, Parent)                                                  \
  KOVMetaClass* Class::MetaObject() {                                                               \
    static KOVMetaClass* const meta =                                                               \
        kov::standin::RegisterClass(#Class, Parent::MetaObject(), static_cast<int>(sizeof(Class))); \
    return meta;                                                                                    \
  }                                                                                                 \
  const char* Class::ClassName() { return #Class; }

// The same, and the virtual GetMetaObject() and IsA() of a concrete class.
#define KOV_PLATFORM_CONCRETE_CLASS_IDENTITY(Class, Parent)                 \
  KOV_PLATFORM_CLASS_IDENTITY(Class, Parent)                                \
  KOVMetaClass* Class::GetMetaObject() const { return Class::MetaObject(); } \
  const char* Class::IsA() const { return #Class; }

#endif  // KOV_STANDIN_IDENTITY_H
