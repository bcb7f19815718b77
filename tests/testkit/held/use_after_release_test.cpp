// Use after release, found and never crashed on: an object the platform frees
// at its last release, and every object the repository gives back at a
// Reset, is poisoned in its storage, so that any later use raises Misuse
// naming it and the call that released it, and the check after the test
// reports it; the strict mode does the same for a component whose every
// reference came back; a component from before a Reset raises on every path;
// and a Reset leaves nothing held that nobody holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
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

using kov::standin::HeldObject;
using kov::standin::HeldReport;
using kov::standin::Misuse;
using kov::standin::Op;
using kov::standin::Repo;
using kov::standin::Scenario;
using kov::standin::When;
using ::testing::HasSubstr;
using Services = KOVPLMQELNavServices;

namespace {

// A test that uses objects after their last release on purpose: what it sees
// it marks reported, so that the check after it leaves that out.
class UseAfterRelease : public kov::testkit::StandInTest {
 protected:
  // The entries of what was misused since the test began, in one text; marks
  // them reported.
  std::string Seen() {
    const HeldReport held = HeldSinceStart();
    kov::standin::MarkReported(held);
    std::ostringstream os;
    os << held;
    return os.str();
  }
  // The entry of what object's record says, in state; fails the test when
  // there is none. Marks the whole report reported.
  HeldObject EntryOf(const void* object, HeldObject::State state) {
    const HeldReport held = HeldSinceStart();
    kov::standin::MarkReported(held);
    for (const HeldObject& o : held.objects) {
      if (o.object == object && o.state == state) return o;
    }
    ADD_FAILURE() << "no entry for " << object << " in\n" << held;
    return HeldObject();
  }
  // The position of the latest call in the journal: the release just made.
  static std::size_t LastCall() { return Journal().Calls().size() - 1; }
  // The message of the Misuse use raises; fails the test when it raises none.
  static std::string MisuseOf(const std::function<void()>& use) {
    try {
      use();
    } catch (const Misuse& e) {
      return e.what();
    }
    ADD_FAILURE() << "no Misuse";
    return {};
  }
};

// A new read object of the named component under the Display mask: the
// caller's reference.
KOVIQELNavObjAttrRead* ReadOf(const char* name) {
  KOVIQELNavObjAttrRead* read = nullptr;
  EXPECT_EQ(Services::GetAttrReadAccess(Repo().Find(name), KOVQELNavMaskKind::Display, read), S_OK);
  return read;
}

// ---- What the platform frees at its last release -------------------------------------

TEST_F(UseAfterRelease, EveryUseOfAReadObjectAfterItsLastReleaseRaisesNamingItAndItsRelease) {
  struct Case {
    const char* name;
    std::function<void(KOVIQELNavObjAttrRead*)> use;
    const char* use_name;  // as the report names the use
  };
  const Case cases[] = {
      {"its values",
       [](KOVIQELNavObjAttrRead* r) {
         KOVUnicodeString value;
         r->GetValue("Name", value);
       },
       "GetValue"},
      {"its count", [](KOVIQELNavObjAttrRead* r) { r->GetAttributeCount(); }, "GetAttributeCount"},
      {"its component",
       [](KOVIQELNavObjAttrRead* r) {
         void* out = nullptr;
         r->QueryInterface(IID_KOVIPLMComponent, &out);
       },
       "QueryInterface"},
      {"a handle on its component", [](KOVIQELNavObjAttrRead* r) { const KOVVar<KOVIPLMComponent> c(r); },
       "QueryInterface"},
      {"its class", [](KOVIQELNavObjAttrRead* r) { r->IsA(); }, "IsA"},
      {"the library's Locate",
       [](KOVIQELNavObjAttrRead* r) {
         KOVListPtrKOVIQELNavObjAttrRead list(0);
         list.Append(r);
         Services::Locate(list, r);
       },
       "QueryInterface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KOVIQELNavObjAttrRead* read = ReadOf("Frame");
    const long alive = kov::standin::Live().objects;
    read->Release();  // its last: it ends
    const std::size_t released = LastCall();
    EXPECT_EQ(kov::standin::Live().objects, alive - 1);
    const std::string message = MisuseOf([&] { c.use(read); });
    EXPECT_THAT(message, HasSubstr("KOVStandInObjAttrRead \"Frame\" (read under the Display mask) at "));
    EXPECT_THAT(message, HasSubstr(std::string("was used after its last release: ") + c.use_name));
    EXPECT_THAT(message, HasSubstr("released by Release (journal call " + std::to_string(released) + ")"));
    // Recorded as well: the check after the test reports it even when the
    // command swallowed the error.
    const HeldObject entry = EntryOf(read, HeldObject::State::UsedAfterRelease);
    EXPECT_EQ(entry.use, c.use_name);
    EXPECT_EQ(entry.releasedBy, Op::Release);
    EXPECT_EQ(entry.released, released);
    EXPECT_EQ(entry.name, "Frame");
  }
}

// Release and AddRef run in handles and destructors, where a raise ends the
// process: they are recorded, and reported after the test.
TEST_F(UseAfterRelease, AReleaseOrAnAddRefAfterTheLastIsRecordedNotRaised) {
  KOVIQELNavObjAttrRead* read = ReadOf("Saddle");
  read->Release();
  const std::size_t released = LastCall();
  EXPECT_NO_THROW(read->Release());  // once too often: nothing reads freed memory
  EXPECT_NO_THROW({ const KOVBaseUnknown_var handle(read); });
  const HeldObject entry = EntryOf(read, HeldObject::State::UsedAfterRelease);
  EXPECT_EQ(entry.use, "Release");
  EXPECT_EQ(entry.times, 3);  // the Release, then the handle's AddRef and Release
  EXPECT_EQ(entry.released, released);
  std::ostringstream line;
  line << entry;
  EXPECT_THAT(line.str(), HasSubstr("used after its last release: Release (after journal call"));
  EXPECT_THAT(line.str(), HasSubstr("3 times; released by Release (journal call " + std::to_string(released) + ")"));
}

// An application's own platform object.
class Note final : public KOVBaseUnknown {};

// Every kind of object the platform frees at its last release, the
// library's own agent included, is poisoned as the platform class it is.
TEST_F(UseAfterRelease, EveryKindOfObjectThePlatformFreesIsPoisoned) {
  struct Case {
    const char* name;
    std::function<KOVBaseUnknown*()> make;  // with its creator's reference
    std::function<void(KOVBaseUnknown*)> use;
    const char* named;  // how the error names it
    const char* use_name;
  };
  const Case cases[] = {
      {"an agent",
       [] { return new KOVPathElementAgent(KOVString("Panel agent"), "KOVIPLMComponent", KOVAgentDefault); },
       [](KOVBaseUnknown* o) { static_cast<KOVPathElementAgent*>(o)->GetElementValue(); },
       "KOVPathElementAgent \"Panel agent\"", "GetElementValue"},
      // Poisoned as the platform's agent it derives from. (Its own methods,
      // called on it, reach the poisoned agent's; the undefined-behaviour
      // sanitizer reports such a call first.)
      {"the library's agent", [] { return new KOVPLMComponentAgent(KOVString("Picker"), KOVAgentDefault); },
       [](KOVBaseUnknown* o) { static_cast<KOVPathElementAgent*>(o)->GetListOfValues(); },
       "KOVPLMComponentAgent \"Picker\"", "GetListOfValues"},
      {"a path",
       [] {
         return new KOVPathElement({Repo().Find("Bicycle"), Repo().Find("Frame")});
       },
       [](KOVBaseUnknown* o) { static_cast<KOVPathElement*>(o)->InitToLeafElement(); }, "KOVPathElement (path of 2)",
       "InitToLeafElement"},
      {"a set",
       [] {
         auto* set = new KOVSO();
         set->AddElement(Repo().Find("Frame"));
         return set;
       },
       [](KOVBaseUnknown* o) { static_cast<KOVSO*>(o)->GetSize(); }, "KOVSO (set of 1)", "SOGetSize"},
      {"the application's own", [] { return new Note(); }, [](KOVBaseUnknown* o) { o->IsAKindOf("KOVBaseUnknown"); },
       "KOVBaseUnknown at ", "IsAKindOf"},
      {"a read object given to a holder", [] { return ReadOf("Frame"); },
       [](KOVBaseUnknown* o) {
         KOVPathElementAgent agent(KOVString("Holder"), "KOVIPLMComponent", KOVAgentDefault);
         agent.SetValue(o);
       },
       "KOVStandInObjAttrRead \"Frame\"", "given to a holder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long alive = kov::standin::Live().objects;
    KOVBaseUnknown* obj = c.make();
    obj->Release();
    EXPECT_EQ(kov::standin::Live().objects, alive);
    const std::string message = MisuseOf([&] { c.use(obj); });
    EXPECT_THAT(message, HasSubstr(c.named));
    EXPECT_THAT(message, HasSubstr(std::string("was used after its last release: ") + c.use_name));
    EXPECT_THAT(EntryOf(obj, HeldObject::State::UsedAfterRelease).use, HasSubstr(c.use_name));
  }
}

// What the repository lent before a Reset, poisoned when it gave the object
// back: every use raises, journal on or off.
TEST_F(UseAfterRelease, WhatTheRepositoryLentBeforeAResetRaisesAtEveryUse) {
  struct Case {
    const char* name;
    std::function<KOVBaseUnknown*()> lend;
    std::function<void(KOVBaseUnknown*)> use;
    const char* named;
  };
  const Case cases[] = {
      {"a descriptor", [] { return Repo().Describe(Repo().Find("Frame")); },
       [](KOVBaseUnknown* o) {
         auto* d = static_cast<KOVIQELNavObjDesc*>(o);
         Services::SameIDs(d, d);
       },
       "KOVStandInObjDesc \"Frame\""},
      {"a type", [] { return Repo().FindType("Part"); },
       [](KOVBaseUnknown* o) { static_cast<KOVPLMType*>(o)->GetName(); }, "KOVStandInType \"Part\""},
      {"a path",
       [] {
         return Repo().NewPath({Repo().Find("Bicycle"), Repo().Find("Saddle")});
       },
       [](KOVBaseUnknown* o) { static_cast<KOVPathElement*>(o)->InitToLeafElement(); }, "KOVPathElement (path of 2)"},
      {"a set", [] { return Repo().NewSet({Repo().Find("Saddle")}); },
       [](KOVBaseUnknown* o) { (*static_cast<KOVSO*>(o))[0]; }, "KOVSO (set of 1)"},
      {"a header", [] { return Repo().NewSelectionHeader("ProductSelectCH", true); },
       [](KOVBaseUnknown* o) { static_cast<KOVAfrSelectionTypeHeader*>(o)->IsChecked(); },
       "KOVAfrSelectionTypeHeader \"ProductSelectCH\""},
      {"an occurrence", [] { return Repo().NewNavOccurrence(Repo().Find("Frame"), nullptr); },
       [](KOVBaseUnknown* o) {
         KOVBaseUnknown* related = nullptr;
         static_cast<KOVIPLMNavOccurrence*>(o)->GetFirstRelated(related);
       },
       "KOVStandInNavOccurrence"},
      {"a read object", [] { return Repo().ReadObjectFor(Repo().Find("Frame")); },
       [](KOVBaseUnknown* o) { static_cast<KOVIQELNavObjAttrRead*>(o)->GetAttributeCount(); },
       "KOVStandInObjAttrRead \"Frame\""},
  };
  for (const bool journal : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (journal ? ", journal on" : ", journal off"));
      KOVBaseUnknown* lent = c.lend();
      kov::standin::Reset();
      if (journal) StandInTest::SetUp();
      const std::string message = MisuseOf([&] { c.use(lent); });
      EXPECT_THAT(message, HasSubstr(c.named));
      EXPECT_THAT(message, HasSubstr("the repository gave it back at a Reset"));
      StandInTest::SetUp();
      kov::standin::MarkReported(kov::standin::HeldNow());
    }
  }
}

// ---- The strict mode: what the repository keeps --------------------------------------

// Two parts picked below an assembly: the agent's answers are components the
// command reaches through the platform (each instance's related object),
// never the test's until it asks a node for it.
class Strict : public UseAfterRelease {
 protected:
  void SetUp() override {
    UseAfterRelease::SetUp();
    agent.SetListOfValues(s.Picks({wheel, body}));
    ForgetCalls();
  }
  // What the agent picks, with the reference each one carries.
  KOVListPtrKOVIPLMComponent Picked() {
    KOVListPtrKOVIPLMComponent picked(0);
    EXPECT_EQ(agent.GetSelectedComponents(picked, 1), S_OK);
    EXPECT_EQ(picked.Size(), 2);
    return picked;
  }
  Scenario s = Scenario::FromScratch();
  Scenario::Node car = s.Root("Car");
  Scenario::Node wheel = car.Add("Wheel");
  Scenario::Node body = car.Add("Body");
  KOVPLMComponentAgent agent{KOVString("Panel"), KOVAgentMultiAcquisition};
};

TEST_F(Strict, AComponentUsedAfterTheCommandReleasedItsLastReferenceRaisesNamingTheRelease) {
  const KOVListPtrKOVIPLMComponent picked = Picked();
  KOVIPLMComponent* w = picked[1];
  picked[2]->Release();
  w->Release();  // every reference the platform handed out for it is back
  const std::size_t released = LastCall();
  KOVPLMType* type = nullptr;
  const std::string message = MisuseOf([&] { Services::GetPLMType(w, type); });
  EXPECT_EQ(type, nullptr);
  EXPECT_THAT(message, HasSubstr("KOVStandInComponent \"Wheel\" at "));
  EXPECT_THAT(message, HasSubstr("was used after its last release: GetPLMID (journal call"));
  EXPECT_THAT(message, HasSubstr("had come back at Release (journal call " + std::to_string(released) + ")"));
  EXPECT_THAT(message, HasSubstr("StrictComponents(false)"));
  const HeldObject entry = EntryOf(w, HeldObject::State::UsedAfterRelease);
  EXPECT_EQ(entry.use, "GetPLMID");
  EXPECT_EQ(entry.released, released);
}

TEST_F(Strict, AReadOrLockQueryGivenSuchAComponentRaisesAndAnAddRefIsRecorded) {
  const KOVListPtrKOVIPLMComponent picked = Picked();
  picked[2]->Release();
  picked[1]->Release();
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString holders;
  EXPECT_THAT(MisuseOf([&] { KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders); }),
              HasSubstr("\"Wheel\" at "));
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  EXPECT_THAT(MisuseOf([&] { Services::GetAttrReadAccess(picked, KOVQELNavMaskKind::Display, reads); }),
              HasSubstr("\"Wheel\" at "));
  EXPECT_EQ(reads.Size(), 0);
  EXPECT_NO_THROW(picked[2]->AddRef());  // recorded only: it runs in handles
  picked[2]->Release();
  EXPECT_EQ(EntryOf(picked[2], HeldObject::State::UsedAfterRelease).use, "AddRef");
}

