// Locating PLM objects in the applications' own lists, and comparing them, by
// PLM identity and never by pointer: two objects loaded for the same PLM
// object are one object here.
//
// Identifiers are values on the stack: a scan obtains one per element turn and
// destroys it at the end of that turn, and allocates nothing per element.
#include <cstddef>
#include <vector>

#include "KOVPLMQELNavServices.h"
#include "frame/KOVOwned.h"

namespace {

// Fills id, empty on entry, from the component's adaptor identificator, for
// a component whose platform identifier could not be had. When there is no
// identificator, id stays as the platform left it. Out of line: the scans
// meet it only for components the platform cannot identify.
[[gnu::noinline]] void IdentifyByAdaptor(KOVIPLMComponent* component, KOVPLMID& id) {
  kov::Owned<KOVIAdpPLMIdentificator> identificator;
  // Whether there is an identificator is told by the pointer, not the status.
  component->GetAdpIdentificator(identificator.Out());
  if (!identificator) return;
  // What the identificator could not fill stays empty, and an empty
  // identifier names nothing: the status adds nothing to act on.
  KOVPLMID::GetPLMIDFromAdpIdentificator(identificator.Get(), id);
}

// Fills id, empty on entry, with the component's identity: the platform's
// identifier, or, when the platform cannot give it, the one the component's
// adaptor identificator knows. When neither gives one, id stays as the
// platform left it. Inline: every element turn of a scan runs it, and its
// success is one platform call.
[[gnu::always_inline]] inline void IdentifyComponent(KOVIPLMComponent* component, KOVPLMID& id) {
  if (SUCCEEDED(KOVQELNavPLMServices::GetPLMID(component, id, true, false))) return;
  IdentifyByAdaptor(component, id);
}

// The platform's verdict on the two identities. Only the result byte speaks:
// a comparison that leaves it untouched, whatever its status, is "different".
// Inline in every build: each element turn of a scan runs it, and inlined
// the scan branches on the comparison itself.
[[gnu::always_inline]] inline bool SameIdentity(const KOVPLMID& searched, const KOVPLMID& other) {
  unsigned char same = 0;
  searched.IsEqual(other, 1, same);
  return same == 1;
}

// The components that the elements of an attribute-read list offer, in list
// order and without gaps, each with the position in that list of the element
// it came from. The platform list holds one reference per component.
//
// GiveBack() is the way out of a search that ends normally: the references
// go back in position order, read from the platform list, and the list is
// emptied. Any of those list calls can raise the platform's error, so none
// of them is made from the destructor: when the search is left by an error,
// the destructor gives back what is still held from the library's own record
// of it, and the error goes on unchanged.
class OfferedComponents {
 public:
  // Room for every element is asked for once, here (the platform list takes
  // its capacity as a hint): adding need not grow either list.
  explicit OfferedComponents(int elements) : _components(elements) {
    _offered.reserve(static_cast<std::size_t>(elements));
  }
  OfferedComponents(const OfferedComponents&) = delete;
  OfferedComponents& operator=(const OfferedComponents&) = delete;
  // Release cannot fail: it is the one platform call made here.
  ~OfferedComponents() {
    for (std::size_t k = _givenBack; k < _offered.size(); ++k) _offered[k].component->Release();
  }

  // Takes over component's reference (not null); position is that of the
  // element that offered it. Should the platform raise on the way, the
  // reference stays with component, which gives it back.
  void Add(kov::Owned<KOVIPLMComponent>& component, int position) {
    _components.Append(component.Get());
    _offered.push_back(Offered{component.Detach(), position});  // reserved: cannot allocate
  }

  // The components, positions 1 to their number; lends.
  const KOVListPtrKOVIPLMComponent& Components() const { return _components; }
  // The list position of the element that offered the k-th component; 0 for
  // k = 0, which is "not found".
  int ElementPosition(int k) const { return k > 0 ? _offered[static_cast<std::size_t>(k) - 1].position : 0; }

  // Releases every component, in position order, as the platform list gives
  // them, and empties the list. A reference counts as given back once its
  // Release is made, so that an error raised later in the walk leaves only
  // the rest to the destructor.
  void GiveBack() {
    const int n = _components.Size();
    for (int k = 1; k <= n; ++k) {
      _components[k]->Release();
      _givenBack = static_cast<std::size_t>(k);
    }
    _components.RemoveAll(KOVCollec::ReleaseAllocation);
  }

 private:
  struct Offered {
    KOVIPLMComponent* component;  // the reference held
    int position;                 // of the element that offered it
  };
  KOVListPtrKOVIPLMComponent _components;
  std::vector<Offered> _offered;  // what is held, whatever the platform list answers
  std::size_t _givenBack = 0;     // the first references of _offered already given back
};

// The forms that take a const handle: the handle is tested before anything
// else, and the component its object offers is searched in list by the
// component form of the same list; -1 when the object offers none.
template <class List>
int LocateHandlesComponent(const List& list, const KOVBaseUnknown_var& searched) {
  if (!searched) ThrowErrorNullVar();
  kov::Owned<KOVIPLMComponent> component;
  const HRESULT hr = kov::Query(searched, IID_KOVIPLMComponent, component);
  if (FAILED(hr)) return -1;
  return KOVPLMQELNavServices::Locate(list, static_cast<const KOVIPLMComponent*>(component.Get()));
}

}  // namespace

int KOVPLMQELNavServices::Locate(const KOVListPtrKOVIPLMComponent& list, const KOVBaseUnknown_var& searched) {
  return LocateHandlesComponent(list, searched);
}

