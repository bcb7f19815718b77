// The benchmarks' hand loops (bench/HandLoops.h) make exactly the platform
// calls of the operations they stand beside: the same calls, in the same
// order, about the same objects, with the same key values and texts, and
// with the same result and outputs. Compared through the stand-in's journal,
// on a small workload with and without the less travelled elements. A loop
// that drifts from its operation fails here; the drifted loops at the end
// show that the comparison sees such a drift.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "HandLoops.h"
#include "KOVSeam.h"
#include "KOVStandInTest.h"
#include "Workload.h"

namespace {

using kov::bench::Operation;
using kov::bench::Workload;
using kov::standin::Call;
using kov::standin::Op;

constexpr int kSize = 12;

// One journaled call as compared. A subject on the stack of the call being
// recorded (an identifier, a list or a string of the operation's own) is
// only "a local": the two forms may place their locals differently. Every
// other subject (the workload's objects and lists, the platform's) is
// compared by address.
struct Seen {
  Op op;
  bool local;
  const void* subject;
  long long value;
  std::string text;

  bool operator==(const Seen& o) const {
    return op == o.op && local == o.local && (local || subject == o.subject) && value == o.value && text == o.text;
  }
  bool operator!=(const Seen& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  os << s.op << "(";
  if (s.local) {
    os << "local";
  } else {
    os << s.subject;
  }
  return os << ", " << s.value << ", \"" << s.text << "\")";
}

// What one form of an operation did in one run.
struct Trace {
  long long result = 0;
  std::string outputs;
  std::vector<Seen> calls;
  long references = 0;  // references held after the run's outputs were given back, less those before
};

// Runs one form with the journal recording. Nothing else is recorded: the
// outputs are read, and given back, with recording off.
template <class Form>
[[gnu::noinline]] Trace Record(const Operation& op, Workload& w, Form form) {
  kov::standin::Journal& journal = kov::standin::TheJournal();
  const long before = kov::standin::Live().references;
  const char marker = 0;
  const auto top = reinterpret_cast<std::uintptr_t>(&marker);
  journal.Clear();
  journal.Record(true);
  Trace trace;
  trace.result = form(w);
  journal.Record(false);
  trace.outputs = op.outputs(w);
  op.cleanup(w);
  trace.references = kov::standin::Live().references - before;
  // The recorded call's frames lie below this one's.
  constexpr std::uintptr_t kStackReach = 1u << 20;
  for (const Call& c : journal.Calls()) {
    const auto address = reinterpret_cast<std::uintptr_t>(c.subject);
    const bool local = c.subject != nullptr && address < top && top - address < kStackReach;
    trace.calls.push_back(Seen{c.op, local, c.subject, c.value, c.text});
  }
  journal.Clear();
  return trace;
}

Trace RecordLibrary(const Operation& op, Workload& w) { return Record(op, w, op.library); }
Trace RecordHandLoop(const Operation& op, Workload& w) { return Record(op, w, op.handLoop); }

// Where two traces part, or "" when they agree in everything.
std::string Difference(const Trace& library, const Trace& hand) {
  std::ostringstream out;
  if (library.result != hand.result) out << "result " << library.result << " against " << hand.result << "\n";
  if (library.outputs != hand.outputs) {
    out << "outputs \"" << library.outputs << "\" against \"" << hand.outputs << "\"\n";
  }
  if (library.references != hand.references) {
    out << "references left " << library.references << " against " << hand.references << "\n";
  }
  const std::size_t common = std::min(library.calls.size(), hand.calls.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (library.calls[i] != hand.calls[i]) {
      out << "call " << i << ": " << library.calls[i] << " against " << hand.calls[i] << "\n";
      return out.str();
    }
  }
  if (library.calls.size() != hand.calls.size()) {
    out << library.calls.size() << " calls against " << hand.calls.size()
        << ", the first extra: " << (library.calls.size() > common ? library.calls[common] : hand.calls[common])
        << "\n";
  }
  return out.str();
}

struct Case {
  std::string name;
  const Operation* op;
  bool edges;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Operation& op : kov::bench::Operations()) {
    cases.push_back({std::string(op.name) + "_ordinary", &op, false});
    cases.push_back({std::string(op.name) + "_edges", &op, true});
  }
  return cases;
}

// The identity queries after the first make no platform call but the kind
// test's; every other operation makes some.
bool CallsThePlatform(const Operation& op) {
  const std::string name = op.name;
  return name != "ClassName" && name != "ClassId" && name != "MetaObject" && name != "IsA" && name != "GetMetaObject";
}

class HandLoopTest : public ::testing::TestWithParam<Case> {
 protected:
  static void TearDownTestSuite() { Workload::Forget(); }
};

TEST_P(HandLoopTest, MakesThePlatformCallsOfItsOperation) {
  const Case& c = GetParam();
  Workload& w = Workload::For(kSize, c.edges);
  // Once each before the comparison: the first identity query registers the
  // class, and lists take their room.
  RecordLibrary(*c.op, w);
  RecordHandLoop(*c.op, w);

  const Trace library = RecordLibrary(*c.op, w);
  const Trace hand = RecordHandLoop(*c.op, w);
  EXPECT_EQ(Difference(library, hand), "");
  EXPECT_EQ(library.references, 0) << "the operation leaves references held";
  if (CallsThePlatform(*c.op)) {
    EXPECT_GE(library.calls.size(), static_cast<std::size_t>(kSize)) << "too few calls to compare anything";
  } else {
    EXPECT_TRUE(library.calls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, HandLoopTest, ::testing::ValuesIn(Cases()), kov::testkit::CaseName());

// ---- The comparison sees a drift ----------------------------------------------

const Operation& Named(const std::string& name) {
  for (const Operation& op : kov::bench::Operations()) {
    if (name == op.name) return op;
  }
  throw std::runtime_error("no operation " + name);
}

// Copies of hand loops, each with one drift that a reader might not notice.
namespace drift {

bool Same(const KOVPLMID& searched, const KOVPLMID& other) {
  unsigned char same = 0;
  searched.IsEqual(other, 1, same);
  return same == 1;
}

// The adaptor is not asked for the components the platform cannot identify.
int LocateComponentsWithoutAdaptor(const KOVListPtrKOVIPLMComponent& list, const KOVIPLMComponent* searched) {
  const int n = list.Size();
  if (n < 1) return 0;
  KOVPLMID searchedId;
  if (searched != nullptr) {
    KOVQELNavPLMServices::GetPLMID(const_cast<KOVIPLMComponent*>(searched), searchedId, true, false);
  }
  for (int i = 1; i <= n; ++i) {
    KOVPLMID elementId;
    KOVIPLMComponent* element = list[i];
    if (element != nullptr) KOVQELNavPLMServices::GetPLMID(element, elementId, true, false);
    if (Same(searchedId, elementId)) return i;
  }
  return 0;
}

// The entries of the set are walked as paths without their kind test.
HRESULT SelectedWithoutKindTest(KOVPathElementAgent& agent, KOVListPtrKOVIPLMComponent& components) {
  if (agent.GetElementValue() != nullptr) return E_FAIL;
  KOVSO* paths = agent.GetListOfValues();
  if (paths == nullptr) return E_FAIL;
  const int size = paths->GetSize();
  for (int position = 0; position < size; ++position) {
    auto* path = static_cast<KOVPathElement*>((*paths)[position]);
    path->InitToLeafElement();
    for (KOVBaseUnknown* object = path->NextFatherElement(); object != nullptr; object = path->NextFatherElement()) {
      KOVIPLMComponent* component = kov::bench::hand::Resolve(object, 0);
      if (component == nullptr) continue;
      components.Append(component);
      break;
    }
  }
  return S_OK;
}

// The lock query's coverage is taken on trust.
HRESULT LockStatusWithoutCoverage(const KOVListPtrKOVIPLMComponent& components, KOVRawCollint& statuses,
                                  KOVListValKOVUnicodeString& owners) {
  statuses.RemoveAll(KOVCollec::ReleaseAllocation);
  KOVUnicodeString user;
  const bool userKnown = SUCCEEDED(KOVQELNavConnectionServices::GetCurrentUserId(user)) && user.IsNull() == 0;
  KOVRawCollint flags(0);
  const HRESULT hr = KOVQELNavGenericServices::GetLockInfo(components, flags, owners);
  if (FAILED(hr)) return hr;
  const int count = components.Size();
  for (int i = 1; i <= count; ++i) {
    int status = 0;
    if (flags[i] != 0) status = (userKnown && user.Compare(owners[i]) != 0) ? 1 : 2;
    statuses.Append(status);
  }
  return hr;
}

// The gathered components are given back before the searched one.
int AttrReadsReleasingEarly(const KOVListPtrKOVIQELNavObjAttrRead& list, KOVIQELNavObjAttrRead* searched) {
  const int n = list.Size();
  if (n < 1 || searched == nullptr) return 0;
  KOVListPtrKOVIPLMComponent components(n);
  std::vector<int> positions;
  for (int i = 1; i <= n; ++i) {
    KOVIQELNavObjAttrRead* element = list[i];
    KOVIPLMComponent* component = nullptr;
    if (element == nullptr ||
        FAILED(element->QueryInterface(IID_KOVIPLMComponent, reinterpret_cast<void**>(&component))) ||
        component == nullptr) {
      continue;
    }
    positions.push_back(i);
    components.Append(component);
  }
  KOVIPLMComponent* component = nullptr;
  int result = 0;
  if (SUCCEEDED(searched->QueryInterface(IID_KOVIPLMComponent, reinterpret_cast<void**>(&component))) &&
      component != nullptr) {
    const int k = kov::bench::hand::LocateComponents(components, component);
    result = k > 0 ? positions[static_cast<std::size_t>(k) - 1] : 0;
    const int m = components.Size();
    for (int j = 1; j <= m; ++j) components[j]->Release();
    component->Release();
  }
  components.RemoveAll(KOVCollec::ReleaseAllocation);
  return result;
}

}  // namespace drift

struct DriftCase {
  std::string name;
  std::string operation;
  bool edges;
  long long (*drifted)(Workload&);
};

void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class DriftTest : public ::testing::TestWithParam<DriftCase> {
 protected:
  static void TearDownTestSuite() { Workload::Forget(); }
};

TEST_P(DriftTest, IsSeen) {
  const DriftCase& c = GetParam();
  const Operation& op = Named(c.operation);
  Workload& w = Workload::For(kSize, c.edges);
  RecordLibrary(op, w);
  Record(op, w, c.drifted);
  const Trace library = RecordLibrary(op, w);
  const Trace hand = RecordHandLoop(op, w);
  const Trace drifted = Record(op, w, c.drifted);
  ASSERT_EQ(Difference(library, hand), "");
  EXPECT_NE(Difference(library, drifted), "");
}

INSTANTIATE_TEST_SUITE_P(
    Drifts, DriftTest,
    ::testing::Values(
        DriftCase{
            "NoAdaptorFallback", "LocateComponents", true,
            [](Workload& w) -> long long { return drift::LocateComponentsWithoutAdaptor(w.components, w.searched); }},
        DriftCase{"NoPathKindTest", "GetSelectedComponents", false,
                  [](Workload& w) -> long long { return drift::SelectedWithoutKindTest(*w.agent, w.picked); }},
        DriftCase{"NoLockCoverage", "GetLockStatus", false,
                  [](Workload& w) -> long long {
                    return drift::LockStatusWithoutCoverage(w.components, w.statuses, w.owners);
                  }},
        DriftCase{"EarlyRelease", "LocateAttrReads", false,
                  [](Workload& w) -> long long { return drift::AttrReadsReleasingEarly(w.reads, w.searchedRead); }}),
    kov::testkit::CaseName());

}  // namespace
