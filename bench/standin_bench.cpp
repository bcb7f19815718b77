// The stand-in platform's own cost: the scans an application test runs on it,
// the lock status, mask building and reading, and setting the repository up.
//
// Per size n (1e3 to 1e6), on one workload built once per size:
//   BM_Floor_FlatIdScan/n          a search of n identifiers of 16 bytes laid
//                                  out flat, the searched one last: the least
//                                  a scan by identity can cost;
//   BM_Floor_FlatIdScan_PLMID/n    the same at the stand-in's identifier size;
//   BM_LocateComponents/n          Locate on a component list by component;
//   BM_LocateIds/n                 Locate on an identifier list;
//   BM_LocateHandles/n             Locate on a handle list;
//   BM_LocateAttrReads/n           Locate on an attribute-read list;
//   BM_GetLockStatus/n             one in ten locked, half of those by the
//                                  connected user;
//   BM_GetLockInfo/n               the stand-in's lock service alone, as
//                                  GetLockStatus calls it;
//   BM_BuildQELNavMask/n, BM_GetAttrReadAccess/n;
// then BM_RepositorySetup/n: n components added to an empty repository, with
// the heap bytes they take (bytes_per_component, from the allocator).
//
// Only the call is timed; giving back what it handed out is not. Counters:
// items_per_second (items are elements), ns_per_element, allocs_per_call and
// allocs_per_element (the timed calls' allocations, from the counting
// operator new of AllocationCounter.h). The searched element is the last: a
// scan looks at every element.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandIn.h"

namespace {

using Clock = std::chrono::steady_clock;

template <std::size_t Size>
struct FlatId {
  unsigned char bytes[Size];
};

template <std::size_t Size>
int FlatScan(const std::vector<FlatId<Size>>& ids, const FlatId<Size>& searched) {
  const int n = static_cast<int>(ids.size());
  for (int i = 0; i < n; ++i) {
    if (std::memcmp(ids[static_cast<std::size_t>(i)].bytes, searched.bytes, Size) == 0) return i + 1;
  }
  return 0;
}

// What the benchmarks of one size run on; built on a freshly reset stand-in.
struct Workload {
  explicit Workload(int size) : n(size) {
    kov::standin::Repository& repo = kov::standin::Repo();
    repo.Connect("alice");
    for (int i = 0; i < n; ++i) {
      KOVIPLMComponent* part = repo.AddComponent("P" + std::to_string(i), "Part");
      if (i % 10 == 0) repo.Lock(part, (i / 10) % 2 == 0 ? "alice" : "bob");
      components.Append(part);
    }
    for (int i = 1; i <= n; ++i) {
      KOVIPLMComponent* part = components[i];
      const KOVPLMID id = repo.IdOf(part);
      ids.Append(id);
      handles.Append(KOVBaseUnknown_var(part));
      reads.Append(repo.ReadObjectFor(part));
      // The serial number makes each flat identifier its own.
      const std::uint32_t serial = id.Serial();
      FlatId<16> flat{};
      std::memcpy(flat.bytes, &serial, sizeof(serial));
      flat16.push_back(flat);
      FlatId<sizeof(KOVPLMID)> narrow{};
      std::memcpy(narrow.bytes, &serial, sizeof(serial));
      flatPLMID.push_back(narrow);
    }
    searched = components[n];
    searchedHandle = KOVBaseUnknown_var(components[n]);
    searchedRead = reads[n];
  }

  int n;
  KOVListPtrKOVIPLMComponent components{0};
  KOVListValKOVPLMID ids;
  KOVListValKOVBaseUnknown_var handles;
  KOVListPtrKOVIQELNavObjAttrRead reads{0};
  const KOVIPLMComponent* searched = nullptr;
  KOVBaseUnknown_var searchedHandle;
  KOVIQELNavObjAttrRead* searchedRead = nullptr;
  std::vector<FlatId<16>> flat16;
  std::vector<FlatId<sizeof(KOVPLMID)>> flatPLMID;

