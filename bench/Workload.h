// What the benchmarks measure the hot operations on, and the operations
// themselves: each as the library's call and as its hand loop
// (HandLoops.h), over the same workload. The benchmark program
// (navigator_bench.cpp) and the check that each hand loop makes its
// operation's platform calls (tests/library/hand_loops_test.cpp) share this table, so
// that what is timed is what is checked.
//
// A workload of n elements is built once and kept until one of another size
// is asked for: setting up a large repository takes seconds, and the stand-in
// has one repository, so the benchmarks run size by size.
#ifndef KOV_BENCH_WORKLOAD_H
#define KOV_BENCH_WORKLOAD_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Floor.h"
#include "HandLoops.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandIn.h"

namespace kov::bench {

// An identifier laid out flat, of the stand-in's identifier size: what the
// scan floor searches.
struct FlatId {
  unsigned char bytes[sizeof(KOVPLMID)];
};

// The position (1-based) of the first identifier of ids[0..n) equal to
// searched, or 0: the least a scan by identity can cost.
inline int FlatScan(const FlatId* ids, int n, const FlatId& searched) {
  for (int i = 0; i < n; ++i) {
    if (std::memcmp(ids[i].bytes, searched.bytes, sizeof(FlatId)) == 0) return i + 1;
  }
  return 0;
}

// The user the repository has connected, who holds half of the locks.
inline constexpr const char* kUser = "alice";

class Workload {
 public:
  // The workload of n elements, built on a freshly reset stand-in when the
  // one kept is of another size; lends. With edges, elements that take the
  // less travelled roads of each operation come ahead of the n ordinary ones
  // (components the platform cannot identify, null elements, objects that
  // offer no component, occurrences and search objects in paths): the check
  // of the hand loops uses them, the benchmarks do not.
  static Workload& For(int n, bool edges = false) {
    std::unique_ptr<Workload>& kept = Kept();
    if (!kept || kept->_n != n || kept->_edges != edges) {
      kept.reset();
      kov::standin::Reset();
      kept.reset(new Workload(n, edges));
    }
    return *kept;
  }
  // Drops the workload kept, if any, and resets the stand-in.
  static void Forget() {
    Kept().reset();
    kov::standin::Reset();
  }

  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

  int N() const { return _n; }

  // ---- Inputs ----
  // Every component of the lists, the searched one last: a scan looks at all.
  KOVListPtrKOVIPLMComponent components{0};
  const KOVIPLMComponent* searched = nullptr;
  KOVListValKOVPLMID ids;
  KOVListValKOVBaseUnknown_var handles;
  KOVBaseUnknown_var searchedHandle;
  KOVListPtrKOVIQELNavObjAttrRead reads{0};
  KOVIQELNavObjAttrRead* searchedRead = nullptr;
  // Holds a set of paths of four objects each, root first; walked from the
  // leaf, the third object is the component.
  std::unique_ptr<KOVPLMComponentAgent> agent;
  int paths = 0;
  std::vector<FlatId> flatIds;
  // Identity: the classes' meta-classes, asked for once already.
  KOVMetaClass* servicesMeta = nullptr;
  KOVMetaClass* agentMeta = nullptr;
  const KOVBaseUnknown* agentObject = nullptr;
  const char* agentBaseName = nullptr;

  // ---- Outputs, emptied after every run ----
  KOVRawCollint statuses{0};
  KOVListValKOVUnicodeString owners;
  KOVListValKOVQELNavInfoAttrMask masks;
  KOVListPtrKOVIQELNavObjAttrRead readObjects{0};
  KOVListPtrKOVIPLMComponent picked{0};

 private:
  static std::unique_ptr<Workload>& Kept() {
    static std::unique_ptr<Workload> kept;
    return kept;
  }

