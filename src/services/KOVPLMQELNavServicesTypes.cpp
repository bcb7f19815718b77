// PLM type resolution: component, then its identifier, then its type
// identifier, then its type.
#include "KOVPLMQELNavServices.h"
#include "services/KOVTypeChain.h"

HRESULT KOVPLMQELNavServices::GetPLMTypeId(KOVIPLMComponent* component, KOVPLMTypeId& typeId) {
  KOVPLMID id;
  const HRESULT hr = KOVQELNavPLMServices::GetPLMID(component, id, true, false);
  if (FAILED(hr)) return hr;
  return id.GetType(typeId);
}

HRESULT KOVPLMQELNavServices::GetPLMType(KOVIPLMComponent* component, KOVPLMType*& type) {
  return kov::TypeOfComponent(component, type);
}
