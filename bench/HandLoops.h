// Hand loops: for each hot operation of the library, a loop written straight
// against the platform's interface that makes exactly the platform calls the
// operation must make, in the same order and on the same data, the checks the
// library adds on top of its platform calls included (the path entry's kind
// test, the lock query's coverage test and the connected user's test, the
// attribute-read list's positions). What the library costs beyond its hand
// loop is what the library itself adds.
//
// The loops live in a shared object of their own (HandLoops.cpp), built like
// the library, so that the benchmarks call a loop and its operation alike;
// code in the benchmark program itself runs the same platform calls
// measurably slower. The benchmarks time them beside the library's calls,
// and tests/library/hand_loops_test.cpp compares, through the stand-in's journal, the
// calls each makes with those its operation makes: a loop that drifts from
// the library fails there. The loops follow the platform's ordinary answers;
// where a scripted fault would make the library give back a reference its
// guard holds, they need not. Nothing here uses the library.
#ifndef KOV_BENCH_HAND_LOOPS_H
#define KOV_BENCH_HAND_LOOPS_H

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVSystem.h"

#define KOV_HAND_LOOP __attribute__((visibility("default")))

namespace kov::bench::hand {

/// Locate in a component list by component: positions by the component
/// identity (the platform's identifier, else the adaptor's), null elements
/// compared as empty identities; 0 when not found or the list is empty.
KOV_HAND_LOOP int LocateComponents(const KOVListPtrKOVIPLMComponent& list, const KOVIPLMComponent* searched);

/// Locate in an identifier list by the component's platform identifier.
KOV_HAND_LOOP int LocateIds(const KOVListValKOVPLMID& list, const KOVIPLMComponent* searched);

/// Locate in a handle list by the handles' components' platform identifiers;
/// the searched handle by value, as the operation takes it. Raises the
/// platform's null-handle error where the operation does.
KOV_HAND_LOOP int LocateHandles(const KOVListValKOVBaseUnknown_var& list, KOVBaseUnknown_var searched);

/// Locate in an attribute-read list: the elements' components gathered
/// without gaps, each with its element's position, searched by component
/// identity, and given back; the position is the element's own in list.
KOV_HAND_LOOP int LocateAttrReads(const KOVListPtrKOVIQELNavObjAttrRead& list, KOVIQELNavObjAttrRead* searched);

/// The lock status of each component from the connected user's view, with
/// the lock query's coverage tested before the first status is given.
KOV_HAND_LOOP HRESULT GetLockStatus(const KOVListPtrKOVIPLMComponent& components, KOVRawCollint& statuses,
                                    KOVListValKOVUnicodeString& owners);

/// One mask per component that gives one, by the type chain and the
/// platform's mask builder; the status of the last platform call made.
KOV_HAND_LOOP HRESULT BuildQELNavMask(KOVListPtrKOVIPLMComponent components, short maskKind,
                                      KOVListValKOVQELNavInfoAttrMask& masks);

/// The list form of the read access: masks built on a copy of the components,
/// then one read for all of them.
KOV_HAND_LOOP HRESULT GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                                        KOVListPtrKOVIQELNavObjAttrRead& readObjects);

/// The resolution of one picked object into the component it stands for (a
/// reference for the caller), or null.
KOV_HAND_LOOP KOVIPLMComponent* Resolve(KOVBaseUnknown* object, unsigned char keepAggregatedRep);

/// The agent's selection: its single value, else one component per path,
/// the one nearest the leaf; an entry that is not a path is passed over.
KOV_HAND_LOOP HRESULT GetSelectedComponents(KOVPathElementAgent& agent, KOVListPtrKOVIPLMComponent& components,
                                            unsigned char keepAggregatedRep);

/// n identity queries answered as a class whose meta-class is cached answers
/// them: its name (ClassName, IsA), its class identifier (ClassId), the
/// meta-class itself (MetaObject, GetMetaObject), its kind test (IsAKindOf).
/// Each answers the sum of what the n queries gave, so none is left out.
KOV_HAND_LOOP long long ClassNames(const KOVMetaClass* meta, int n);
KOV_HAND_LOOP long long ClassIds(const KOVMetaClass* meta, int n);
KOV_HAND_LOOP long long MetaObjects(const KOVMetaClass* meta, int n);
KOV_HAND_LOOP long long KindTests(const KOVMetaClass* meta, const char* className, int n);

}  // namespace kov::bench::hand

#endif  // KOV_BENCH_HAND_LOOPS_H
