// A product structure stated in a few lines (Scenario): what the agent and
// the services run on, the nodes' paths, a fixture's members, and a node
// used once what it placed is gone.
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

using kov::standin::Misuse;
using kov::standin::Op;
using kov::standin::Scenario;
using ::testing::ElementsAre;

namespace {

// ---- A scenario in a few lines ------------------------------------------------------------

class ScenarioTest : public kov::testkit::StandInTest {
 protected:
  // The components appended to list, released.
  static std::vector<const void*> Take(KOVListPtrKOVIPLMComponent& list) {
    std::vector<const void*> components(list.Storage().begin(), list.Storage().end());
    for (void* c : list.Storage()) static_cast<KOVIPLMComponent*>(c)->Release();
    list.Storage().clear();
    return components;
  }
};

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
  EXPECT_THAT(statuses.Storage(), ElementsAre(other, free, user, user, free, free));

  KOVIQELNavObjAttrRead* read = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(body.Component(), KOVQELNavMaskKind::Full, read), S_OK);
  KOVUnicodeString material;
  EXPECT_EQ(read->GetValue("Material", material), S_OK);
  EXPECT_EQ(material.Utf8(), "Steel");
  read->Release();
  Take(picked);

  // Picked alone, the aggregated representation gives the body through its
  // search object; kept, it is the pick.
  KOVPLMComponentAgent single(KOVString("PickOne"), KOVAgentDefault);
  single.SetValue(shape.Picked());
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
  EXPECT_EQ(bicycle.Depth(), 1);
  EXPECT_EQ(face.Depth(), 3);
  EXPECT_EQ(face.Component(), nullptr);
  EXPECT_EQ(bicycle.Picked(), bicycle.Component());
  EXPECT_NE(frame.Picked(), frame.Component());
  EXPECT_TRUE(Repo().Has("Bicycle"));

  KOVPathElement* path = face.Path();
  path->InitToLeafElement();
  std::vector<KOVBaseUnknown*> leafToRoot;
  while (KOVBaseUnknown* o = path->NextFatherElement()) leafToRoot.push_back(o);
  EXPECT_THAT(leafToRoot, ElementsAre(face.Picked(), frame.Picked(), bicycle.Component()));

  // An instance's first related object is its component.
  KOVBaseUnknown* related = nullptr;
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
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetCurrentUser(user), E_FAIL);
  s.Connect("dora");
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetCurrentUser(user), S_OK);
  EXPECT_EQ(user.Utf8(), "dora");
  s.Disconnect();
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetCurrentUser(user), E_FAIL);

  // No header until the scenario states one.
  const std::vector<std::string> all = {"KOVIPLMComponent", "KOVIPLMNavOccurrence", "KOVISearchObject"};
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
  EXPECT_EQ(KOVPLMQELNavServices::Locate(list, loose.back()), 50);
}

// A fixture whose members state the structure: the stand-in is reset before
// they are made, not after.
class ScenarioMembers : public kov::testkit::StandInTest {
 protected:
  Scenario s = Scenario::FromScratch();
  Scenario::Node car = s.Root("Car");
  Scenario::Node wheel = car.Add("Wheel").LockedBy("bob");
};

TEST_F(ScenarioMembers, AreBuiltOnTheFreshRepositoryAndStayThroughTheTest) {
  EXPECT_FALSE(Repo().Has("Bicycle"));
  EXPECT_EQ(Repo().Find("Wheel"), wheel.Component());
  KOVPLMType* type = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetPLMType(wheel.Component(), type), S_OK);
  EXPECT_STREQ(type->GetName(), "Part");
  type->Release();
  EXPECT_THAT(Journal().Sequence({Op::AddRef, Op::Release}),
              ElementsAre(Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId));
}

// ---- A node once what it placed is gone -------------------------------------------

struct ScenarioMisuse {
  const char* name;
  void (*moveOn)();  // what makes the scenario's generation pass
};

void PrintTo(const ScenarioMisuse& c, std::ostream* os) { *os << c.name; }

class ScenarioNodes : public ScenarioTest, public ::testing::WithParamInterface<ScenarioMisuse> {};

TEST_P(ScenarioNodes, RaiseOnceTheRepositoryMovedOn) {
  Scenario s = Scenario::FromScratch();
  Scenario::Node bike = s.Root("Bike");
  Scenario::Node wheel = bike.Add("Wheel");
  GetParam().moveOn();
  EXPECT_THROW(wheel.Path(), Misuse);
  EXPECT_THROW(wheel.Component(), Misuse);
  EXPECT_THROW(bike.Add("Bell"), Misuse);
  EXPECT_THROW(wheel.LockedBy("bob"), Misuse);
  EXPECT_THROW(s.Picks({wheel}), Misuse);
  EXPECT_THROW(s.Root("Car"), Misuse);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioNodes,
                         ::testing::Values(ScenarioMisuse{"Reset", [] { kov::standin::Reset(); }},
                                           ScenarioMisuse{"second_FromScratch",
                                                          [] {
                                                            Scenario other = Scenario::FromScratch();
                                                            other.Root("Other");
                                                          }}),
                         kov::testkit::CaseName());

TEST_F(ScenarioTest, ANodeWhoseScenarioIsGoneRaises) {
  auto s = std::make_unique<Scenario>();
  const Scenario::Node car = s->Root("Car");
  const Scenario::Node wheel = car.Add("Wheel");
  s.reset();
  for (const auto& use : std::vector<std::function<void()>>{[&] { wheel.Component(); }, [&] { wheel.Picked(); },
                                                            [&] { wheel.Path(); }, [&] { car.Add("Bell"); },
                                                            [&] { wheel.LockedBy("bob"); }, [&] { wheel.Depth(); }}) {
    try {
      use();
      ADD_FAILURE() << "no error";
    } catch (const Misuse& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("a scenario node used after its Scenario was destroyed"));
    }
  }
}

// The check after the test compares every object with the baseline: turning
// tracking off in the test's body would leave it nothing to compare.

TEST_F(ScenarioTest, BuildingAScenarioEntersNoSeam) {
  ForgetCalls();
  const kov::standin::Scripted fault = kov::standin::When::AnyCall().Nth(1).Raise();
  {
    Scenario s;
    s.ProductSelect(true);
    s.Root("Bike").Add("Wheel").Representation("Wheel shape", true);
    s.Root("Lamp").Feature();
  }
  EXPECT_FALSE(fault.Fired());
  EXPECT_EQ(fault.Matched(), 0);
  EXPECT_TRUE(Journal().Calls().empty()) << kov::standin::Name(Journal().Calls().front().op);
  kov::standin::ResetSeam();
  kov::standin::TheJournal().Record(true);
}

// The masks the library appends to its caller's list are copies of those the
// platform built: each is named after the build that made what it copies.
}  // namespace
