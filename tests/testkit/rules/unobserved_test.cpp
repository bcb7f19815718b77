// Calls nobody observes: while no rule is set and the journal is off, a
// platform call goes straight to its work, and a rule set while the journal
// is off still reaches it.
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

// ---- Calls nobody observes ------------------------------------------------------------
//
// While no rule is set and the journal is off, a platform call goes straight
// to its work; the inline operations (list access, identifier comparison)
// decide that without leaving the caller's code. A rule set while the journal
// is off must still reach them, and forgetting the rules must let them go
// straight again.
namespace {

// A component an application made itself: the repository does not hold it.
class ForeignComponent final : public KOVIPLMComponent {
 public:
  HRESULT GetAdpIdentificator(KOVIAdpPLMIdentificator*& /*identificator*/) override { return E_FAIL; }
};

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
    kov::standin::ResetSeam();  // no rule, journal off
  }
  void TearDown() override {
    ids.RemoveAll();  // the identifier it holds was taken during the test
    StandInTest::TearDown();
  }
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
         unsigned char same = 7;
         const HRESULT hr = ids.GetR(1).IsEqual(Repo().IdOf(frame), 0, same);
         return std::to_string(hr) + "/" + std::to_string(same);
       }},
  };
  for (const InlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string usual = Outcome(c.call);
    EXPECT_NE(usual, "raised");
    EXPECT_TRUE(Journal().Calls().empty());

    const Scripted fault = When(c.op).Raise();
    EXPECT_EQ(Outcome(c.call), "raised");
    EXPECT_TRUE(fault.Fired());
    EXPECT_TRUE(Journal().Calls().empty());  // a rule alone records nothing

    kov::standin::ResetSeam();
    EXPECT_EQ(Outcome(c.call), usual);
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
    EXPECT_EQ(Journal().Count(c.op), 1u);

    // A scripted success replaces the operation's own; its own failure stands.
    kov::standin::ResetSeam();
    const Scripted other = When(c.op).Return(S_FALSE);
    const bool succeeds = c.expected.compare(0, 2, "0/") == 0;
    EXPECT_EQ(c.call(), succeeds ? "1" + c.expected.substr(1) : c.expected);
    EXPECT_TRUE(other.Fired());
    EXPECT_TRUE(Journal().Calls().empty());

    // A scripted failure leaves the output as it was.
    kov::standin::ResetSeam();
    const Scripted failure = When(c.op).Return(E_UNEXPECTED);
    EXPECT_EQ(c.call(), std::to_string(E_UNEXPECTED) + "/0");
    EXPECT_TRUE(failure.Fired());

    kov::standin::ResetSeam();
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(failure.Firings(), 1);
  }
}

}  // namespace
