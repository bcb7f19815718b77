// The test kit's held check, object by object: what it reports after a test
// (every kind of object named, with the call that handed it out), what it
// never reports (what was held before the test and given back during it),
// where it reports it; and the clear errors a misuse of the kit gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "InnerTest.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandInTest.h"

namespace {

using kov::standin::HeldReport;
using kov::standin::Live;
using kov::standin::Misuse;
using kov::standin::Repo;

// A test run inside a test, as GoogleTest runs one: the fixture (which a
// test's own fixture derives from) built first, with members made before
// the baseline, then SetUp, the body and TearDown with the check.
class Inner : public kov::testsupport::InnerTest<Inner> {
 public:
  Inner() {
    // What a fixture holds from before the test: a reference on a
    // repository object, a read object, lists, identifiers and an agent of
    // its own.
    heldFrame = Repo().Find("Frame");
    EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(Repo().Find("Bicycle"), KOVQELNavMaskKind::Display, readBefore),
              S_OK);
    listBefore = new KOVListPtrKOVIPLMComponent(0);
    agentBefore = new KOVPathElementAgent(KOVString("FixtureAgent"), "KOVIPLMComponent", KOVAgentDefault);
    KOVListPtrKOVIPLMComponent saddle(0);
    saddle.Append(Repo().Find("Saddle"));
    EXPECT_EQ(KOVPLMQELNavServices::BuildQELNavMask(saddle, KOVQELNavMaskKind::Full, masksBefore), S_OK);
    idBefore = new KOVPLMID();
    EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find("Frame"), *idBefore, false, true), S_OK);
    EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find("Frame"), idMember, false, true), S_OK);
    for (const char* name : {"Frame", "Saddle"}) {
      idsBefore.emplace_back();
      EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find(name), idsBefore.back(), false, true), S_OK);
    }
    valuesBefore = new KOVRawCollint(0);
    for (int v : {1, 2, 3}) valuesBefore->Append(v);
    flags.Append(1);
    // A pick it keeps: the rear wheel, with the reference the agent handed out.
    KOVPathElementAgent* picker = new KOVPLMComponentAgent(KOVString("FixturePicker"), KOVAgentMultiAcquisition);
    picker->SetListOfValues(Repo().NewSet({Repo().NewPath({Repo().Find("Bicycle"), Repo().Find("Rear wheel")})}));
    EXPECT_EQ(static_cast<KOVPLMComponentAgent*>(picker)->GetSelectedComponents(picked, 1), S_OK);
    picker->Release();
  }
  ~Inner() override {
    if (readBefore != nullptr) readBefore->Release();
    delete listBefore;
    delete idBefore;
    delete valuesBefore;
    if (agentBefore != nullptr) agentBefore->Release();
    for (int i = 1; i <= picked.Size(); ++i) picked[i]->Release();
  }
  Inner(const Inner&) = delete;
  Inner& operator=(const Inner&) = delete;

  KOVBaseUnknown_var heldFrame;
  KOVIQELNavObjAttrRead* readBefore = nullptr;
  KOVListPtrKOVIPLMComponent* listBefore = nullptr;
  KOVPathElementAgent* agentBefore = nullptr;
  KOVListValKOVQELNavInfoAttrMask masksBefore;  // one mask, of Saddle's type
  KOVPLMID* idBefore = nullptr;                 // Frame's
  KOVPLMID idMember;                            // Frame's
  std::vector<KOVPLMID> idsBefore;              // Frame's and Saddle's
  KOVRawCollint* valuesBefore = nullptr;        // 1, 2, 3
  KOVRawCollint flags;                          // 1
  KOVListPtrKOVIPLMComponent picked{0};         // Rear wheel, with a reference
};

// What one inner test reported.
std::vector<kov::testsupport::Failure> RunInner(void (*body)(Inner&)) {
  return kov::testsupport::RunInside<Inner>(body);
}

// What an inner test leaves for the outer test to give back.
KOVBaseUnknown* leftObject = nullptr;
KOVQELNavInfoAttrMask* leftMask = nullptr;
KOVPLMTypeId* leftTypeId = nullptr;
KOVListPtrKOVIPLMComponent* leftList = nullptr;
KOVPLMID* leftId = nullptr;
KOVRawCollint* leftValues = nullptr;

void GiveBackWhatWasLeft() {
  if (leftObject != nullptr) leftObject->Release();
  delete leftMask;
  delete leftTypeId;
  delete leftList;
  delete leftId;
  delete leftValues;
  leftObject = nullptr;
  leftMask = nullptr;
  leftTypeId = nullptr;
  leftList = nullptr;
  leftId = nullptr;
  leftValues = nullptr;
}

