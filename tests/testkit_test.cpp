// The test kit itself: the rule on the k-th platform call, the report of what
// is held, and the fixture's check after each test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"
#include "KOVSystem.h"

using kov::standin::HeldReport;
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
  // reaches.
  kov::standin::ResetSeam();
  EXPECT_EQ(When::NotInjected(),
            (std::vector<Op>{Op::AddRef, Op::Release, Op::StringDestroy, Op::TraceDestroy, Op::ThrowErrorNullVar}));
  const Scripted any =
      When::AnyCall()
          .Except({Op::GetPLMID, Op::CollSize, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask})
          .Raise();
  const Scripted addRef = When(Op::AddRef).Raise();
  std::vector<Answer> answers;
  EXPECT_THROW(Probe(answers), KOVError);
  EXPECT_EQ(answers.size(), 1u);  // GetPLMID answered; the AddRef after it raised
  EXPECT_FALSE(any.Fired());
  EXPECT_EQ(any.Matched(), 0);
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
      {Op::AddRef, [&] { return std::to_string(frame->AddRef()) + " " + std::to_string(frame->Release()); }},
      {Op::Release, [&] { return std::to_string(frame->AddRef()) + " " + std::to_string(frame->Release()); }},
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

// ---- What is held ---------------------------------------------------------------------

class Held : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    frame = Repo().Find("Frame");
    saddle = Repo().Find("Saddle");
    bicycle = Repo().Find("Bicycle");
    before = kov::standin::HeldNow();
  }
  static std::string Text(const HeldReport& report) {
    std::ostringstream os;
    os << report;
    return os.str();
  }
  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* saddle = nullptr;
  KOVIPLMComponent* bicycle = nullptr;
  HeldReport before;
};

TEST_F(Held, ALeakedReferenceNamesItsObjectAndCount) {
  ASSERT_TRUE(before.Empty()) << before;
  frame->AddRef();
  frame->AddRef();
  const HeldReport held = kov::standin::HeldSince(before);
  ASSERT_EQ(held.objects.size(), 1u) << held;
  EXPECT_EQ(held.objects[0].object, frame);
  EXPECT_EQ(held.objects[0].className, "KOVStandInComponent");
  EXPECT_EQ(held.objects[0].component, "Frame");
  EXPECT_EQ(held.objects[0].references, 2);
  EXPECT_FALSE(held.Empty());
  EXPECT_NE(Text(held).find("KOVStandInComponent \"Frame\""), std::string::npos) << Text(held);
  EXPECT_NE(Text(held).find("2 references held"), std::string::npos) << Text(held);
  frame->Release();
  frame->Release();
  EXPECT_TRUE(kov::standin::HeldSince(before).Empty());
  EXPECT_EQ(Text(kov::standin::HeldSince(before)), "nothing held");
}

TEST_F(Held, ALeakAndAnOverReleaseOfDifferentObjectsBothShow) {
  KOVSO* set = Repo().NewSet({bicycle});  // the set's own reference on bicycle is the platform's
  frame->AddRef();
  frame->AddRef();
  saddle->Release();
  bicycle->Release();
  // The total cannot tell: it balances out where the report does not.
  EXPECT_EQ(HeldReferences(), 0);
  const HeldReport held = kov::standin::HeldSince(before);
  ASSERT_EQ(held.objects.size(), 3u) << held;
  EXPECT_EQ(held.objects[0].component, "Bicycle");
  EXPECT_EQ(held.objects[0].references, -1);
  EXPECT_EQ(held.objects[1].component, "Frame");
  EXPECT_EQ(held.objects[1].references, 2);
  EXPECT_EQ(held.objects[2].component, "Saddle");
  EXPECT_EQ(held.objects[2].references, -1);
  EXPECT_NE(Text(held).find("\"Saddle\" ("), std::string::npos);
  EXPECT_NE(Text(held).find("over-released by 1"), std::string::npos) << Text(held);
  // An over-released object stays alive, kept by the repository.
  EXPECT_STREQ(saddle->IsA(), "KOVStandInComponent");
  EXPECT_EQ(set->GetSize(), 1);
  frame->Release();
  frame->Release();
  saddle->AddRef();
  bicycle->AddRef();
  EXPECT_TRUE(kov::standin::HeldSince(before).Empty()) << kov::standin::HeldSince(before);
}

TEST_F(Held, ObjectHeldBeforeAndReleasedSinceShowsWhatItLost) {
  frame->AddRef();
  const HeldReport mark = kov::standin::HeldNow();
  ASSERT_EQ(mark.objects.size(), 1u);
  EXPECT_TRUE(kov::standin::HeldSince(mark).Empty());
  frame->Release();
  frame->Release();  // one more than since mark
  const HeldReport held = kov::standin::HeldSince(mark);
  ASSERT_EQ(held.objects.size(), 1u) << held;
  EXPECT_EQ(held.objects[0].references, -2);
  frame->AddRef();
  EXPECT_TRUE(kov::standin::HeldSince(before).Empty());
}

