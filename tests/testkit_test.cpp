// The test kit itself: the rule on the k-th platform call, the report of what
// is held, and the fixture's check after each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "InnerTest.h"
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
  // Whole vectors of answers are compared through this operator, so a run matches the baseline
  // only if status and output agree at each position. S_OK with an empty output is unequal to S_OK
  // with a filled one.
  bool operator==(const Answer& o) const { return status == o.status && filled == o.filled; }
};
// GoogleTest finds this operator beside Answer and prints it when a comparison fails. The cast
// keeps a failing status to its 32 bits, such as 0x80040201, and std::dec puts the stream back so
// that later numbers are not printed in hex.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << "{0x" << std::hex << static_cast<std::uint32_t>(a.status) << std::dec << ", " << a.filled << "}";
}

// Five platform calls, each on inputs of its own, so that a fault in one
// leaves the others' answers alone; between them AddRef and Release, which a
// rule on any call leaves out. The list's Size answers no status.
class KthCall : public kov::testkit::StandInTest {
 protected:
  // The base set-up runs first, since the inputs are looked up in the repository it prepares.
  // ForgetCalls comes last: the sequence compared with PointOps must hold Probe's calls alone,
  // without what the look-ups and the Append may have recorded.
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
    // Each output starts empty, and the filled flag is read from the output, not from the status.
    // That is how the test tells a success without work from a real one, and a failure after work
    // from a plain failure.
    KOVPLMID got;
    const HRESULT s1 = KOVQELNavPLMServices::GetPLMID(frame, got, true, false);
    answers.push_back({s1, !got.IsNull()});
    // The pair leaves the reference count as it was. It stands between the first and second
    // counted calls, so a count that took in AddRef or Release would fire on the wrong call for k
    // = 2 and later.
    frame->AddRef();
    frame->Release();
    // Size gives a number and no status, so S_OK is filled in by hand and the flag says whether
    // the number was right. SetUp appended one component, hence the 1.
    answers.push_back({S_OK, list.Size() == 1});
    KOVPLMTypeId gotTypeId;
    // The identifier asked is the one SetUp stored, not the one just read into got. With k = 1 got
    // stays empty, and a GetType on it would fail too, so one fault would show as two.
    const HRESULT s3 = id.GetType(gotTypeId);
    answers.push_back({s3, !gotTypeId.IsNull()});
    KOVPLMType* gotType = nullptr;
    const HRESULT s4 = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, gotType);
    answers.push_back({s4, gotType != nullptr});
    // The pointer decides, not the status: under a fault that fails after the work, s4 is a
    // failure and yet a reference was handed out. Testing the status here would leave that
    // reference held at the end of the test.
    if (gotType != nullptr) gotType->Release();
    KOVQELNavInfoAttrMask* mask = nullptr;
    const HRESULT s5 = KOVQELNavToolbox::BuildQELNavMask(type, KOVQELNavMaskKind::Full, mask);
    answers.push_back({s5, mask != nullptr});
    // As with the type, the mask belongs to the caller whatever s5 says. If the call gave none,
    // mask is still null and delete does nothing.
    delete mask;
  }
  // The injection points of Probe, in order: its operations and subjects.
  std::vector<Op> PointOps() const {
    // Entry k - 1 is the operation that a rule on the k-th call must hit: k = 3 gives GetType. A
    // call added to Probe, or moved in it, has to be added or moved here, in PointSubjects and in
    // the count of 5 used by the tests.
    return {Op::GetPLMID, Op::CollSize, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask};
  }
  // Runs in step with PointOps. The type lookup takes a type identifier by value, so its journal
  // entry has no subject and the fourth place is null.
  std::vector<const void*> PointSubjects() const { return {frame, &list, &id, nullptr, type}; }

 public:
  // These fields are public because the rule-installing functions of a test take a KthCall&. A
  // test class derives from KthCall, and C++ does not let it reach protected members through a
  // reference to the base.
  KOVIPLMComponent* frame = nullptr;
  KOVListPtrKOVIPLMComponent list{0};
  KOVPLMID id;
  KOVPLMTypeId typeId;
  KOVPLMType* type = nullptr;
};

struct FaultCase {
  const char* name;
  // A plain function pointer, so the lambdas given for it can't capture anything; what varies from
  // run to run comes in as arguments. It receives a rule already aimed at the k-th call, adds what
  // the call shall answer and hands back the handle that counts matches and firings.
  Scripted (*install)(When when, HRESULT negative);
  // Chooses what the test expects after the fault: true means that the run stops at the k-th call,
  // false that it goes on to the fifth. When it is true, faulted is not called and may be null.
  bool raises;
  // The answer of a call that answers a status, under the fault.
  Answer (*faulted)(HRESULT negative);
};

// GoogleTest picks this up by argument lookup and shows the case's name in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class KthCallFaults : public KthCall, public ::testing::WithParamInterface<FaultCase> {};

// First runs Probe with no fault to learn the right answers, then repeats it with a rule on call
// 1, 2, 3 and so on. The loop ends at the first k that no call reaches. Each faulted run must
// equal the baseline except at position k, which shows that the rule hits one call and disturbs no
// other.
TEST_P(KthCallFaults, FailsExactlyTheKthInjectableCallUntilARunReachesNone) {
  const FaultCase& c = GetParam();
  std::vector<Answer> baseline;
  Probe(baseline);
  ASSERT_EQ(baseline.size(), 5u);
  // The journal holds AddRef and Release too: k counts past them.
  ASSERT_EQ(Journal().Sequence({Op::AddRef, Op::Release}), PointOps());

  int runs = 0;
  // There is no bound in the loop head: the break is taken when the rule did not fire, which is
  // expected at k = 6. Should a rule keep firing beyond that, the ASSERT_LE on k ends the test.
  for (int k = 1;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    // Added as unsigned and then cast, so the top bit is set and the status is negative, that is,
    // a failure. For k = 3 it is 0x80040203; an answer left over from the rule for k = 2 would
    // read 0x80040202 and be noticed.
    const HRESULT negative = static_cast<HRESULT>(0x80040200u + static_cast<unsigned>(k));  // distinct per k
    // Removes the rule of the previous round, so that one rule at a time is in force. It switches
    // the journal off as well, which is why the checks below ask the handle and not the journal.
    kov::standin::ResetSeam();
    const Scripted fault = c.install(When::AnyCall().Nth(k), negative);
    std::vector<Answer> answers;
    bool raised = false;
    try {
      // The answers are passed by reference, so those appended before a raise are still there
      // after the catch. With a raise at k = 3, the vector holds the first two.
      Probe(answers);
    } catch (const KOVError&) {
      raised = true;
    }
    kov::standin::ResetSeam();  // the handle outlives the rule
    // The closing run, k = 6: the rule has counted all five calls and found no sixth. Its answers
    // must equal the baseline, which also shows that a rule that counts without firing changes
    // nothing.
    if (!fault.Fired()) {
      EXPECT_EQ(fault.Matched(), 5);
      EXPECT_FALSE(fault.FirstFiring().has_value());
      EXPECT_FALSE(raised);
      EXPECT_EQ(answers, baseline);
      break;
    }
    ++runs;
    // Placed before PointOps and PointSubjects are indexed with k - 1, so it also keeps those two
    // look-ups inside their five entries.
    ASSERT_LE(k, 5);
    EXPECT_EQ(fault.Firings(), 1);
    const std::optional<kov::standin::Call> fired = fault.FirstFiring();
    ASSERT_TRUE(fired.has_value());
    EXPECT_EQ(fired->op, PointOps()[k - 1]);
    EXPECT_EQ(fired->subject, PointSubjects()[k - 1]);

    // Calls before the k-th must answer as in the baseline. For k = 3 this copies answers 1 and 2;
    // without a raise, the faulted third answer and baseline answers 4 and 5 follow below.
    std::vector<Answer> expected(baseline.begin(), baseline.begin() + k - 1);
    if (c.raises) {
      EXPECT_TRUE(raised);
      // A raise ends Probe at the k-th call, so the later calls are not made and can't be counted.
      // The expected answers stay at the k - 1 copied above.
      EXPECT_EQ(fault.Matched(), k);
    } else {
      EXPECT_FALSE(raised);
      // The rule goes on counting after it has fired: calls k + 1 to 5 are matched and left alone.
      // One firing with five matches is the sign that it hit just the k-th.
      EXPECT_EQ(fault.Matched(), 5);
      // For k = 2 the call hit is the list's Size, which has no status to replace. The rule fires
      // there and the answer must still be the baseline's.
      const bool answersStatus = fired->op != Op::CollSize;
      expected.push_back(answersStatus ? c.faulted(negative) : baseline[k - 1]);
      expected.insert(expected.end(), baseline.begin() + k, baseline.end());
    }
    EXPECT_EQ(answers, expected);
  }
  // Guards against a loop that ended too soon: if no rule had fired at k = 1, the loop would have
  // stopped there with runs at 0.
  EXPECT_EQ(runs, 5);
}

