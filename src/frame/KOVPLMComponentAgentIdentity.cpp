// The component agent's identity towards the platform's registry, as far as
// the agent's virtual operations need it. Placeholder: the class identity of
// the exported classes replaces this file.
#include "KOVPLMComponentAgent.h"

KOVMetaClass* KOVPLMComponentAgent::meta_object = nullptr;

KOVMetaClass* KOVPLMComponentAgent::MetaObject() {
  if (meta_object == nullptr) {
    meta_object = fct_RetrieveMetaObject("KOVPLMComponentAgent", 1, KOVPathElementAgent::MetaObject(), "KOVNull",
                                         "KOVImmLifeCycleUI", static_cast<int>(sizeof(KOVPLMComponentAgent)));
  }
  return meta_object;
}

KOVMetaClass* KOVPLMComponentAgent::GetMetaObject() const { return MetaObject(); }
const char* KOVPLMComponentAgent::IsA() const { return MetaObject()->GetName(); }
int KOVPLMComponentAgent::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
