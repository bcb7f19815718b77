// The component agent: what it accepts, and turning what was picked into PLM
// components.
#include "KOVPLMComponentAgent.h"

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "frame/KOVOwned.h"
#include "selection/KOVComponentResolution.h"

namespace {

// True when the application's "ProductSelectCH" header is a selection-type
// header that stands checked now. The header is lent: neither kept nor
// released.
bool ProductSelectionChecked() {
  // The identifier lives only for the lookup.
  KOVCommandHeader* header = KOVCommandHeader::GetHeaderFromList(KOVString("ProductSelectCH"), 0);
  if (header == nullptr) return false;
  // Only a selection-type header is asked for its check state.
  if (header->IsAKindOf(KOVAfrSelectionTypeHeader::ClassName()) == 0) return false;
  return static_cast<KOVAfrSelectionTypeHeader*>(header)->IsChecked() != 0;
}

// The component of the object nearest the leaf of path that gives one, or
// null; the objects nearer the root than that one are not resolved. The
// result carries a reference for the caller.
KOVIPLMComponent* NearestLeafComponent(KOVPathElement& path, unsigned char keepAggregatedRep) {
  path.InitToLeafElement();
  for (KOVBaseUnknown* object = path.NextFatherElement(); object != nullptr; object = path.NextFatherElement()) {
    KOVIPLMComponent* component = kov::ResolveComponent(object, keepAggregatedRep);
    if (component != nullptr) return component;
  }
  return nullptr;
}

}  // namespace

KOVPLMComponentAgent::KOVPLMComponentAgent(const KOVString& name, KOVAgentBehaviour behaviour)
    : KOVPathElementAgent(name, KOVIPLMComponent::ClassName(), behaviour) {
  AddElementType(KOVIPLMNavOccurrence::ClassName());
  // A checked product selection takes no search results.
  if (ProductSelectionChecked()) return;
  AddElementType(KOVISearchObject::ClassName());
}

KOVPLMComponentAgent::~KOVPLMComponentAgent() = default;

HRESULT KOVPLMComponentAgent::GetSelectedComponents(KOVListPtrKOVIPLMComponent& components,
                                                    unsigned char keepAggregatedRep) {
  // A single picked object decides alone: the set of values is not consulted,
  // whatever the object gives.
  KOVBaseUnknown* value = GetElementValue();
  if (value != nullptr) {
    kov::Owned<KOVIPLMComponent> component(kov::ResolveComponent(value, keepAggregatedRep));
    if (!component) return E_FAIL;
    components.Append(component.Get());
    component.Detach();  // the caller's now
    return S_OK;
  }

  KOVSO* paths = GetListOfValues();
  if (paths == nullptr) return E_FAIL;
  const int size = paths->GetSize();
  // The set is the dialog engine's; an entry that is not a path cannot be
  // walked as one, and is passed over like a missing one. The class name is
  // a constant of the platform's: asked for once.
  const char* const pathClass = KOVPathElement::ClassName();
  for (int position = 0; position < size; ++position) {
    KOVBaseUnknown* entry = (*paths)[position];
    if (entry == nullptr) continue;
    if (entry->IsAKindOf(pathClass) == 0) continue;
    kov::Owned<KOVIPLMComponent> component(
        NearestLeafComponent(*static_cast<KOVPathElement*>(entry), keepAggregatedRep));
    if (!component) continue;
    components.Append(component.Get());
    component.Detach();  // the caller's now
  }
  return S_OK;
}