class HeldCheck : public kov::testkit::StandInTest {
 protected:
  void TearDown() override {
    GiveBackWhatWasLeft();
    StandInTest::TearDown();
  }
};

struct CheckCase {
  const char* name;
  void (*body)(Inner&);
  // Texts the one failure holds, each; empty: the check reports nothing.
  std::vector<std::string> failure;
  // Texts the failure must not hold (what would be a false or a double line).
  std::vector<std::string> absent;
  // Puts back what the body released past the platform, for the outer check.
  void (*mend)() = nullptr;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class TheCheck : public HeldCheck, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(TheCheck, ReportsEachObjectOneByOneAndNothingHeldBefore) {
  const CheckCase& c = GetParam();
  const auto reported = RunInner(c.body);
  if (c.mend != nullptr) c.mend();
  if (c.failure.empty()) {
    EXPECT_TRUE(reported.empty()) << reported.front().message;
    return;
  }
  ASSERT_EQ(reported.size(), 1u);
  const std::string& message = reported.front().message;
  for (const std::string& text : c.failure) EXPECT_NE(message.find(text), std::string::npos) << text << "\n" << message;
  for (const std::string& text : c.absent) EXPECT_EQ(message.find(text), std::string::npos) << text << "\n" << message;
}

// A namesake of Frame: another component, of another identity, by that name.
KOVIPLMComponent* Namesake() { return Repo().AddComponent("Frame", "Part"); }

// Leaves a read object of Saddle, read under the Display mask.
void LeakRead() {
  KOVIQELNavObjAttrRead* read = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(Repo().Find("Saddle"), KOVQELNavMaskKind::Display, read), S_OK);
  leftObject = read;
}