  // Outputs, emptied after each call.
  KOVRawCollint statuses{0};
  KOVListValKOVUnicodeString owners;
  KOVListValKOVQELNavInfoAttrMask masks;
  KOVListPtrKOVIQELNavObjAttrRead readObjects{0};
};

std::unique_ptr<Workload>& Kept() {
  static std::unique_ptr<Workload> kept;
  return kept;
}

// The workload of n elements; the one kept is replaced when of another size.
Workload& WorkloadFor(int n) {
  std::unique_ptr<Workload>& kept = Kept();
  if (!kept || kept->n != n) {
    kept.reset();
    kov::standin::Reset();
    kept = std::make_unique<Workload>(n);
  }
  return *kept;
}

void Forget() {
  Kept().reset();
  kov::standin::Reset();
}

void SetCounters(benchmark::State& state, double elements, double seconds, std::int64_t allocations) {
  const double calls = static_cast<double>(state.iterations());
  const double items = calls * elements;
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["ns_per_element"] = items > 0 ? seconds * 1e9 / items : 0.0;
  state.counters["allocs_per_call"] = calls > 0 ? static_cast<double>(allocations) / calls : 0.0;
  state.counters["allocs_per_element"] = items > 0 ? static_cast<double>(allocations) / items : 0.0;
}

// Times call(w) alone, then runs cleanup(w); one warm-up call first.
template <class Call, class Cleanup>
void Measure(benchmark::State& state, Call call, Cleanup cleanup) {
  Workload& w = WorkloadFor(static_cast<int>(state.range(0)));
  benchmark::DoNotOptimize(call(w));
  cleanup(w);
  double seconds = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = kov::bench::Allocations();
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(call(w));
    const Clock::time_point end = Clock::now();
    allocations += kov::bench::Allocations() - before;
    cleanup(w);
    const double s = std::chrono::duration<double>(end - start).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  SetCounters(state, static_cast<double>(w.n), seconds, allocations);
}

void Nothing(Workload& /*w*/) {}

void BM_Floor_FlatIdScan(benchmark::State& state) {
  Measure(
      state, [](Workload& w) { return FlatScan(w.flat16, w.flat16.back()); }, Nothing);
}
void BM_Floor_FlatIdScan_PLMID(benchmark::State& state) {
  Measure(
      state, [](Workload& w) { return FlatScan(w.flatPLMID, w.flatPLMID.back()); }, Nothing);
}
void BM_LocateComponents(benchmark::State& state) {
  Measure(
      state, [](Workload& w) { return KOVPLMQELNavServices::Locate(w.components, w.searched); }, Nothing);
}
void BM_LocateIds(benchmark::State& state) {
  Measure(
      state, [](Workload& w) { return KOVPLMQELNavServices::Locate(w.ids, w.searched); }, Nothing);
}
void BM_LocateHandles(benchmark::State& state) {
  Measure(
      state, [](Workload& w) { return KOVPLMQELNavServices::Locate(w.handles, w.searchedHandle); }, Nothing);
}
void BM_LocateAttrReads(benchmark::State& state) {
  Measure(
      state, [](Workload& w) { return KOVPLMQELNavServices::Locate(w.reads, w.searchedRead); }, Nothing);
}
void BM_GetLockStatus(benchmark::State& state) {
  Measure(
      state,
      [](Workload& w) { return KOVPLMQELNavSecurityServices::GetLockStatus(w.components, w.statuses, w.owners); },
      Nothing);
}
// The stand-in's lock service alone, as GetLockStatus calls it.
void BM_GetLockInfo(benchmark::State& state) {
  Measure(
      state,
      [](Workload& w) {
        KOVRawCollint flags(0);
        return KOVQELNavGenericServices::GetLockInfo(w.components, flags, w.owners);
      },
      Nothing);
}
void BM_BuildQELNavMask(benchmark::State& state) {
  Measure(
      state,
      [](Workload& w) {
        return KOVPLMQELNavServices::BuildQELNavMask(w.components, KOVQELNavMaskKind::Display, w.masks);
      },
      [](Workload& w) { w.masks.RemoveAll(KOVCollec::KeepAllocation); });
}
void BM_GetAttrReadAccess(benchmark::State& state) {
  Measure(
      state,
      [](Workload& w) {
        return KOVPLMQELNavServices::GetAttrReadAccess(w.components, KOVQELNavMaskKind::Display, w.readObjects);
      },
      [](Workload& w) {
        for (void* p : w.readObjects.Storage()) static_cast<KOVIQELNavObjAttrRead*>(p)->Release();
        w.readObjects.RemoveAll(KOVCollec::KeepAllocation);
      });
}

// n components added to an emptied repository: the time, the heap bytes that
// stay taken per component, and (clear_ns_per_component) the time the next
// Reset takes to give them back.
void BM_RepositorySetup(benchmark::State& state) {
  Forget();
  const int n = static_cast<int>(state.range(0));
  kov::standin::Repository& repo = kov::standin::Repo();
  double seconds = 0;
  double bytes = 0;
  double clearSeconds = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const Clock::time_point clearStart = Clock::now();
    repo.Clear();
    clearSeconds += std::chrono::duration<double>(Clock::now() - clearStart).count();
    repo.DefineType("Part", {"Material", "Mass"});
    const struct mallinfo2 heapBefore = mallinfo2();
    const std::int64_t before = kov::bench::Allocations();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < n; ++i) repo.AddComponent("P" + std::to_string(i), "Part");
    const Clock::time_point end = Clock::now();
    allocations += kov::bench::Allocations() - before;
    const struct mallinfo2 heapAfter = mallinfo2();
    // Large blocks come from the system directly (hblkhd), the rest from the
    // heap's arena (uordblks).
    bytes += static_cast<double>(heapAfter.uordblks + heapAfter.hblkhd) -
             static_cast<double>(heapBefore.uordblks + heapBefore.hblkhd);
    const double s = std::chrono::duration<double>(end - start).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  SetCounters(state, n, seconds, allocations);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bytes_per_component"] = bytes / iterations / n;
  // The last population's Clear; the first one in the loop gave back only
  // the embedded default.
  const Clock::time_point clearStart = Clock::now();
  repo.Clear();
  clearSeconds += std::chrono::duration<double>(Clock::now() - clearStart).count();
  state.counters["clear_ns_per_component"] = clearSeconds * 1e9 / (iterations * n);
  Forget();
}

