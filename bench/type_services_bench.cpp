// The cost of the type chain on the stand-in platform.
#include <benchmark/benchmark.h>

#include "KOVPLMQELNavServices.h"
#include "KOVStandIn.h"

namespace {

void BM_GetPLMTypeId(benchmark::State& state) {
  kov::standin::Reset();
  // Looked up once after the reset, outside the timed loop.
  KOVIPLMComponent* frame = kov::standin::Repo().Find("Frame");
  for (auto _ : state) {
    // A fresh identifier each time, so no call sees an earlier result.
    KOVPLMTypeId typeId;
    benchmark::DoNotOptimize(KOVPLMQELNavServices::GetPLMTypeId(frame, typeId));
  }
}
BENCHMARK(BM_GetPLMTypeId);

void BM_GetPLMType(benchmark::State& state) {
  kov::standin::Reset();
  KOVIPLMComponent* frame = kov::standin::Repo().Find("Frame");
  for (auto _ : state) {
    KOVPLMType* type = nullptr;
    benchmark::DoNotOptimize(KOVPLMQELNavServices::GetPLMType(frame, type));
    // GetPLMType hands over a reference; without this release each iteration would leave one held.
    type->Release();
  }
}
BENCHMARK(BM_GetPLMType);

}  // namespace
