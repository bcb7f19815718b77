// The hand loops of HandLoops.h: straight code over the platform's
// interface, compiled into a shared object of their own with the library's
// code generation, so that a hand loop and its operation are placed and
// called alike. Only the loops themselves are exported; what they share is
// inline here.
#include "HandLoops.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kov::bench::hand {
namespace {

// p, which the compiler must take to be a value it cannot know: a loop of
// inline reads through it reads on every turn.
template <class T>
inline T* Opaque(T* p) {
#if defined(__GNUC__)
  // Emits no instruction, but names p as both read and written, so the compiler must assume a new
  // pointer each time. Without it, a read repeated through the same pointer could be done once,
  // ahead of the loop.
  asm volatile("" : "+r"(p));
#endif
  return p;
}

// ---- Identity ---------------------------------------------------------------

// The component identity: the platform's identifier, else the adaptor's.
inline void Identify(KOVIPLMComponent* component, KOVPLMID& id) {
  // The adaptor is asked only when the platform's lookup fails. Nothing is reported if there is no
  // adaptor either: the caller then compares whatever id holds.
  if (SUCCEEDED(KOVQELNavPLMServices::GetPLMID(component, id, true, false))) return;
  KOVIAdpPLMIdentificator* identificator = nullptr;
  component->GetAdpIdentificator(identificator);
  if (identificator == nullptr) return;
  KOVPLMID::GetPLMIDFromAdpIdentificator(identificator, id);
  identificator->Release();
}

// The verdict comes back through same, which starts at 0, so a call that leaves it unwritten
// counts as different.
inline bool Same(const KOVPLMID& searched, const KOVPLMID& other) {
  unsigned char same = 0;
  searched.IsEqual(other, 1, same);
  return same == 1;
}

// ---- Locate -----------------------------------------------------------------

}  // namespace

// Component list by component.
int LocateComponents(const KOVListPtrKOVIPLMComponent& list, const KOVIPLMComponent* searched) {
  const int n = list.Size();
  if (n < 1) return 0;
  KOVPLMID searchedId;
  // A null searched component is not refused: searchedId stays as constructed and can match a null
  // element, whose identity is left the same way.
  if (searched != nullptr) Identify(const_cast<KOVIPLMComponent*>(searched), searchedId);
  for (int i = 1; i <= n; ++i) {
    // Declared inside the loop so that each element starts from a fresh identity; kept outside, a
    // null element would be compared with the identity of the one before it.
    KOVPLMID elementId;
    KOVIPLMComponent* element = list[i];
    if (element != nullptr) Identify(element, elementId);
    // Positions count from 1, which leaves 0 free for "not found"; of several equal elements the
    // first wins.
    if (Same(searchedId, elementId)) return i;
  }
  return 0;
}

// Identifier list by component.
int LocateIds(const KOVListValKOVPLMID& list, const KOVIPLMComponent* searched) {
  const int n = list.Size();
  if (n < 1) return 0;
  KOVPLMID searchedId;
  // Unlike LocateComponents, this asks no adaptor and does not test the status, so the scan runs
  // whatever the lookup answered.
  KOVQELNavPLMServices::GetPLMID(const_cast<KOVIPLMComponent*>(searched), searchedId, true, false);
  for (int i = 1; i <= n; ++i) {
    if (Same(searchedId, list.GetR(i))) return i;
  }
  return 0;
}