int KOVPLMQELNavServices::Locate(const KOVListPtrKOVIPLMComponent& list, const KOVIPLMComponent* searched) {
  const int n = list.Size();
  if (n < 1) return 0;
  KOVPLMID searchedId;
  // A null component is searched as an empty identity: the platform's
  // comparison decides what that meets.
  if (searched != nullptr) IdentifyComponent(const_cast<KOVIPLMComponent*>(searched), searchedId);
  for (int i = 1; i <= n; ++i) {
    KOVPLMID elementId;
    KOVIPLMComponent* element = list[i];
    // A null element is compared too, with an empty identifier.
    if (element != nullptr) IdentifyComponent(element, elementId);
    if (SameIdentity(searchedId, elementId)) return i;
  }
  return 0;
}

int KOVPLMQELNavServices::Locate(const KOVListPtrKOVIQELNavObjAttrRead& list, KOVIQELNavObjAttrRead* searched) {
  const int n = list.Size();
  if (n < 1 || searched == nullptr) return 0;
  OfferedComponents offered(n);
  for (int i = 1; i <= n; ++i) {
    KOVIQELNavObjAttrRead* element = list[i];
    if (element == nullptr) continue;
    kov::Owned<KOVIPLMComponent> component;
    const HRESULT hr = kov::Query(element, IID_KOVIPLMComponent, component);
    if (FAILED(hr) || !component) continue;
    offered.Add(component, i);
  }
  // Every element has been asked for its component before the searched object is.
  int result = 0;
  {
    kov::Owned<KOVIPLMComponent> component;
    const HRESULT hr = kov::Query(searched, IID_KOVIPLMComponent, component);
    // The search runs over the offered components only; its answer is turned
    // back into a position in the caller's list, the one the caller indexes.
    if (SUCCEEDED(hr) && component) result = offered.ElementPosition(Locate(offered.Components(), component.Get()));
  }  // The searched component goes back first, then the offered ones.
  offered.GiveBack();
  return result;
}

int KOVPLMQELNavServices::Locate(const KOVListPtrKOVIQELNavObjDesc& list, KOVIQELNavObjDesc*& searched) {
  const int n = list.Size();
  if (n < 1) return -1;
  if (searched == nullptr) return 0;
  KOVPLMID searchedId;
  // What the descriptor leaves unfilled stays empty: the status adds nothing.
  searched->GetIdentifier(searchedId);
  for (int i = 1; i <= n; ++i) {
    KOVIQELNavObjDesc* element = list[i];
    if (element == nullptr) continue;
    KOVPLMID elementId;
    element->GetIdentifier(elementId);
    if (SameIdentity(searchedId, elementId)) return i;
  }
  return -1;
}

int KOVPLMQELNavServices::Locate(const KOVListValKOVBaseUnknown_var& list, KOVBaseUnknown_var searched) {
  const int n = list.Size();
  if (n < 1) return 0;
  KOVPLMID searchedId;
  if (!searched) ThrowErrorNullVar();
  {
    kov::Owned<KOVIPLMComponent> component;
    const HRESULT hr = kov::Query(searched, IID_KOVIPLMComponent, component);
    if (FAILED(hr)) return 0;
    // The platform's identifier alone, as it left it: this list's objects
    // are not asked their adaptor.
    KOVQELNavPLMServices::GetPLMID(component.Get(), searchedId, true, false);
  }  // The searched component is given back before the scan.
  for (int i = 1; i <= n; ++i) {
    KOVPLMID elementId;
    const KOVBaseUnknown_var& element = list[i];
    // An empty handle is no element to skip: the scan ends on it.
    if (!element) ThrowErrorNullVar();
    KOVIPLMComponent* offered = nullptr;
    {
      kov::Owned<KOVIPLMComponent> component;
      const HRESULT hr = kov::Query(element, IID_KOVIPLMComponent, component);
      if (FAILED(hr) || !component) continue;
      KOVQELNavPLMServices::GetPLMID(component.Get(), elementId, true, false);
      // Held while the identifier call can raise; handed over afterwards,
      // so that giving it back reads the guard, whose address the query
      // took, no more.
      offered = component.Detach();
    }
    offered->Release();  // The element's component goes back before the comparison.
    if (SameIdentity(searchedId, elementId)) return i;
  }
  return 0;
}

int KOVPLMQELNavServices::Locate(const KOVListValKOVPLMID& list, const KOVBaseUnknown_var& searched) {
  return LocateHandlesComponent(list, searched);
}

int KOVPLMQELNavServices::Locate(const KOVListValKOVPLMID& list, const KOVIPLMComponent* searched) {
  const int n = list.Size();
  if (n < 1) return 0;
  KOVPLMID searchedId;
  // The platform's identifier alone, the component passed as given (null
  // included), the identifier as the platform left it.
  KOVQELNavPLMServices::GetPLMID(const_cast<KOVIPLMComponent*>(searched), searchedId, true, false);
  for (int i = 1; i <= n; ++i) {
    if (SameIdentity(searchedId, list.GetR(i))) return i;
  }
  return 0;
}

int KOVPLMQELNavServices::SameIDs(KOVIQELNavObjDesc*& first, KOVIQELNavObjDesc*& second) {
  if (first == nullptr || second == nullptr) return -1;
  KOVPLMID firstId;
  first->GetIdentifier(firstId);
  KOVPLMID secondId;
  second->GetIdentifier(secondId);
  return SameIdentity(firstId, secondId) ? 1 : 0;
}

int KOVPLMQELNavServices::SameIDs(const KOVPLMID& first, const KOVPLMID& second) {
  return SameIdentity(first, second) ? 1 : 0;
}
