// Attribute masks for components, and the attribute-read objects the platform
// gives under them.
#include <memory>

#include "KOVPLMQELNavServices.h"
#include "frame/KOVOwned.h"

namespace {

// One component's turn in mask building: its type by the type chain, then the
// platform's mask for that type and maskKind, a copy of which goes to the end
// of masks. Answers the status of the last platform call made. The type is
// released, and then the mask object deleted, on every way out.
HRESULT AppendMaskOf(KOVIPLMComponent* component, short maskKind, KOVListValKOVQELNavInfoAttrMask& masks) {
  std::unique_ptr<KOVQELNavInfoAttrMask> mask;  // declared first: deleted after the type is released
  kov::Owned<KOVPLMType> type;
  HRESULT hr = KOVPLMQELNavServices::GetPLMType(component, type.Out());
  if (FAILED(hr) || !type) return hr;

  KOVQELNavInfoAttrMask* built = nullptr;
  hr = KOVQELNavToolbox::BuildQELNavMask(type.Get(), maskKind, built);
  mask.reset(built);
  if (FAILED(hr) || !mask) return hr;
  masks.Append(*mask);
  return hr;
}

}  // namespace

HRESULT KOVPLMQELNavServices::BuildQELNavMask(KOVListPtrKOVIPLMComponent components, short maskKind,
                                              KOVListValKOVQELNavInfoAttrMask& masks) {
  // No component stops the loop: one that gives no mask is passed over, and
  // only the last component's status reaches the caller.
  HRESULT hr = S_OK;
  const int count = components.Size();
  for (int i = 1; i <= count; ++i) hr = AppendMaskOf(components[i], maskKind, masks);
  return hr;
}

HRESULT KOVPLMQELNavServices::GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                                                KOVListPtrKOVIQELNavObjAttrRead& readObjects) {
  KOVListValKOVQELNavInfoAttrMask masks;
  const HRESULT hr = BuildQELNavMask(components, maskKind, masks);
  if (FAILED(hr)) return hr;
  return KOVQELNavGenericServices::GetPLMInfo(components, masks, readObjects);
}

HRESULT KOVPLMQELNavServices::GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                                                KOVListPtrKOVIQELNavObjAttrRead& readObjects,
                                                KOVListValKOVPLMCEStamp& stamps) {
  KOVListValKOVQELNavInfoAttrMask masks;
  const HRESULT hr = BuildQELNavMask(components, maskKind, masks);
  if (FAILED(hr)) return hr;
  return KOVQELNavGenericServices::GetPLMInfo(components, masks, readObjects, stamps);
}

HRESULT KOVPLMQELNavServices::GetAttrReadAccess(KOVIPLMComponent* component, short maskKind,
                                                KOVIQELNavObjAttrRead*& readObject) {
  if (component == nullptr) return E_FAIL;

  KOVListPtrKOVIPLMComponent components(0);
  components.Append(component);
  KOVListPtrKOVIQELNavObjAttrRead readObjects(0);
  const HRESULT hr = GetAttrReadAccess(components, maskKind, readObjects);

  // Every object the read gave is the library's until handed on. The read may
  // give several for the one component: only the first goes to the caller,
  // and only when the read succeeded; every object not handed on is
  // released here, so that none is left held.
  const int count = readObjects.Size();
  kov::Owned<KOVIQELNavObjAttrRead> first(count >= 1 ? readObjects[1] : nullptr);
  for (int i = 2; i <= count; ++i) {
    kov::Owned<KOVIQELNavObjAttrRead> further(readObjects[i]);  // released as it leaves the loop body
  }
  if (SUCCEEDED(hr) && first) readObject = first.Detach();
  return hr;
}
