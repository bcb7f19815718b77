// KOVPLMComponentAgent towards the platform's registry. The agent registers
// under the platform's path-element agent, its direct base.
#include "KOVPLMComponentAgent.h"
#include "frame/KOVClassIdentity.h"

// Answers the registry's questions about the agent's class, with the name, identifier and kind
// operations all going through MetaObject(). The first call registers the parent, then this class
// with the row below, and keeps the answer in this pointer; later calls return it at once. The
// registry owns the object, so nothing here frees it.
KOVMetaClass* KOVPLMComponentAgent::meta_object = nullptr;

namespace {
// Holds the parent's function, not its result, so building the row registers nothing.
const kov::ClassRegistration kRegistration = {"KOVPLMComponentAgent",
                                              1,
                                              &KOVPathElementAgent::MetaObject,
                                              "KOVNull",
                                              "KOVImmLifeCycleUI",
                                              static_cast<int>(sizeof(KOVPLMComponentAgent))};
}  // namespace

KOVMetaClass* KOVPLMComponentAgent::MetaObject() { return kov::LookUpMetaClass(meta_object, kRegistration); }
const GUID& KOVPLMComponentAgent::ClassId() { return MetaObject()->GetClassId(); }
const char* KOVPLMComponentAgent::ClassName() { return MetaObject()->GetName(); }
const char* KOVPLMComponentAgent::IsA() const { return ClassName(); }
KOVMetaClass* KOVPLMComponentAgent::GetMetaObject() const { return MetaObject(); }
int KOVPLMComponentAgent::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
KOVBaseUnknown* KOVPLMComponentAgent::CreateItself() { return nullptr; }