// The kinds differ in two things, the status answered and whether the call still does its work.
// Return with a failure skips the work and Return with another success does it; ReturnWithoutWork
// and ReturnAfterWork name the two mixed cases, S_OK with no output and a failure with output.
// Raise gives no answer at all, so its faulted function is null.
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

// Checks which calls take a number when a rule is narrowed. Each case installs one rule on
// AnyCall, runs Probe once and looks at the operation that was hit and at the total count.
TEST_F(KthCall, ExclusionsAndASubjectNarrowWhatIsCounted) {
  struct Case {
    const char* name;
    Scripted (*install)(KthCall& t);
    Op fires;
    int matched;  // by the end of the run
  };
  // Probe's order is GetPLMID, Size, GetType, type lookup, mask build. Without GetType and Size
  // the second call left is the type lookup, of three; without GetPLMID and Size, given in two
  // Except calls, the first left is GetType, of three. Aimed at the type, the mask build is the
  // one match: Probe's Release of the same type is left out by AnyCall.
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
  // Excludes by hand the five calls that AnyCall would count in Probe, on top of those left out by
  // default. Nothing remains to match, so the Raise must not happen; if AddRef or Release were
  // counted, Probe would throw here.
  const Scripted any =
      When::AnyCall()
          .Except({Op::GetPLMID, Op::CollSize, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask})
          .Raise();
  const Scripted addRef = When(Op::AddRef).Return(E_FAIL);
  std::vector<Answer> answers;
  Probe(answers);
  // Five answers mean that Probe ran to its end, so neither rule broke the run, though the one on
  // AddRef did fire.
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
  // Makes each such call three times: with no rule, with a scripted failure and with a scripted
  // success without work, and compares the answers as text. At the end it checks the table itself
  // against AnswersStatus over the whole range of operations.
  KOVIPLMComponent* saddle = Repo().Find("Saddle");
  KOVPathElement* path = Repo().NewPath({frame, saddle});
  KOVSO* set = Repo().NewSet({path});
  Repo().NewSelectionHeader("SweepCH", true);
  KOVPathElementAgent agent(KOVString("Agent"), "KOVIPLMComponent", KOVAgentDefault);
  agent.SetValue(frame);
  agent.SetListOfValues(set);
  // Turns an address into text so that calls giving pointers, numbers and strings can share one
  // return type. The text is only compared, so it does no harm that a caller may have released the
  // object already.
  auto text = [](const void* p) {
    std::ostringstream os;
    os << p;
    return os.str();
  };
  struct Case {
    Op op;
    // A std::function and not a function pointer, because many of the calls capture the objects
    // made above.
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
         // The query adds a reference, which is given back at once; only the address is kept, to
         // be compared between runs.
         KOVBaseUnknown* got = frame->QueryInterface("KOVIPLMComponent");
         if (got != nullptr) got->Release();
         return text(got);
       }},
      {Op::IsAKindOf, [&] { return std::to_string(frame->IsAKindOf("KOVIPLMComponent")); }},
      {Op::ThrowErrorNullVar,
       [] {
         // This operation answers by throwing, so the text of the error is its answer. The text
         // after the catch is distinct, so a rule that made the call return normally would show as
         // a difference.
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
         // The return value is worked out while trace is still alive, before its destructor runs,
         // so this sees the effect of the constructor.
         KOVTrace trace("SweepTrace", "", KOVTraModeDefault, "", 0);
         return std::to_string(kov::standin::Traces().IsRegistered("SweepTrace"));
       }},
      {Op::TraceDestroy,
       [] {
         { KOVTrace trace("SweepTrace", "", KOVTraModeDefault, "", 0); }
         // The inner block has ended, so the destructor has run by the time the registration is
         // looked up. Without that block the case would test the constructor a second time.
         return std::to_string(kov::standin::Traces().IsRegistered("SweepTrace"));
       }},
      {Op::StringCreate, [] { return std::string(KOVString("text").CastToCharPtr()); }},
      {Op::StringDestroy, [] { return std::string(KOVString("text").CastToCharPtr()); }},
      {Op::UnicodeCompare, [] { return std::to_string(KOVUnicodeString("a").Compare(KOVUnicodeString("a"))); }},
      {Op::CollSize, [&] { return std::to_string(list.Size()); }},
      {Op::CollAt, [&] { return text(list[1]); }},
      {Op::CollAppend,
       [] {
         // Reports both the position answered and the size of the storage, so an Append that gave
         // the right number but stored nothing would be noticed.
         KOVRawCollint ints(0);
         const int position = ints.Append(5);
         return std::to_string(position) + " " + std::to_string(ints.Storage().size());
       }},
      {Op::CollRemoveAll,
       [] {
         KOVRawCollint ints(0);
         // The storage is filled directly, so there is something to remove without going through
         // Append. A RemoveAll that skipped its work would leave a size of 2.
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
         // InitToLeafElement gives nothing back, so its effect is read through the next step. The
         // path keeps its place between calls: if a scripted rule stopped the reset, the second
         // run would go on from the saddle to the frame and answer another address.
         path->InitToLeafElement();
         return text(path->NextFatherElement());
       }},
      {Op::NextFatherElement,
       [&] {
         // The walk is set back to the leaf first, because this case runs three times on the same
         // path and must start from the same place each time.
         path->InitToLeafElement();
         return text(path->NextFatherElement());
       }},
      {Op::GetHeaderFromList, [&] { return text(KOVCommandHeader::GetHeaderFromList(KOVString("SweepCH"), 0)); }},
      {Op::IsChecked,
       [] {
         // The cast holds because SweepCH was made as a selection header at the top of this test.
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
    // Taken right after a reset, with no rule in force, as the yardstick for the two scripted
    // runs.
    const std::string unscripted = c.call();
    for (int rule = 0; rule < 2; ++rule) {
      kov::standin::ResetSeam();
      const Scripted scripted = rule == 0 ? When(c.op).Return(E_ACCESSDENIED) : When(c.op).ReturnWithoutWork(S_OK);
      EXPECT_EQ(c.call(), unscripted);
      // Without this the comparison could pass for the wrong reason, namely that the rule did not
      // match the call at all.
      EXPECT_TRUE(scripted.Fired());
    }
  }
  kov::standin::ResetSeam();
  for (int i = 0; i < static_cast<int>(Op::kCount); ++i) {
    const Op op = static_cast<Op>(i);
    const bool listed = std::find(without.begin(), without.end(), op) != without.end();
    // For each operation, exactly one of the two must hold: it answers a status, or it has a case
    // above. An operation added to the enum therefore fails here until it is put on one side or
    // the other.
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
    // The mark that the tests subtract. HeldSince(before) reports what changed from here on, so it
    // must be taken before a test touches a reference count.
    before = kov::standin::HeldNow();
  }
  // Renders a report through its stream operator, the same text a failing check would show, so the
  // tests can look for the wording in it.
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

// Takes two references more than the platform's own and expects one entry that states the surplus,
// 2, and not the object's full count. The references are given back before the end, after which
// the report must be empty again.
TEST_F(Held, ALeakedReferenceNamesItsObjectAndCount) {
  ASSERT_TRUE(before.Empty()) << before;
  frame->AddRef();
  frame->AddRef();
  const HeldReport held = kov::standin::HeldSince(before);
  ASSERT_EQ(held.objects.size(), 1u) << held;
  EXPECT_EQ(held.objects[0].object, frame);
  EXPECT_EQ(held.objects[0].className, "KOVStandInComponent");
  EXPECT_EQ(held.objects[0].name, "Frame");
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
  EXPECT_EQ(held.objects[0].name, "Bicycle");
  // The set holds a reference on the bicycle as well, but that one is the platform's and does not
  // cover the extra Release, so the count is -1 and not 0.
  EXPECT_EQ(held.objects[0].references, -1);
  EXPECT_EQ(held.objects[1].name, "Frame");
  EXPECT_EQ(held.objects[1].references, 2);
  EXPECT_EQ(held.objects[2].name, "Saddle");
  EXPECT_EQ(held.objects[2].references, -1);
  EXPECT_NE(Text(held).find("\"Saddle\" at "), std::string::npos) << Text(held);
  EXPECT_NE(Text(held).find("over-released by 1"), std::string::npos) << Text(held);
  // An over-released object stays alive, kept by the repository.
  EXPECT_STREQ(saddle->IsA(), "KOVStandInComponent");
  // The set made at the start still answers its one path, although an object in that path has been
  // released too often.
  EXPECT_EQ(set->GetSize(), 1);
  frame->Release();
  frame->Release();
  saddle->AddRef();
  bicycle->AddRef();
  // Made good, the leak is gone; the releases past the last reference stay
  // reported: a real platform freed both objects in between.
  const HeldReport mended = kov::standin::HeldSince(before);
  // The frame has left the report because its surplus was given back. Bicycle and Saddle stay with
  // a count of 0: for them the state, and no longer the number, says that something went wrong.
  ASSERT_EQ(mended.objects.size(), 2u) << mended;
  for (const kov::standin::HeldObject& o : mended.objects) {
    EXPECT_EQ(o.state, kov::standin::HeldObject::State::OverReleased) << o;
    EXPECT_EQ(o.references, 0) << o;
    EXPECT_EQ(o.releasedBy, Op::Release) << o;
  }
  EXPECT_EQ(mended.objects[0].name, "Bicycle");
  EXPECT_EQ(mended.objects[1].name, "Saddle");
  EXPECT_NE(Text(mended).find("made good later"), std::string::npos) << Text(mended);
  kov::standin::MarkReported(mended);  // seen here: the check after the test leaves them out
  EXPECT_TRUE(kov::standin::HeldSince(before).Empty()) << kov::standin::HeldSince(before);
}

// Compares against a mark taken while the test already held a reference. Dropping back below the
// mark is fine; going below the platform's own references is not.
TEST_F(Held, ObjectHeldBeforeAndReleasedSinceShowsOnlyWhatIsReleasedPastThePlatform) {
  frame->AddRef();
  const HeldReport mark = kov::standin::HeldNow();
  ASSERT_EQ(mark.objects.size(), 1u);
  EXPECT_TRUE(kov::standin::HeldSince(mark).Empty());
  frame->Release();  // what was held at mark, given back: no failure
  EXPECT_TRUE(kov::standin::HeldSince(mark).Empty()) << kov::standin::HeldSince(mark);
  frame->Release();  // one past the platform's own references
  const HeldReport held = kov::standin::HeldSince(mark);
  ASSERT_EQ(held.objects.size(), 1u) << held;
  // From the mark the count has fallen by 2, but the first Release gave back a reference the test
  // owned. Only the second went past the platform's, so -1 is reported and not -2.
  EXPECT_EQ(held.objects[0].references, -1);
  EXPECT_EQ(held.objects[0].state, kov::standin::HeldObject::State::OverReleased);
  // An index into the journal, not a count. The Release was the last call made, so it has the last
  // position, size - 1.
  EXPECT_EQ(held.objects[0].released, Journal().Calls().size() - 1);  // the Release that went past
  frame->AddRef();
  // Made good, and reported still: the release past the last reference.
  const HeldReport after = kov::standin::HeldSince(before);
  ASSERT_EQ(after.objects.size(), 1u) << after;
  EXPECT_EQ(after.objects[0].references, 0);
  // The later AddRef does not move the index: it still points at the Release that went too far,
  // which is the call a reader of the report has to find.
  EXPECT_EQ(after.objects[0].released, held.objects[0].released);
  kov::standin::MarkReported(after);
  EXPECT_TRUE(kov::standin::HeldSince(before).Empty()) << kov::standin::HeldSince(before);
}

TEST_F(Held, WhatThePlatformKeepsIsNotHeld) {
  // One object of each kind the repository makes, and the holders' references.
  Repo().DefineType("Probe", {"Colour"});
  // From here on the test calls the repository's makers and releases nothing. That is the point:
  // objects the repository makes, and the references they hold on one another, are not the test's
  // to give back.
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
  // The set is made with a null and with the same component twice, so that neither an empty place
  // nor a repeated reference is mistaken for something held.
  Repo().NewSet({path, nullptr, probe, probe});
  Repo().NewHeader("KOVProbeHeader");
  Repo().NewSelectionHeader("KOVProbeSelection", true);
  // Shows that the empty report below means something: objects and identifiers do exist at this
  // moment, and none of them is counted as held.
  EXPECT_GT(LiveObjects(), 10);
  EXPECT_GT(LiveIds(), 0);
  const HeldReport held = kov::standin::HeldSince(before);
  EXPECT_TRUE(held.Empty()) << held;
}

TEST_F(Held, ObjectsAndValuesOutsideTheRepositoryAreNamedOneByOne) {
  KOVListPtrKOVIPLMComponent components(0);
  components.Append(frame);
  components.Append(saddle);
  KOVListValKOVQELNavInfoAttrMask masks;
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  // The masks list is passed empty, and the read still gives an object for each of the two
  // components. The caller owns them, which is why they show up in the report and are released
  // below.
  ASSERT_EQ(KOVQELNavGenericServices::GetPLMInfo(components, masks, reads), S_OK);
  ASSERT_EQ(reads.Size(), 2);
  // The lists count from 1, so this is the frame's read object. It is raised to two references to
  // tell an entry's count from the mere fact that it is there.
  reads[1]->AddRef();
  KOVQELNavInfoAttrMask* mask = nullptr;
  ASSERT_EQ(KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, mask), S_OK);
  // Made on the heap so that the test decides when it ends; it then stands in the report as a
  // value of its own, apart from the identifiers inside other objects.
  auto* id = new KOVPLMID(Repo().IdOf(frame));
  HeldReport held = kov::standin::HeldSince(before);
  // The test's three lists, the two read objects, the mask and the
  // identifier, in the order made; the mask's own type identifier is part of
  // the mask.
  ASSERT_EQ(held.objects.size(), 7u) << held;
  EXPECT_EQ(held.objects[0].className, "KOVRawCollPV");
  EXPECT_EQ(held.objects[0].detail, "pointer list of 2");
  EXPECT_EQ(held.objects[1].className, "KOVListVal<KOVQELNavInfoAttrMask>");
  EXPECT_EQ(held.objects[1].detail, "value list of 0");
  EXPECT_EQ(held.objects[2].className, "KOVRawCollPV");
  EXPECT_EQ(held.objects[3].className, "KOVStandInObjAttrRead");
  EXPECT_EQ(held.objects[3].name, "Frame");
  EXPECT_EQ(held.objects[3].references, 2);
  EXPECT_EQ(held.objects[4].name, "Saddle");
  EXPECT_EQ(held.objects[4].references, 1);
  EXPECT_EQ(held.objects[5].className, "KOVQELNavInfoAttrMask");
  EXPECT_EQ(held.objects[5].name, "Part");
  EXPECT_EQ(held.objects[5].detail, "Full mask");
  EXPECT_EQ(held.objects[6].className, "KOVPLMID");
  EXPECT_EQ(held.objects[6].name, "Frame");
  // Tells an identifier, which is simply created and destroyed, from an object that is held by
  // counted references.
  EXPECT_TRUE(held.objects[6].value);
  EXPECT_EQ(held.untrackedPlmIds, 0);  // every one tracked
  EXPECT_EQ(held.untrackedLists, 0);

  // Released twice, for the reference the read gave and for the one added above. The second read
  // object had just the one.
  reads[1]->Release();
  reads[1]->Release();
  reads[2]->Release();
  delete mask;
  delete id;
  held = kov::standin::HeldSince(before);
  ASSERT_EQ(held.objects.size(), 3u) << held;  // the test's own lists, still in scope
  EXPECT_EQ(held.objects[1].className, "KOVListVal<KOVQELNavInfoAttrMask>");
}

