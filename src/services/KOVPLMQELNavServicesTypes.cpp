// PLM type resolution: component, then its identifier, then its type
// identifier, then its type.
#include "KOVPLMQELNavServices.h"

HRESULT KOVPLMQELNavServices::GetPLMTypeId(KOVIPLMComponent* component, KOVPLMTypeId& typeId) {
  KOVPLMID id;
  const HRESULT hr = KOVQELNavPLMServices::GetPLMID(component, id, true, false);
  if (FAILED(hr)) return hr;
  return id.GetType(typeId);
}

HRESULT KOVPLMQELNavServices::GetPLMType(KOVIPLMComponent* component, KOVPLMType*& type) {
  KOVPLMTypeId typeId;
  {
    KOVPLMID id;
    HRESULT hr = KOVQELNavPLMServices::GetPLMID(component, id, true, false);
    if (FAILED(hr)) return hr;
    hr = id.GetType(typeId);
    if (FAILED(hr)) return hr;
  }  // The identifier is no longer needed once its type identifier is out.
  return KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, type);
}