  Workload(int n, bool edges) : _n(n), _edges(edges) {
    kov::standin::Repository& repo = kov::standin::Repo();
    repo.Connect(kUser);
    std::vector<KOVBaseUnknown*> entries;
    if (edges) AddEdges(repo, entries);

    KOVIPLMComponent* root = repo.AddComponent("Root", "Product");
    std::vector<KOVIPLMComponent*> parts;
    parts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      KOVIPLMComponent* part = repo.AddComponent("P" + std::to_string(i), "Part");
      parts.push_back(part);
      // One in ten locked, half of those by the connected user.
      if (i % 10 == 0) repo.Lock(part, (i / 10) % 2 == 0 ? kUser : "bob");
      entries.push_back(repo.NewPath({root, part, repo.NewObject(), repo.NewObject()}));
    }
    for (KOVIPLMComponent* part : parts) {
      components.Append(part);
      ids.Append(repo.IdOf(part));
      handles.Append(KOVBaseUnknown_var(part));
      reads.Append(repo.ReadObjectFor(part));
      const KOVPLMID id = repo.IdOf(part);
      FlatId flat{};
      std::memcpy(flat.bytes, &id, sizeof(FlatId));
      flatIds.push_back(flat);
    }
    if (!parts.empty()) {
      searched = parts.back();
      searchedHandle = KOVBaseUnknown_var(parts.back());
      searchedRead = reads[reads.Size()];
    }
    agent = std::make_unique<KOVPLMComponentAgent>(KOVString("Bench"), KOVAgentMultiAcquisition);
    agent->SetListOfValues(repo.NewSet(entries));
    paths = static_cast<int>(entries.size());

    servicesMeta = KOVPLMQELNavServices::MetaObject();
    agentMeta = KOVPLMComponentAgent::MetaObject();
    agentObject = agent.get();
    agentBaseName = KOVPathElementAgent::ClassName();
  }

  // Ahead of the ordinary elements: in the lists, a component the platform
  // cannot identify whose adaptor can, one that neither can, and a null
  // element (in the handle list, an object that offers no component; in the
  // attribute-read list, also a read object of nothing); in the set, a null
  // entry, an entry that is no path, a path with no component, and paths
  // through a navigation occurrence (first and second related object), a
  // representation occurrence, a search object, and an aggregated
  // representation whose component comes by the search-object route.
  void AddEdges(kov::standin::Repository& repo, std::vector<KOVBaseUnknown*>& entries) {
    kov::standin::ComponentTraits byAdaptor;
    byAdaptor.name = "ByAdaptor";
    byAdaptor.type = "Part";
    byAdaptor.identified = false;
    KOVIPLMComponent* adaptorOnly = repo.AddComponent(byAdaptor);
    kov::standin::ComponentTraits anonymous = byAdaptor;
    anonymous.name = "Anonymous";
    anonymous.adaptor = false;
    KOVIPLMComponent* unknown = repo.AddComponent(anonymous);
    repo.Lock(adaptorOnly, "");

    components.Append(adaptorOnly);
    components.Append(unknown);
    components.Append(nullptr);
    ids.Append(repo.IdOf(adaptorOnly));
    handles.Append(KOVBaseUnknown_var(adaptorOnly));
    handles.Append(KOVBaseUnknown_var(repo.NewObject()));
    reads.Append(repo.ReadObjectFor(adaptorOnly));
    reads.Append(nullptr);
    reads.Append(repo.ReadObjectFor(nullptr));

    KOVIPLMComponent* a = repo.AddComponent("EdgeA", "Part");
    KOVIPLMComponent* b = repo.AddComponent("EdgeB", "Part");
    KOVIPLMComponent* c = repo.AddComponent("EdgeC", "Part");
    KOVIPLMComponent* d = repo.AddComponent("EdgeD", "Part");
    kov::standin::ComponentTraits aggregated;
    aggregated.name = "Aggregated";
    aggregated.type = "Part";
    aggregated.aggregatedRepOf3DPart = true;
    KOVIPLMComponent* rep = repo.AddComponent(aggregated);
    KOVIPLMNavRepOccurrence* aggregatedOccurrence = repo.NewRepOccurrence(rep, nullptr);
    kov::standin::Offer(aggregatedOccurrence, IID_KOVISearchObject, repo.NewSearchObject(repo.NewComponentObject(d)));

    entries.push_back(nullptr);
    entries.push_back(repo.NewObject());
    entries.push_back(repo.NewPath({repo.NewObject(), repo.NewObject()}));
    entries.push_back(repo.NewPath({repo.NewObject(), repo.NewNavOccurrence(a, nullptr)}));
    entries.push_back(repo.NewPath({repo.NewNavOccurrence(nullptr, b)}));
    entries.push_back(repo.NewPath({repo.NewRepOccurrence(c, nullptr)}));
    entries.push_back(repo.NewPath({repo.NewSearchObject(repo.NewComponentObject(d))}));
    entries.push_back(repo.NewPath({aggregatedOccurrence}));
  }

  int _n;
  bool _edges;
};

// Where an operation's time per element is compared to.
enum class Floor {
  FlatScan,  // the flat identifier scan of the same number of elements
  Call,      // one call into the platform's shared object per element
};

