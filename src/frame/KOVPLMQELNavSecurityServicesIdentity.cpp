// KOVPLMQELNavSecurityServices towards the platform's registry, and the special
// members of a class that only carries static operations and is never
// instantiated.
#include "KOVPLMQELNavSecurityServices.h"
#include "frame/KOVClassIdentity.h"

// Gives the class its registry identity and defines how it is built, copied and destroyed. The
// name, identifier and kind operations all end in MetaObject(), which fills this pointer on first
// use and afterwards only reads it. The values in the row therefore matter only if this lookup is
// the first to register the name.
KOVMetaClass* KOVPLMQELNavSecurityServices::meta_object = nullptr;

namespace {
const kov::ClassRegistration kRegistration = {"KOVPLMQELNavSecurityServices",
                                              1,
                                              &KOVBaseUnknown::MetaObject,
                                              "KOVNull",
                                              "KOVImmLifeCycleUI",
                                              static_cast<int>(sizeof(KOVPLMQELNavSecurityServices))};
}  // namespace

KOVMetaClass* KOVPLMQELNavSecurityServices::MetaObject() { return kov::LookUpMetaClass(meta_object, kRegistration); }
const GUID& KOVPLMQELNavSecurityServices::ClassId() { return MetaObject()->GetClassId(); }
const char* KOVPLMQELNavSecurityServices::ClassName() { return MetaObject()->GetName(); }
const char* KOVPLMQELNavSecurityServices::IsA() const { return ClassName(); }
KOVMetaClass* KOVPLMQELNavSecurityServices::GetMetaObject() const { return MetaObject(); }
// Follows the parents recorded in the registry, so the parent given in the row decides the result;
// a null name gives 0.
int KOVPLMQELNavSecurityServices::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
KOVBaseUnknown* KOVPLMQELNavSecurityServices::CreateItself() { return nullptr; }

KOVPLMQELNavSecurityServices::KOVPLMQELNavSecurityServices() = default;
// The base is named explicitly: left out, it would be default-built instead of copied from other.
KOVPLMQELNavSecurityServices::KOVPLMQELNavSecurityServices(const KOVPLMQELNavSecurityServices& other)
    : KOVBaseUnknown(other) {}
KOVPLMQELNavSecurityServices& KOVPLMQELNavSecurityServices::operator=(const KOVPLMQELNavSecurityServices& other) {
  KOVBaseUnknown::operator=(other);
  return *this;
}
KOVPLMQELNavSecurityServices::~KOVPLMQELNavSecurityServices() = default;
