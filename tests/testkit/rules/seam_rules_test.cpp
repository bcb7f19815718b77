// The seam's rules as a test writes them: a misuse raises one clear error,
// a scripted answer does or skips the work, the newest rule decides, a fault
// can persist, a rule can give an object, and an expected rule that never
// fired fails its test.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "InnerTest.h"
#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"
#include "SeamRulesTest.h"

using kov::standin::Call;
using kov::standin::Journal;
using kov::standin::Misuse;
using kov::standin::Op;
using kov::standin::Scripted;
using kov::standin::Subject;
using kov::standin::When;
using kov::testkit::Status;
using kov::testsupport::IdStatus;
using kov::testsupport::SeamRules;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// ---- Misuse: one clear error at the misuse ------------------------------------------------

// What cannot be written at all: a literal nullptr names no subject, and a
// text is no subject.
template <class Arg, class = void>
struct CountTakes : std::false_type {};
template <class Arg>
struct CountTakes<Arg, std::void_t<decltype(std::declval<const Journal&>().Count(Op::GetType, std::declval<Arg>()))>>
    : std::true_type {};
static_assert(!std::is_constructible_v<Subject, std::nullptr_t>, "a literal nullptr is no subject");
static_assert(!std::is_constructible_v<Subject, const char*>, "a text is no subject");
static_assert(!CountTakes<std::nullptr_t>::value, "Count(op, nullptr) names neither a subject nor a text");
static_assert(CountTakes<const char*>::value, "a text");
static_assert(CountTakes<const KOVIPLMComponent*>::value, "a subject");
static_assert(!std::is_base_of_v<KOVError, Misuse>, "the library, which catches the platform's errors, lets it by");

