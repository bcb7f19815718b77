// The resolution of a picked object into the PLM component it stands for.
#include "selection/KOVComponentResolution.h"

#include "KOVDialog.h"
#include "frame/KOVOwned.h"

namespace kov {
namespace {

// The component related offers, or null.
KOVIPLMComponent* ComponentOfRelated(KOVBaseUnknown* related) {
  Owned<KOVIPLMComponent> component;
  Query(related, IID_KOVIPLMComponent, component);
  return component.Detach();
}

KOVIPLMComponent* ComponentOfNavOccurrence(KOVIPLMNavOccurrence& occurrence) {
  Owned<KOVBaseUnknown> related;
  occurrence.GetFirstRelated(related.Out());
  // The second related object stands in only for a missing first one, not
  // for a first one that offers no component.
  if (!related) occurrence.GetSecondRelated(related.Out());
  if (!related) return nullptr;
  return ComponentOfRelated(related.Get());
}

// object is the one being resolved: the aggregated-representation rule looks
// for the component through its search-object interface, not through the
// related object's.
KOVIPLMComponent* ComponentOfRepOccurrence(KOVIPLMNavRepOccurrence& occurrence, KOVBaseUnknown* object,
                                           unsigned char keepAggregatedRep) {
  Owned<KOVBaseUnknown> related;
  occurrence.GetFirstRelated(related.Out());
  if (!related) occurrence.GetSecondRelated(related.Out());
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

}  // namespace

KOVIPLMComponent* ResolveComponent(KOVBaseUnknown* object, unsigned char keepAggregatedRep) {
  // A status that says the object offers the interface decides the reading,
  // even if no object came with it: the result is then null.
  Owned<KOVIPLMComponent> component;
  if (SUCCEEDED(Query(object, IID_KOVIPLMComponent, component))) return component.Detach();

  Owned<KOVIPLMNavOccurrence> occurrence;
  if (SUCCEEDED(Query(object, IID_KOVIPLMNavOccurrence, occurrence))) {
    if (!occurrence) return nullptr;
    return ComponentOfNavOccurrence(*occurrence.Get());
  }

  Owned<KOVIPLMNavRepOccurrence> repOccurrence;
  if (SUCCEEDED(Query(object, IID_KOVIPLMNavRepOccurrence, repOccurrence))) {
    if (!repOccurrence) return nullptr;
    return ComponentOfRepOccurrence(*repOccurrence.Get(), object, keepAggregatedRep);
  }

  return ComponentFromSearchObject(object);
}

KOVIPLMComponent* ComponentFromSearchObject(KOVBaseUnknown* object) {
  const KOVISearchObject_var searchObject(object);
  if (!searchObject) return nullptr;
  Owned<KOVIOmbComponentObject> componentObject;
  const HRESULT hr = searchObject->QuerySearchedObject(IID_KOVIOmbComponentObject, componentObject.OutAsVoid());
  if (FAILED(hr) || !componentObject) return nullptr;
  KOVBaseUnknown_var owner;
  componentObject->GetOwnerComponent(owner);
  if (!owner) return nullptr;
  Owned<KOVIPLMComponent> component(ComponentOfRelated(owner));
  // The component object goes first, then the owner handle and the search
  // object as they leave scope.
  componentObject.Reset();
  return component.Detach();
}

}  // namespace kov
