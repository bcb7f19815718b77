// The type chain: a component, then its PLM identifier, then its type
// identifier, then its type, with the same platform calls and flags wherever
// the library needs a component's type.
//
// Internal to the services: not exported. Inline, so that mask building runs
// it in each component's turn without a call of its own.
#ifndef KOV_TYPE_CHAIN_H
#define KOV_TYPE_CHAIN_H

#include "KOVPLMIdentity.h"

namespace kov {

// Fills type with the component's PLM type through the type chain, and answers
// the status of the last platform call made: a failure of the identifier or
// of its type identifier ends the chain with that status, and type is then
// untouched. The identifier is destroyed before the type is asked for. type
// receives a new reference from the platform, or whatever the last call left
// there.
inline HRESULT TypeOfComponent(KOVIPLMComponent* component, KOVPLMType*& type) {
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

}  // namespace kov

#endif  // KOV_TYPE_CHAIN_H
