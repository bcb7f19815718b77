// The report of what is held (HeldNow, HeldSince): each object or value
// named one by one with the call that handed it out, what the platform keeps
// left out, and the fixture's check after each test.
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

namespace {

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
  EXPECT_EQ(held.objects[0].references, -1);
  EXPECT_EQ(held.objects[1].name, "Frame");
  EXPECT_EQ(held.objects[1].references, 2);
  EXPECT_EQ(held.objects[2].name, "Saddle");
  EXPECT_EQ(held.objects[2].references, -1);
  EXPECT_NE(Text(held).find("\"Saddle\" at "), std::string::npos) << Text(held);
  EXPECT_NE(Text(held).find("over-released by 1"), std::string::npos) << Text(held);
  // An over-released object stays alive, kept by the repository.
  EXPECT_STREQ(saddle->IsA(), "KOVStandInComponent");
  EXPECT_EQ(set->GetSize(), 1);
  frame->Release();
  frame->Release();
  saddle->AddRef();
  bicycle->AddRef();
  // Made good, the leak is gone; the releases past the last reference stay
  // reported: a real platform freed both objects in between.
  const HeldReport mended = kov::standin::HeldSince(before);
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
  EXPECT_EQ(held.objects[0].references, -1);
  EXPECT_EQ(held.objects[0].state, kov::standin::HeldObject::State::OverReleased);
  EXPECT_EQ(held.objects[0].released, Journal().Calls().size() - 1);  // the Release that went past
  frame->AddRef();
  // Made good, and reported still: the release past the last reference.
  const HeldReport after = kov::standin::HeldSince(before);
  ASSERT_EQ(after.objects.size(), 1u) << after;
  EXPECT_EQ(after.objects[0].references, 0);
  EXPECT_EQ(after.objects[0].released, held.objects[0].released);
  kov::standin::MarkReported(after);
  EXPECT_TRUE(kov::standin::HeldSince(before).Empty()) << kov::standin::HeldSince(before);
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
}

TEST_F(Held, ObjectsAndValuesOutsideTheRepositoryAreNamedOneByOne) {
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
  EXPECT_TRUE(held.objects[6].value);
  EXPECT_EQ(held.untrackedPlmIds, 0);  // every one tracked
  EXPECT_EQ(held.untrackedLists, 0);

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
       {"KOVQELNavInfoAttrMask \"Part\" (Full mask)"},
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
    const auto failures = kov::testsupport::RunInside<Inner>(c.body);
    if (c.failure.empty()) {
      EXPECT_TRUE(failures.empty());
    } else {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_TRUE(failures.front().nonfatal);
      const std::string& message = failures.front().message;
      for (const std::string& text : c.failure) EXPECT_NE(message.find(text), std::string::npos) << message;
    }
    c.mend();
  }
}

}  // namespace