// ---- The fixture's check ---------------------------------------------------------------

// A test run inside this one, as GoogleTest runs a fixture's test.
using Inner = kov::testsupport::PlainInner;

// It lives outside the test because the body that fills it and the mend that deletes it are plain
// function pointers and can't share a captured variable.
KOVQELNavInfoAttrMask* leaked = nullptr;  // a mask an inner test leaves, for the outer one to give back

// Runs small tests inside this one on the same fixture machinery and looks at the failures they
// report. A leaking body must give exactly one failure, raised by the check and not by the body,
// and a balanced or opted-out body none.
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
       {"KOVQELNavInfoAttrMask \"Part\" (Full mask)"},
       [] {
         delete leaked;
         leaked = nullptr;
       }},
      {"opted out",
       [](Inner& t) {
         // Switches the check off for this inner test only. The leak that follows is the same as
         // in the leak case, so the call alone accounts for the missing failure.
         t.AllowHeldAfterTest();  // the case under test
         t.Repo().Find("Frame")->AddRef();
       },
       {},
       [] { kov::standin::Repo().Find("Frame")->Release(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failures = kov::testsupport::RunInside<Inner>(c.body);
    if (c.failure.empty()) {
      EXPECT_TRUE(failures.empty());
    } else {
      ASSERT_EQ(failures.size(), 1u);
      // The check must not be fatal: it reports what is held and lets the rest of the tear-down go
      // on.
      EXPECT_TRUE(failures.front().nonfatal);
      const std::string& message = failures.front().message;
      for (const std::string& text : c.failure) EXPECT_NE(message.find(text), std::string::npos) << message;
    }
    // The inner and the outer test share one repository. What the body left would otherwise be
    // found by the check after this test as well.
    c.mend();
  }
}

}  // namespace

// ---- What the journal shows of a call ------------------------------------------------