TEST_F(SeamRules, EachMisuseRaisesMisuseNamingItAndInstallsNothing) {
  const KOVIPLMComponent* missing = nullptr;  // what a search that found nothing gives
  KOVBaseUnknown* nothing = nullptr;
  struct Case {
    const char* name;
    std::function<void()> misuse;
    const char* message;  // a text the error holds
  };
  const Case cases[] = {
      {"On a null subject", [&] { When(Op::GetPLMID).On(missing).Return(E_FAIL); }, "a null subject"},
      {"OnComponent of null", [&] { When(Op::GetPLMID).OnComponent(missing).Return(E_FAIL); },
       "When(GetPLMID).OnComponent(null)"},
      {"OnIdentity of an empty identifier", [] { When(Op::GetType).OnIdentity(KOVPLMID()).Return(E_FAIL); },
       "an empty identifier"},
      {"Nth(0)", [] { When(Op::GetPLMID).Nth(0).Return(E_FAIL); }, "Nth(0): calls are counted from 1"},
      {"Nth(-1)", [] { When(Op::GetPLMID).Nth(-1).Return(E_FAIL); }, "Nth(-1)"},
      {"From(0)", [] { When(Op::GetPLMID).From(0).Return(E_FAIL); }, "From(0)"},
      {"Nth and From", [] { When(Op::GetPLMID).Nth(1).From(2).Return(E_FAIL); }, "has its Nth or From already"},
      {"Times(-1)", [] { When(Op::GetPLMID).Times(-1).Return(E_FAIL); }, "Times(-1)"},
      {"AtLeast(0)", [] { When(Op::GetPLMID).AtLeast(0).Return(E_FAIL); }, "AtLeast(0)"},
      {"two expectations", [] { When(Op::GetPLMID).Times(1).AtLeast(1).Return(E_FAIL); }, "an expectation already"},
      // Whatever the first one's count: Times(0) is an expectation too.
      {"Times(0), then AtLeast(1)", [] { When(Op::GetPLMID).Times(0).AtLeast(1).Return(E_FAIL); },
       "When(GetPLMID).Times(0).AtLeast(1): the rule has an expectation already"},
      {"AtLeast(1), then Times(0)", [] { When(Op::GetPLMID).AtLeast(1).Times(0).Return(E_FAIL); },
       "an expectation already"},
      // The operations a destructor or a handle makes, and the null-handle
      // error, take no raise: one would end the process.
      {"Release raising", [] { When(Op::Release).Raise(); },
       "When(Release).Raise(): Release runs in handles and destructors, where a raise ends the process"},
      {"AddRef raising", [] { When(Op::AddRef).Nth(2).Raise("refused"); }, "When(AddRef).Nth(2).Raise(\"refused\")"},
      {"StringDestroy raising", [] { When(Op::StringDestroy).Raise(); }, "StringDestroy runs in handles"},
      {"TraceDestroy raising", [] { When(Op::TraceDestroy).Raise(); }, "TraceDestroy runs in handles"},
      {"ThrowErrorNullVar raising", [] { When(Op::ThrowErrorNullVar).Raise(); },
       "ThrowErrorNullVar raises the null-handle error already"},
      {"Give of an object after its last release",
       [] {
         KOVIQELNavObjAttrRead* read = nullptr;
         if (KOVPLMQELNavServices::GetAttrReadAccess(kov::standin::Repo().Find("Frame"), KOVQELNavMaskKind::Display,
                                                     read) != S_OK) {
           return;  // a rule left by an earlier case: "no error"
         }
         read->Release();
         When(Op::QueryInterface).Give(read);
       },
       "When(QueryInterface).Give: the object was released past its last reference"},
      {"Give of a component from before a Reset",
       [] {
         KOVIPLMComponent* stale = kov::standin::Repo().Find("Saddle");
         kov::standin::Reset();
         kov::standin::TheJournal().Record(true);
         When(Op::QueryInterface).Give(stale);
       },
       "a component from before a Reset"},
      {"an empty predicate", [] { When(Op::GetPLMID).If(nullptr).Return(E_FAIL); }, "an empty predicate"},
      {"Give of null", [&] { When(Op::QueryInterface).Give(nothing); }, "Give(null)"},
      {"Give on any call", [&] { When::AnyCall().Give(Repo().Find("Frame")); }, "on one operation"},
      {"Give where no object is handed out", [&] { When(Op::GetPLMID).Give(Repo().Find("Frame")); },
       "GetPLMID hands out no new reference"},
      {"Give of another kind of object", [&] { When(Op::GetPLMTypeFromTypeId).Give(Repo().Find("Frame")); },
       "is no KOVPLMType"},
      {"Count of a null subject", [&] { Journal().Count(Op::GetPLMID, missing); }, "a null subject"},
      {"Count of a null text", [] { Journal().Count(Op::GetPLMID, static_cast<const char*>(nullptr)); }, "a null text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.misuse();
      ADD_FAILURE() << "no error";
    } catch (const Misuse& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // No rule came of it: above all none widened to every call.
    frame = Repo().Find("Frame");  // a case may reset the stand-in
    EXPECT_EQ(IdStatus(frame), S_OK);
    EXPECT_THAT(kov::standin::VerifyRules(), ::testing::IsEmpty());
  }
  kov::standin::MarkReported(HeldSinceStart());  // the read object's misuse, above
}

// A When installs one rule: its answer takes what the setters gave over into
// the rule, so a second answer on the same When is refused, naming the rule
// it installed, and installs nothing; the first rule decides as written.
TEST_F(SeamRules, AWhenInstallsOneRuleAndRefusesASecond) {
  When rule(Op::GetPLMID);
  rule.On(saddle).Nth(2);
  const Scripted first = rule.Return(E_ACCESSDENIED);
  try {
    rule.Return(E_FAIL);
    ADD_FAILURE() << "no error";
  } catch (const Misuse& e) {
    EXPECT_THAT(e.what(), HasSubstr(".Nth(2).Return(E_ACCESSDENIED).Return(E_FAIL): this When installed its rule "
                                    "already"));
    EXPECT_THAT(e.what(), HasSubstr("When(GetPLMID).On("));
  }
  EXPECT_EQ(IdStatus(frame), S_OK);
  EXPECT_EQ(IdStatus(saddle), S_OK);
  EXPECT_EQ(IdStatus(saddle), E_ACCESSDENIED);
  EXPECT_EQ(IdStatus(frame), S_OK);
  EXPECT_EQ(first.Firings(), 1);
  EXPECT_EQ(first.Matched(), 2);
}

// The expectation after the answer, as gMock users write it, is the same
// expectation; a second one, in either place, is refused, and so is one on
// a rule that is not installed.
TEST_F(SeamRules, AnExpectationAfterTheAnswerIsTheSameExpectationAndStillOneARule) {
  const Scripted after = When(Op::GetLockInfo).Return(E_ACCESSDENIED).Times(1);
  EXPECT_EQ(after.Text(), "When(GetLockInfo).Return(E_ACCESSDENIED).Times(1)");
  const Scripted atLeast = When(Op::GetType).ReturnWithoutWork(S_OK).AtLeast(2);
  const std::pair<const char*, std::function<void()>> misuses[] = {
      {"an expectation already", [] { When(Op::GetPLMID).Times(0).Return(E_FAIL).AtLeast(1); }},
      {"an expectation already", [] { When(Op::GetPLMID).Return(E_FAIL).Times(0).Times(0); }},
      {"a rule fires 0 times or more", [] { When(Op::GetPLMID).Return(E_FAIL).Times(-1); }},
      {"at least 1, or no expectation", [] { When(Op::GetPLMID).Return(E_FAIL).AtLeast(0); }},
      {"on a rule never installed", [] { Scripted().Times(1); }},
  };
  for (const auto& [message, misuse] : misuses) {
    SCOPED_TRACE(message);
    try {
      misuse();
      ADD_FAILURE() << "no error";
    } catch (const Misuse& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
  kov::standin::ResetSeam();  // forgets the misused rules (installed, with no expectation they kept)
  Journal().Record(true);
  Scripted forgotten = When(Op::GetPLMID).Return(E_FAIL);
  kov::standin::ResetSeam();
  Journal().Record(true);
  EXPECT_THROW(forgotten.Times(1), Misuse);
  EXPECT_EQ(atLeast.Firings(), 0);
  // The two forgotten unmet: the check after the test would report them at
  // their lines; this test takes them here.
  const std::vector<kov::standin::UnmetRule> unmet = kov::standin::VerifyRules();
  ASSERT_EQ(unmet.size(), 2u);
  EXPECT_EQ(unmet[0].rule, after.Text());
  EXPECT_TRUE(unmet[0].forgotten);
  EXPECT_EQ(unmet[1].expected, "at least 2 times");
  EXPECT_THAT(kov::standin::VerifyRules(), ::testing::IsEmpty());  // each reported once
}

// A predicate runs inside a platform call, while the seam goes through its
// rules: changing them, or the repository, there would pull the ground from
// under the call.
TEST_F(SeamRules, APredicateThatChangesTheSeamOrTheRepositoryRaisesMisuse) {
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"installing When(GetType).Return(E_FAIL)", [] { When(Op::GetType).Return(E_FAIL); }},
      {"ResetSeam", [] { kov::standin::ResetSeam(); }},
      {"Reset", [] { kov::standin::Reset(); }},
      {"Repository::Clear (or Scenario::FromScratch)", [] { kov::standin::Scenario::FromScratch(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    const Scripted rule = When(Op::GetPLMID)
                              .If([&change = change](const Call&) {
                                change();
                                return true;
                              })
                              .Return(E_FAIL);
    try {
      IdStatus(frame);
      ADD_FAILURE() << "no error";
    } catch (const Misuse& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string(name) + " called from the predicate (If) of "
                                                          "When(GetPLMID).If(...).Return(E_FAIL)"));
    }
    EXPECT_EQ(rule.Firings(), 0);
    EXPECT_EQ(Calls(Op::GetPLMID), 1u);  // the seam and the journal as they were
  }
  kov::standin::ResetSeam();
  Journal().Record(true);
  EXPECT_EQ(IdStatus(frame), S_OK);  // the repository too
}

// The library reads its own copy of a component list it takes by value: a
// rule aimed at the list the caller passed fires there, and the journal
// tells the read about that list.
TEST_F(SeamRules, ARuleOnTheListACallerPassedFiresOnTheLibrarysCopyOfIt) {
  KOVListPtrKOVIPLMComponent list(0);
  list.Append(frame);
  list.Append(saddle);
  const Scripted rule = When(Op::GetPLMInfo).On(&list).Times(1).Return(E_ACCESSDENIED);
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  EXPECT_EQ(Status(KOVPLMQELNavServices::GetAttrReadAccess(list, KOVQELNavMaskKind::Display, reads)),
            Status(E_ACCESSDENIED));
  EXPECT_EQ(rule.Firings(), 1);
  EXPECT_EQ(Calls(Op::GetPLMInfo, &list), 1u);
  const Call* read = Journal().Last(Op::GetPLMInfo, &list);
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read->subject, &list);  // the library's copy
  EXPECT_EQ(read->copyOf, &list);
  EXPECT_THAT(read->components, ElementsAre(frame, saddle));
  // Another list is another: the rule is not widened.
  KOVListPtrKOVIPLMComponent other(0);
  other.Append(frame);
  EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(other, KOVQELNavMaskKind::Display, reads), S_OK);
  EXPECT_EQ(rule.Firings(), 1);
  for (int i = 1; i <= reads.Size(); ++i) reads[i]->Release();
}

