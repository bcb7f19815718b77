// Locating by PLM identity: the cost of a scan that finds its match at the
// end of the list, by list size. A scan allocates nothing per element: the
// allocations per iteration stay flat as the list grows (the attribute-read form
// excepted, whose temporary list grows with it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandIn.h"

namespace {

// n components of the repository, the searched one last.
std::vector<KOVIPLMComponent*> Components(int n) {
  kov::standin::Reset();
  std::vector<KOVIPLMComponent*> components;
  for (int i = 0; i < n; ++i) components.push_back(kov::standin::Repo().AddComponent("P" + std::to_string(i), "Part"));
  return components;
}

void BM_LocateComponentByComponent(benchmark::State& state) {
  const std::vector<KOVIPLMComponent*> components = Components(static_cast<int>(state.range(0)));
  KOVListPtrKOVIPLMComponent list(0);
  for (KOVIPLMComponent* c : components) list.Append(c);
  const KOVIPLMComponent* searched = components.back();
  const kov::bench::CountAllocations count(state);
  for (auto _ : state) benchmark::DoNotOptimize(KOVPLMQELNavServices::Locate(list, searched));
}
BENCHMARK(BM_LocateComponentByComponent)->RangeMultiplier(8)->Range(8, 4096);

void BM_LocateHandleList(benchmark::State& state) {
  const std::vector<KOVIPLMComponent*> components = Components(static_cast<int>(state.range(0)));
  KOVListValKOVBaseUnknown_var list;
  for (KOVIPLMComponent* c : components) list.Append(KOVBaseUnknown_var(c));
  const KOVBaseUnknown_var searched(components.back());
  const kov::bench::CountAllocations count(state);
  for (auto _ : state) benchmark::DoNotOptimize(KOVPLMQELNavServices::Locate(list, searched));
}
BENCHMARK(BM_LocateHandleList)->RangeMultiplier(8)->Range(8, 4096);

void BM_LocateIdentifierArray(benchmark::State& state) {
  const std::vector<KOVIPLMComponent*> components = Components(static_cast<int>(state.range(0)));
  KOVListValKOVPLMID list;
  for (KOVIPLMComponent* c : components) list.Append(kov::standin::Repo().IdOf(c));
  const KOVIPLMComponent* searched = components.back();
  const kov::bench::CountAllocations count(state);
  for (auto _ : state) benchmark::DoNotOptimize(KOVPLMQELNavServices::Locate(list, searched));
}
BENCHMARK(BM_LocateIdentifierArray)->RangeMultiplier(8)->Range(8, 4096);

void BM_LocateAttributeReadList(benchmark::State& state) {
  const std::vector<KOVIPLMComponent*> components = Components(static_cast<int>(state.range(0)));
  KOVListPtrKOVIQELNavObjAttrRead list(0);
  for (KOVIPLMComponent* c : components) list.Append(kov::standin::Repo().ReadObjectFor(c));
  KOVIQELNavObjAttrRead* searched = list[list.Size()];
  const kov::bench::CountAllocations count(state);
  for (auto _ : state) benchmark::DoNotOptimize(KOVPLMQELNavServices::Locate(list, searched));
}
BENCHMARK(BM_LocateAttributeReadList)->RangeMultiplier(8)->Range(8, 4096);

}  // namespace