using kov::standin::Call;
using kov::standin::PassedMask;
using kov::standin::Scenario;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The number under which the journal notes whom a call concerned; the tests compare it with the
// identity field of a Call.
std::uint32_t SerialOf(const KOVIPLMComponent* component) { return kov::standin::Repo().IdOf(component).Serial(); }
// Builds the expected entry for a mask from the name of its type, in the same form as the journal
// keeps the masks passed to a read: the code of the type and the kind.
PassedMask MaskOf(const char* type, short kind) { return PassedMask{kov::standin::Repo().TypeIdOf(type).Code(), kind}; }

// A component an application made itself: the repository does not hold it.
class ForeignComponent final : public KOVIPLMComponent {
 public:
  // It has no identificator to give, and the tests expect GetPLMID on such a component to answer
  // E_FAIL.
  HRESULT GetAdpIdentificator(KOVIAdpPLMIdentificator*& /*identificator*/) override { return E_FAIL; }
};

class CallDetails : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    bicycle = Repo().Find("Bicycle");
    frame = Repo().Find("Frame");
    saddle = Repo().Find("Saddle");
    shape = Repo().Find("Frame shape");
  }

 public:
  // Public for the same reason as in KthCall: the calls in the case tables reach the components
  // through a CallDetails&.
  KOVIPLMComponent* bicycle = nullptr;
  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* saddle = nullptr;
  KOVIPLMComponent* shape = nullptr;
};

// Sets up a component whose read yields two objects and uses the journal to tell them apart: one
// must reach the caller, the other must be released by the service. A count of what is held could
// not say which of the two was kept.
TEST_F(CallDetails, TellsWhichOfTwoReadObjectsWasHandedOn) {
  kov::standin::ComponentTraits traits;
  traits.name = "Bell";
  traits.type = "Part";
  traits.readObjects = 2;  // the read gives two objects for it
  KOVIPLMComponent* bell = Repo().AddComponent(traits);
  ForgetCalls();

  KOVIQELNavObjAttrRead* read = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(bell, KOVQELNavMaskKind::Display, read), S_OK);
  const Call* readCall = Journal().Last(Op::GetPLMInfo);
  ASSERT_NE(readCall, nullptr);
  ASSERT_THAT(readCall->results, SizeIs(2));
  EXPECT_NE(readCall->results[0], readCall->results[1]);
  // A call that gives several objects lists them in results, and result repeats the first.
  EXPECT_EQ(readCall->result, readCall->results[0]);
  // The first went to the caller, untouched; the second was given back.
  EXPECT_EQ(read, readCall->results[0]);
  // No Release on the object handed out and exactly one on the spare. If the service released the
  // first and gave out the second, the sums would be the same but these two counts would be
  // swapped.
  EXPECT_EQ(Calls(Op::Release, readCall->results[0]), 0u);
  EXPECT_EQ(Calls(Op::Release, readCall->results[1]), 1u);
  read->Release();
}

// Each case makes one call of op that gives an object, and answers the call's
// subject and the object it should give.
struct GivingCase {
  const char* name;
  Op op;
  bool answersStatus;  // false: it always does its work (see When)
  // Gives the pair of subject and object, in that order. The object is looked up apart from the
  // call where that is possible, so a wrong entry can't confirm itself.
  std::pair<const void*, const void*> (*call)(CallDetails& t);
};

// Runs each case twice, once as it is and once scripted to succeed without work, and finds the
// entry by operation and subject. In the second round an operation that answers a status must have
// recorded no object.
TEST_F(CallDetails, ACallThatGivesAnObjectRecordsItAndOneThatDoesNoWorkRecordsNone) {
  const GivingCase cases[] = {
      {"query of a facet", Op::QueryInterface, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIQELNavObjAttrRead* read = Repo().ReadObjectFor(t.saddle);
         void* out = nullptr;
         // Both tests are needed. In the round without work the status is S_OK while out is still
         // null, so a look at the status alone would lead to a call through a null pointer.
         if (SUCCEEDED(read->QueryInterface(IID_KOVIPLMComponent, &out)) && out != nullptr) {
           static_cast<KOVBaseUnknown*>(out)->Release();
         }
         // The subject is compared by address, and a pointer to a derived class can differ from
         // the pointer to its base. The cast gives the base address, under which the entry is
         // looked up.
         return {static_cast<KOVBaseUnknown*>(read), t.saddle};
       }},
      {"query by name", Op::QueryInterfaceByName, false,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIQELNavObjAttrRead* read = Repo().ReadObjectFor(t.frame);
         KOVBaseUnknown* out = read->QueryInterface("KOVIPLMComponent");
         if (out != nullptr) out->Release();
         return {static_cast<KOVBaseUnknown*>(read), t.frame};
       }},
      {"type lookup", Op::GetPLMTypeFromTypeId, true,
       [](CallDetails&) -> std::pair<const void*, const void*> {
         KOVPLMType* type = nullptr;
         KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Document"), type);
         if (type != nullptr) type->Release();
         // The lookup takes its type identifier by value, so there is no subject to expect. The
         // type given is compared with the one the repository finds by name.
         return {nullptr, Repo().FindType("Document")};
       }},
      {"mask", Op::BuildQELNavMask, true,
       [](CallDetails&) -> std::pair<const void*, const void*> {
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, mask);
         delete mask;  // compared only, never reached through
         return {Repo().FindType("Part"), mask};
       }},
      {"related object", Op::NavOccGetSecondRelated, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         // Only the second related object is set, so the frame is the one thing this occurrence
         // can give here.
         KOVIPLMNavOccurrence* occurrence = Repo().NewNavOccurrence(nullptr, t.frame);
         KOVBaseUnknown* related = nullptr;
         occurrence->GetSecondRelated(related);
         if (related != nullptr) related->Release();
         return {static_cast<KOVBaseUnknown*>(occurrence), t.frame};
       }},
      {"searched object", Op::QuerySearchedObject, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIOmbComponentObject* owned = Repo().NewComponentObject(t.saddle);
         KOVISearchObject* search = Repo().NewSearchObject(owned);
         void* out = nullptr;
         if (SUCCEEDED(search->QuerySearchedObject(IID_KOVIOmbComponentObject, &out)) && out != nullptr) {
           static_cast<KOVBaseUnknown*>(out)->Release();
         }
         return {static_cast<KOVBaseUnknown*>(search), static_cast<KOVBaseUnknown*>(owned)};
       }},
      {"owner", Op::GetOwnerComponent, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIOmbComponentObject* owned = Repo().NewComponentObject(t.bicycle);
         KOVBaseUnknown_var owner;
         owned->GetOwnerComponent(owner);
         return {static_cast<KOVBaseUnknown*>(owned), t.bicycle};
       }},
      {"adaptor identificator", Op::GetAdpIdentificator, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIAdpPLMIdentificator* adaptor = nullptr;
         t.shape->GetAdpIdentificator(adaptor);
         if (adaptor != nullptr) adaptor->Release();
         return {t.shape, adaptor};
       }},
  };
  for (const bool work : {true, false}) {
    for (const GivingCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (work ? "" : ", scripted to do no work"));
      kov::standin::ResetSeam();
      // ResetSeam has just switched the journal off. Without this there would be no entry to look
      // up.
      Journal().Record(true);
      if (!work) When(c.op).ReturnWithoutWork(S_OK);
      const auto [subject, given] = c.call(*this);
      // For the type lookup the subject is null, and Exactly asks for an entry that really has
      // none.
      const Call* call = Journal().Last(c.op, kov::standin::Subject::Exactly(subject));
      ASSERT_NE(call, nullptr);
      // The query by name answers no status, so a rule can't take its work away. It is expected to
      // give its object in the second round too.
      if (work || !c.answersStatus) {
        // Keeps the next comparison honest: two nulls would be equal and would prove nothing.
        ASSERT_NE(given, nullptr);
        EXPECT_EQ(call->result, given);
      } else {
        EXPECT_EQ(call->result, nullptr);
      }
    }
  }
}