// A Give rule lends its object: one released to its end since, the call
// refuses to hand out.
TEST_F(SeamRules, AGiveWhoseObjectWentSinceRaisesAtTheCall) {
  KOVIQELNavObjAttrRead* read = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(frame, KOVQELNavMaskKind::Display, read), S_OK);
  When(Op::QueryInterfaceByName).Give(read);
  read->Release();
  try {
    const KOVVar<KOVIQELNavObjAttrRead> handle(frame);
    ADD_FAILURE() << "no error";
  } catch (const Misuse& e) {
    EXPECT_THAT(e.what(), HasSubstr("Give on QueryInterfaceByName: the object given was released past its last"));
  }
}

TEST_F(SeamRules, APredicateThatCallsThePlatformRaisesMisuseNamingTheCall) {
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"the platform call itself", [this] { return IdStatus(frame); }},
      {"through the library",
       [this] {
         KOVPLMTypeId typeId;
         return KOVPLMQELNavServices::GetPLMTypeId(frame, typeId);
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    KOVIPLMComponent* other = saddle;
    const Scripted rule =
        When(Op::GetPLMID).If([other](const Call&) { return IdStatus(other) == S_OK; }).Return(E_FAIL);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const Misuse& e) {
      EXPECT_THAT(e.what(), HasSubstr("the predicate (If) of When(GetPLMID).If(...).Return(E_FAIL)"));
      EXPECT_THAT(e.what(), HasSubstr("made a platform call, GetPLMID"));
    }
    EXPECT_EQ(rule.Firings(), 0);
    EXPECT_EQ(Calls(Op::GetPLMID), 1u);  // the predicate's own call is not journaled
  }
}