// Where the strict mode reports nothing: the component is the test's, the
// platform gave it again, a platform holder keeps it, or the mode is off.
// Each case runs as a test of its own, on a scenario of its own: a component
// lent to the test stays lent.
class StrictInner : public kov::testsupport::InnerTest<StrictInner> {
 public:
  StrictInner() { agent.SetListOfValues(s.Picks({wheel, body})); }
  KOVListPtrKOVIPLMComponent Picked() {
    KOVListPtrKOVIPLMComponent picked(0);
    EXPECT_EQ(agent.GetSelectedComponents(picked, 1), S_OK);
    return picked;
  }
  Scenario s = Scenario::FromScratch();
  Scenario::Node car = s.Root("Car");
  // Locking it and setting its values lends it to nobody: it stays watched.
  Scenario::Node wheel = car.Add("Wheel").LockedBy("bob").Set("Description", "Spoked wheel");
  Scenario::Node body = car.Add("Body");
  KOVPLMComponentAgent agent{KOVString("Panel"), KOVAgentMultiAcquisition};
};

TEST(StrictMode, AComponentTheTestHoldsTheSessionKeepsOrThePlatformGaveAgainIsNotReported) {
  struct Case {
    const char* name;
    // Runs once the command released every component it picked, given
    // Wheel; answers the component to use.
    std::function<KOVIPLMComponent*(StrictInner& t, KOVIPLMComponent* w)> then;
    // Runs after the use.
    std::function<void(StrictInner& t)> after;
    bool reported;
  };
  std::vector<KOVIPLMComponent*> again;  // what the case "picked again" holds
  const Case cases[] = {
      {"used as it is: reported", [](StrictInner&, KOVIPLMComponent* w) { return w; }, [](StrictInner&) {}, true},
      {"the test asked the node for it", [](StrictInner& t, KOVIPLMComponent*) { return t.wheel.Component(); },
       [](StrictInner&) {}, false},
      {"the test found it in the repository", [](StrictInner&, KOVIPLMComponent*) { return Repo().Find("Wheel"); },
       [](StrictInner&) {}, false},
      {"the agent picked it again",
       [&again](StrictInner& t, KOVIPLMComponent* w) {
         const KOVListPtrKOVIPLMComponent picked = t.Picked();
         again = {picked[1], picked[2]};
         return w;
       },
       [&again](StrictInner&) {
         for (KOVIPLMComponent* c : again) c->Release();
       },
       false},
      {"an agent holds it",
       [](StrictInner& t, KOVIPLMComponent* w) {
         t.agent.SetValue(w);
         return w;
       },
       [](StrictInner& t) { t.agent.SetValue(nullptr); }, false},
      {"the strict mode is off",
       [](StrictInner&, KOVIPLMComponent* w) {
         kov::standin::StrictComponents(false);
         return w;
       },
       [](StrictInner&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failures = kov::testsupport::RunInside<StrictInner>([&c](StrictInner& t) {
      const KOVListPtrKOVIPLMComponent picked = t.Picked();
      ASSERT_EQ(picked.Size(), 2);
      picked[2]->Release();
      picked[1]->Release();
      KOVIPLMComponent* w = c.then(t, picked[1]);
      KOVPLMTypeId typeId;
      try {
        EXPECT_EQ(Services::GetPLMTypeId(w, typeId), S_OK);
        EXPECT_EQ(typeId, Repo().TypeIdOf("Part"));
      } catch (const Misuse& e) {
        ADD_FAILURE() << e.what();
      }
      c.after(t);
    });
    if (c.reported) {
      ASSERT_EQ(failures.size(), 2u);  // at the use, and after the test
      EXPECT_THAT(failures.front().message, HasSubstr("KOVStandInComponent \"Wheel\""));
    } else {
      EXPECT_TRUE(failures.empty()) << failures.front().message;
    }
  }
}

// The fixture turns the strict mode on for every test, whatever the test
// before it left, and a test may turn it off for itself.
TEST(StrictMode, TheFixtureTurnsItOnForEveryTest) {
  kov::standin::StrictComponents(false);
  bool on = false;
  bool off = true;
  const auto failures = kov::testsupport::RunInside<StrictInner>([&on, &off](StrictInner&) {
    on = kov::standin::StrictComponentsOn();
    kov::standin::StrictComponents(false);
    off = kov::standin::StrictComponentsOn();
  });
  EXPECT_TRUE(failures.empty()) << failures.front().message;
  EXPECT_TRUE(on);
  EXPECT_FALSE(off);
  kov::standin::StrictComponents(true);  // as it is by default
}

// ---- From before a Reset: every path -----------------------------------------------

// A component from before a Reset raises Misuse wherever the stand-in
// receives it, fast path or observed, journal on or off, tracking on or
// off: one the test only borrowed (it ended at the Reset) and one it held a
// reference on (alive, of a generation gone), identified or not (the fast
// paths tell both in one comparison, and an unidentified one of this
// generation fails it too).
TEST_F(UseAfterRelease, AComponentFromBeforeAResetRaisesOnEveryPath) {
  struct Use {
    const char* name;
    std::function<void(KOVIPLMComponent* stale)> use;
  };
  const Use uses[] = {
      {"GetPLMID",
       [](KOVIPLMComponent* c) {
         KOVPLMID id;
         KOVQELNavPLMServices::GetPLMID(c, id, false, true);
       }},
      {"GetPLMTypeId",
       [](KOVIPLMComponent* c) {
         KOVPLMTypeId typeId;
         Services::GetPLMTypeId(c, typeId);
       }},
      {"GetPLMType",
       [](KOVIPLMComponent* c) {
         KOVPLMType* type = nullptr;
         Services::GetPLMType(c, type);
       }},
      {"BuildQELNavMask",
       [](KOVIPLMComponent* c) {
         KOVListPtrKOVIPLMComponent list(0);
         list.Append(c);
         KOVListValKOVQELNavInfoAttrMask masks;
         Services::BuildQELNavMask(list, KOVQELNavMaskKind::Display, masks);
       }},
      {"Locate among new components",
       [](KOVIPLMComponent* c) {
         KOVListPtrKOVIPLMComponent list(0);
         list.Append(Repo().Find("Frame"));
         Services::Locate(list, c);
       }},
      {"Locate among identifiers",
       [](KOVIPLMComponent* c) {
         KOVListValKOVPLMID ids;
         ids.Append(Repo().IdOf(Repo().Find("Frame")));
         Services::Locate(ids, c);
       }},
      {"a read",
       [](KOVIPLMComponent* c) {
         KOVIQELNavObjAttrRead* read = nullptr;
         Services::GetAttrReadAccess(c, KOVQELNavMaskKind::Display, read);
       }},
      {"a lock query",
       [](KOVIPLMComponent* c) {
         KOVListPtrKOVIPLMComponent list(0);
         list.Append(c);
         KOVRawCollint statuses(0);
         KOVListValKOVUnicodeString holders;
         KOVPLMQELNavSecurityServices::GetLockStatus(list, statuses, holders);
       }},
      {"its adaptor",
       [](KOVIPLMComponent* c) {
         KOVIAdpPLMIdentificator* adaptor = nullptr;
         c->GetAdpIdentificator(adaptor);
       }},
      {"a query",
       [](KOVIPLMComponent* c) {
         void* out = nullptr;
         c->QueryInterface(IID_KOVIPLMComponent, &out);
       }},
      {"a handle by its interface's name", [](KOVIPLMComponent* c) { const KOVVar<KOVIQELNavObjDesc> handle(c); }},
      {"an agent given it",
       [](KOVIPLMComponent* c) {
         KOVPathElementAgent agent(KOVString("Holder"), "KOVIPLMComponent", KOVAgentDefault);
         agent.SetValue(c);
       }},
      {"a rule giving it", [](KOVIPLMComponent* c) { When(Op::QueryInterface).Give(c); }},
      {"the command rules",
       [](KOVIPLMComponent* c) { KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(c, nullptr); }},
  };
  struct Mode {
    const char* name;
    bool journal;
    bool tracking;
  };
  const Mode modes[] = {{"journal on", true, true},
                        {"journal off", false, true},
                        {"tracking off", false, false},
                        {"the journal alone", true, false}};
  // A component of the embedded default, or one whose identity GetPLMID
  // cannot give.
  const auto component = [](bool identified) {
    if (identified) return Repo().Find("Saddle");
    kov::standin::ComponentTraits traits;
    traits.name = "Unidentified";
    traits.type = "Part";
    traits.identified = false;
    return Repo().AddComponent(traits);
  };
  AllowHeldAfterTest();  // tracking goes off below; what is misused is seen here
  for (const Mode& mode : modes) {
    for (const bool held : {false, true}) {
      for (const bool identified : {true, false}) {
        for (const Use& u : uses) {
          SCOPED_TRACE(std::string(mode.name) + (held ? ", held across the Reset, " : ", borrowed, ") +
                       (identified ? "identified, " : "unidentified, ") + u.name);
          kov::standin::TrackObjects(mode.tracking);
          kov::standin::Reset();
          KOVIPLMComponent* stale = component(identified);
          if (held) stale->AddRef();
          kov::standin::Reset();
          if (mode.journal) Journal().Record(true);
          EXPECT_THAT(MisuseOf([&] { u.use(stale); }), HasSubstr("a component from before a Reset"));
          if (held) stale->Release();  // its last: it ends, as it would have at the Reset
        }
      }
    }
    // A reference taken on a component that ended would count on what is
    // gone; one held beyond the Reset still counts its own (it is alive).
    SCOPED_TRACE(mode.name);
    kov::standin::Reset();
    KOVIPLMComponent* ended = Repo().Find("Saddle");
    kov::standin::Reset();
    EXPECT_THAT(MisuseOf([&] { ended->AddRef(); }), HasSubstr("a component from before a Reset"));
    EXPECT_THAT(MisuseOf([&] { const KOVBaseUnknown_var handle(ended); }),
                HasSubstr("a component from before a Reset"));
  }
  kov::standin::TrackObjects(true);
}

// A scenario's component, and the agent that holds a pick from before the
// Reset: the agent would hand the component out again.
TEST_F(UseAfterRelease, AnAgentHoldingAPickFromBeforeAResetRaisesWhenAsked) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "journal on" : "journal off");
    auto* agent = new KOVPLMComponentAgent(KOVString("Held over"), KOVAgentMultiAcquisition);
    {
      Scenario s = Scenario::FromScratch();
      Scenario::Node car = s.Root("Car");
      agent->SetListOfValues(s.Picks({car.Add("Wheel")}));
    }
    kov::standin::Reset();  // the agent keeps its set, and so the set its path
    if (journal) Journal().Record(true);
    KOVListPtrKOVIPLMComponent picked(0);
    EXPECT_THAT(MisuseOf([&] { agent->GetSelectedComponents(picked, 1); }),
                HasSubstr("a component from before a Reset"));
    EXPECT_EQ(picked.Size(), 0);
    agent->Release();
  }
  StandInTest::SetUp();
}