// Calls the dialog's accessors in a fixed order and then compares the whole journal with it, once
// by the objects given and once by the operations. Calls that give nothing must still take their
// place, with null.
TEST_F(CallDetails, TheDialogsAnswersRecordTheObjectsTheyGave) {
  KOVBaseUnknown* occurrence = Repo().NewNavOccurrence(saddle, nullptr);
  KOVPathElement* path = Repo().NewPath({bicycle, occurrence});
  KOVSO* set = Repo().NewSet({path});
  Repo().NewSelectionHeader("ProductSelectCH", false);
  KOVPathElementAgent agent(KOVString("Probe"), KOVIPLMComponent::ClassName(), KOVAgentDefault);
  agent.SetValue(frame);
  agent.SetListOfValues(set);
  // The strings are made before ForgetCalls because creating one is a platform call too, and the
  // journal below is compared entry by entry.
  const KOVString selectCH("ProductSelectCH");
  const KOVString missing("NoSuchHeader");
  ForgetCalls();

  EXPECT_EQ(agent.GetElementValue(), frame);
  EXPECT_EQ(agent.GetListOfValues(), set);
  EXPECT_EQ((*set)[0], path);
  path->InitToLeafElement();
  // The walk goes from the leaf to the root, the reverse of the order in which the path was made,
  // and answers null once the root has been given.
  EXPECT_EQ(path->NextFatherElement(), occurrence);
  EXPECT_EQ(path->NextFatherElement(), bicycle);
  EXPECT_EQ(path->NextFatherElement(), nullptr);
  KOVCommandHeader* header = KOVCommandHeader::GetHeaderFromList(selectCH, 0);
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(missing, 0), nullptr);

  std::vector<const void*> results;
  for (const Call& c : Journal().Calls()) results.push_back(c.result);
  // Nine calls, nine entries. The first null belongs to InitToLeafElement, the second to the step
  // past the root, the last to the header that was not found. There is no AddRef among them, and
  // the test releases none of the objects given.
  EXPECT_THAT(results, ElementsAre(frame, set, path, nullptr, occurrence, bicycle, nullptr, header, nullptr));
  EXPECT_THAT(Journal().Sequence(), ElementsAre(Op::GetElementValue, Op::GetListOfValues, Op::SOAt,
                                                Op::InitToLeafElement, Op::NextFatherElement, Op::NextFatherElement,
                                                Op::NextFatherElement, Op::GetHeaderFromList, Op::GetHeaderFromList));
  agent.SetValue(nullptr);
  agent.SetListOfValues(nullptr);
}

// Goes through both overloads, the plain read and the one with stamps, with a list chosen to upset
// simple pairing: four components, of which one is null and one gets no mask. The entry must show
// the list as passed, the masks that were built and just the objects this read added.
TEST_F(CallDetails, TheReadEntryShowsTheComponentsAndMasksPassedAndTheObjectsGiven) {
  struct Case {
    const char* name;
    Op op;
    bool stamps;
  };
  const Case cases[] = {{"read", Op::GetPLMInfo, false}, {"read with stamps", Op::GetPLMInfoStamps, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null entry reaches the read but gives no mask; the saddle's mask
    // build fails, so that masks and components no longer pair by position.
    const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({bicycle, nullptr, saddle, shape});
    kov::standin::ResetSeam();
    Journal().Record(true);
    When(Op::BuildQELNavMask).OnComponent(saddle).Return(E_FAIL);
    // The caller's list holds an object already: the read appends after it.
    KOVListPtrKOVIQELNavObjAttrRead reads(0);
    // This object takes the first place in the storage, so the ones the read adds begin at index
    // 1.
    reads.Storage().push_back(Repo().ReadObjectFor(frame));
    KOVListValKOVPLMCEStamp stamps;
    const HRESULT hr =
        c.stamps ? KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads, stamps)
                 : KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads);
    EXPECT_EQ(hr, S_FALSE);  // the null entry gives no read object
    const std::vector<Call> calls = Journal().Of(c.op);
    ASSERT_THAT(calls, SizeIs(1));
    const Call& read = calls[0];
    EXPECT_THAT(read.components, ElementsAre(bicycle, nullptr, saddle, shape));
    // Two masks for four components: the bicycle's and the shape's. Reading them by position would
    // give the shape's mask to the empty second place.
    EXPECT_THAT(read.masks, ElementsAre(MaskOf("Product", KOVQELNavMaskKind::Display),
                                        MaskOf("Representation", KOVQELNavMaskKind::Display)));
    EXPECT_EQ(read.results, std::vector<const void*>(reads.Storage().begin() + 1, reads.Storage().end()));
    // Bicycle, saddle and shape. The saddle is read even though its mask could not be built.
    EXPECT_THAT(read.results, SizeIs(3));
    EXPECT_EQ(read.result, reads.Storage()[1]);
    // Starts at 2 because the lists count from 1 and the first entry is the repository's own
    // object, on which this test holds no reference.
    for (int i = 2; i <= reads.Size(); ++i) reads[i]->Release();
  }

  // A read scripted to fail shows what it was given, and gave nothing.
  const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({frame});
  // The journal is still on from the last round. The rule on the saddle's mask is still set too,
  // but it does not matter here, since the list holds the frame alone.
  When(Op::GetPLMInfo).Return(E_FAIL);
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Full, reads), E_FAIL);
  const Call* read = Journal().Last(Op::GetPLMInfo);
  ASSERT_NE(read, nullptr);
  EXPECT_THAT(read->components, ElementsAre(frame));
  EXPECT_THAT(read->masks, ElementsAre(MaskOf("Part", KOVQELNavMaskKind::Full)));
  EXPECT_THAT(read->results, IsEmpty());
  EXPECT_EQ(read->result, nullptr);
}

TEST_F(CallDetails, TheLockEntryShowsTheComponentsPassed) {
  const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({saddle, frame});
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  ASSERT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(components, statuses, owners), S_OK);
  // One lock query for the whole list, with the components in the order given; a query per
  // component would give two entries and fail.
  EXPECT_THAT(Journal().Of(Op::GetLockInfo), ElementsAre(Field(&Call::components, ElementsAre(saddle, frame))));
}

// ---- Rules aimed at a component, an identity or a predicate ------------------------------

// The masks that BuildQELNavMask gives for bicycle, saddle and shape, one
// of each type, with a rule installed: the types tell whose mask is missing.
std::vector<PassedMask> MasksFor(const std::vector<KOVIPLMComponent*>& components) {
  KOVListValKOVQELNavInfoAttrMask masks;
  // The status is not looked at. The tests let one step fail and ask which masks came out
  // nevertheless, and a component whose chain broke simply has no mask in the list.
  KOVPLMQELNavServices::BuildQELNavMask(Scenario::ListOf(components), KOVQELNavMaskKind::Full, masks);
  std::vector<PassedMask> passed;
  for (const KOVQELNavInfoAttrMask& m : masks.Storage()) passed.push_back({m.GetTypeId().Code(), m.GetKind()});
  return passed;
}

// Tries each of the four steps, once aimed by component and once by identity, so eight rounds. In
// each, the saddle must lose its mask and the other three components must keep theirs.
TEST_F(CallDetails, ARuleAimedAtOneComponentReachesEachStepOfItsTypeChain) {
  // The saddle is one of four parts, and every step of its chain but the
  // first has a subject of its own or none: the library's identifier, the
  // type identifier by value, the type shared by every part.
  const Op steps[] = {Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask};
  for (const Op op : steps) {
    for (const bool byIdentity : {false, true}) {
      SCOPED_TRACE(std::string(kov::standin::Name(op)) + (byIdentity ? " by identity" : " by component"));
      kov::standin::ResetSeam();
      // Kept in a variable so that the aim can be set in one of two ways; the rule takes effect
      // with the Return further down.
      When rule(op);
      if (byIdentity) {
        rule.OnIdentity(Repo().IdOf(saddle));
      } else {
        rule.OnComponent(saddle);
      }
      const Scripted fault = rule.Return(E_FAIL);
      // Frame and saddle are both parts, so a rule that confused them would leave no Part mask,
      // and one that missed would leave two. Exactly one means that the saddle's chain broke and
      // the frame's did not.
      EXPECT_THAT(MasksFor({bicycle, frame, saddle, shape}),
                  ElementsAre(MaskOf("Product", KOVQELNavMaskKind::Full), MaskOf("Part", KOVQELNavMaskKind::Full),
                              MaskOf("Representation", KOVQELNavMaskKind::Full)));
      // The frame goes through the same four steps with the same type, and none of its calls may
      // be counted.
      EXPECT_EQ(fault.Matched(), 1);
      ASSERT_TRUE(fault.Fired());
      EXPECT_EQ(fault.FirstFiring()->op, op);
      EXPECT_EQ(fault.FirstFiring()->identity, SerialOf(saddle));
    }
  }
}