// The least of the repetitions: on a shared machine the one least disturbed.
double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Size by size, so that each workload is built once.
const int kSizes[] = {1000, 10000, 100000, 1000000};

struct Registration {
  Registration() {
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> scans[] = {
        {"BM_Floor_FlatIdScan", BM_Floor_FlatIdScan}, {"BM_Floor_FlatIdScan_PLMID", BM_Floor_FlatIdScan_PLMID},
        {"BM_LocateComponents", BM_LocateComponents}, {"BM_LocateIds", BM_LocateIds},
        {"BM_LocateHandles", BM_LocateHandles},       {"BM_LocateAttrReads", BM_LocateAttrReads},
        {"BM_GetLockStatus", BM_GetLockStatus},       {"BM_GetLockInfo", BM_GetLockInfo},
        {"BM_BuildQELNavMask", BM_BuildQELNavMask},   {"BM_GetAttrReadAccess", BM_GetAttrReadAccess},
    };
    for (int n : kSizes) {
      for (const auto& [name, fn] : scans) {
        benchmark::RegisterBenchmark(name, fn)->Arg(n)->UseManualTime()->ComputeStatistics("min", Least);
      }
    }
    for (int n : kSizes) {
      benchmark::RegisterBenchmark("BM_RepositorySetup", BM_RepositorySetup)
          ->Arg(n)
          ->UseManualTime()
          ->ComputeStatistics("min", Least)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(n >= 100000 ? 3 : 20);
    }
  }
} registration;

}  // namespace