// Four parts, whose masks make the fixture's list of one grow.
KOVListPtrKOVIPLMComponent AllParts() {
  KOVListPtrKOVIPLMComponent parts(0);
  for (const char* name : {"Frame", "Front wheel", "Rear wheel", "Saddle"}) parts.Append(Repo().Find(name));
  return parts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TheCheck,
    ::testing::Values(
        CheckCase{"read_object_leaked_while_the_fixtures_is_given_back",
                  [](Inner& t) {
                    LeakRead();
                    t.readBefore->Release();
                    t.readBefore = nullptr;
                  },
                  {"KOVStandInObjAttrRead \"Saddle\" (read under the Display mask)", "1 reference held",
                   "handed out by GetPLMInfo (journal call"},
                  {"Bicycle"}},
        CheckCase{"list_leaked_while_the_fixtures_is_deleted",
                  [](Inner& t) {
                    leftList = new KOVListPtrKOVIPLMComponent(0);
                    leftList->Append(Repo().Find("Saddle"));
                    delete t.listBefore;
                    t.listBefore = nullptr;
                  },
                  {"KOVRawCollPV (pointer list of 1)"},
                  {}},
        CheckCase{"agent_leaked_while_the_fixtures_is_deleted",
                  [](Inner& t) {
                    leftObject = new KOVPathElementAgent(KOVString("LeakyAgent"), "KOVIPLMComponent", KOVAgentDefault);
                    t.agentBefore->Release();
                    t.agentBefore = nullptr;
                  },
                  {"KOVPathElementAgent \"LeakyAgent\"", "handed out by PathElementAgentCreate"},
                  {"FixtureAgent"}},
        CheckCase{"reference_held_before_the_test_let_go", [](Inner& t) { t.heldFrame = {}; }, {}, {}},
        // What the fixture holds on an object hides no second reference on it.
        CheckCase{"second_reference_on_the_fixtures_component_leaked",
                  [](Inner& /*t*/) {
                    leftObject = Repo().Find("Frame");
                    leftObject->AddRef();
                  },
                  {"KOVStandInComponent \"Frame\"", "1 reference held"},
                  {"2 references"}},
        CheckCase{"second_reference_on_the_fixtures_pick_leaked",
                  [](Inner& t) {
                    void* out = nullptr;
                    ASSERT_EQ(t.picked[1]->QueryInterface(IID_KOVIPLMComponent, &out), S_OK);
                    leftObject = t.picked[1];
                  },
                  {"KOVStandInComponent \"Rear wheel\"", "1 reference held", "handed out by QueryInterface"},
                  {"2 references"}},
        // Of two references handed out on one object, the one still held is
        // named, not the one given back.
        CheckCase{"leak_named_by_the_reference_still_held",
                  [](Inner& /*t*/) {
                    KOVIPLMComponent* frame = Repo().Find("Frame");
                    void* out = nullptr;
                    ASSERT_EQ(frame->QueryInterface(IID_KOVIPLMComponent, &out), S_OK);  // kept
                    KOVBaseUnknown* related = nullptr;
                    ASSERT_EQ(Repo().NewNavOccurrence(frame, nullptr)->GetFirstRelated(related), S_OK);
                    related->Release();  // given back
                    leftObject = frame;
                  },
                  {"KOVStandInComponent \"Frame\"", "1 reference held", "handed out by QueryInterface"},
                  {"NavOccGetFirstRelated"}},
        // A value is compared by everything it is: the fixture's Full mask
        // going hides no Display mask of the same type, and its identifier
        // going hides no identifier of a namesake.
        CheckCase{"display_mask_leaked_while_the_fixtures_full_mask_goes",
                  [](Inner& t) {
                    ASSERT_EQ(KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Display,
                                                                leftMask),
                              S_OK);
                    t.masksBefore.RemoveAll();
                  },
                  {"KOVQELNavInfoAttrMask \"Part\" (Display mask)", "handed out by BuildQELNavMask"},
                  {"Full mask"}},
        CheckCase{"namesakes_identifier_leaked_while_the_fixtures_goes",
                  [](Inner& t) {
                    leftId = new KOVPLMID();
                    ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(Namesake(), *leftId, false, true), S_OK);
                    delete t.idBefore;
                    t.idBefore = nullptr;
                  },
                  {"KOVPLMID \"Frame\"", "1 reference held"},
                  {}},
        // The fixture's mask moves as its list grows: the same
        // value at a new address is not held; one more is.
        CheckCase{"fixtures_mask_moved_by_its_list_growing",
                  [](Inner& t) {
                    ASSERT_EQ(KOVPLMQELNavServices::BuildQELNavMask(AllParts(), KOVQELNavMaskKind::Full, t.masksBefore),
                              S_OK);
                    t.masksBefore.Storage().erase(t.masksBefore.Storage().begin() + 1, t.masksBefore.Storage().end());
                  },
                  {},
                  {}},
        CheckCase{"mask_leaked_while_the_fixtures_moves",
                  [](Inner& t) {
                    ASSERT_EQ(KOVPLMQELNavServices::BuildQELNavMask(AllParts(), KOVQELNavMaskKind::Full, t.masksBefore),
                              S_OK);
                    t.masksBefore.Storage().erase(t.masksBefore.Storage().begin() + 2, t.masksBefore.Storage().end());
                  },
                  {"KOVQELNavInfoAttrMask \"Part\" (Full mask)", "1 reference held"},
                  {}},
        CheckCase{"identifier_leaked_while_the_fixtures_is_destroyed",
                  [](Inner& t) {
                    leftId = new KOVPLMID();
                    ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find("Saddle"), *leftId, false, true), S_OK);
                    delete t.idBefore;
                    t.idBefore = nullptr;
                  },
                  {"KOVPLMID \"Saddle\"", "1 reference held"},
                  {"Frame"}},
        CheckCase{"fixtures_identifier_reassigned",
                  [](Inner& t) {
                    ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find("Saddle"), t.idMember, false, true), S_OK);
                  },
                  {},
                  {}},
        // The same identifiers at new addresses are not held.
        CheckCase{"fixtures_identifiers_moved_by_their_vector_growing",
                  [](Inner& t) {
                    const KOVPLMID* first = t.idsBefore.data();
                    t.idsBefore.reserve(t.idsBefore.capacity() * 4);
                    ASSERT_NE(t.idsBefore.data(), first);
                  },
                  {},
                  {}},
        CheckCase{"value_list_leaked_while_the_fixtures_is_deleted",
                  [](Inner& t) {
                    leftValues = new KOVRawCollint(0);
                    leftValues->Append(7);
                    leftValues->Append(8);
                    delete t.valuesBefore;
                    t.valuesBefore = nullptr;
                  },
                  {"KOVListVal<int> (value list of 2)", "1 reference held"},
                  {"value list of 3"}},
        CheckCase{"fixtures_value_list_grown",
                  [](Inner& t) {
                    for (int v = 2; v < 40; ++v) t.flags.Append(v);
                  },
                  {},
                  {}},
        CheckCase{"fixtures_own_agent_deleted",
                  [](Inner& t) {
                    t.agentBefore->Release();
                    t.agentBefore = nullptr;
                  },
                  {},
                  {}},
        CheckCase{"reference_leaked_through_a_query",
                  [](Inner& /*t*/) {
                    void* out = nullptr;
                    ASSERT_EQ(Repo().Find("Saddle")->QueryInterface(IID_KOVIPLMComponent, &out), S_OK);
                  },
                  {"KOVStandInComponent \"Saddle\"", "1 reference held", "handed out by QueryInterface"},
                  {"Frame"},
                  [] { Repo().Find("Saddle")->Release(); }},
        CheckCase{"type_leaked_with_its_name",
                  [](Inner& /*t*/) {
                    KOVPLMType* type = nullptr;
                    ASSERT_EQ(KOVPLMQELNavServices::GetPLMType(Repo().Find("Saddle"), type), S_OK);
                    leftObject = type;
                  },
                  {"KOVStandInType \"Part\"", "handed out by GetPLMTypeFromTypeId"},
                  {}},
        CheckCase{"type_identifier_leaked_with_its_types_name",
                  [](Inner& /*t*/) {
                    leftTypeId = new KOVPLMTypeId();
                    ASSERT_EQ(KOVPLMQELNavServices::GetPLMTypeId(Repo().Find("Saddle"), *leftTypeId), S_OK);
                  },
                  {"KOVPLMTypeId \"Part\""},
                  {}},
        CheckCase{"mask_leaked_once_not_as_a_type_identifier_too",
                  [](Inner& /*t*/) {
                    ASSERT_EQ(
                        KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, leftMask),
                        S_OK);
                  },
                  {"KOVQELNavInfoAttrMask \"Part\" (Full mask)", "handed out by BuildQELNavMask"},
                  {"KOVPLMTypeId"}},
        // A platform frees the object at the release past its last
        // reference: the AddRefs after it are too late.
        CheckCase{"over_release_made_good_later",
                  [](Inner& /*t*/) {
                    Repo().Find("Saddle")->Release();
                    Repo().Find("Saddle")->Release();
                    Repo().Find("Saddle")->Release();
                    // Alive still, kept by the repository: it answers.
                    for (int i = 0; i < 3; ++i) {
                      Repo().Find("Saddle")->AddRef();
                    }
                  },
                  {"KOVStandInComponent \"Saddle\"", "released past its last reference by Release (journal call",
                   "3 times", "made good later"},
                  {"reference held"}},
        CheckCase{"double_over_release_reported",
                  [](Inner& /*t*/) {
                    Repo().Find("Saddle")->Release();
                    Repo().Find("Saddle")->Release();
                  },
                  {"KOVStandInComponent \"Saddle\"", "over-released by 2"},
                  {},
                  [] {
                    Repo().Find("Saddle")->AddRef();
                    Repo().Find("Saddle")->AddRef();
                  }},
        CheckCase{"opted_out",
                  [](Inner& t) {
                    t.AllowHeldAfterTest();
                    LeakRead();
                  },
                  {},
                  {}}),
    kov::testkit::CaseName());