TEST_F(CallDetails, AnIdentityIsAimedAtWhateverObjectCarriesIt) {
  struct Case {
    const char* name;
    Op op;
    void (*call)(CallDetails& t);
    int matched;
  };
  const Case cases[] = {
      {"the twin's type lookup", Op::GetType,
       [](CallDetails& t) {
         // The twin is another object with the saddle's identity, so its type lookup counts. The
         // frame's does not, which leaves 1.
         MasksFor({Repo().AddTwin(t.saddle), t.frame});
       },
       1},
      {"an identifier made by the test", Op::GetType,
       [](CallDetails& t) {
         KOVPLMTypeId typeId;
         Repo().IdOf(t.saddle).GetType(typeId);
       },
       1},
      {"a type lookup outside a chain concerns nobody", Op::GetPLMTypeFromTypeId,
       [](CallDetails&) {
         KOVPLMType* type = nullptr;
         KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Part"), type);
         if (type != nullptr) type->Release();
       },
       0},
      {"a mask build right after the type lookup, references counted between", Op::BuildQELNavMask,
       [](CallDetails& t) {
         // A reference counted between the type lookup and the mask build does not break the link,
         // so the build still concerns the saddle.
         KOVPLMType* type = nullptr;
         KOVPLMQELNavServices::GetPLMType(t.saddle, type);
         t.saddle->AddRef();
         t.saddle->Release();
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(type, KOVQELNavMaskKind::Full, mask);
         delete mask;
         type->Release();
       },
       1},
      {"a mask build right after a GetType, with no type lookup, concerns nobody", Op::BuildQELNavMask,
       [](CallDetails& t) {
         // GetType does note the saddle, but the mask build inherits the identity from a type
         // lookup, and none is made here.
         KOVPLMTypeId typeId;
         Repo().IdOf(t.saddle).GetType(typeId);
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, mask);
         delete mask;
       },
       0},
      {"a mask build after another call concerns nobody", Op::BuildQELNavMask,
       [](CallDetails& t) {
         KOVPLMType* type = nullptr;
         KOVPLMQELNavServices::GetPLMType(t.saddle, type);
         KOVUnicodeString user;
         // This call belongs to no chain, and it ends the one begun by GetPLMType: the mask build
         // after it concerns nobody, although it uses the same type.
         KOVQELNavConnectionServices::GetCurrentUserId(user);
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(type, KOVQELNavMaskKind::Full, mask);
         delete mask;
         type->Release();
       },
       0},
      {"the adaptor identificator and the descriptor", Op::GetPLMIDFromAdpIdentificator,
       [](CallDetails& t) {
         KOVIAdpPLMIdentificator* adaptor = nullptr;
         t.saddle->GetAdpIdentificator(adaptor);
         KOVPLMID id;
         KOVPLMID::GetPLMIDFromAdpIdentificator(adaptor, id);
         adaptor->Release();
       },
       1},
      {"the descriptor", Op::GetIdentifier,
       [](CallDetails& t) {
         // Two descriptors are asked with the same kind of call. Only the saddle's counts.
         KOVPLMID id;
         Repo().Describe(t.frame)->GetIdentifier(id);
         Repo().Describe(t.saddle)->GetIdentifier(id);
       },
       1},
      {"the searched identity of a comparison", Op::IsEqual,
       [](CallDetails& t) {
         // Searching the frame compares the frame's identifier each time.
         const KOVListPtrKOVIPLMComponent list = Scenario::ListOf({t.saddle, t.frame});
         // A comparison counts for the identity searched, not for the one it is compared with.
         // Looking for the frame meets the saddle first and adds nothing; looking for the saddle
         // stops at the first place and adds 1. Locate counts from 1.
         EXPECT_EQ(KOVPLMQELNavServices::Locate(list, t.frame), 2);
         EXPECT_EQ(KOVPLMQELNavServices::Locate(list, t.saddle), 1);
       },
       1},
      {"a lock query whose list holds it", Op::GetLockInfo,
       [](CallDetails& t) {
         KOVRawCollint statuses(0);
         KOVListValKOVUnicodeString owners;
         // The first list does not hold the saddle and is not counted; the second does, in second
         // place, and is.
         KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({t.frame}), statuses, owners);
         KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({t.frame, t.saddle}), statuses, owners);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    // Used as a counter: the call does its work and answers S_OK, so the sequence runs as it would
    // without a rule while the handle counts what concerned the saddle.
    const Scripted counted = When(c.op).OnComponent(saddle).ReturnAfterWork(S_OK);
    c.call(*this);
    EXPECT_EQ(counted.Matched(), c.matched);
  }

  // An empty identifier names nothing, and neither does a null component:
  // each is a misuse (tests/seam_rules_test.cpp).

  // A type lookup after calls nobody observed inherits nothing from a GetType
  // observed before them.
  kov::standin::ResetSeam();
  Journal().Record(true);
  KOVPLMTypeId partType;
  ASSERT_EQ(Repo().IdOf(saddle).GetType(partType), S_OK);
  // With the journal off and no rule set, the next call leaves no trace by which the chain could
  // be seen to end. The rule set after it must not take the saddle from the earlier GetType, hence
  // the 0 below.
  Journal().Record(false);
  KOVUnicodeString user;
  KOVQELNavConnectionServices::GetCurrentUserId(user);  // observed by nobody
  const Scripted stale = When(Op::GetPLMTypeFromTypeId).OnComponent(saddle).ReturnAfterWork(S_OK);
  KOVPLMType* type = nullptr;
  ASSERT_EQ(KOVQELNavMetadataServices::GetPLMTypeFromTypeId(partType, type), S_OK);
  type->Release();
  EXPECT_EQ(stale.Matched(), 0);

  // A component the repository does not hold is aimed at as itself.
  kov::standin::ResetSeam();
  ForeignComponent foreign;
  const Scripted byPointer = When::AnyCall().OnComponent(&foreign).ReturnAfterWork(S_OK);
  KOVPLMID id;
  // The rule matches and asks for S_OK, yet the status is E_FAIL: an operation's own failure
  // stands over a scripted success.
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(&foreign, id, true, false), E_FAIL);
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(frame, id, true, false), S_OK);
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({frame, &foreign}), statuses, owners);
  // The first GetPLMID and the lock query whose list holds the component. The GetPLMID on the
  // frame adds nothing.
  EXPECT_EQ(byPointer.Matched(), 2);
  EXPECT_EQ(byPointer.FirstFiring()->subject, &foreign);
}

TEST_F(CallDetails, APredicateRulePicksTheCallsItAnswersTrueFor) {
  struct Case {
    const char* name;
    Scripted (*install)(CallDetails& t);
    std::vector<PassedMask> masks;
    int matched;
  };
  const PassedMask product = MaskOf("Product", KOVQELNavMaskKind::Full);
  const PassedMask part = MaskOf("Part", KOVQELNavMaskKind::Full);
  const PassedMask representation = MaskOf("Representation", KOVQELNavMaskKind::Full);
  // The chains run for bicycle, saddle and shape, so the masks left tell whose step failed. In the
  // first case the predicate holds for all three mask builds and Nth picks the second, the
  // saddle's; matched is therefore 3 while one mask is missing. In the third, the type lookups of
  // saddle and shape both match and both fail, which leaves the product's mask.
  const Case cases[] = {
      {"by the call's number",
       [](CallDetails&) {
         return When(Op::BuildQELNavMask)
             .If([](const Call& c) { return c.value == KOVQELNavMaskKind::Full; })
             .Nth(2)
             .Return(E_FAIL);
       },
       {product, representation},
       3},
      {"by the identity, as OnComponent",
       [](CallDetails& t) {
         // The serial is worked out now and captured by value, since the predicate is called
         // later, when this function has long returned.
         const std::uint32_t bicycle = SerialOf(t.bicycle);
         return When(Op::GetType).If([bicycle](const Call& c) { return c.identity == bicycle; }).Return(E_FAIL);
       },
       {part, representation},
       1},
      {"two predicates must both hold",
       [](CallDetails& t) {
         const std::uint32_t bicycle = SerialOf(t.bicycle);
         return When::AnyCall()
             .If([](const Call& c) { return c.op == Op::GetPLMTypeFromTypeId; })
             .If([bicycle](const Call& c) { return c.identity != bicycle; })
             .Return(E_FAIL);
       },
       {product},
       2},
      {"with a component aimed at",
       [](CallDetails& t) {
         // OnComponent and If narrow the same rule together: the call has to concern the shape and
         // satisfy the predicate too.
         return When(Op::GetPLMID)
             .OnComponent(t.shape)
             .If([](const Call& c) { return c.value == 2; })  // loaded objects only, not through the adaptor
             .Return(E_FAIL);
       },
       {product, part},
       1},
      {"by the text",
       [](CallDetails&) {
         // No class of that name is asked for, so the rule counts nothing and the Raise does not
         // happen.
         return When(Op::MetaObject).If([](const Call& c) { return c.text == "NoSuchClass"; }).Raise();
       },
       {product, part, representation},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    const Scripted rule = c.install(*this);
    EXPECT_EQ(MasksFor({bicycle, saddle, shape}), c.masks);
    EXPECT_EQ(rule.Matched(), c.matched);
  }

  // The predicate is given the components of a list call.
  kov::standin::ResetSeam();
  // Two components do not satisfy the predicate and the query answers S_OK; three do, and it
  // answers E_ACCESSDENIED. One firing in two calls.
  const Scripted large =
      When(Op::GetLockInfo).If([](const Call& c) { return c.components.size() > 2; }).Return(E_ACCESSDENIED);
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({frame, saddle}), statuses, owners), S_OK);
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({frame, saddle, bicycle}), statuses, owners),
            E_ACCESSDENIED);
  EXPECT_EQ(large.Firings(), 1);
}

// ---- A scenario in a few lines ------------------------------------------------------------

