// Rules on the k-th platform call, whatever it is (When::AnyCall().Nth(k)):
// each fault kind fails exactly the k-th call a sweep counts, exclusions and
// a subject narrow what is counted, and the calls that answer no status
// ignore a scripted one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVScenario.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"
#include "KOVSystem.h"

using kov::standin::Op;
using kov::standin::Scripted;
using kov::standin::When;

namespace {

// ---- The k-th call -----------------------------------------------------------------

// What one platform call of the probe answered: its status, and whether it
// gave its output.
struct Answer {
  HRESULT status;
  bool filled;
  bool operator==(const Answer& o) const { return status == o.status && filled == o.filled; }
};
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << "{0x" << std::hex << static_cast<std::uint32_t>(a.status) << std::dec << ", " << a.filled << "}";
}

// Five platform calls, each on inputs of its own, so that a fault in one
// leaves the others' answers alone; between them AddRef and Release, which a
// rule on any call leaves out. The list's Size answers no status.
class KthCall : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    frame = Repo().Find("Frame");
    list.Append(frame);
    id = Repo().IdOf(frame);
    typeId = Repo().TypeIdOf("Part");
    type = Repo().FindType("Part");
    ForgetCalls();
  }

  // Makes the calls in order, appending each answer; a call that raises ends
  // the run (the error passes to the caller).
  void Probe(std::vector<Answer>& answers) {
    KOVPLMID got;
    const HRESULT s1 = KOVQELNavPLMServices::GetPLMID(frame, got, true, false);
    answers.push_back({s1, !got.IsNull()});
    frame->AddRef();
    frame->Release();
    answers.push_back({S_OK, list.Size() == 1});
    KOVPLMTypeId gotTypeId;
    const HRESULT s3 = id.GetType(gotTypeId);
    answers.push_back({s3, !gotTypeId.IsNull()});
    KOVPLMType* gotType = nullptr;
    const HRESULT s4 = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, gotType);
    answers.push_back({s4, gotType != nullptr});
    if (gotType != nullptr) gotType->Release();
    KOVQELNavInfoAttrMask* mask = nullptr;
    const HRESULT s5 = KOVQELNavToolbox::BuildQELNavMask(type, KOVQELNavMaskKind::Full, mask);
    answers.push_back({s5, mask != nullptr});
    delete mask;
  }
  // The injection points of Probe, in order: its operations and subjects.
  std::vector<Op> PointOps() const {
    return {Op::GetPLMID, Op::CollSize, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask};
  }
  std::vector<const void*> PointSubjects() const { return {frame, &list, &id, nullptr, type}; }

 public:
  KOVIPLMComponent* frame = nullptr;
  KOVListPtrKOVIPLMComponent list{0};
  KOVPLMID id;
  KOVPLMTypeId typeId;
  KOVPLMType* type = nullptr;
};

struct FaultCase {
  const char* name;
  Scripted (*install)(When when, HRESULT negative);
  bool raises;
  // The answer of a call that answers a status, under the fault.
  Answer (*faulted)(HRESULT negative);
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class KthCallFaults : public KthCall, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(KthCallFaults, FailsExactlyTheKthInjectableCallUntilARunReachesNone) {
  const FaultCase& c = GetParam();
  std::vector<Answer> baseline;
  Probe(baseline);
  ASSERT_EQ(baseline.size(), 5u);
  // The journal holds AddRef and Release too: k counts past them.
  ASSERT_EQ(Journal().Sequence({Op::AddRef, Op::Release}), PointOps());

  int runs = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    const HRESULT negative = static_cast<HRESULT>(0x80040200u + static_cast<unsigned>(k));  // distinct per k
    kov::standin::ResetSeam();
    const Scripted fault = c.install(When::AnyCall().Nth(k), negative);
    std::vector<Answer> answers;
    bool raised = false;
    try {
      Probe(answers);
    } catch (const KOVError&) {
      raised = true;
    }
    kov::standin::ResetSeam();  // the handle outlives the rule
    if (!fault.Fired()) {
      EXPECT_EQ(fault.Matched(), 5);
      EXPECT_FALSE(fault.FirstFiring().has_value());
      EXPECT_FALSE(raised);
      EXPECT_EQ(answers, baseline);
      break;
    }
    ++runs;
    ASSERT_LE(k, 5);
    EXPECT_EQ(fault.Firings(), 1);
    const std::optional<kov::standin::Call> fired = fault.FirstFiring();
    ASSERT_TRUE(fired.has_value());
    EXPECT_EQ(fired->op, PointOps()[k - 1]);
    EXPECT_EQ(fired->subject, PointSubjects()[k - 1]);

    std::vector<Answer> expected(baseline.begin(), baseline.begin() + k - 1);
    if (c.raises) {
      EXPECT_TRUE(raised);
      EXPECT_EQ(fault.Matched(), k);
    } else {
      EXPECT_FALSE(raised);
      EXPECT_EQ(fault.Matched(), 5);
      const bool answersStatus = fired->op != Op::CollSize;
      expected.push_back(answersStatus ? c.faulted(negative) : baseline[k - 1]);
      expected.insert(expected.end(), baseline.begin() + k, baseline.end());
    }
    EXPECT_EQ(answers, expected);
  }
  EXPECT_EQ(runs, 5);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFaultKind, KthCallFaults,
    ::testing::Values(FaultCase{"negative_status", [](When w, HRESULT e) { return w.Return(e); }, false,
                                [](HRESULT e) {
                                  return Answer{e, false};
                                }},
                      FaultCase{"other_success", [](When w, HRESULT) { return w.Return(S_FALSE); }, false,
                                [](HRESULT) {
                                  return Answer{S_FALSE, true};
                                }},
                      FaultCase{"success_without_work", [](When w, HRESULT) { return w.ReturnWithoutWork(S_OK); },
                                false,
                                [](HRESULT) {
                                  return Answer{S_OK, false};
                                }},
                      FaultCase{"failure_after_work", [](When w, HRESULT e) { return w.ReturnAfterWork(e); }, false,
                                [](HRESULT e) {
                                  return Answer{e, true};
                                }},
                      FaultCase{"raise", [](When w, HRESULT) { return w.Raise(); }, true, nullptr}),
    kov::testkit::CaseName());