// ---- What a rule does to a call --------------------------------------------------------

TEST_F(SeamRules, AScriptedFailureDoesNoWorkAndAScriptedSuccessDoesIt) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  struct Case {
    const char* name;
    void (*script)();
    HRESULT status;
    bool filled;
  };
  const Case cases[] = {
      {"failure", [] { When(Op::GetPLMID).Return(E_ACCESSDENIED); }, E_ACCESSDENIED, false},
      {"other success", [] { When(Op::GetPLMID).Return(S_FALSE); }, S_FALSE, true},
      {"success without work", [] { When(Op::GetPLMID).ReturnWithoutWork(S_OK); }, S_OK, false},
      {"failure after work", [] { When(Op::GetPLMID).ReturnAfterWork(E_ACCESSDENIED); }, E_ACCESSDENIED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    c.script();
    KOVPLMID id;
    EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(frame, id, true, false), c.status);
    EXPECT_EQ(!id.IsNull(), c.filled);
  }
}

TEST_F(SeamRules, ARuleCanAimAtOneSubjectAndOneCall) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  KOVIPLMComponent* saddle = Repo().Find("Saddle");
  When(Op::GetPLMID).On(saddle).Nth(2).Return(E_FAIL);
  KOVPLMID id;
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(saddle, id, true, false), S_OK);
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(frame, id, true, false), S_OK);
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(saddle, id, true, false), E_FAIL);
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(saddle, id, true, false), S_OK);
}

TEST_F(SeamRules, ARuleCanRaiseThePlatformError) {
  When(Op::GetType).Raise();
  KOVPLMID id = Repo().IdOf(Repo().Find("Frame"));
  KOVPLMTypeId typeId;
  EXPECT_THROW(id.GetType(typeId), KOVError);
  EXPECT_TRUE(typeId.IsNull());
}

// ---- Which rule decides ------------------------------------------------------------------------