TEST_F(HeldCheck, TheFailureIsReportedAtTheTestNotInTheKit) {
  const int bodyLine = __LINE__;
  const auto reported = RunInner([](Inner& /*t*/) { LeakRead(); });
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported.front().file.find("held_check_test.cpp"), std::string::npos) << reported.front().file;
  EXPECT_EQ(reported.front().line, bodyLine - 1);  // the TEST_F line: where GoogleTest registered the test
}

TEST_F(HeldCheck, AComponentHeldAcrossAResetStaysValidUntilItsLastRelease) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  frame->AddRef();
  kov::standin::Reset();
  StandInTest::SetUp();  // the journal back on, the baseline afresh
  // Alive, and known as from before the Reset: the report names it, and the
  // stand-in will not answer for it.
  const HeldReport held = kov::standin::HeldNow();
  ASSERT_EQ(held.objects.size(), 1u) << held;
  EXPECT_EQ(held.objects[0].name, "Frame");
  EXPECT_EQ(held.objects[0].detail, "from before a Reset");
  KOVPLMID id;
  EXPECT_THROW(KOVQELNavPLMServices::GetPLMID(frame, id, false, true), Misuse);
  const long before = Live().objects;
  frame->Release();  // its last: it goes, and so does its storage (the sanitizers' leak check)
  EXPECT_EQ(Live().objects, before - 1);
}

// ---- Misuse: one clear error at the misuse -------------------------------------------