TEST_F(KthCall, ExclusionsAndASubjectNarrowWhatIsCounted) {
  struct Case {
    const char* name;
    Scripted (*install)(KthCall& t);
    Op fires;
    int matched;  // by the end of the run
  };
  const Case cases[] = {
      {"left out ops are not counted",
       [](KthCall&) {
         return When::AnyCall().Except({Op::GetType, Op::CollSize}).Nth(2).Return(E_FAIL);
       },
       Op::GetPLMTypeFromTypeId, 3},
      {"exclusions add up",
       [](KthCall&) { return When::AnyCall().Except({Op::GetPLMID}).Except({Op::CollSize}).Nth(1).Return(E_FAIL); },
       Op::GetType, 3},
      {"only calls about the subject", [](KthCall& t) { return When::AnyCall().On(t.type).Nth(1).Return(E_FAIL); },
       Op::BuildQELNavMask, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    const Scripted fault = c.install(*this);
    std::vector<Answer> answers;
    Probe(answers);
    ASSERT_TRUE(fault.Fired());
    EXPECT_EQ(fault.FirstFiring()->op, c.fires);
    EXPECT_EQ(fault.Matched(), c.matched);
  }

  // What AnyCall leaves out by default, a rule naming the operation still
  // reaches (and, since it answers no status, changes nothing).
  kov::standin::ResetSeam();
  EXPECT_EQ(When::NotInjected(),
            (std::vector<Op>{Op::AddRef, Op::Release, Op::ThrowErrorNullVar, Op::TraceDestroy, Op::StringDestroy}));
  const Scripted any =
      When::AnyCall()
          .Except({Op::GetPLMID, Op::CollSize, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask})
          .Raise();
  const Scripted addRef = When(Op::AddRef).Return(E_FAIL);
  std::vector<Answer> answers;
  Probe(answers);
  EXPECT_EQ(answers.size(), 5u);
  EXPECT_FALSE(any.Fired());
  EXPECT_EQ(any.Matched(), 0);
  ASSERT_TRUE(addRef.Fired());
  EXPECT_EQ(addRef.FirstFiring()->subject, frame);
}

// ---- Which calls answer a status ---------------------------------------------------------

// Every operation that AnswersStatus leaves out answers what it answers
// without a rule when a rule scripts it a failure or a success without work:
// the rule fires and changes nothing. Together with the operations that
// answer a status, they are every operation there is.
TEST_F(KthCall, CallsThatAnswerNoStatusIgnoreAScriptedOne) {
  KOVIPLMComponent* saddle = Repo().Find("Saddle");
  KOVPathElement* path = Repo().NewPath({frame, saddle});
  KOVSO* set = Repo().NewSet({path});
  Repo().NewSelectionHeader("SweepCH", true);
  KOVPathElementAgent agent(KOVString("Agent"), "KOVIPLMComponent", KOVAgentDefault);
  agent.SetValue(frame);
  agent.SetListOfValues(set);
  auto text = [](const void* p) {
    std::ostringstream os;
    os << p;
    return os.str();
  };
  struct Case {
    Op op;
    std::function<std::string()> call;  // the call, and what it answered and did
  };
  const Case cases[] = {
      // One after the other: the operands of + are evaluated in no set
      // order, and a Release first would release Frame past its last
      // reference.
      {Op::AddRef,
       [&] {
         const std::string added = std::to_string(frame->AddRef());
         return added + " " + std::to_string(frame->Release());
       }},
      {Op::Release,
       [&] {
         const std::string added = std::to_string(frame->AddRef());
         return added + " " + std::to_string(frame->Release());
       }},
      {Op::QueryInterfaceByName,
       [&] {
         KOVBaseUnknown* got = frame->QueryInterface("KOVIPLMComponent");
         if (got != nullptr) got->Release();
         return text(got);
       }},
      {Op::IsAKindOf, [&] { return std::to_string(frame->IsAKindOf("KOVIPLMComponent")); }},
      {Op::ThrowErrorNullVar,
       [] {
         try {
           ThrowErrorNullVar();
         } catch (const KOVNullVarError& e) {
           return std::string(e.what());
         }
         return std::string("returned");
       }},
      {Op::RetrieveMetaObject,
       [&] { return text(fct_RetrieveMetaObject("KOVIPLMComponent", 1, nullptr, "KOVNull", "KOVSystem", 8)); }},
      {Op::MetaObject, [&] { return text(KOVIPLMComponent::MetaObject()); }},
      {Op::MetaIsAKindOf, [&] { return std::to_string(frame->GetMetaObject()->IsAKindOf("KOVBaseUnknown")); }},
      {Op::TraceCreate,
       [] {
         KOVTrace trace("SweepTrace", "", KOVTraModeDefault, "", 0);
         return std::to_string(kov::standin::Traces().IsRegistered("SweepTrace"));
       }},
      {Op::TraceDestroy,
       [] {
         { KOVTrace trace("SweepTrace", "", KOVTraModeDefault, "", 0); }
         return std::to_string(kov::standin::Traces().IsRegistered("SweepTrace"));
       }},
      {Op::StringCreate, [] { return std::string(KOVString("text").CastToCharPtr()); }},
      {Op::StringDestroy, [] { return std::string(KOVString("text").CastToCharPtr()); }},
      {Op::UnicodeCompare, [] { return std::to_string(KOVUnicodeString("a").Compare(KOVUnicodeString("a"))); }},
      {Op::CollSize, [&] { return std::to_string(list.Size()); }},
      {Op::CollAt, [&] { return text(list[1]); }},
      {Op::CollAppend,
       [] {
         KOVRawCollint ints(0);
         const int position = ints.Append(5);
         return std::to_string(position) + " " + std::to_string(ints.Storage().size());
       }},
      {Op::CollRemoveAll,
       [] {
         KOVRawCollint ints(0);
         ints.Storage() = {1, 2};
         ints.RemoveAll(KOVCollec::ReleaseAllocation);
         return std::to_string(ints.Storage().size());
       }},
      {Op::PathElementAgentCreate,
       [] {
         KOVPathElementAgent made(KOVString("Made"), "KOVIPLMComponent", KOVAgentDefault);
         return made.GetElementTypes().front();
       }},
      {Op::AddElementType,
       [] {
         KOVPathElementAgent made(KOVString("Made"), "KOVIPLMComponent", KOVAgentDefault);
         made.AddElementType("KOVISearchObject");
         return std::to_string(made.GetElementTypes().size());
       }},
      {Op::GetElementValue, [&] { return text(agent.GetElementValue()); }},
      {Op::GetListOfValues, [&] { return text(agent.GetListOfValues()); }},
      {Op::SOGetSize, [&] { return std::to_string(set->GetSize()); }},
      {Op::SOAt, [&] { return text((*set)[0]); }},
      {Op::InitToLeafElement,
       [&] {
         path->InitToLeafElement();
         return text(path->NextFatherElement());
       }},
      {Op::NextFatherElement,
       [&] {
         path->InitToLeafElement();
         return text(path->NextFatherElement());
       }},
      {Op::GetHeaderFromList, [&] { return text(KOVCommandHeader::GetHeaderFromList(KOVString("SweepCH"), 0)); }},
      {Op::IsChecked,
       [] {
         auto* header =
             static_cast<KOVAfrSelectionTypeHeader*>(KOVCommandHeader::GetHeaderFromList(KOVString("SweepCH"), 0));
         return std::to_string(header->IsChecked());
       }},
  };
  std::vector<Op> without;
  for (const Case& c : cases) {
    SCOPED_TRACE(kov::standin::Name(c.op));
    without.push_back(c.op);
    EXPECT_FALSE(kov::standin::AnswersStatus(c.op));
    kov::standin::ResetSeam();
    const std::string unscripted = c.call();
    for (int rule = 0; rule < 2; ++rule) {
      kov::standin::ResetSeam();
      const Scripted scripted = rule == 0 ? When(c.op).Return(E_ACCESSDENIED) : When(c.op).ReturnWithoutWork(S_OK);
      EXPECT_EQ(c.call(), unscripted);
      EXPECT_TRUE(scripted.Fired());
    }
  }
  kov::standin::ResetSeam();
  for (int i = 0; i < static_cast<int>(Op::kCount); ++i) {
    const Op op = static_cast<Op>(i);
    const bool listed = std::find(without.begin(), without.end(), op) != without.end();
    EXPECT_NE(kov::standin::AnswersStatus(op), listed) << kov::standin::Name(op);
  }
}

}  // namespace