TEST_F(SeamRules, TheNewestMatchingRuleWhoseTurnHasComeDecides) {
  struct Case {
    const char* name;
    std::function<void(KOVIPLMComponent* frame)> install;  // oldest first
    std::vector<HRESULT> frameStatuses;                    // of three GetPLMID calls on the frame
    HRESULT saddleStatus;                                  // then of one on the saddle
  };
  const Case cases[] = {
      {"a narrower rule after a broad one",
       [](KOVIPLMComponent* f) {
         When(Op::GetPLMID).Return(E_FAIL);
         When(Op::GetPLMID).On(f).Return(E_ACCESSDENIED);
       },
       {E_ACCESSDENIED, E_ACCESSDENIED, E_ACCESSDENIED},
       E_FAIL},
      {"a broad rule after a narrower one",
       [](KOVIPLMComponent* f) {
         When(Op::GetPLMID).On(f).Return(E_ACCESSDENIED);
         When(Op::GetPLMID).Return(E_FAIL);
       },
       {E_FAIL, E_FAIL, E_FAIL},
       E_FAIL},
      {"a newer Nth decides its call only",
       [](KOVIPLMComponent* f) {
         When(Op::GetPLMID).On(f).Return(E_FAIL);
         When(Op::GetPLMID).On(f).Nth(2).Return(E_ACCESSDENIED);
       },
       {E_FAIL, E_ACCESSDENIED, E_FAIL},
       S_OK},
      {"an older Nth still decides a call the newer one lets pass",
       [](KOVIPLMComponent* f) {
         When(Op::GetPLMID).On(f).Nth(3).Return(E_ACCESSDENIED);
         When(Op::GetPLMID).On(f).Nth(1).Return(E_FAIL);
       },
       {E_FAIL, S_OK, E_ACCESSDENIED},
       S_OK},
      {"From is a fault from its call on",
       [](KOVIPLMComponent* f) { When(Op::GetPLMID).On(f).From(2).Return(E_FAIL); },
       {S_OK, E_FAIL, E_FAIL},
       S_OK},
      {"Nth is a fault at its call alone",
       [](KOVIPLMComponent* f) { When(Op::GetPLMID).On(f).Nth(2).Return(E_FAIL); },
       {S_OK, E_FAIL, S_OK},
       S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    c.install(frame);
    const std::vector<Status> frameStatuses = {Status(IdStatus(frame)), Status(IdStatus(frame)),
                                               Status(IdStatus(frame))};
    std::vector<Status> expected;
    expected.reserve(c.frameStatuses.size());
    for (HRESULT hr : c.frameStatuses) expected.push_back(Status(hr));
    EXPECT_EQ(frameStatuses, expected);
    EXPECT_EQ(Status(IdStatus(saddle)), Status(c.saddleStatus));
  }
}

TEST_F(SeamRules, EveryMatchingRuleCountsACallWhicheverDecidesIt) {
  const Scripted broad = When(Op::GetPLMID).Return(E_FAIL);
  const Scripted second = When(Op::GetPLMID).Nth(2).Return(E_ACCESSDENIED);
  for (int i = 0; i < 3; ++i) IdStatus(frame);
  EXPECT_EQ(broad.Matched(), 3);
  EXPECT_EQ(broad.Firings(), 2);
  EXPECT_EQ(second.Matched(), 3);
  EXPECT_EQ(second.Firings(), 1);
}

// ---- A persistent fault where the library cleans up after a first one ---------------------------

// The one-component GetAttrReadAccess reads its own list of read objects; when
// that raises, it reads the list again to give back what is left, and lets
// the first error out. Here the clean-up's reads raise again.
TEST_F(SeamRules, AReadAccessCleanUpThatRaisesAgainLetsTheFirstErrorOut) {
  kov::standin::ComponentTraits traits;
  traits.name = "Wheel of four reads";
  traits.type = "Part";
  traits.readObjects = 4;
  KOVIPLMComponent* wheel = Repo().AddComponent(traits);
  // The library's own list of read objects: the one list read at position 2.
  const void* readList = nullptr;
  const auto secondPosition = [&readList](const Call& c) {
    if (c.value != 2) return false;
    readList = c.subject;
    return true;
  };
  struct Case {
    const char* name;
    std::function<Scripted()> again;    // the second fault, installed after the first
    std::vector<std::size_t> released;  // the read objects given back, by index
  };
  const Case cases[] = {
      {"the object that failed still cannot be read",
       [&] { return When(Op::CollAt).If(secondPosition).From(2).Raise("the clean-up's error"); },
       {0, 2, 3}},
      {"the list's size cannot be read again",
       [&readList] {
         return When(Op::CollSize)
             .If([&readList](const Call& c) { return c.subject == readList; })
             .Raise("the clean-up's error");
       },
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    readList = nullptr;
    const Scripted first = When(Op::CollAt).If(secondPosition).Nth(1).Raise("the first error");
    const Scripted again = c.again();
    KOVIQELNavObjAttrRead* readObject = nullptr;
    try {
      KOVPLMQELNavServices::GetAttrReadAccess(wheel, KOVQELNavMaskKind::Display, readObject);
      ADD_FAILURE() << "no error";
    } catch (const KOVError& e) {
      EXPECT_STREQ(e.what(), "the first error");
    }
    EXPECT_EQ(readObject, nullptr);
    EXPECT_EQ(first.Firings(), 1);
    EXPECT_EQ(again.Firings(), 1);
    const Call* read = Journal().Last(Op::GetPLMInfo);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->results.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const bool givenBack = std::find(c.released.begin(), c.released.end(), i) != c.released.end();
      EXPECT_EQ(Calls(Op::Release, read->results[i]), givenBack ? 1u : 0u) << "read object " << i;
    }
    // What the platform never gave back is beyond the library's reach; the
    // test gives it back for the check after it (once the rules are gone,
    // with the journal's entry: copied, as ResetSeam clears it).
    const std::vector<const void*> results = read->results;
    kov::standin::ResetSeam();
    for (std::size_t i = 0; i < 4; ++i) {
      if (std::find(c.released.begin(), c.released.end(), i) != c.released.end()) continue;
      static_cast<KOVIQELNavObjAttrRead*>(const_cast<void*>(results[i]))->Release();
    }
    Journal().Record(true);
  }
}

// ---- What a first firing holds -------------------------------------------------------------

TEST_F(SeamRules, AFirstFiringHoldsWhatTheJournalHoldsOfItsCall) {
  KOVIPLMComponent* bicycle = Repo().Find("Bicycle");
  struct Case {
    const char* name;
    Op op;
    std::function<void()> call;  // gives back what it obtained
  };
  const Case cases[] = {
      {"a read after work", Op::GetPLMInfo,
       [bicycle] {
         KOVIQELNavObjAttrRead* read = nullptr;
         KOVPLMQELNavServices::GetAttrReadAccess(bicycle, KOVQELNavMaskKind::Display, read);
         if (read != nullptr) read->Release();
       }},
      {"an adaptor identificator after work", Op::GetAdpIdentificator,
       [bicycle] {
         KOVIAdpPLMIdentificator* adaptor = nullptr;
         bicycle->GetAdpIdentificator(adaptor);
         if (adaptor != nullptr) adaptor->Release();
       }},
  };
  for (const bool recording : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (recording ? "" : ", the journal off"));
      kov::standin::ResetSeam();
      Journal().Record(true);
      c.call();
      const Call unscripted = *Journal().Last(c.op);  // what the journal holds of the call
      ASSERT_NE(unscripted.result, nullptr);
      kov::standin::ResetSeam();
      Journal().Record(recording);
      const Scripted fault = When(c.op).ReturnAfterWork(E_FAIL);
      c.call();
      ASSERT_TRUE(fault.FirstFiring().has_value());
      const Call first = *fault.FirstFiring();
      EXPECT_EQ(first.op, c.op);
      EXPECT_NE(first.result, nullptr);
      EXPECT_EQ(first.results.size(), unscripted.results.size());
      EXPECT_EQ(first.masks, unscripted.masks);
      EXPECT_EQ(first.components, unscripted.components);
      if (recording) {
        const Call* journaled = Journal().Last(c.op);
        EXPECT_EQ(first.result, journaled->result);
        EXPECT_EQ(first.results, journaled->results);
      }
    }
  }
  Journal().Record(true);
}

