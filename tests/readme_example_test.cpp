// The example of the README's "Testing your own command": an application
// command tested on the stand-in platform, as an application developer
// writes it. Keep the two in step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVStandInTest.h"

using kov::standin::Op;
using kov::standin::When;

namespace {

// The application's command: how many of the picked components may the
// connected user edit (free, or locked by the user)? Gives back every
// component it obtained, on every way out.
HRESULT CountEditable(KOVPLMComponentAgent& agent, int& editable) {
  KOVListPtrKOVIPLMComponent picked(0);
  HRESULT hr = agent.GetSelectedComponents(picked, 1);
  if (SUCCEEDED(hr)) {
    KOVRawCollint statuses(0);
    KOVListValKOVUnicodeString holders;
    hr = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders);
    for (int i = 1; SUCCEEDED(hr) && i <= statuses.Size(); ++i) {
      if (statuses[i] != KOVPLMQELNavSecurityServices::KOVLockHeldByOther) ++editable;
    }
  }
  for (int i = 1; i <= picked.Size(); ++i) picked[i]->Release();
  return hr;
}

}  // namespace

class CountEditableTest : public kov::testkit::StandInTest {
 protected:
  // What the user picked: three parts of the embedded bicycle, the frame
  // (locked by alice, the connected user), the saddle (locked by bob) and
  // the front wheel (free). Lent by the repository.
  static KOVSO* ThreeParts() {
    KOVIPLMComponent* bicycle = Repo().Find("Bicycle");
    return Repo().NewSet({Repo().NewPath({bicycle, Repo().Find("Frame")}),
                          Repo().NewPath({bicycle, Repo().Find("Saddle")}),
                          Repo().NewPath({bicycle, Repo().Find("Front wheel")})});
  }
};

TEST_F(CountEditableTest, CountsTheFreeAndTheUsersOwn) {
  KOVPLMComponentAgent agent(KOVString("CountEditable"), KOVAgentMultiAcquisition);
  agent.SetListOfValues(ThreeParts());
  int editable = 0;
  EXPECT_EQ(CountEditable(agent, editable), S_OK);
  EXPECT_EQ(editable, 2);
  EXPECT_EQ(Calls(Op::GetLockInfo), 1u);  // one lock query for the whole selection
  EXPECT_EQ(HeldReferences(), 0);         // every picked component given back
}

TEST_F(CountEditableTest, PassesOnARefusedLockQuery) {
  KOVPLMComponentAgent agent(KOVString("CountEditable"), KOVAgentMultiAcquisition);
  agent.SetListOfValues(ThreeParts());
  When(Op::GetLockInfo).Return(E_ACCESSDENIED);  // the platform refuses
  int editable = 0;
  EXPECT_EQ(CountEditable(agent, editable), E_ACCESSDENIED);
  EXPECT_EQ(editable, 0);
  EXPECT_EQ(HeldReferences(), 0);  // given back on the failure path too
}

// The same command on a product structure stated for the test, with a rule
// aimed at one component and an assertion on what the lock query was given.
class CountEditableOnACar : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    s.Connect("alice");
    agent.SetListOfValues(s.Picks({wheel, body, car}));  // three picked paths
    ForgetCalls();
  }
  kov::standin::Scenario s = kov::standin::Scenario::FromScratch();  // the default's types, nothing else
  kov::standin::Scenario::Node car = s.Root("Car");                  // an assembly
  kov::standin::Scenario::Node wheel = car.Add("Wheel").LockedBy("bob");
  kov::standin::Scenario::Node body = car.Add("Body").LockedBy("alice");
  KOVPLMComponentAgent agent{KOVString("CountEditable"), KOVAgentMultiAcquisition};
};

TEST_F(CountEditableOnACar, PassesOnALockQueryRefusedForTheWheel) {
  When(Op::GetLockInfo).OnComponent(wheel.Component()).Return(E_ACCESSDENIED);
  int editable = 0;
  EXPECT_EQ(CountEditable(agent, editable), E_ACCESSDENIED);
  EXPECT_THAT(Journal().Last(Op::GetLockInfo)->components,
              ::testing::ElementsAre(wheel.Component(), body.Component(), car.Component()));
  // After the test the fixture checks that every component was given back.
}
