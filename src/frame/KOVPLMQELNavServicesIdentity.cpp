// KOVPLMQELNavServices towards the platform's registry, and the special
// members of a class that only carries static operations and is never
// instantiated.
#include "KOVPLMQELNavServices.h"
#include "frame/KOVClassIdentity.h"

// Ties the class to its registry entry and defines its special members. Whichever name, identifier
// or kind operation runs first triggers the registration through MetaObject(), and the later ones
// find this pointer set. Copy and assignment hand other to the base and do nothing more.
KOVMetaClass* KOVPLMQELNavServices::meta_object = nullptr;

namespace {
const kov::ClassRegistration kRegistration = {
    "KOVPLMQELNavServices",      1,
    &KOVBaseUnknown::MetaObject, "KOVNull",
    "KOVImmLifeCycleUI",         static_cast<int>(sizeof(KOVPLMQELNavServices))};
}  // namespace

KOVMetaClass* KOVPLMQELNavServices::MetaObject() { return kov::LookUpMetaClass(meta_object, kRegistration); }
const GUID& KOVPLMQELNavServices::ClassId() { return MetaObject()->GetClassId(); }
// The text comes from the registry's entry, not from the row, and stays valid as long as the
// process.
const char* KOVPLMQELNavServices::ClassName() { return MetaObject()->GetName(); }
const char* KOVPLMQELNavServices::IsA() const { return ClassName(); }
KOVMetaClass* KOVPLMQELNavServices::GetMetaObject() const { return MetaObject(); }
int KOVPLMQELNavServices::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
KOVBaseUnknown* KOVPLMQELNavServices::CreateItself() { return nullptr; }

KOVPLMQELNavServices::KOVPLMQELNavServices() = default;
KOVPLMQELNavServices::KOVPLMQELNavServices(const KOVPLMQELNavServices& other) : KOVBaseUnknown(other) {}
// A data member added to the class would need its own assignment here.
KOVPLMQELNavServices& KOVPLMQELNavServices::operator=(const KOVPLMQELNavServices& other) {
  KOVBaseUnknown::operator=(other);
  return *this;
}
KOVPLMQELNavServices::~KOVPLMQELNavServices() = default;
