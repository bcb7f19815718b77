// The held check's cost: what StandInTest pays after every test to compare
// what is held with its baseline, object by object.
//
//   BM_HeldBaselineAndCheck/n  on a repository of n parts (each a component
//                              and its adaptor identificator, two registered
//                              objects, and the type identifier a component
//                              carries), the baseline (HeldNow) and the check
//                              (HeldSince) together; ns_per_live_object
//                              divides that by the objects and values
//                              registered;
//   BM_EmptyTestFixture        the fixture's whole cost for a test that does
//                              nothing: its construction (Reset), SetUp and
//                              TearDown with the check, on the embedded
//                              default.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "KOVStandIn.h"
#include "KOVStandInTest.h"

namespace {

using Clock = std::chrono::steady_clock;

void Populate(int n) {
  kov::standin::TrackObjects(true);
  kov::standin::Reset();
  for (int i = 0; i < n; ++i) kov::standin::Repo().AddComponent("Part " + std::to_string(i), "Part");
}

void BM_HeldBaselineAndCheck(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Populate(n);
  const kov::standin::Gauges& live = kov::standin::Live();
  const double registered = static_cast<double>(live.objects + live.typeIds + live.masks + live.lists);
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const kov::standin::HeldReport before = kov::standin::HeldNow();
    const kov::standin::HeldReport held = kov::standin::HeldSince(before);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!held.Empty()) state.SkipWithError("something held on an untouched repository");
    benchmark::DoNotOptimize(held.objects.data());
  }
  const double checks = static_cast<double>(state.iterations());
  state.counters["live_objects"] = registered;
  state.counters["ns_per_live_object"] = checks > 0 ? seconds * 1e9 / (checks * registered) : 0.0;
  kov::standin::Reset();
}
BENCHMARK(BM_HeldBaselineAndCheck)->Arg(100)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A test that does nothing, run as GoogleTest runs one.
class EmptyTest : public kov::testkit::StandInTest {
 public:
  void Run() {
    SetUp();
    TearDown();
  }

 private:
  void TestBody() override {}
};

void BM_EmptyTestFixture(benchmark::State& state) {
  for (auto _ : state) {
    EmptyTest test;
    test.Run();
  }
}
BENCHMARK(BM_EmptyTestFixture)->Unit(benchmark::kMicrosecond);

}  // namespace