// Handle list; the searched handle by value, as the operation takes it.
int LocateHandles(const KOVListValKOVBaseUnknown_var& list, KOVBaseUnknown_var searched) {
  const int n = list.Size();
  if (n < 1) return 0;
  KOVPLMID searchedId;
  // Tested after the empty-list return, so a null searched handle raises only when the list has
  // elements.
  if (!searched) ThrowErrorNullVar();
  {
    KOVIPLMComponent* component = nullptr;
    const HRESULT hr = static_cast<KOVBaseUnknown*>(searched)->QueryInterface(IID_KOVIPLMComponent,
                                                                              reinterpret_cast<void**>(&component));
    if (FAILED(hr)) return 0;
    KOVQELNavPLMServices::GetPLMID(component, searchedId, true, false);
    // The scan needs only searchedId, so the reference from QueryInterface is given back before it
    // starts.
    if (component != nullptr) component->Release();
  }
  for (int i = 1; i <= n; ++i) {
    KOVPLMID elementId;
    const KOVBaseUnknown_var& element = list[i];
    // A null element raises, while one that offers no component is merely skipped below. Either
    // matters only if the scan gets that far: an earlier match returns first.
    if (!element) ThrowErrorNullVar();
    KOVIPLMComponent* component = nullptr;
    const HRESULT hr = static_cast<KOVBaseUnknown*>(element)->QueryInterface(IID_KOVIPLMComponent,
                                                                             reinterpret_cast<void**>(&component));
    if (FAILED(hr) || component == nullptr) continue;
    KOVQELNavPLMServices::GetPLMID(component, elementId, true, false);
    // Released before the comparison, so that the return on a match leaves no reference behind.
    component->Release();
    if (Same(searchedId, elementId)) return i;
  }
  return 0;
}

// Attribute-read list: the elements' components gathered without gaps, each
// with its element's position, then searched by component identity; the
// position found is the element's own in list.
int LocateAttrReads(const KOVListPtrKOVIQELNavObjAttrRead& list, KOVIQELNavObjAttrRead* searched) {
  const int n = list.Size();
  // A null searched object ends here with 0, whereas LocateComponents would go on to compare an
  // empty identity.
  if (n < 1 || searched == nullptr) return 0;
  KOVListPtrKOVIPLMComponent components(n);
  std::vector<int> positions;
  positions.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    KOVIQELNavObjAttrRead* element = list[i];
    if (element == nullptr) continue;
    KOVIPLMComponent* component = nullptr;
    const HRESULT hr = element->QueryInterface(IID_KOVIPLMComponent, reinterpret_cast<void**>(&component));
    if (FAILED(hr) || component == nullptr) continue;
    // Pushed together with the component, and only for elements that gave one, so positions[k - 1]
    // always belongs to components[k].
    positions.push_back(i);
    components.Append(component);
  }
  int result = 0;
  KOVIPLMComponent* component = nullptr;
  const HRESULT hr = searched->QueryInterface(IID_KOVIPLMComponent, reinterpret_cast<void**>(&component));
  if (SUCCEEDED(hr) && component != nullptr) {
    const int k = LocateComponents(components, component);
    // Turns the place among the gathered components back into the place in list. With four
    // elements of which the second is null, positions holds 1, 3, 4; a match at k = 2 reads
    // positions[1] and gives 3.
    result = k > 0 ? positions[static_cast<std::size_t>(k) - 1] : 0;
    component->Release();
  }
  const int m = components.Size();
  // Each gathered component still carries the reference its QueryInterface gave. No return lies
  // between the gathering and this loop, so found or not, all are given back.
  for (int k = 1; k <= m; ++k) components[k]->Release();
  components.RemoveAll(KOVCollec::ReleaseAllocation);
  return result;
}

// ---- Lock status ------------------------------------------------------------