// ---- Over-release and what a Reset leaves -----------------------------------------------

// Released past its last reference and made good later by AddRefs: a Reset
// gives the object back whole, holds nothing for nobody, and ends it.
TEST_F(UseAfterRelease, AResetLeavesNothingHeldThatNobodyHolds) {
  kov::standin::Reset();
  const long clean = kov::standin::Live().objects;
  KOVIPLMComponent* saddle = Repo().Find("Saddle");
  saddle->Release();
  saddle->Release();
  saddle->AddRef();
  saddle->AddRef();
  kov::standin::Reset();
  EXPECT_EQ(kov::standin::Live().objects, clean);  // Saddle ended with the others
  const HeldReport held = kov::standin::HeldNow();
  EXPECT_TRUE(held.Empty()) << held;
  // Held beyond the Reset, it lives on with exactly the reference held.
  saddle = Repo().Find("Saddle");
  saddle->Release();
  saddle->AddRef();
  saddle->AddRef();  // one held beyond the Reset
  kov::standin::Reset();
  StandInTest::SetUp();
  EXPECT_EQ(kov::standin::Live().objects, clean + 1);
  const HeldReport beyond = kov::standin::HeldNow();
  ASSERT_EQ(beyond.objects.size(), 1u) << beyond;
  EXPECT_EQ(beyond.objects[0].references, 1) << beyond;
  EXPECT_EQ(beyond.objects[0].detail, "from before a Reset");
  saddle->Release();
  EXPECT_EQ(kov::standin::Live().objects, clean);
}