class ScenarioTest : public kov::testkit::StandInTest {
 protected:
  // The components appended to list, released.
  static std::vector<const void*> Take(KOVListPtrKOVIPLMComponent& list) {
    // Copied before the references are dropped and the list is cleared. The pointers given back
    // are for comparison only, as the caller no longer holds a reference through them.
    std::vector<const void*> components(list.Storage().begin(), list.Storage().end());
    for (void* c : list.Storage()) static_cast<KOVIPLMComponent*>(c)->Release();
    // The same list is passed to the next GetSelectedComponents, so components already released
    // must not stay in it.
    list.Storage().clear();
    return components;
  }
};

// Builds a small car, picks six things in it and follows them through the agent, the lock query
// and the attribute read, so that the nodes of a scenario are shown to be enough for all three.
TEST_F(ScenarioTest, AProductStructureInAFewLinesThatTheAgentAndTheServicesRunOn) {
  Scenario s = Scenario::FromScratch();
  s.Connect("alice");
  const Scenario::Node car = s.Root("Car");
  const Scenario::Node chassis = car.Add("Chassis", "Product");
  const std::vector<Scenario::Node> wheels = chassis.AddParts("Wheel ", 2);
  wheels[0].LockedBy("bob");
  const Scenario::Node body = car.Add("Body").LockedBy("alice").Set("Material", "Steel");
  const Scenario::Node shape = body.Representation("Body shape", /*aggregated=*/true);
  const Scenario::Node spare = car.Place(wheels[1].Component());  // a second instance of one wheel

  KOVPLMComponentAgent agent(KOVString("PickParts"), KOVAgentMultiAcquisition);
  agent.SetListOfValues(s.Picks({wheels[0], wheels[1], shape, body.Feature(), spare, car}));
  ForgetCalls();
  KOVListPtrKOVIPLMComponent picked(0);
  ASSERT_EQ(agent.GetSelectedComponents(picked, 0), S_OK);
  // The aggregated representation gives the body its search object finds;
  // the feature gives nothing, and the walk goes on to the body's instance.
  EXPECT_THAT(picked.Storage(), ElementsAre(wheels[0].Component(), wheels[1].Component(), body.Component(),
                                            body.Component(), wheels[1].Component(), car.Component()));
  EXPECT_EQ(Calls(Op::IsAggregatedRepOf3DPart, shape.Component()), 1u);

  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  ASSERT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, owners), S_OK);
  const int free = KOVPLMQELNavSecurityServices::KOVUnlocked;
  const int user = KOVPLMQELNavSecurityServices::KOVLockHeldByUser;
  const int other = KOVPLMQELNavSecurityServices::KOVLockHeldByOther;
  // The user is alice. The first wheel is locked by bob, so other; the body is locked by alice
  // herself, so user, and twice because it was picked twice. The second wheel and the car carry no
  // lock.
  EXPECT_THAT(statuses.Storage(), ElementsAre(other, free, user, user, free, free));

  KOVIQELNavObjAttrRead* read = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(body.Component(), KOVQELNavMaskKind::Full, read), S_OK);
  KOVUnicodeString material;
  EXPECT_EQ(read->GetValue("Material", material), S_OK);
  EXPECT_EQ(material.Utf8(), "Steel");
  read->Release();
  // Called for its releases; the components it returns are not needed here.
  Take(picked);

  // Picked alone, the aggregated representation gives the body through its
  // search object; kept, it is the pick.
  KOVPLMComponentAgent single(KOVString("PickOne"), KOVAgentDefault);
  single.SetValue(shape.Picked());
  // The last argument decides: with 0 the representation is traded for the body it belongs to,
  // with 1 it is given as picked.
  ASSERT_EQ(single.GetSelectedComponents(picked, 0), S_OK);
  EXPECT_THAT(Take(picked), ElementsAre(body.Component()));
  ASSERT_EQ(single.GetSelectedComponents(picked, 1), S_OK);
  EXPECT_THAT(Take(picked), ElementsAre(shape.Component()));
}

TEST_F(ScenarioTest, ANodesPathRunsFromItsRootsComponentThroughEachInstance) {
  Scenario s;  // on the embedded default
  const Scenario::Node bicycle = s.Root("Tandem");
  const Scenario::Node frame = bicycle.Add("Tandem frame");
  const Scenario::Node face = frame.Feature();
  // Depth counts the objects on the path: the root's component is 1, the frame's instance 2, the
  // feature 3.
  EXPECT_EQ(bicycle.Depth(), 1);
  EXPECT_EQ(face.Depth(), 3);
  EXPECT_EQ(face.Component(), nullptr);
  EXPECT_EQ(bicycle.Picked(), bicycle.Component());
  // For the root, what is picked is the component itself. For an added node it is the instance
  // that places the component under its parent.
  EXPECT_NE(frame.Picked(), frame.Component());
  // A scenario made this way adds to the default structure, so the default's bicycle is still
  // there beside the tandem. The names differ so that a look-up can't confuse the two.
  EXPECT_TRUE(Repo().Has("Bicycle"));

  KOVPathElement* path = face.Path();
  path->InitToLeafElement();
  std::vector<KOVBaseUnknown*> leafToRoot;
  while (KOVBaseUnknown* o = path->NextFatherElement()) leafToRoot.push_back(o);
  EXPECT_THAT(leafToRoot, ElementsAre(face.Picked(), frame.Picked(), bicycle.Component()));

  // An instance's first related object is its component.
  KOVBaseUnknown* related = nullptr;
  // The cast holds because the frame is not a root, so what it gives as picked is an instance.
  auto* instance = static_cast<KOVIPLMNavOccurrence*>(frame.Picked());
  ASSERT_EQ(instance->GetFirstRelated(related), S_OK);
  EXPECT_EQ(related, frame.Component());
  related->Release();
}

TEST_F(ScenarioTest, FromScratchLeavesTheTypesAndNothingElse) {
  Scenario s = Scenario::FromScratch();
  EXPECT_FALSE(Repo().Has("Bicycle"));
  for (const char* type : {"Product", "Part", "Representation", "Document"}) {
    EXPECT_NE(Repo().FindType(type), nullptr) << type;
  }
  KOVUnicodeString user;
  // Without Connect there is no user and the query fails. Disconnect further down must bring that
  // same state back.
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetCurrentUser(user), E_FAIL);
  s.Connect("dora");
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetCurrentUser(user), S_OK);
  EXPECT_EQ(user.Utf8(), "dora");
  s.Disconnect();
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetCurrentUser(user), E_FAIL);

  // No header until the scenario states one.
  const std::vector<std::string> all = {"KOVIPLMComponent", "KOVIPLMNavOccurrence", "KOVISearchObject"};
  // A new agent is made for each of the two checks, one before and one after the header is stated.
  // Without a header it takes all three types; after ProductSelect(true) the search object is no
  // longer among them.
  EXPECT_EQ(KOVPLMComponentAgent(KOVString("Before"), KOVAgentDefault).GetElementTypes(), all);
  s.ProductSelect(true);
  EXPECT_THAT(KOVPLMComponentAgent(KOVString("After"), KOVAgentDefault).GetElementTypes(),
              ElementsAre("KOVIPLMComponent", "KOVIPLMNavOccurrence"));
}

TEST_F(ScenarioTest, ManyPathsOfDepthFourWhoseComponentIsTheThirdObject) {
  Scenario s = Scenario::FromScratch();
  const Scenario::Node sub = s.Root("Root").Add("Sub", "Product");
  const std::vector<Scenario::Node> parts = sub.AddParts("P", 100);
  std::vector<Scenario::Node> features;
  std::vector<const void*> expected;
  // Features and expected components are gathered side by side, so the i-th pick must give the
  // i-th part and the result can be compared as a whole, order included.
  for (const Scenario::Node& p : parts) {
    features.push_back(p.Feature());
    expected.push_back(p.Component());
  }
  ASSERT_EQ(features.back().Depth(), 4);
  KOVPLMComponentAgent agent(KOVString("PickMany"), KOVAgentMultiAcquisition);
  agent.SetListOfValues(s.Picks(features));
  ForgetCalls();
  KOVListPtrKOVIPLMComponent picked(0);
  ASSERT_EQ(agent.GetSelectedComponents(picked, 0), S_OK);
  EXPECT_EQ(Take(picked), expected);
  EXPECT_EQ(Calls(Op::NextFatherElement), 200u);  // the feature, then the part's instance, per path

  // Components outside the structure, for lists.
  const std::vector<KOVIPLMComponent*> loose = Scenario::Parts("Q", 50);
  ASSERT_EQ(loose.size(), 50u);
  EXPECT_EQ(Repo().Find("Q50"), loose.back());
  const KOVListPtrKOVIPLMComponent list = Scenario::ListOf(loose);
  // Locate counts from 1, so the last of 50 is at 50. The name Q50 shows that the parts are
  // numbered from 1 as well.
  EXPECT_EQ(KOVPLMQELNavServices::Locate(list, loose.back()), 50);
}