// ---- A rule that gives an object -------------------------------------------------------------

TEST_F(SeamRules, GiveHandsOutTheObjectWithAReferenceForTheCaller) {
  KOVIPLMComponent* bicycle = Repo().Find("Bicycle");
  KOVIAdpPLMIdentificator* saddleAdaptor = nullptr;
  ASSERT_EQ(saddle->GetAdpIdentificator(saddleAdaptor), S_OK);
  saddleAdaptor->Release();  // the repository keeps it
  KOVPLMType* document = Repo().FindType("Document");
  KOVIPLMNavOccurrence* occurrence = Repo().NewNavOccurrence(frame, nullptr);
  KOVIPLMNavRepOccurrence* repOccurrence = Repo().NewRepOccurrence(nullptr, frame);
  KOVISearchObject* search = Repo().NewSearchObject(Repo().NewComponentObject(frame));
  KOVIOmbComponentObject* owned = Repo().NewComponentObject(frame);
  struct Case {
    const char* name;
    Op op;
    KOVBaseUnknown* given;
    // The call; answers its status and what it gave, a reference it holds.
    std::function<std::pair<HRESULT, KOVBaseUnknown*>()> call;
  };
  const Case cases[] = {
      {"QueryInterface", Op::QueryInterface, saddle,
       [&] {
         void* out = nullptr;
         const HRESULT hr = bicycle->QueryInterface(IID_KOVIPLMComponent, &out);
         return std::make_pair(hr, static_cast<KOVBaseUnknown*>(static_cast<KOVIPLMComponent*>(out)));
       }},
      {"QueryInterfaceByName", Op::QueryInterfaceByName, saddle,
       [&] { return std::make_pair(S_OK, bicycle->QueryInterface("KOVIPLMComponent")); }},
      {"NavOccGetFirstRelated", Op::NavOccGetFirstRelated, saddle,
       [&] {
         KOVBaseUnknown* related = nullptr;
         const HRESULT hr = occurrence->GetFirstRelated(related);
         return std::make_pair(hr, related);
       }},
      {"RepOccGetSecondRelated", Op::RepOccGetSecondRelated, saddle,
       [&] {
         KOVBaseUnknown* related = nullptr;
         const HRESULT hr = repOccurrence->GetSecondRelated(related);
         return std::make_pair(hr, related);
       }},
      {"QuerySearchedObject", Op::QuerySearchedObject, owned,
       [&] {
         void* out = nullptr;
         const HRESULT hr = search->QuerySearchedObject(IID_KOVIOmbComponentObject, &out);
         return std::make_pair(hr, static_cast<KOVBaseUnknown*>(static_cast<KOVIOmbComponentObject*>(out)));
       }},
      {"GetOwnerComponent", Op::GetOwnerComponent, saddle,
       [&] {
         KOVBaseUnknown_var owner;
         const HRESULT hr = owned->GetOwnerComponent(owner);
         KOVBaseUnknown* held = owner;
         if (held != nullptr) held->AddRef();  // outlives the handle
         return std::make_pair(hr, held);
       }},
      {"GetAdpIdentificator", Op::GetAdpIdentificator, saddleAdaptor,
       [&] {
         KOVIAdpPLMIdentificator* adaptor = nullptr;
         const HRESULT hr = frame->GetAdpIdentificator(adaptor);
         return std::make_pair(hr, static_cast<KOVBaseUnknown*>(adaptor));
       }},
      {"GetPLMTypeFromTypeId", Op::GetPLMTypeFromTypeId, document,
       [&] {
         KOVPLMType* type = nullptr;
         const HRESULT hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Part"), type);
         return std::make_pair(hr, static_cast<KOVBaseUnknown*>(type));
       }},
  };
  // Each object given is kept by the repository, and each call's own answer
  // would be another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    const ULONG before = c.given->RefCount();
    const Scripted rule = When(c.op).Times(1).Give(c.given);
    const auto [status, gave] = c.call();
    EXPECT_EQ(Status(status), Status(S_OK));
    EXPECT_EQ(gave, c.given);
    EXPECT_EQ(c.given->RefCount(), before + 1);  // the caller's reference
    EXPECT_EQ(Journal().Last(c.op)->result, c.given);
    EXPECT_EQ(rule.Firings(), 1);
    EXPECT_EQ(HeldReferences(), 1);
    if (gave != nullptr) gave->Release();
    EXPECT_EQ(HeldReferences(), 0);
  }
}