TEST_F(Held, WhatThePlatformKeepsIsNotHeld) {
  // One object of each kind the repository makes, and the holders' references.
  Repo().DefineType("Probe", {"Colour"});
  KOVIPLMComponent* probe = Repo().AddComponent("Probe part", "Probe");
  KOVIPLMComponent* twin = Repo().AddTwin(probe);
  Repo().Describe(probe);
  Repo().ReadObjectFor(probe);
  KOVBaseUnknown* plain = Repo().NewObject();
  KOVBaseUnknown* occurrence = Repo().NewNavOccurrence(probe, twin);
  Repo().NewRepOccurrence(probe, nullptr);
  KOVIOmbComponentObject* owned = Repo().NewComponentObject(probe);
  Repo().NewSearchObject(owned);
  KOVPathElement* path = Repo().NewPath({occurrence, plain, probe});
  Repo().NewSet({path, nullptr, probe, probe});
  Repo().NewHeader("KOVProbeHeader");
  Repo().NewSelectionHeader("KOVProbeSelection", true);
  EXPECT_GT(LiveObjects(), 10);
  EXPECT_GT(LiveIds(), 0);
  const HeldReport held = kov::standin::HeldSince(before);
  EXPECT_TRUE(held.Empty()) << held;
  EXPECT_EQ(held.unkeptReferences, 0);
}

TEST_F(Held, ObjectsAndValuesOutsideTheRepositoryAreCountedByKind) {
  KOVListPtrKOVIPLMComponent components(0);
  components.Append(frame);
  components.Append(saddle);
  KOVListValKOVQELNavInfoAttrMask masks;
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  ASSERT_EQ(KOVQELNavGenericServices::GetPLMInfo(components, masks, reads), S_OK);
  ASSERT_EQ(reads.Size(), 2);
  reads[1]->AddRef();
  KOVQELNavInfoAttrMask* mask = nullptr;
  ASSERT_EQ(KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, mask), S_OK);
  auto* id = new KOVPLMID(Repo().IdOf(frame));
  HeldReport held = kov::standin::HeldSince(before);
  EXPECT_TRUE(held.objects.empty()) << held;
  EXPECT_EQ(held.unkeptObjects, 2);
  EXPECT_EQ(held.readObjects, 2);
  EXPECT_EQ(held.agents, 0);
  EXPECT_EQ(held.unkeptReferences, 3);
  EXPECT_EQ(held.masks, 1);
  EXPECT_EQ(held.typeIds, 1);  // the mask's type identifier
  EXPECT_EQ(held.plmIds, 1);
  EXPECT_EQ(held.lists, 3);
  EXPECT_NE(Text(held).find("read objects 2"), std::string::npos) << Text(held);
  EXPECT_NE(Text(held).find("masks: 1"), std::string::npos) << Text(held);

  reads[1]->Release();
  reads[1]->Release();
  reads[2]->Release();
  delete mask;
  delete id;
  held = kov::standin::HeldSince(before);
  EXPECT_EQ(held.unkeptObjects, 0);
  EXPECT_EQ(held.unkeptReferences, 0);
  EXPECT_EQ(held.lists, 3);  // the test's own lists, still in scope
  EXPECT_EQ(held.masks, 0);
  EXPECT_EQ(held.plmIds, 0);
}

// ---- The fixture's check ---------------------------------------------------------------

// A test run inside a test: the fixture's SetUp, a body, and its TearDown with
// the check, as GoogleTest runs them.
class Inner : public kov::testkit::StandInTest {
 public:
  explicit Inner(void (*body)(Inner&)) : _body(body) {}
  void Run() {
    SetUp();
    _body(*this);
    TearDown();
  }
  using StandInTest::AllowHeldAfterTest;
  using StandInTest::Repo;

 private:
  void TestBody() override {}
  void (*_body)(Inner&);
};

KOVQELNavInfoAttrMask* leaked = nullptr;  // a mask an inner test leaves, for the outer one to give back

TEST_F(Held, TheCheckAfterEachTestFailsALeakingTestUnlessItOptsOut) {
  struct Case {
    const char* name;
    void (*body)(Inner&);
    std::vector<std::string> failure;  // texts the one failure holds; empty: no failure
    void (*mend)();                    // gives back what the body left, for this test's own check
  };
  const Case cases[] = {
      {"clean",
       [](Inner& t) {
         t.Repo().Find("Frame")->AddRef();
         t.Repo().Find("Frame")->Release();
       },
       {},
       [] {}},
      {"leak",
       [](Inner& t) { t.Repo().Find("Frame")->AddRef(); },
       {"KOVStandInComponent \"Frame\"", "1 reference held"},
       [] { kov::standin::Repo().Find("Frame")->Release(); }},
      {"over-release",
       [](Inner& t) { t.Repo().Find("Saddle")->Release(); },
       {"\"Saddle\"", "over-released by 1"},
       [] { kov::standin::Repo().Find("Saddle")->AddRef(); }},
      {"leaked mask",
       [](Inner& t) { KOVQELNavToolbox::BuildQELNavMask(t.Repo().FindType("Part"), KOVQELNavMaskKind::Full, leaked); },
       {"masks: 1", "type identifiers: 1"},
       [] {
         delete leaked;
         leaked = nullptr;
       }},
      {"opted out",
       [](Inner& t) {
         t.AllowHeldAfterTest();  // the case under test
         t.Repo().Find("Frame")->AddRef();
       },
       {},
       [] { kov::standin::Repo().Find("Frame")->Release(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      Inner inner(c.body);
      inner.Run();
    }
    if (c.failure.empty()) {
      EXPECT_EQ(failures.size(), 0);
    } else {
      ASSERT_EQ(failures.size(), 1);
      EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
      const std::string message = failures.GetTestPartResult(0).message();
      for (const std::string& text : c.failure) EXPECT_NE(message.find(text), std::string::npos) << message;
    }
    c.mend();
  }
}

}  // namespace