// A fixture whose members state the structure: the stand-in is reset before
// they are made, not after.
class ScenarioMembers : public kov::testkit::StandInTest {
 protected:
  // Members are initialised in the order they are declared: car is made from s, and wheel from
  // car. Moving one of these lines above the one it uses would build on an object that does not
  // exist yet.
  Scenario s = Scenario::FromScratch();
  Scenario::Node car = s.Root("Car");
  Scenario::Node wheel = car.Add("Wheel").LockedBy("bob");
};

TEST_F(ScenarioMembers, AreBuiltOnTheFreshRepositoryAndStayThroughTheTest) {
  // The default structure has a Bicycle. Its absence shows that the set-up, which runs after the
  // members are made, did not put the default back over the scenario.
  EXPECT_FALSE(Repo().Has("Bicycle"));
  EXPECT_EQ(Repo().Find("Wheel"), wheel.Component());
  KOVPLMType* type = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetPLMType(wheel.Component(), type), S_OK);
  EXPECT_STREQ(type->GetName(), "Part");
  type->Release();
  // The journal holds the three steps of the one type query and nothing from the building of the
  // structure, so a test on such a fixture need not forget calls first.
  EXPECT_THAT(Journal().Sequence({Op::AddRef, Op::Release}),
              ElementsAre(Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId));
}

// ---- Calls nobody observes ------------------------------------------------------------
//
// While no rule is set and the journal is off, a platform call goes straight
// to its work; the inline operations (list access, identifier comparison)
// decide that without leaving the caller's code. A rule set while the journal
// is off must still reach them, and forgetting the rules must let them go
// straight again.
namespace {

struct InlineCase {
  const char* name;
  Op op;
  // Makes the call once; answers what it gave, or "raised".
  std::function<std::string()> call;
};

class Unobserved : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    frame = Repo().Find("Frame");
    components.Append(frame);
    ids.Append(Repo().IdOf(frame));
    // Must be the last step: the base set-up leaves the journal on, and the tests here need each
    // call to start with nobody watching.
    kov::standin::ResetSeam();  // no rule, journal off
  }
  void TearDown() override {
    // The list is a member and is destroyed only after TearDown has returned. Were it not emptied
    // first, the base's check would still find the identifier and fail the test.
    ids.RemoveAll();  // the identifier it holds was taken during the test
    StandInTest::TearDown();
  }
  // Turns a raised platform error into a text like the other answers, so one comparison serves
  // both outcomes. Other exceptions pass through and fail the test.
  static std::string Outcome(const std::function<std::string()>& call) {
    try {
      return call();
    } catch (const KOVError&) {
      return "raised";
    }
  }
  KOVIPLMComponent* frame = nullptr;
  KOVListPtrKOVIPLMComponent components;
  KOVListValKOVPLMID ids;
};

TEST_F(Unobserved, InlineCallsAnswerAsUsualAndARuleSetWhileTheJournalIsOffStillReachesThem) {
  const InlineCase cases[] = {
      {"pointer list size", Op::CollSize, [this] { return std::to_string(components.Size()); }},
      {"pointer list access", Op::CollAt, [this] { return std::to_string(components[1] == frame); }},
      {"value list size", Op::CollSize, [this] { return std::to_string(ids.Size()); }},
      {"identifier array access", Op::CollAt, [this] { return std::to_string(ids.GetR(1).Serial() != 0); }},
      {"identifier comparison", Op::IsEqual,
       [this] {
         // Starts at a value of its own, so an output that the comparison left alone would be
         // visible in the text as 7.
         unsigned char same = 7;
         const HRESULT hr = ids.GetR(1).IsEqual(Repo().IdOf(frame), 0, same);
         return std::to_string(hr) + "/" + std::to_string(same);
       }},
  };
  for (const InlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer with neither rule nor journal. It is taken first and used again after the reset,
    // to show that the straight way to the work is open once more.
    const std::string usual = Outcome(c.call);
    EXPECT_NE(usual, "raised");
    EXPECT_TRUE(Journal().Calls().empty());

    const Scripted fault = When(c.op).Raise();
    // The journal is still off here, so the rule alone must be enough to make the inline code
    // leave the short way.
    EXPECT_EQ(Outcome(c.call), "raised");
    EXPECT_TRUE(fault.Fired());
    EXPECT_TRUE(Journal().Calls().empty());  // a rule alone records nothing

    kov::standin::ResetSeam();
    EXPECT_EQ(Outcome(c.call), usual);
    // The call after the reset succeeded and did not add a firing: the handle keeps its old count,
    // but the rule behind it is gone.
    EXPECT_EQ(fault.Firings(), 1);
    EXPECT_TRUE(Journal().Calls().empty());
  }
  // And the journal, once on, sees them again.
  Journal().Record(true);
  EXPECT_EQ(components.Size(), 1);
  EXPECT_EQ(Journal().Count(Op::CollSize, &components), 1u);
}

// The identity queries that a scan makes per element run their work alone
// while nobody observes: each must answer as it does observed, its own
// failures included, and a rule set with the journal off must still decide it.
TEST_F(Unobserved, IdentityQueriesAnswerAsWhenObservedAndARuleStillReachesThem) {
  ForeignComponent foreign;
  const std::string frameSerial = std::to_string(Repo().IdOf(frame).Serial());
  const std::string partCode = std::to_string(Repo().TypeIdOf("Part").Code());
  struct Case {
    const char* name;
    Op op;
    std::function<std::string()> call;  // answers status/output
    // The status and the output as one text, for example 0/ followed by the frame's serial. The
    // failing cases end in /0, the value of an output that was not filled.
    std::string expected;
  };
  const Case cases[] = {
      {"a repository component's identifier", Op::GetPLMID,
       [this] {
         KOVPLMID id;
         const HRESULT hr = KOVQELNavPLMServices::GetPLMID(frame, id, true, false);
         return std::to_string(hr) + "/" + std::to_string(id.Serial());
       },
       "0/" + frameSerial},
      {"a component the repository does not hold", Op::GetPLMID,
       [&foreign] {
         KOVPLMID id;
         const HRESULT hr = KOVQELNavPLMServices::GetPLMID(&foreign, id, true, false);
         return std::to_string(hr) + "/" + std::to_string(id.Serial());
       },
       std::to_string(E_FAIL) + "/0"},
      {"no component", Op::GetPLMID,
       [] {
         KOVPLMID id;
         const HRESULT hr = KOVQELNavPLMServices::GetPLMID(nullptr, id, true, false);
         return std::to_string(hr) + "/" + std::to_string(id.Serial());
       },
       std::to_string(E_POINTER) + "/0"},
      {"an identifier's type", Op::GetType,
       [this] {
         KOVPLMTypeId type;
         const HRESULT hr = ids.GetR(1).GetType(type);
         return std::to_string(hr) + "/" + std::to_string(type.Code());
       },
       "0/" + partCode},
      {"an empty identifier's type", Op::GetType,
       [] {
         KOVPLMTypeId type;
         const HRESULT hr = KOVPLMID().GetType(type);
         return std::to_string(hr) + "/" + std::to_string(type.Code());
       },
       std::to_string(E_FAIL) + "/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_TRUE(Journal().Calls().empty());

    Journal().Record(true);
    EXPECT_EQ(c.call(), c.expected);
    // The call has been made twice by now, but the first time the journal was off, so one entry is
    // right.
    EXPECT_EQ(Journal().Count(c.op), 1u);

    // A scripted success replaces the operation's own; its own failure stands.
    kov::standin::ResetSeam();
    const Scripted other = When(c.op).Return(S_FALSE);
    // S_OK prints as 0, so a text that begins with 0/ marks a case that succeeds by itself.
    const bool succeeds = c.expected.compare(0, 2, "0/") == 0;
    // S_FALSE prints as 1, so for a success the first character changes and the output stays: 0/5
    // would become 1/5. A case that fails by itself, such as the null component with E_POINTER,
    // must answer exactly as before, although the rule fired.
    EXPECT_EQ(c.call(), succeeds ? "1" + c.expected.substr(1) : c.expected);
    EXPECT_TRUE(other.Fired());
    EXPECT_TRUE(Journal().Calls().empty());

    // A scripted failure leaves the output as it was.
    kov::standin::ResetSeam();
    const Scripted failure = When(c.op).Return(E_UNEXPECTED);
    // Unlike the scripted success, a scripted failure takes the place of the operation's own
    // failure too: even the null component answers E_UNEXPECTED. The outputs are fresh in each
    // call, so one left as it was reads 0.
    EXPECT_EQ(c.call(), std::to_string(E_UNEXPECTED) + "/0");
    EXPECT_TRUE(failure.Fired());

    kov::standin::ResetSeam();
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(failure.Firings(), 1);
  }
}

}  // namespace