TEST_F(SeamRules, GiveScriptsWhatTheLibraryIsHandedAndChecksTheInterface) {
  // The picked occurrence's related object, as the platform answers it.
  KOVPLMComponentAgent agent(KOVString("Pick"), KOVAgentMultiAcquisition);
  agent.SetValue(Repo().NewNavOccurrence(frame, nullptr));
  ForgetCalls();
  When(Op::NavOccGetFirstRelated).Times(1).Give(saddle);
  KOVListPtrKOVIPLMComponent components(0);
  EXPECT_EQ(agent.GetSelectedComponents(components, 1), S_OK);
  ASSERT_EQ(components.Size(), 1);
  EXPECT_EQ(components[1], saddle);
  components[1]->Release();

  // An object that is not of the interface asked is a misuse at the call.
  When(Op::QueryInterface).Give(Repo().NewObject());
  void* out = nullptr;
  try {
    frame->QueryInterface(IID_KOVIPLMComponent, &out);
    ADD_FAILURE() << "no error";
  } catch (const Misuse& e) {
    EXPECT_THAT(e.what(), HasSubstr("Give on QueryInterface: the object given is no KOVIPLMComponent"));
  }
  EXPECT_EQ(out, nullptr);
}

// ---- Expectations ----------------------------------------------------------------------------------