TEST_F(UseAfterRelease, AReleasePastTheLastReferenceIsReportedWithItsCallEvenWhenMadeGood) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  frame->Release();
  frame->Release();  // past the platform's references: a platform frees it here
  const std::size_t past = LastCall();
  frame->AddRef();
  frame->AddRef();
  const HeldObject entry = EntryOf(frame, HeldObject::State::OverReleased);
  EXPECT_EQ(entry.references, 0);
  EXPECT_EQ(entry.releasedBy, Op::Release);
  EXPECT_EQ(entry.released, past - 1);  // the first release went past already: the repository keeps two
  EXPECT_EQ(entry.times, 2);
}

// ---- The planted fault: an attribute panel over a scenario ------------------------------

// An application's panel: shows the attributes of what the user picked,
// keeps the read objects for as long as it shows them, and finds a
// component's row by its read object. The faulty one gives its components
// back before it is done with them: it locates a component's row after its
// last release, which the repository's own hold lets answer.
class AttributePanel {
 public:
  explicit AttributePanel(bool faulty) : _faulty(faulty) {}
  AttributePanel(const AttributePanel&) = delete;
  AttributePanel& operator=(const AttributePanel&) = delete;
  ~AttributePanel() { Clear(); }

  // Reads what agent picked; answers the row of the first component.
  HRESULT Show(KOVPLMComponentAgent& agent, int& firstRow) {
    KOVListPtrKOVIPLMComponent picked(0);
    HRESULT hr = agent.GetSelectedComponents(picked, 1);
    if (SUCCEEDED(hr)) hr = Services::GetAttrReadAccess(picked, KOVQELNavMaskKind::Display, _reads);
    if (_faulty) GiveBack(picked);
    if (SUCCEEDED(hr) && picked.Size() > 0) {
      KOVIQELNavObjAttrRead* first = nullptr;
      hr = Services::GetAttrReadAccess(picked[1], KOVQELNavMaskKind::Display, first);
      if (first != nullptr) {
        firstRow = Services::Locate(_reads, first);
        first->Release();
      }
    }
    if (!_faulty) GiveBack(picked);
    return hr;
  }
  // The value of attribute in row (from 1).
  std::string Value(int row, const char* attribute) const {
    KOVUnicodeString value;
    if (FAILED(_reads[row]->GetValue(attribute, value))) return {};
    return value.Utf8();
  }
  void Clear() {
    for (int i = 1; i <= _reads.Size(); ++i) _reads[i]->Release();
    _reads.RemoveAll();
  }

