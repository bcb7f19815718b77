// Attribute masks for components, and the attribute-read objects the platform
// gives under them.
#include <memory>

#include "KOVPLMQELNavServices.h"
#include "frame/KOVOwned.h"
#include "services/KOVTypeChain.h"

namespace {

// One component's turn in mask building: its type by the type chain (what
// GetPLMType does, run inline here), then the platform's mask for that type
// and maskKind, a copy of which goes to the end of masks. Answers the status
// of the last platform call made. The type is released, and then the mask
// object deleted, on every way out.
HRESULT AppendMaskOf(KOVIPLMComponent* component, short maskKind, KOVListValKOVQELNavInfoAttrMask& masks) {
  std::unique_ptr<KOVQELNavInfoAttrMask> mask;  // declared first: deleted after the type is released
  kov::Owned<KOVPLMType> type;
  HRESULT hr = kov::TypeOfComponent(component, type.Out());
  if (FAILED(hr) || !type) return hr;

  KOVQELNavInfoAttrMask* built = nullptr;
  hr = KOVQELNavToolbox::BuildQELNavMask(type.Get(), maskKind, built);
  mask.reset(built);
  if (FAILED(hr) || !mask) return hr;
  masks.Append(*mask);
  return hr;
}

// Gives back the read objects of list past its first `taken` positions, once
// the platform has raised while list was being read. Reading list again is
// the only way to reach them; a position the platform still cannot give
// stays where it is, and that second error is dropped so that the first one
// reaches the caller unchanged.
void GiveBackAfterError(const KOVListPtrKOVIQELNavObjAttrRead& list, int taken) {
  int count = 0;
  try {
    count = list.Size();
  } catch (const KOVError&) {
    return;
  }
  for (int i = taken + 1; i <= count; ++i) {
    try {
      kov::Owned<KOVIQELNavObjAttrRead> object(list[i]);  // released as it leaves the block
    } catch (const KOVError&) {
      // The objects further on are still reachable.
    }
  }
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
  kov::Owned<KOVIQELNavObjAttrRead> first;
  int taken = 0;  // the positions whose object is held, or already given back
  try {
    const int count = readObjects.Size();
    for (int i = 1; i <= count; ++i) {
      kov::Owned<KOVIQELNavObjAttrRead> object(readObjects[i]);  // a further one is released as the body ends
      taken = i;
      if (i == 1) first.Out() = object.Detach();
    }
  } catch (const KOVError&) {
    // The list was left half read: what it still holds is given back before
    // the platform's error goes on, the same error object.
    GiveBackAfterError(readObjects, taken);
    throw;
  }
  if (SUCCEEDED(hr) && first) readObject = first.Detach();
  return hr;
}
