// The resolution of a picked object into the PLM component it stands for:
// what follows a reading that decided.
#include "selection/KOVComponentResolution.h"

namespace kov {
namespace {

// The component related offers, or null.
KOVIPLMComponent* ComponentOfRelated(KOVBaseUnknown* related) {
  Owned<KOVIPLMComponent> component;
  Query(related, IID_KOVIPLMComponent, component);
  return component.Detach();
}

}  // namespace

namespace detail {

KOVIPLMComponent* ComponentOfNavOccurrence(const Owned<KOVIPLMNavOccurrence>& occurrence) {
  if (!occurrence) return nullptr;
  Owned<KOVBaseUnknown> related;
  occurrence->GetFirstRelated(related.Out());
  // The second related object stands in only for a missing first one, not
  // for a first one that offers no component.
  if (!related) occurrence->GetSecondRelated(related.Out());
  if (!related) return nullptr;
  return ComponentOfRelated(related.Get());
}

KOVIPLMComponent* ComponentOfRepOccurrence(const Owned<KOVIPLMNavRepOccurrence>& occurrence, KOVBaseUnknown* object,
                                           unsigned char keepAggregatedRep) {
  if (!occurrence) return nullptr;
  Owned<KOVBaseUnknown> related;
  occurrence->GetFirstRelated(related.Out());
  if (!related) occurrence->GetSecondRelated(related.Out());
  if (!related) return nullptr;
  Owned<KOVIPLMComponent> component(ComponentOfRelated(related.Get()));
  if (!component) return nullptr;
  // The platform may change the variable; what it holds afterwards is what
  // goes on.
  const HRESULT hr = KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(component.Out(), nullptr);
  if (FAILED(hr) || keepAggregatedRep != 0) return component.Detach();
  // The related object and the occurrence are still held while the search
  // runs; the representation's component is not.
  component.Reset();
  return ComponentFromSearchObject(object);
}

KOVIPLMComponent* ComponentOfSearchObject(KOVISearchObject& searchObject) {
  Owned<KOVIOmbComponentObject> componentObject;
  const HRESULT hr = searchObject.QuerySearchedObject(IID_KOVIOmbComponentObject, componentObject.OutAsVoid());
  if (FAILED(hr) || !componentObject) return nullptr;
  KOVBaseUnknown_var owner;
  componentObject->GetOwnerComponent(owner);
  if (!owner) return nullptr;
  Owned<KOVIPLMComponent> component(ComponentOfRelated(owner));
  // The component object goes first, then the owner handle as it leaves
  // scope, then the caller's search-object handle.
  componentObject.Reset();
  return component.Detach();
}

}  // namespace detail
}  // namespace kov