 private:
  static void GiveBack(const KOVListPtrKOVIPLMComponent& picked) {
    for (int i = 1; i <= picked.Size(); ++i) picked[i]->Release();
  }
  bool _faulty;
  KOVListPtrKOVIQELNavObjAttrRead _reads{0};
};

// The application's test of its panel, an ordinary fixture test over a
// scenario.
class PanelTest : public kov::testsupport::InnerTest<PanelTest> {
 public:
  PanelTest() { agent.SetListOfValues(s.Picks({wheel, body})); }
  Scenario s = Scenario::FromScratch();
  Scenario::Node car = s.Root("Car");
  Scenario::Node wheel = car.Add("Wheel").Set("Description", "Spoked wheel");
  Scenario::Node body = car.Add("Body").Set("Description", "Steel body");
  KOVPLMComponentAgent agent{KOVString("Panel"), KOVAgentMultiAcquisition};
};

TEST(PlantedFault, AnOrdinaryTestOfThePanelFindsAComponentUsedAfterItsLastRelease) {
  for (const bool faulty : {false, true}) {
    SCOPED_TRACE(faulty ? "faulty" : "correct");
    const auto failures = kov::testsupport::RunInside<PanelTest>([faulty](PanelTest& t) {
      AttributePanel panel(faulty);
      int row = 0;
      EXPECT_NO_THROW(EXPECT_EQ(panel.Show(t.agent, row), S_OK));
      EXPECT_EQ(row, 1);
      EXPECT_EQ(panel.Value(1, "Description"), "Spoked wheel");
      EXPECT_EQ(panel.Value(2, "Description"), "Steel body");
    });
    if (!faulty) {
      EXPECT_TRUE(failures.empty()) << failures.front().message;
      continue;
    }
    ASSERT_FALSE(failures.empty());
    // The use raised at the line of the use, and the check after the test
    // names it again, with the call that released the component.
    EXPECT_THAT(failures.front().message, HasSubstr("KOVStandInComponent \"Wheel\""));
    EXPECT_THAT(failures.front().message, HasSubstr("was used after its last release: GetPLMID"));
    EXPECT_THAT(failures.back().message, HasSubstr("used after its last release: GetPLMID (journal call"));
    EXPECT_THAT(failures.back().message, HasSubstr("released by Release (journal call"));
  }
}

}  // namespace
