// The per-component cost of the list services and of selection, by list size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandIn.h"

namespace {

// Resets the repository first, so components from an earlier call are no longer usable; each
// benchmark calls this once, before its loop. Every third component is locked, an even index by
// alice and an odd one by bob: of 8 parts, P0 and P6 go to alice and P3 to bob.
KOVListPtrKOVIPLMComponent Parts(int n) {
  kov::standin::Reset();
  KOVListPtrKOVIPLMComponent list(0);
  for (int i = 0; i < n; ++i) {
    KOVIPLMComponent* c = kov::standin::Repo().AddComponent("P" + std::to_string(i), "Part");
    if (i % 3 == 0) kov::standin::Repo().Lock(c, i % 2 == 0 ? "alice" : "bob");
    list.Append(c);
  }
  return list;
}

void BM_BuildQELNavMask(benchmark::State& state) {
  const KOVListPtrKOVIPLMComponent components = Parts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new list per iteration, so each call starts from an empty one; its construction and
    // destruction are timed too.
    KOVListValKOVQELNavInfoAttrMask masks;
    benchmark::DoNotOptimize(KOVPLMQELNavServices::BuildQELNavMask(components, KOVQELNavMaskKind::Full, masks));
  }
  // Items are components, so the reported rate compares across list sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Runs with 8, 64 and 512 components.
BENCHMARK(BM_BuildQELNavMask)->RangeMultiplier(8)->Range(8, 512);

void BM_GetAttrReadAccess(benchmark::State& state) {
  const KOVListPtrKOVIPLMComponent components = Parts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    KOVListPtrKOVIQELNavObjAttrRead reads(0);
    benchmark::DoNotOptimize(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads));
    // The caller owns one reference per read object, and the local list does not release them. The
    // loop is inside the timed region.
    for (int i = 1; i <= reads.Size(); ++i) reads[i]->Release();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetAttrReadAccess)->RangeMultiplier(8)->Range(8, 512);

void BM_GetLockStatus(benchmark::State& state) {
  const KOVListPtrKOVIPLMComponent components = Parts(static_cast<int>(state.range(0)));
  // Both outputs live across the iterations, so later calls refill lists that have already been
  // used.
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  // Constructed after the components exist, which leaves their set-up out of its lifetime.
  const kov::bench::CountAllocations count(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(KOVPLMQELNavSecurityServices::GetLockStatus(components, statuses, owners));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetLockStatus)->RangeMultiplier(8)->Range(8, 512);

// Paths of two objects each, the leaf an occurrence of a part.
void BM_GetSelectedComponents(benchmark::State& state) {
  const KOVListPtrKOVIPLMComponent parts = Parts(static_cast<int>(state.range(0)));
  kov::standin::Repository& repo = kov::standin::Repo();
  // Added after Parts, whose reset would otherwise discard it.
  KOVIPLMComponent* root = repo.AddComponent("Root", "Product");
  std::vector<KOVBaseUnknown*> paths;
  for (int i = 1; i <= parts.Size(); ++i)
    paths.push_back(repo.NewPath({root, repo.NewNavOccurrence(nullptr, parts[i])}));
  KOVPLMComponentAgent agent(KOVString("Bench"), KOVAgentMultiAcquisition);
  agent.SetListOfValues(repo.NewSet(paths));
  for (auto _ : state) {
    KOVListPtrKOVIPLMComponent picked(0);
    benchmark::DoNotOptimize(agent.GetSelectedComponents(picked, 0));
    // Each picked component carries a reference for the caller, given back within the timed loop.
    for (int i = 1; i <= picked.Size(); ++i) picked[i]->Release();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetSelectedComponents)->RangeMultiplier(8)->Range(8, 512);

}  // namespace