// One hot operation: the library's call and the hand loop, each one run on
// the workload, answering what the operation answered.
struct Operation {
  const char* name;
  Floor floor;
  long long (*library)(Workload&);
  long long (*handLoop)(Workload&);
  // Gives back what a run handed out and empties the outputs; not timed.
  void (*cleanup)(Workload&);
  // What a run left in its outputs, to compare the two forms by.
  std::string (*outputs)(const Workload&);
  // The elements a run handles: list elements, paths or identity queries.
  long long (*elements)(const Workload&);
};

namespace detail {

inline void NoCleanup(Workload& /*w*/) {}
inline std::string NoOutputs(const Workload& /*w*/) { return {}; }
inline long long ListElements(const Workload& w) { return static_cast<long long>(w.components.Storage().size()); }
inline long long Queries(const Workload& w) { return w.N(); }

template <class T>
std::string Pointers(const std::vector<T>& items) {
  std::string text;
  for (const auto& p : items) text += std::to_string(reinterpret_cast<std::uintptr_t>(p)) + " ";
  return text;
}

// The outputs are emptied keeping their room, as a caller that reuses them
// would: what a run allocates is then the operation's own.
inline void EmptyStatuses(Workload& w) {
  w.statuses.RemoveAll(KOVCollec::KeepAllocation);
  w.owners.RemoveAll(KOVCollec::KeepAllocation);
}
inline std::string Statuses(const Workload& w) {
  std::string text;
  for (int s : w.statuses.Storage()) text += std::to_string(s);
  text += " owners";
  for (const KOVUnicodeString& o : w.owners.Storage()) text += " " + o.Utf8();
  return text;
}

inline void EmptyMasks(Workload& w) { w.masks.RemoveAll(KOVCollec::KeepAllocation); }
inline std::string Masks(const Workload& w) {
  std::string text;
  for (const KOVQELNavInfoAttrMask& m : w.masks.Storage()) {
    text += std::to_string(m.GetTypeId().Code()) + ":" + std::to_string(m.Size()) + " ";
  }
  return text;
}

// The read objects are the caller's references: given back here.
inline void ReleaseReadObjects(Workload& w) {
  const int n = w.readObjects.Size();
  for (int i = 1; i <= n; ++i) w.readObjects[i]->Release();
  w.readObjects.RemoveAll(KOVCollec::KeepAllocation);
}
inline std::string ReadObjects(const Workload& w) {
  std::string text;
  for (void* p : w.readObjects.Storage()) {
    text += std::to_string(static_cast<KOVIQELNavObjAttrRead*>(p)->GetAttributeCount()) + " ";
  }
  return text;
}

inline void ReleasePicked(Workload& w) {
  const int n = w.picked.Size();
  for (int i = 1; i <= n; ++i) w.picked[i]->Release();
  w.picked.RemoveAll(KOVCollec::KeepAllocation);
}
inline std::string Picked(const Workload& w) { return Pointers(w.picked.Storage()); }

inline long long Paths(const Workload& w) { return w.paths; }

// The identity queries: each run asks n of them, after the first.
template <class Ask>
long long AskTimes(const Workload& w, Ask ask) {
  long long sink = 0;
  for (int i = 0; i < w.N(); ++i) sink += ask();
  return sink;
}
inline long long AddressOf(const void* p) { return static_cast<long long>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace detail

// The hot operations, in the order the benchmarks run them.
inline const std::vector<Operation>& Operations() {
  using namespace detail;
  static const std::vector<Operation> operations = {
      {"LocateComponents", Floor::FlatScan,
       [](Workload& w) -> long long { return KOVPLMQELNavServices::Locate(w.components, w.searched); },
       [](Workload& w) -> long long { return hand::LocateComponents(w.components, w.searched); }, NoCleanup, NoOutputs,
       ListElements},
      {"LocateIds", Floor::FlatScan,
       [](Workload& w) -> long long { return KOVPLMQELNavServices::Locate(w.ids, w.searched); },
       [](Workload& w) -> long long { return hand::LocateIds(w.ids, w.searched); }, NoCleanup, NoOutputs,
       [](const Workload& w) -> long long { return static_cast<long long>(w.ids.Storage().size()); }},
      {"LocateHandles", Floor::FlatScan,
       [](Workload& w) -> long long { return KOVPLMQELNavServices::Locate(w.handles, w.searchedHandle); },
       [](Workload& w) -> long long { return hand::LocateHandles(w.handles, w.searchedHandle); }, NoCleanup, NoOutputs,
       [](const Workload& w) -> long long { return static_cast<long long>(w.handles.Storage().size()); }},
      {"LocateAttrReads", Floor::FlatScan,
       [](Workload& w) -> long long { return KOVPLMQELNavServices::Locate(w.reads, w.searchedRead); },
       [](Workload& w) -> long long { return hand::LocateAttrReads(w.reads, w.searchedRead); }, NoCleanup, NoOutputs,
       [](const Workload& w) -> long long { return static_cast<long long>(w.reads.Storage().size()); }},
      {"GetLockStatus", Floor::FlatScan,
       [](Workload& w) -> long long {
         return KOVPLMQELNavSecurityServices::GetLockStatus(w.components, w.statuses, w.owners);
       },
       [](Workload& w) -> long long { return hand::GetLockStatus(w.components, w.statuses, w.owners); }, EmptyStatuses,
       Statuses, ListElements},
      {"BuildQELNavMask", Floor::FlatScan,
       [](Workload& w) -> long long {
         return KOVPLMQELNavServices::BuildQELNavMask(w.components, KOVQELNavMaskKind::Display, w.masks);
       },
       [](Workload& w) -> long long {
         return hand::BuildQELNavMask(w.components, KOVQELNavMaskKind::Display, w.masks);
       },
       EmptyMasks, Masks, ListElements},
      {"GetAttrReadAccess", Floor::FlatScan,
       [](Workload& w) -> long long {
         return KOVPLMQELNavServices::GetAttrReadAccess(w.components, KOVQELNavMaskKind::Display, w.readObjects);
       },
       [](Workload& w) -> long long {
         return hand::GetAttrReadAccess(w.components, KOVQELNavMaskKind::Display, w.readObjects);
       },
       ReleaseReadObjects, ReadObjects, ListElements},
      {"GetSelectedComponents", Floor::Call,
       [](Workload& w) -> long long { return w.agent->GetSelectedComponents(w.picked, 0); },
       [](Workload& w) -> long long { return hand::GetSelectedComponents(*w.agent, w.picked, 0); }, ReleasePicked,
       Picked, Paths},
      {"ClassName", Floor::Call,
       [](Workload& w) { return AskTimes(w, [] { return AddressOf(KOVPLMQELNavServices::ClassName()); }); },
       [](Workload& w) { return hand::ClassNames(w.servicesMeta, w.N()); }, NoCleanup, NoOutputs, Queries},
      {"ClassId", Floor::Call,
       [](Workload& w) {
         return AskTimes(w, [] { return static_cast<long long>(KOVPLMQELNavServices::ClassId().Data1); });
       },
       [](Workload& w) { return hand::ClassIds(w.servicesMeta, w.N()); }, NoCleanup, NoOutputs, Queries},
      {"MetaObject", Floor::Call,
       [](Workload& w) { return AskTimes(w, [] { return AddressOf(KOVPLMQELNavServices::MetaObject()); }); },
       [](Workload& w) { return hand::MetaObjects(w.servicesMeta, w.N()); }, NoCleanup, NoOutputs, Queries},
      {"IsA", Floor::Call, [](Workload& w) { return AskTimes(w, [&w] { return AddressOf(w.agentObject->IsA()); }); },
       [](Workload& w) { return hand::ClassNames(w.agentMeta, w.N()); }, NoCleanup, NoOutputs, Queries},
      {"GetMetaObject", Floor::Call,
       [](Workload& w) { return AskTimes(w, [&w] { return AddressOf(w.agentObject->GetMetaObject()); }); },
       [](Workload& w) { return hand::MetaObjects(w.agentMeta, w.N()); }, NoCleanup, NoOutputs, Queries},
      {"IsAKindOf", Floor::Call,
       [](Workload& w) {
         return AskTimes(w, [&w] { return static_cast<long long>(w.agentObject->IsAKindOf(w.agentBaseName)); });
       },
       [](Workload& w) { return hand::KindTests(w.agentMeta, w.agentBaseName, w.N()); }, NoCleanup, NoOutputs, Queries},
  };
  return operations;
}

// The floors, run on the same workload.
inline long long FlatScanFloor(const Workload& w) {
  if (w.flatIds.empty()) return 0;
  return FlatScan(w.flatIds.data(), static_cast<int>(w.flatIds.size()), w.flatIds.back());
}
// n calls, each on its own as the identity queries are: none waits for the
// one before.
inline long long CallFloor(const Workload& w) {
  long long sink = 0;
  for (int i = 0; i < w.N(); ++i) sink += detail::AddressOf(FloorCall(&w));
  return sink;
}

}  // namespace kov::bench

#endif  // KOV_BENCH_WORKLOAD_H