TEST_F(SeamRules, VerifyRulesNamesTheRulesWhoseExpectationDoesNotHold) {
  const int line = __LINE__ + 1;
  const Scripted second = When(Op::GetPLMID).OnComponent(frame).Nth(2).Times(1).Return(E_FAIL);
  const Scripted twice = When(Op::GetPLMID).OnComponent(saddle).AtLeast(2).Return(E_ACCESSDENIED);
  const Scripted never = When(Op::GetType).Times(0).Raise();
  const Scripted free = When(Op::GetPLMID).Nth(9).Return(E_FAIL);  // no expectation: never reported
  EXPECT_EQ(second.Text(), "When(GetPLMID).OnComponent(\"Frame\").Nth(2).Times(1).Return(E_FAIL)");
  EXPECT_EQ(::testing::PrintToString(never), "When(GetType).Times(0).Raise()");

  std::vector<kov::standin::UnmetRule> unmet = kov::standin::VerifyRules();
  ASSERT_EQ(unmet.size(), 2u);
  EXPECT_EQ(unmet[0].rule, second.Text());
  EXPECT_EQ(unmet[0].expected, "exactly 1 time");
  EXPECT_EQ(unmet[0].fired, 0);
  EXPECT_STREQ(unmet[0].file, __FILE__);
  EXPECT_EQ(unmet[0].line, line);
  EXPECT_EQ(unmet[1].rule, twice.Text());
  EXPECT_EQ(unmet[1].expected, "at least 2 times");

  IdStatus(frame);
  IdStatus(frame);
  IdStatus(saddle);
  IdStatus(saddle);
  IdStatus(saddle);
  EXPECT_THAT(kov::standin::VerifyRules(), ::testing::IsEmpty());
  IdStatus(frame);  // the frame's rule fired on its second call only
  KOVPLMTypeId typeId;
  EXPECT_THROW(Repo().IdOf(frame).GetType(typeId), KOVError);
  unmet = kov::standin::VerifyRules();
  ASSERT_EQ(unmet.size(), 1u);
  EXPECT_EQ(unmet[0].rule, never.Text());
  EXPECT_EQ(::testing::PrintToString(unmet[0]),
            std::string(__FILE__) + ":" + std::to_string(line + 2) +
                ": When(GetType).Times(0).Raise(): expected to fire exactly 0 times, fired 1 time");
  EXPECT_EQ(free.Firings(), 0);
  kov::standin::ResetSeam();  // the rules are met or forgotten before the check
  Journal().Record(true);
}

// A test run inside this one, as GoogleTest runs a fixture's test.
using Inner = kov::testsupport::PlainInner;

TEST_F(SeamRules, TheFixtureFailsATestWhoseExpectedRuleNeverFired) {
  int line = 0;
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* failure;  // empty: none
  };
  const Case cases[] = {
      {"a rule expected once that never fired",
       [&line] {
         line = __LINE__ + 1;
         When(Op::GetPLMID).OnComponent(kov::standin::Repo().Find("Frame")).Nth(2).Times(1).Return(E_FAIL);
         IdStatus(kov::standin::Repo().Find("Frame"));
       },
       "When(GetPLMID).OnComponent(\"Frame\").Nth(2).Times(1).Return(E_FAIL): expected to fire exactly 1 time, "
       "fired 0 times"},
      {"a rule expected once that fired",
       [] {
         When(Op::GetPLMID).Times(1).Return(E_FAIL);
         IdStatus(kov::standin::Repo().Find("Frame"));
       },
       ""},
      {"a rule without an expectation that never fired", [] { When(Op::GetPLMID).Return(E_FAIL); }, ""},
      {"an expectation after the answer, never met",
       [&line] {
         line = __LINE__ + 1;
         When(Op::GetLockInfo).Return(E_ACCESSDENIED).Times(1);
       },
       "When(GetLockInfo).Return(E_ACCESSDENIED).Times(1): expected to fire exactly 1 time, fired 0 times"},
      {"an expectation after the answer, met",
       [] {
         When(Op::GetPLMID).Return(E_FAIL).AtLeast(1);
         IdStatus(kov::standin::Repo().Find("Frame"));
       },
       ""},
      // gMock verifies an expectation where it is cleared; so does the seam:
      // the check after the test reports it, at the line of its rule.
      {"an expectation a Reset forgot before it was met",
       [&line] {
         line = __LINE__ + 1;
         When(Op::GetLockInfo).Times(1).Return(E_FAIL);
         kov::standin::Reset();
         kov::standin::TheJournal().Record(true);
       },
       "When(GetLockInfo).Times(1).Return(E_FAIL): expected to fire exactly 1 time, fired 0 times, when a Reset or "
       "ResetSeam in the test forgot it"},
      {"an expectation a ResetSeam forgot once met",
       [] {
         When(Op::GetPLMID).Times(1).Return(E_FAIL);
         IdStatus(kov::standin::Repo().Find("Frame"));
         kov::standin::ResetSeam();
         kov::standin::TheJournal().Record(true);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failures = kov::testsupport::RunInside<Inner>([&c](Inner&) { c.body(); });
    if (std::string(c.failure).empty()) {
      EXPECT_TRUE(failures.empty());
      continue;
    }
    ASSERT_EQ(failures.size(), 1u);
    const kov::testsupport::Failure& failure = failures.front();
    EXPECT_TRUE(failure.nonfatal);
    EXPECT_THAT(failure.message, HasSubstr(c.failure));
    EXPECT_EQ(failure.file, __FILE__);
    EXPECT_EQ(failure.line, line);
  }
  kov::standin::Reset();  // the inner tests reset the stand-in: this one ends on a fresh one
  Journal().Record(true);
}

}  // namespace