HRESULT GetLockStatus(const KOVListPtrKOVIPLMComponent& components, KOVRawCollint& statuses,
                      KOVListValKOVUnicodeString& owners) {
  // Emptied before anything can fail, so an error return leaves no statuses from an earlier call.
  statuses.RemoveAll(KOVCollec::ReleaseAllocation);
  KOVUnicodeString user;
  const HRESULT userStatus = KOVQELNavConnectionServices::GetCurrentUserId(user);
  // Failing to learn the user is no error for the whole call; it only changes how flagged
  // components are told apart below.
  const bool userKnown = SUCCEEDED(userStatus) && user.IsNull() == 0;
  KOVRawCollint flags(0);
  const HRESULT hr = KOVQELNavGenericServices::GetLockInfo(components, flags, owners);
  if (FAILED(hr)) return hr;
  const int count = components.Size();
  // The lock query's coverage: a flag per component, a holder per lock.
  if (flags.Size() < count) return E_FAIL;
  // Fewer holders than components is accepted as long as the components beyond the last holder
  // carry no lock. With 5 components and 3 holders, flags 4 and 5 must be 0. This is what keeps
  // owners[i] within range in the next loop.
  for (int i = owners.Size() + 1; i <= count; ++i) {
    if (flags[i] != 0) return E_FAIL;
  }
  for (int i = 1; i <= count; ++i) {
    int status = 0;
    // An unflagged component gets 0. A flagged one gets 1 when the user is known and Compare with
    // its holder gives non-zero, otherwise 2. With no known user, flags 1, 0 thus give statuses 2,
    // 0.
    if (flags[i] != 0) status = (userKnown && user.Compare(owners[i]) != 0) ? 1 : 2;
    statuses.Append(status);
  }
  return hr;
}

// ---- Masks and reads --------------------------------------------------------

namespace {

// One component's turn: the type chain, the mask, its copy appended; the
// type released, then the mask deleted.
inline HRESULT AppendMaskOf(KOVIPLMComponent* component, short maskKind, KOVListValKOVQELNavInfoAttrMask& masks) {
  KOVPLMType* type = nullptr;
  HRESULT hr = S_OK;
  {
    KOVPLMTypeId typeId;
    {
      // The inner scopes end the life of id before the metadata query, and that of typeId before
      // the mask is built. The early returns here come before type is set, so they have nothing to
      // release.
      KOVPLMID id;
      hr = KOVQELNavPLMServices::GetPLMID(component, id, true, false);
      if (FAILED(hr)) return hr;
      hr = id.GetType(typeId);
      if (FAILED(hr)) return hr;
    }
    hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, type);
  }
  if (FAILED(hr) || type == nullptr) {
    // A type handed out along with a failure is still released. A success without a type appends
    // no mask yet returns success, so masks can end up shorter than the component list.
    if (type != nullptr) type->Release();
    return hr;
  }
  KOVQELNavInfoAttrMask* mask = nullptr;
  hr = KOVQELNavToolbox::BuildQELNavMask(type, maskKind, mask);
  if (SUCCEEDED(hr) && mask != nullptr) masks.Append(*mask);
  type->Release();
  // The mask belongs to this function once built; deleting a null one does nothing, so a failed
  // build needs no branch of its own.
  delete mask;
  return hr;
}

}  // namespace

// The components by value, as the operation takes them.
HRESULT BuildQELNavMask(KOVListPtrKOVIPLMComponent components, short maskKind, KOVListValKOVQELNavInfoAttrMask& masks) {
  HRESULT hr = S_OK;
  const int count = components.Size();
  // A failure does not stop the loop, and the next turn overwrites its status. If the second of
  // three components fails and the others succeed, the result is a success with at most two masks.
  // An empty list gives S_OK.
  for (int i = 1; i <= count; ++i) hr = AppendMaskOf(components[i], maskKind, masks);
  return hr;
}

// The list form: masks built on a copy of the components, then one read.
HRESULT GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                          KOVListPtrKOVIQELNavObjAttrRead& readObjects) {
  KOVListValKOVQELNavInfoAttrMask masks;
  const HRESULT hr = BuildQELNavMask(components, maskKind, masks);
  // readObjects has not been touched at this point, so a failure here leaves it as the caller
  // passed it.
  if (FAILED(hr)) return hr;
  return KOVQELNavGenericServices::GetPLMInfo(components, masks, readObjects);
}

// ---- Selection --------------------------------------------------------------