TEST_F(HeldCheck, AComponentPointerKeptAcrossAResetRaisesWhereverTheStandInReceivesIt) {
  KOVIPLMComponent* stale = Repo().Find("Saddle");
  kov::standin::Reset();
  StandInTest::SetUp();
  KOVPLMType* type = nullptr;
  KOVPLMID id;
  EXPECT_THROW(KOVPLMQELNavServices::GetPLMType(stale, type), Misuse);
  EXPECT_EQ(type, nullptr);
  EXPECT_THROW(KOVQELNavPLMServices::GetPLMID(stale, id, false, true), Misuse);
  EXPECT_THROW(Repo().SetAttribute(stale, "Mass", "1 kg"), Misuse);
  EXPECT_THROW(Repo().Lock(stale, "bob"), Misuse);
  KOVListPtrKOVIPLMComponent list(0);
  list.Append(stale);
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  EXPECT_THROW(KOVPLMQELNavServices::GetAttrReadAccess(list, KOVQELNavMaskKind::Display, reads), Misuse);
  EXPECT_EQ(reads.Size(), 0);
  // The same name now answers the new component.
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find("Saddle"), id, false, true), S_OK);
}

TEST_F(HeldCheck, FindOfAMissingNameRaisesNamingItAndHasAsks) {
  try {
    Repo().Find("Handlebar");
    ADD_FAILURE() << "Find gave a component for a missing name";
  } catch (const Misuse& e) {
    EXPECT_NE(std::string(e.what()).find("\"Handlebar\""), std::string::npos) << e.what();
  }
  EXPECT_FALSE(Repo().Has("Handlebar"));
  EXPECT_EQ(Repo().TryFind("Handlebar"), nullptr);
  EXPECT_TRUE(Repo().Has("Frame"));
  EXPECT_EQ(Repo().TryFind("Frame"), Repo().Find("Frame"));
}

TEST_F(HeldCheck, TrackingStaysOnThroughTheTestUnlessItLeavesTheCheck) {
  // A check within this one (a test run inside it) gives the refusal back to
  // this test's check when it ends.
  EXPECT_TRUE(RunInner([](Inner& /*t*/) {}).empty());
  try {
    kov::standin::TrackObjects(false);
    ADD_FAILURE() << "no error";
  } catch (const Misuse& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("TrackObjects(false) while StandInTest's check after the test"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("AllowHeldAfterTest()"));
  }
  EXPECT_TRUE(kov::standin::TrackingObjects());
  AllowHeldAfterTest();
  kov::standin::TrackObjects(false);
  EXPECT_FALSE(kov::standin::TrackingObjects());
  kov::standin::TrackObjects(true);
}

TEST_F(HeldCheck, MasksLeftInACallersListAreNamedByTheBuildThatMadeThem) {
  KOVListValKOVQELNavInfoAttrMask masks;
  ASSERT_EQ(KOVPLMQELNavServices::BuildQELNavMask(AllParts(), KOVQELNavMaskKind::Full, masks), S_OK);
  ASSERT_EQ(masks.Size(), 4);
  const HeldReport held = HeldSinceStart();
  // Each mask by a build of its own: the list's growth moved them, so they
  // come in no set order.
  std::vector<std::size_t> builds;
  for (std::size_t at = Journal().Find(kov::standin::Op::BuildQELNavMask); at != Journal().npos;
       at = Journal().Find(kov::standin::Op::BuildQELNavMask, kov::standin::Subject::Any(), at + 1)) {
    builds.push_back(at);
  }
  std::vector<std::size_t> named;
  for (const kov::standin::HeldObject& o : held.objects) {
    if (o.className != "KOVQELNavInfoAttrMask") continue;
    EXPECT_EQ(o.handedBy, kov::standin::Op::BuildQELNavMask) << o;
    named.push_back(o.call);
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, builds) << held;
  EXPECT_EQ(builds.size(), 4u);
}

TEST_F(HeldCheck, AReportPrintsReadablyInAMatchersMessage) {
  KOVIQELNavObjAttrRead* read = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(Repo().Find("Frame"), KOVQELNavMaskKind::Full, read), S_OK);
  const std::string printed = ::testing::PrintToString(HeldSinceStart());
  EXPECT_NE(printed.find("KOVStandInObjAttrRead \"Frame\" (read under the Full mask)"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("-byte object"), std::string::npos) << printed;  // not GoogleTest's bytes
  read->Release();
  EXPECT_EQ(::testing::PrintToString(HeldSinceStart()), "\nnothing held");
}

}  // namespace