namespace {

// Borrows related and returns a component with a reference of its own, which the caller must
// release. The status needs no test because component starts null.
inline KOVIPLMComponent* ComponentOfRelated(KOVBaseUnknown* related) {
  KOVIPLMComponent* component = nullptr;
  related->QueryInterface(IID_KOVIPLMComponent, reinterpret_cast<void**>(&component));
  return component;
}

// Goes from the object to its search object, from there to the component object, then to that
// one's owner, and asks the owner for its component. A break anywhere in this chain gives null.
inline KOVIPLMComponent* ComponentFromSearchObject(KOVBaseUnknown* object) {
  const KOVISearchObject_var searchObject(object);
  if (!searchObject) return nullptr;
  KOVIOmbComponentObject* componentObject = nullptr;
  const HRESULT hr =
      searchObject->QuerySearchedObject(IID_KOVIOmbComponentObject, reinterpret_cast<void**>(&componentObject));
  if (FAILED(hr) || componentObject == nullptr) {
    // Covers a failing query that handed out a pointer all the same.
    if (componentObject != nullptr) componentObject->Release();
    return nullptr;
  }
  KOVBaseUnknown_var owner;
  componentObject->GetOwnerComponent(owner);
  if (!owner) {
    componentObject->Release();
    return nullptr;
  }
  KOVIPLMComponent* component = ComponentOfRelated(owner);
  componentObject->Release();
  return component;
}

inline KOVIPLMComponent* ComponentOfNavOccurrence(KOVIPLMNavOccurrence& occurrence) {
  KOVBaseUnknown* related = nullptr;
  occurrence.GetFirstRelated(related);
  // The second related object is tried only when the first is null, not when the first exists but
  // offers no component.
  if (related == nullptr) occurrence.GetSecondRelated(related);
  if (related == nullptr) return nullptr;
  KOVIPLMComponent* component = ComponentOfRelated(related);
  related->Release();
  return component;
}

inline KOVIPLMComponent* ComponentOfRepOccurrence(KOVIPLMNavRepOccurrence& occurrence, KOVBaseUnknown* object,
                                                  unsigned char keepAggregatedRep) {
  KOVBaseUnknown* related = nullptr;
  occurrence.GetFirstRelated(related);
  if (related == nullptr) occurrence.GetSecondRelated(related);
  if (related == nullptr) return nullptr;
  KOVIPLMComponent* component = ComponentOfRelated(related);
  if (component == nullptr) {
    related->Release();
    return nullptr;
  }
  // The status itself is the answer used here. On failure the component found is kept, whatever
  // the flag says; on success it is kept only if keepAggregatedRep is non-zero.
  const HRESULT hr = KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(component, nullptr);
  if (FAILED(hr) || keepAggregatedRep != 0) {
    related->Release();
    return component;
  }
  if (component != nullptr) component->Release();
  // Starts again from the picked object, not from related, so the occurrence itself must offer the
  // search object; otherwise the result is null.
  KOVIPLMComponent* found = ComponentFromSearchObject(object);
  related->Release();
  return found;
}

// The resolution of one picked object into its component, or null.
inline KOVIPLMComponent* ResolveObject(KOVBaseUnknown* object, unsigned char keepAggregatedRep) {
  // The first interface the object offers decides the route, in the order component, navigation
  // occurrence, representation occurrence, search object. An occurrence that leads to no component
  // gives null without the later routes being tried.
  KOVIPLMComponent* component = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_KOVIPLMComponent, reinterpret_cast<void**>(&component)))) {
    return component;
  }
  KOVIPLMNavOccurrence* occurrence = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_KOVIPLMNavOccurrence, reinterpret_cast<void**>(&occurrence)))) {
    if (occurrence == nullptr) return nullptr;
    KOVIPLMComponent* found = ComponentOfNavOccurrence(*occurrence);
    occurrence->Release();
    return found;
  }
  KOVIPLMNavRepOccurrence* repOccurrence = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_KOVIPLMNavRepOccurrence, reinterpret_cast<void**>(&repOccurrence)))) {
    if (repOccurrence == nullptr) return nullptr;
    KOVIPLMComponent* found = ComponentOfRepOccurrence(*repOccurrence, object, keepAggregatedRep);
    repOccurrence->Release();
    return found;
  }
  return ComponentFromSearchObject(object);
}

}  // namespace

// The agent's selection: its single value, else one component per path, the
// one nearest the leaf; an entry that is not a path is passed over.
HRESULT GetSelectedComponents(KOVPathElementAgent& agent, KOVListPtrKOVIPLMComponent& components,
                              unsigned char keepAggregatedRep) {
  KOVBaseUnknown* value = agent.GetElementValue();
  if (value != nullptr) {
    KOVIPLMComponent* component = ResolveObject(value, keepAggregatedRep);
    // A single value that resolves to nothing fails the call, whereas a path that resolves to
    // nothing is only skipped.
    if (component == nullptr) return E_FAIL;
    // The reference from ResolveObject passes to the list; whoever empties the list has to release
    // it.
    components.Append(component);
    return S_OK;
  }
  KOVSO* paths = agent.GetListOfValues();
  if (paths == nullptr) return E_FAIL;
  const int size = paths->GetSize();
  const char* const pathClass = KOVPathElement::ClassName();
  for (int position = 0; position < size; ++position) {
    KOVBaseUnknown* entry = (*paths)[position];
    if (entry == nullptr) continue;
    // Must come before the static_cast below, which checks nothing itself.
    if (entry->IsAKindOf(pathClass) == 0) continue;
    auto& path = *static_cast<KOVPathElement*>(entry);
    // The path keeps its own place in the walk, so it is set back to the leaf before the first
    // NextFatherElement. For a path of root, part, object, object, the third step reaches the
    // part.
    path.InitToLeafElement();
    KOVIPLMComponent* component = nullptr;
    for (KOVBaseUnknown* object = path.NextFatherElement(); object != nullptr; object = path.NextFatherElement()) {
      component = ResolveObject(object, keepAggregatedRep);
      // Stopping at the first hit keeps the part; going on to the root would replace it and lose a
      // reference.
      if (component != nullptr) break;
    }
    if (component == nullptr) continue;
    components.Append(component);
  }
  return S_OK;
}

// Exported entry to the inline resolver, so that the selection loop above can use the resolver
// without an exported call per object.
KOVIPLMComponent* Resolve(KOVBaseUnknown* object, unsigned char keepAggregatedRep) {
  return ResolveObject(object, keepAggregatedRep);
}

// ---- Identity queries -------------------------------------------------------

long long ClassNames(const KOVMetaClass* meta, int n) {
  long long sink = 0;
  // Opaque forces GetName on each turn, and adding the address to the returned sum keeps its
  // result in use.
  for (int i = 0; i < n; ++i) sink += static_cast<long long>(reinterpret_cast<std::uintptr_t>(Opaque(meta)->GetName()));
  return sink;
}

long long ClassIds(const KOVMetaClass* meta, int n) {
  long long sink = 0;
  // One field of the identifier is enough to make the query's result count.
  for (int i = 0; i < n; ++i) sink += Opaque(meta)->GetClassId().Data1;
  return sink;
}

long long MetaObjects(const KOVMetaClass* meta, int n) {
  long long sink = 0;
  // Calls nothing on the meta-class: a turn costs only taking the pointer anew and adding it.
  for (int i = 0; i < n; ++i) sink += static_cast<long long>(reinterpret_cast<std::uintptr_t>(Opaque(meta)));
  return sink;
}

long long KindTests(const KOVMetaClass* meta, const char* className, int n) {
  long long sink = 0;
  // Sums the answers themselves, so if each test gives 1, n = 1000 returns 1000.
  for (int i = 0; i < n; ++i) sink += Opaque(meta)->IsAKindOf(className);
  return sink;
}

}  // namespace kov::bench::hand
