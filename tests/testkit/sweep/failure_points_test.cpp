// The failure-point sweep of the test kit (KOVFailurePoints.h), over small
// commands of its own: a careful one, and copies of it that each break one
// rule (a reference kept on a failure or a raise path, a failure turned into
// success or into an error of the command's own, a raise swallowed, replaced,
// followed by a platform call or replaced by a clean-up's second one, an
// empty handle reached through, a failed command that changed its output),
// which the sweep must report at the call, operation and fault kind where
// they break it, and nowhere else; then what its report gives a user: alike
// findings on one line, a rule that reproduces each in an ordinary test, and
// nothing the fixture reports a second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "InnerTest.h"
#include "KOVDialog.h"
#include "KOVFailurePointsTest.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVScenario.h"
#include "KOVStandInTest.h"

using kov::standin::Op;
using kov::standin::Repo;
using kov::standin::When;
using kov::testkit::FaultKind;
using kov::testkit::SweepFailurePoints;
using kov::testkit::SweepOptions;
using kov::testkit::SweepReport;
using kov::testkit::SweepRun;
using kov::testsupport::PlainInner;
using kov::testsupport::RunInside;

namespace {

// What one run of a command works on: the picked list of one component, the
// frame, and the type name the command reads.
struct Picked {
  KOVListPtrKOVIPLMComponent list{0};
  std::string typeName;
};
Picked PickTheFrame() {
  Picked p;
  p.list.Append(Repo().Find("Frame"));
  return p;
}

// The references a faulty command kept, given back by the test once its
// sweep is done, so that the process ends with nothing held. They are types,
// which the heap holds: a component kept past a Reset would stay in storage
// the repository has let go of.
std::vector<KOVBaseUnknown*>& Kept() {
  static std::vector<KOVBaseUnknown*> kept;
  return kept;
}
// A reference a command holds while it makes calls that may raise (Hold),
// until it gives it back itself (Drop): what a raise left behind is kept,
// for the test to give back.
KOVBaseUnknown*& Pending() {
  static KOVBaseUnknown* pending = nullptr;
  return pending;
}
void Hold(KOVBaseUnknown* obj) {
  if (Pending() != nullptr) Kept().push_back(Pending());
  Pending() = obj;
}
void Drop() { Pending() = nullptr; }
void GiveBackWhatWasKept() {
  Hold(nullptr);
  for (KOVBaseUnknown* obj : Kept()) obj->Release();
  Kept().clear();
}

// The careful command: the type name of the one picked component. Its calls:
// 1 CollSize and 2 CollAt (they answer no status), 3 GetPLMID, 4 GetType,
// 5 GetPLMTypeFromTypeId. Every failure comes back as it came; the type is
// given back also when the lookup fails after its work.
HRESULT TypeName(Picked& p) {
  if (p.list.Size() != 1) return E_INVALIDARG;
  KOVIPLMComponent* component = p.list[1];
  KOVPLMID id;
  HRESULT hr = KOVQELNavPLMServices::GetPLMID(component, id, false, true);
  if (FAILED(hr)) return hr;
  KOVPLMTypeId typeId;
  hr = id.GetType(typeId);
  if (FAILED(hr)) return hr;
  KOVPLMType* type = nullptr;
  hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, type);
  if (type != nullptr) {
    p.typeName = type->GetName();
    type->Release();
  }
  return hr;
}

// The careful command, or its steps after the list access, each with one
// rule broken.
HRESULT KeepsTheTypeOnAFailedLookup(Picked& p) {
  KOVPLMID id;
  HRESULT hr = KOVQELNavPLMServices::GetPLMID(p.list[1], id, false, true);
  if (FAILED(hr)) return hr;
  KOVPLMTypeId typeId;
  hr = id.GetType(typeId);
  if (FAILED(hr)) return hr;
  KOVPLMType* type = nullptr;
  hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, type);
  if (FAILED(hr)) {
    if (type != nullptr) Kept().push_back(type);  // a lookup that failed after its work still gave a reference
    return hr;
  }
  if (type != nullptr) type->Release();
  return hr;
}

// Calls 1 GetPLMTypeFromTypeId, 2 GetCurrentUserId: a raise at 2 leaves the
// type held, with nothing on the way out to give it back.
HRESULT LeavesTheTypeWhenTheUserQueryRaises(Picked&) {
  KOVPLMType* type = nullptr;
  HRESULT hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Part"), type);
  if (FAILED(hr)) {
    if (type != nullptr) type->Release();
    return hr;
  }
  Hold(type);
  KOVUnicodeString user;
  hr = KOVQELNavConnectionServices::GetCurrentUserId(user);
  Drop();
  if (type != nullptr) type->Release();
  return hr;
}

HRESULT AnswersSuccessForAMissingIdentifier(Picked& p) {
  KOVPLMID id;
  if (FAILED(KOVQELNavPLMServices::GetPLMID(p.list[1], id, false, true))) return S_OK;
  KOVPLMTypeId typeId;
  return id.GetType(typeId);
}

// Calls 1 CollAt, 2 GetPLMID, 3 GetType: a failed identifier becomes an
// error of the command's own, the platform's own class of error.
HRESULT RaisesItsOwnErrorForAMissingIdentifier(Picked& p) {
  KOVPLMID id;
  if (FAILED(KOVQELNavPLMServices::GetPLMID(p.list[1], id, false, true))) {
    throw KOVError("the pick has no identifier");
  }
  KOVPLMTypeId typeId;
  return id.GetType(typeId);
}

HRESULT SwallowsThePlatformsError(Picked& p) {
  try {
    return TypeName(p);
  } catch (const KOVError&) {
    return E_FAIL;
  }
}

HRESULT ReplacesThePlatformsError(Picked& p) {
  try {
    return TypeName(p);
  } catch (const KOVError& e) {
    throw KOVError(std::string("TypeName: ") + e.what());
  }
}

HRESULT AsksForTheUserWhileTheErrorPasses(Picked& p) {
  try {
    return TypeName(p);
  } catch (const KOVError&) {
    KOVUnicodeString user;
    KOVQELNavConnectionServices::GetCurrentUserId(user);
    throw;
  }
}

HRESULT ReachesThroughAnEmptyType(Picked& p) {
  KOVPLMID id;
  HRESULT hr = KOVQELNavPLMServices::GetPLMID(p.list[1], id, false, true);
  if (FAILED(hr)) return hr;
  KOVPLMTypeId typeId;
  hr = id.GetType(typeId);
  if (FAILED(hr)) return hr;
  KOVPLMType* type = nullptr;
  hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, type);
  if (FAILED(hr)) {
    if (type != nullptr) type->Release();
    return hr;
  }
  const KOVVar<KOVPLMType> held(type);  // a success without work left type null
  if (type != nullptr) type->Release();
  p.typeName = held->GetName();
  return hr;
}

// Reaches through an empty handle whatever the platform answers: it makes
// no call a sweep fails, and raises in the runs that fail none.
HRESULT AlwaysReachesThroughAnEmptyType(Picked& p) {
  const KOVVar<KOVPLMType> none(nullptr);
  p.typeName = none->GetName();
  return S_OK;
}

// The careful caller's check: a failure injected comes back as it came.
void FailuresComeBack(SweepRun& run, Picked&) {
  if (run.faulted && FAILED(run.injected) && !run.raised && run.status != run.injected) {
    run.Fail("the failure did not come back");
  }
}

// A finding as the table states it: the run, by call, fault kind and
// persistence (any kind for a run that fails no call), and a phrase of what
// broke.
struct Expected {
  int k;
  bool faulted;
  FaultKind kind;
  bool persistent;
  const char* says;
};

struct FaultyCase {
  const char* name;
  HRESULT (*command)(Picked&);
  std::vector<Expected> findings;  // in the order of the runs
  const char* firstFindingPrints;  // how the first finding prints, up to its phrase
  SweepOptions options;
};

void PrintTo(const FaultyCase& c, std::ostream* os) { *os << c.name; }

// The five calls of TypeName, each raised: the one-shot run, and where asked
// the persistent run after it, each saying its phrase.
std::vector<Expected> AtEveryCall(const char* once, const char* persistent = nullptr) {
  std::vector<Expected> at;
  for (int k = 1; k <= 5; ++k) {
    if (once != nullptr) at.push_back({k, true, FaultKind::Raise, false, once});
    if (persistent != nullptr) at.push_back({k, true, FaultKind::Raise, true, persistent});
  }
  return at;
}

SweepOptions LetTheUserQueryFollow() {
  SweepOptions options;
  options.mayFollowRaise = [](const kov::standin::Call&, const kov::standin::Call& later) {
    return later.op == Op::GetCurrentUserId;
  };
  return options;
}

// The persistent run after each one-shot raise of AsksForTheUserWhileTheErrorPasses:
// the user query raises too, and its error comes out.
std::vector<Expected> UserQueryRaisesAgain() {
  std::vector<Expected> at;
  for (int k = 1; k <= 5; ++k) {
    at.push_back(
        {k, true, FaultKind::Raise, false, "while the error passed, made calls that can raise: GetCurrentUserId"});
    at.push_back(
        {k, true, FaultKind::Raise, true, "the error of a later call, GetCurrentUserId, in place of the first"});
    at.push_back(
        {k, true, FaultKind::Raise, true, "while the error passed, made calls that can raise: GetCurrentUserId"});
  }
  return at;
}

const FaultyCase kFaultyCases[] = {
    {"careful", TypeName, {}, "", {}},
    {"keeps_the_type_on_a_failed_lookup",
     KeepsTheTypeOnAFailedLookup,
     {{4, true, FaultKind::FailureAfterWork, false, "held after the run"}},
     "call 4 GetPLMTypeFromTypeId #1, failure after work 0x80041204: held after the run, beyond what setUp left held: "
     "KOVStandInType \"Part\" at ",
     {}},
    // The leaked reference is named with the call that handed it out.
    {"leaves_the_type_when_the_user_query_raises",
     LeavesTheTypeWhenTheUserQueryRaises,
     {{2, true, FaultKind::Raise, false, ": 1 reference held, handed out by GetPLMTypeFromTypeId (journal call 0)"}},
     "call 2 GetCurrentUserId #1, raise: held after the run, beyond what setUp left held: KOVStandInType \"Part\" at ",
     {}},
    {"answers_success_for_a_missing_identifier",
     AnswersSuccessForAMissingIdentifier,
     {{2, true, FaultKind::NegativeStatus, false, "the failure did not come back"},
      {2, true, FaultKind::FailureAfterWork, false, "the failure did not come back"}},
     "call 2 GetPLMID #1, negative status 0x80040202: the failure did not come back",
     {}},
    {"raises_its_own_error_for_a_missing_identifier",
     RaisesItsOwnErrorForAMissingIdentifier,
     {{2, true, FaultKind::NegativeStatus, false,
       "raised \"the pick has no identifier\" where the platform answered a status"},
      {2, true, FaultKind::FailureAfterWork, false,
       "raised \"the pick has no identifier\" where the platform answered a status"}},
     "call 2 GetPLMID #1, negative status 0x80040202: raised \"the pick has no identifier\"",
     {}},
    {"swallows_the_platforms_error",
     SwallowsThePlatformsError,
     AtEveryCall("swallowed the platform's error: answered 0x80004005"),
     "call 1 CollSize #1, raise: swallowed the platform's error",
     {}},
    {"replaces_the_platforms_error",
     ReplacesThePlatformsError,
     AtEveryCall("raised \"TypeName: scripted platform error in "),
     "call 1 CollSize #1, raise: raised \"TypeName: scripted platform error in CollSize, call 1\", not the platform's "
     "error \"scripted platform error in CollSize, call 1\" unchanged",
     {}},
    {"asks_for_the_user_while_the_error_passes",
     AsksForTheUserWhileTheErrorPasses,
     UserQueryRaisesAgain(),
     "call 1 CollSize #1, raise: while the error passed",
     {}},
    // Allowed to follow a raise, the user query raises again in the
    // persistent run, and its error comes out in place of the first.
    {"asks_for_the_user_while_the_error_passes_where_allowed", AsksForTheUserWhileTheErrorPasses,
     AtEveryCall(nullptr, "raised \"scripted platform error in GetCurrentUserId, call "),
     "from call 1 CollSize #1, raise: raised \"scripted platform error in GetCurrentUserId, call 2\", the error of a "
     "later call, GetCurrentUserId, in place of the first error, \"scripted platform error in CollSize, call 1\"",
     LetTheUserQueryFollow()},
    // A success without work at the identifier or its type: the one-shot run
    // ends at the lookup, which fails on an empty type identifier; the
    // persistent run makes the lookup succeed without work too, and the
    // command reaches through the empty type it gave.
    {"reaches_through_an_empty_type",
     ReachesThroughAnEmptyType,
     {{2, true, FaultKind::SuccessWithoutWork, true, "raised \"KOVNullVarError: "},
      {3, true, FaultKind::SuccessWithoutWork, true, "raised \"KOVNullVarError: "},
      {4, true, FaultKind::SuccessWithoutWork, false, "raised \"KOVNullVarError: "}},
     "from call 2 GetPLMID #1, success without work: raised \"KOVNullVarError: ",
     {}},
    {"raises_with_no_fault",
     AlwaysReachesThroughAnEmptyType,
     {{0, false, FaultKind::Raise, false, "raised \"KOVNullVarError: null handle reached\" with no fault"},
      {1, false, FaultKind::Raise, false, "raised \"KOVNullVarError: null handle reached\" with no fault"}},
     "the learning run (no fault): raised \"KOVNullVarError: null handle reached\" with no fault",
     {}},
};

class FaultyCommands : public kov::testkit::StandInTest, public ::testing::WithParamInterface<FaultyCase> {};

TEST_P(FaultyCommands, AreReportedAtTheCallAndFaultWhereTheyBreakARule) {
  const FaultyCase& c = GetParam();
  const SweepReport report = SweepFailurePoints(PickTheFrame, c.command, FailuresComeBack, c.options);
  GiveBackWhatWasKept();
  SCOPED_TRACE(::testing::Message() << report);

  std::vector<std::tuple<int, bool, FaultKind, bool>> found;
  std::vector<std::tuple<int, bool, FaultKind, bool>> expected;
  for (const auto& f : report.findings) {
    found.emplace_back(f.k, f.faulted, f.faulted ? f.kind : FaultKind::Raise, f.persistent);
  }
  for (const Expected& e : c.findings) {
    expected.emplace_back(e.k, e.faulted, e.faulted ? e.kind : FaultKind::Raise, e.persistent);
  }
  EXPECT_EQ(found, expected);
  for (std::size_t i = 0; i < report.findings.size() && i < c.findings.size(); ++i) {
    EXPECT_NE(report.findings[i].what.find(c.findings[i].says), std::string::npos) << report.findings[i].what;
    if (!c.findings[i].faulted) continue;
    EXPECT_EQ(report.findings[i].call.op, report.points[static_cast<std::size_t>(c.findings[i].k) - 1].call.op);
  }
  if (!report.findings.empty()) {
    std::ostringstream printed;
    printed << report.findings.front();
    EXPECT_EQ(printed.str().rfind(c.firstFindingPrints, 0), 0u) << printed.str();
  }
  EXPECT_EQ(static_cast<bool>(kov::testkit::NoFindings(report)), c.findings.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultyCommands, ::testing::ValuesIn(kFaultyCases), kov::testkit::CaseName());

// Under setUpOnce a run starts from the state the run before left when that
// run left the stand-in as it found it; the findings are those of runs that
// each start afresh, finding for finding, whatever the command leaves held.
TEST_P(FaultyCommands, AreReportedAlikeWhenRunsShareTheStateSetUpBuilt) {
  const FaultyCase& c = GetParam();
  const auto findings = [](const SweepReport& report) {
    std::vector<std::tuple<int, bool, FaultKind, bool, std::string>> found;
    for (const auto& f : report.findings) {
      found.emplace_back(f.k, f.faulted, f.faulted ? f.kind : FaultKind::Raise, f.persistent, f.alike);
    }
    return found;
  };
  const SweepReport afresh = SweepFailurePoints(PickTheFrame, c.command, FailuresComeBack, c.options);
  GiveBackWhatWasKept();
  SweepOptions once = c.options;
  once.setUpOnce = true;
  const SweepReport shared = SweepFailurePoints(PickTheFrame, c.command, FailuresComeBack, once);
  GiveBackWhatWasKept();
  SCOPED_TRACE(::testing::Message() << "afresh: " << afresh << "\nshared: " << shared);

  EXPECT_EQ(findings(shared), findings(afresh));
  EXPECT_EQ(shared.points.size(), afresh.points.size());
  EXPECT_EQ(shared.runs, afresh.runs);
  EXPECT_EQ(shared.persistentRuns, afresh.persistentRuns);
  EXPECT_EQ(afresh.setUps, afresh.runs + 2);  // the warm-up and learning runs too
  // A run that left something held, or a misuse, hands nothing on.
  EXPECT_LE(shared.setUps, afresh.setUps);
  if (afresh.Clean()) {
    EXPECT_EQ(shared.setUps, 2);
  }
}

// ---- Calls made while the platform's error passes ------------------------------------

// What a command can reach besides its pick: a set of picked objects, an
// agent holding it, and the frame.
struct Around {
  Picked picked = PickTheFrame();
  KOVIPLMComponent* frame = Repo().Find("Frame");
  KOVSO* set = Repo().NewSet({frame});
  std::unique_ptr<KOVPathElementAgent> agent =
      std::make_unique<KOVPathElementAgent>(KOVString("Parts"), "KOVIPLMComponent", KOVAgentDefault);
  Around() { agent->SetListOfValues(set); }
};

struct LaterCall {
  const char* name;
  void (*call)(Around&);  // what the command calls on the error's way out
  const char* named;      // how the finding names it
};
void PrintTo(const LaterCall& c, std::ostream* os) { *os << c.name; }

const LaterCall kLaterCalls[] = {
    {"reading_a_list", [](Around& a) { a.picked.list.Size(); }, "CollSize"},
    {"reading_a_set", [](Around& a) { a.set->GetSize(); }, "SOGetSize"},
    {"a_query",
     [](Around& a) {
       void* component = nullptr;
       if (SUCCEEDED(a.frame->QueryInterface(IID_KOVIPLMComponent, &component))) {
         static_cast<KOVIPLMComponent*>(component)->Release();
       }
     },
     "QueryInterface(KOVIPLMComponent)"},
    {"an_agents_values", [](Around& a) { a.agent->GetListOfValues(); }, "GetListOfValues"},
};

class CallsWhileTheErrorPasses : public kov::testkit::StandInTest, public ::testing::WithParamInterface<LaterCall> {};

// Any call that can raise, not only one that answers a status, is reported
// when the command makes it while the platform's error passes; a status
// fault, which passes no error, reports nothing.
TEST_P(CallsWhileTheErrorPasses, AreReportedWhateverTheyAnswer) {
  const LaterCall& later = GetParam();
  SweepOptions options;
  options.persistent = false;
  const SweepReport report = SweepFailurePoints([] { return std::make_unique<Around>(); },
                                                [&later](std::unique_ptr<Around>& a) {
                                                  try {
                                                    return TypeName(a->picked);
                                                  } catch (const KOVError&) {
                                                    later.call(*a);
                                                    throw;
                                                  }
                                                },
                                                [](SweepRun&, std::unique_ptr<Around>&) {}, options);
  SCOPED_TRACE(::testing::Message() << report);
  std::vector<int> raised;
  for (const auto& f : report.findings) {
    EXPECT_EQ(f.kind, FaultKind::Raise) << f;
    EXPECT_EQ(f.what, std::string("while the error passed, made calls that can raise: ") + later.named);
    raised.push_back(f.k);
  }
  EXPECT_EQ(raised, (std::vector<int>{1, 2, 3, 4, 5}));
}

INSTANTIATE_TEST_SUITE_P(Calls, CallsWhileTheErrorPasses, ::testing::ValuesIn(kLaterCalls), kov::testkit::CaseName());

// ---- The driver ----------------------------------------------------------------------------

class SweepFailurePointsTest : public kov::testkit::StandInTest {};

TEST_F(SweepFailurePointsTest, ListsTheCallsAndFailsEachWithEveryKindItTakes) {
  std::ostringstream log;
  SweepOptions options;
  options.log = &log;
  const SweepReport report = SweepFailurePoints(PickTheFrame, TypeName, FailuresComeBack, options);
  EXPECT_TRUE(kov::testkit::NoFindings(report));

  std::vector<std::string> points;
  for (const kov::testkit::FailurePoint& p : report.points) {
    points.push_back(std::to_string(p.k) + " " + kov::testkit::Describe(p.call) + " #" + std::to_string(p.ordinal));
  }
  EXPECT_EQ(points, (std::vector<std::string>{"1 CollSize #1", "2 CollAt at 1 #1", "3 GetPLMID #1", "4 GetType #1",
                                              "5 GetPLMTypeFromTypeId #1"}));
  EXPECT_EQ(report.StatusPoints(), 3);
  // The list access takes the raise alone; the three status calls every
  // kind; four of those runs go on to a later status call, and get their
  // persistent run; and one run past the last call.
  EXPECT_EQ(report.runs, 2 * 1 + 3 * 5 + 4 + 1);
  EXPECT_EQ(report.persistentRuns, 4);

  // Each run is named before it starts: the warm-up and learning runs, then
  // the faulted ones in order, each persistent one after its one-shot run,
  // then the run past the last call.
  std::vector<std::string> lines;
  std::istringstream in(log.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(report.runs) + 2);
  EXPECT_EQ(lines[1], "[sweep] the learning run (no fault)");
  EXPECT_EQ(lines[2], "[sweep] call 1 CollSize #1, raise");
  EXPECT_EQ(lines[4], "[sweep] call 3 GetPLMID #1, negative status 0x80040203");
  EXPECT_EQ(lines.back(), "[sweep] past the last call (call 6, no fault)");
  // A persistent run follows its one-shot run where that run made a later
  // status call: after an identifier or a type identifier that succeeded,
  // with or without its work; not after a failure, which ends the command.
  std::vector<std::string> persistent;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("[sweep] from call ", 0) != 0) continue;
    persistent.push_back(lines[i]);
    EXPECT_EQ(lines[i - 1], "[sweep] " + lines[i].substr(std::string("[sweep] from ").size()));
  }
  EXPECT_EQ(persistent, (std::vector<std::string>{"[sweep] from call 3 GetPLMID #1, other success 0x00040203",
                                                  "[sweep] from call 3 GetPLMID #1, success without work",
                                                  "[sweep] from call 4 GetType #1, other success 0x00040204",
                                                  "[sweep] from call 4 GetType #1, success without work"}));

  std::ostringstream printed;
  printed << report;
  EXPECT_EQ(printed.str(), "5 failure points (3 answer a status), 22 runs (4 persistent), 0 findings");
}

TEST_F(SweepFailurePointsTest, MakesNoPersistentRunWhenAskedNot) {
  SweepOptions options;
  options.persistent = false;
  std::ostringstream log;
  options.log = &log;
  const SweepReport report = SweepFailurePoints(PickTheFrame, TypeName, FailuresComeBack, options);
  EXPECT_EQ(report.runs, 2 * 1 + 3 * 5 + 1);
  EXPECT_EQ(report.persistentRuns, 0);
  EXPECT_EQ(log.str().find("from call"), std::string::npos) << log.str();
}

TEST_F(SweepFailurePointsTest, InjectsOnlyTheKindsAsked) {
  SweepOptions options;
  options.kinds = {FaultKind::Raise};
  const SweepReport raises = SweepFailurePoints(PickTheFrame, SwallowsThePlatformsError, FailuresComeBack, options);
  EXPECT_EQ(raises.runs, 5 + 1);
  EXPECT_EQ(raises.findings.size(), 5u);
  options.kinds = {FaultKind::NegativeStatus};
  const SweepReport negatives = SweepFailurePoints(PickTheFrame, SwallowsThePlatformsError, FailuresComeBack, options);
  EXPECT_EQ(negatives.runs, 3 + 1);
  EXPECT_TRUE(negatives.Clean()) << negatives;
}

TEST_F(SweepFailurePointsTest, ChecksTheLearningRunAndTheRunPastTheLastCall) {
  // A type lookup whose reference is never given back: held after every run
  // in which the lookup did its work.
  const auto keepsTheType = [](Picked&) {
    KOVPLMType* type = nullptr;
    const HRESULT hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Part"), type);
    if (type != nullptr) Kept().push_back(type);
    return hr;
  };
  const SweepReport report = SweepFailurePoints(PickTheFrame, keepsTheType, FailuresComeBack);
  GiveBackWhatWasKept();
  std::vector<std::string> runs;
  for (const auto& f : report.findings) {
    std::ostringstream os;
    os << static_cast<const kov::testkit::Injection&>(f);
    runs.push_back(os.str());
    EXPECT_EQ(f.what.rfind("held after the run, beyond what setUp left held: KOVStandInType", 0), 0u) << f.what;
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"the learning run (no fault)",
                                            "call 1 GetPLMTypeFromTypeId #1, other success 0x00040201",
                                            "call 1 GetPLMTypeFromTypeId #1, failure after work 0x80041201",
                                            "past the last call (call 2, no fault)"}));
}

TEST_F(SweepFailurePointsTest, LeavesOneTimeCallsToTheWarmUp) {
  // The first run of the process asks for the user once, as a class
  // registering at its first query would; no later run does.
  bool first = true;
  const auto registersOnce = [&first](Picked& p) {
    if (first) {
      first = false;
      KOVUnicodeString user;
      KOVQELNavConnectionServices::GetCurrentUserId(user);
    }
    return TypeName(p);
  };
  const SweepReport report = SweepFailurePoints(PickTheFrame, registersOnce, FailuresComeBack);
  EXPECT_TRUE(kov::testkit::NoFindings(report));
  ASSERT_EQ(report.points.size(), 5u);
  EXPECT_EQ(report.points[0].call.op, Op::CollSize);
  EXPECT_EQ(report.oneTimeCalls, 1);

  // Where there are findings, the report says that their rules count no
  // one-time call.
  first = true;
  const auto registersOnceAndSwallows = [&registersOnce](Picked& p) {
    try {
      return registersOnce(p);
    } catch (const KOVError&) {
      return S_OK;
    }
  };
  std::ostringstream printed;
  printed << SweepFailurePoints(PickTheFrame, registersOnceAndSwallows, FailuresComeBack);
  EXPECT_NE(printed.str().find(" in 5 groups; the command's first run in the process made 1 one-time call, which the "
                               "rules below do not count: run it once before installing one\n"),
            std::string::npos)
      << printed.str();
}

TEST_F(SweepFailurePointsTest, ReportsACommandThatDoesNotRepeatItsCalls) {
  // Every other run asks for the user first: call k is not what was listed.
  int runs = 0;
  const auto alternates = [&runs](Picked& p) {
    if (++runs % 2 == 1) {
      KOVUnicodeString user;
      KOVQELNavConnectionServices::GetCurrentUserId(user);
    }
    return TypeName(p);
  };
  const SweepReport report = SweepFailurePoints(PickTheFrame, alternates, FailuresComeBack);
  ASSERT_FALSE(report.Clean());
  for (const auto& f : report.findings) {
    EXPECT_NE(f.what.find("the command does not repeat its calls from the same state"), std::string::npos) << f;
  }
}

TEST_F(SweepFailurePointsTest, StartsEveryRunFromAResetStandInAndItsOwnState) {
  // The command frees the saddle after asking for its lock: only a run from
  // the reset repository sees it locked by bob.
  struct Locks {
    Locks() { components.Append(Repo().Find("Saddle")); }
    KOVListPtrKOVIPLMComponent components{0};
    KOVRawCollint flags{0};
    KOVListValKOVUnicodeString owners;
  };
  int built = 0;
  const auto setUp = [&built] {
    ++built;
    return std::make_unique<Locks>();
  };
  const auto lockThenFree = [](std::unique_ptr<Locks>& l) {
    const HRESULT hr = KOVQELNavGenericServices::GetLockInfo(l->components, l->flags, l->owners);
    Repo().Unlock(Repo().Find("Saddle"));
    return hr;
  };
  int checked = 0;
  const auto stillBobs = [&checked](SweepRun& run, std::unique_ptr<Locks>& l) {
    ++checked;
    const bool answered = l->flags.Storage().size() == 1 && l->owners.Storage().size() == 1;
    if (SUCCEEDED(run.status) && answered && (l->flags.Storage()[0] != 1 || l->owners.Storage()[0].Utf8() != "bob")) {
      run.Fail("the saddle was not bob's");
    }
  };
  const SweepReport report = SweepFailurePoints(setUp, lockThenFree, stillBobs);
  EXPECT_TRUE(kov::testkit::NoFindings(report));
  EXPECT_EQ(report.points.size(), 1u);
  EXPECT_EQ(built, report.runs + 2);    // the warm-up and learning runs too
  EXPECT_EQ(checked, report.runs + 1);  // the learning run too
}

// Under setUpOnce a run that changed what the repository holds hands
// nothing on: the next starts from a reset stand-in and setUp, and sees the
// saddle locked by bob; a run that changed nothing hands its state on.
TEST_F(SweepFailurePointsTest, SharesTheStateSetUpBuiltOnlyFromARunThatChangedNothing) {
  struct Locks {
    Locks() { components.Append(Repo().Find("Saddle")); }
    KOVListPtrKOVIPLMComponent components{0};
  };
  int built = 0;
  const auto setUp = [&built] {
    ++built;
    return std::make_unique<Locks>();
  };
  // What each run found: whether bob held the saddle when it asked.
  std::vector<bool> bobs;
  const auto ask = [&bobs](std::unique_ptr<Locks>& l) {
    KOVRawCollint flags(0);
    KOVListValKOVUnicodeString owners;
    const HRESULT hr = KOVQELNavGenericServices::GetLockInfo(l->components, flags, owners);
    if (hr == S_OK && flags.Storage().size() == 1 && owners.Storage().size() == 1) {
      bobs.push_back(flags.Storage()[0] == 1 && owners.Storage()[0].Utf8() == "bob");
    }
    return hr;
  };
  const struct {
    const char* name;
    std::function<void(KOVIPLMComponent*)> change;  // what the command does after asking
    bool handsOn;
  } cases[] = {
      {"asks only", [](KOVIPLMComponent*) {}, true},
      // Kept for the test to give back; a type, which the heap holds.
      {"keeps a reference",
       [](KOVIPLMComponent*) {
         KOVPLMType* part = Repo().FindType("Part");
         part->AddRef();
         Kept().push_back(part);
       },
       false},
      {"frees the saddle", [](KOVIPLMComponent* saddle) { Repo().Unlock(saddle); }, false},
      {"gives it to carol", [](KOVIPLMComponent* saddle) { Repo().Lock(saddle, "carol"); }, false},
      {"sets an attribute", [](KOVIPLMComponent* saddle) { Repo().SetAttribute(saddle, "Owner", "dave"); }, false},
      {"moves its stamp on", [](KOVIPLMComponent* saddle) { Repo().Touch(saddle); }, false},
      {"disconnects", [](KOVIPLMComponent*) { Repo().Disconnect(); }, false},
      {"adds a component", [](KOVIPLMComponent*) { Repo().AddComponent("Bell", "Part"); }, false},
      {"offers an interface", [](KOVIPLMComponent* saddle) { kov::standin::Withdraw(saddle, IID_KOVIQELNavObjDesc); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    built = 0;
    bobs.clear();
    // Per run, the warm-up first: whether the command reached its change,
    // and the references on the part type it found.
    std::vector<bool> changed;
    std::vector<ULONG> partReferences;
    SweepOptions options;
    options.setUpOnce = true;
    const SweepReport report = SweepFailurePoints(
        setUp,
        [&ask, &c, &changed, &partReferences](std::unique_ptr<Locks>& l) {
          changed.push_back(false);
          partReferences.push_back(Repo().FindType("Part")->RefCount());
          const HRESULT hr = ask(l);
          c.change(Repo().Find("Saddle"));
          changed.back() = !c.handsOn;
          return hr;
        },
        [](SweepRun&, std::unique_ptr<Locks>&) {}, options);
    GiveBackWhatWasKept();
    EXPECT_EQ(report.Clean(), c.handsOn || std::string(c.name) != "keeps a reference");
    ASSERT_EQ(changed.size(), static_cast<std::size_t>(report.runs) + 2);
    EXPECT_EQ(std::count(partReferences.begin(), partReferences.end(), partReferences.front()),
              static_cast<long>(partReferences.size()))
        << "a run did not start with the references setUp left";
    // Afresh: the warm-up, the learning run, and each run after one that
    // changed the repository (one whose command raised before changing it
    // hands its state on).
    EXPECT_EQ(report.setUps, built);
    EXPECT_EQ(built, 2 + std::count(changed.begin() + 1, changed.end() - 1, true));
    if (!c.handsOn) {
      EXPECT_GT(built, report.runs / 2);
    }
    EXPECT_FALSE(bobs.empty());
    EXPECT_EQ(std::count(bobs.begin(), bobs.end(), false), 0) << "a run did not start with the saddle bob's";
  }
}

// Under setUpOnce a run that gave back a reference setUp took hands nothing
// on, though nothing is held beyond what setUp left: the next run would start
// with one reference fewer than setUp leaves. The live gauges tell it.
TEST_F(SweepFailurePointsTest, SharesNoStateFromARunThatGaveBackWhatSetUpHeld) {
  // A type, which no strict mode watches: giving it back changes nothing
  // else the sweep compares.
  struct Held {
    Held() { part->AddRef(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      if (holds) part->Release();
    }
    KOVPLMType* part = Repo().FindType("Part");
    KOVIPLMComponent* frame = Repo().Find("Frame");
    bool holds = true;
  };
  // Per run, the references on the type when the command starts.
  std::vector<ULONG> references;
  // Reads the frame's identifier, then gives back the reference setUp took.
  const auto command = [&references](std::unique_ptr<Held>& h) {
    references.push_back(h->part->RefCount());
    KOVPLMID id;
    const HRESULT hr = KOVQELNavPLMServices::GetPLMID(h->frame, id, false, true);
    h->part->Release();
    h->holds = false;
    return hr;
  };
  SweepOptions options;
  options.setUpOnce = true;
  const SweepReport report = SweepFailurePoints([] { return std::make_unique<Held>(); }, command,
                                                [](SweepRun&, std::unique_ptr<Held>&) {}, options);
  EXPECT_TRUE(kov::testkit::NoFindings(report)) << report;
  ASSERT_EQ(references.size(), static_cast<std::size_t>(report.runs) + 2);
  EXPECT_EQ(std::count(references.begin(), references.end(), references.front()), static_cast<long>(references.size()))
      << "a run did not start with the references setUp left";
  // Only a run that failed before giving it back handed its state on.
  EXPECT_LT(report.setUps, report.runs + 2);
  EXPECT_GT(report.setUps, report.runs);
}

// The check is shown every run, a raised one too, and sees it as the
// command left it: what it raised or answered, and the state.
TEST_F(SweepFailurePointsTest, ShowsTheCheckEveryRunARaisedOneToo) {
  struct User {
    KOVUnicodeString name{"before"};
  };
  std::vector<std::string> seen;
  const SweepReport report = SweepFailurePoints(
      [] { return User(); }, [](User& u) { return KOVQELNavConnectionServices::GetCurrentUserId(u.name); },
      [&seen](SweepRun& run, User& u) {
        std::ostringstream os;
        os << static_cast<const kov::testkit::Injection&>(run) << ": ";
        if (run.raised) {
          os << "raised \"" << run.error << "\"";
        } else {
          os << kov::testkit::StatusText(run.status);
        }
        os << ", user " << u.name.Utf8();
        seen.push_back(os.str());
      });
  EXPECT_TRUE(kov::testkit::NoFindings(report));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "the learning run (no fault): S_OK (0x00000000), user alice",
                      "call 1 GetCurrentUserId #1, negative status 0x80040201: failure (0x80040201), user before",
                      "call 1 GetCurrentUserId #1, other success 0x00040201: success (0x00040201), user alice",
                      "call 1 GetCurrentUserId #1, success without work: S_OK (0x00000000), user before",
                      "call 1 GetCurrentUserId #1, failure after work 0x80041201: failure (0x80041201), user alice",
                      std::string("call 1 GetCurrentUserId #1, raise: raised \"") +
                          kov::standin::ScriptedErrorMessage(Op::GetCurrentUserId, 1) + "\", user before",
                      "past the last call (call 2, no fault): S_OK (0x00000000), user alice",
                  }));
}

TEST_F(SweepFailurePointsTest, LeavesTheStandInResetWithTheJournalAsItWas) {
  EXPECT_TRUE(SweepFailurePoints(PickTheFrame, TypeName, FailuresComeBack).Clean());
  EXPECT_TRUE(Journal().Recording());

  Journal().Record(false);
  EXPECT_TRUE(SweepFailurePoints(PickTheFrame, TypeName, FailuresComeBack).Clean());
  EXPECT_FALSE(Journal().Recording());
}

TEST_F(SweepFailurePointsTest, ReportsAMisuseTheStandInRaisesInARun) {
  // The command asks the repository for a part it does not hold.
  const auto findsAHandlebar = [](Picked& p) {
    Repo().Find("Handlebar");
    return TypeName(p);
  };
  const SweepReport report = SweepFailurePoints(PickTheFrame, findsAHandlebar, FailuresComeBack);
  ASSERT_FALSE(report.findings.empty());
  const kov::testkit::SweepFinding& f = report.findings.front();
  EXPECT_FALSE(f.faulted);
  EXPECT_EQ(f.what.rfind("the stand-in reported a misuse: kov::standin::Misuse: ", 0), 0u) << f.what;
  EXPECT_NE(f.what.find("Handlebar"), std::string::npos) << f.what;
}

// A Reset inside a run would undo its fault and journal: the sweep raises
// Misuse naming the run, also when the command drops the stand-in's own, and
// the stand-in resets again once the sweep is done.
TEST_F(SweepFailurePointsTest, RefusesACommandThatResetsTheStandIn) {
  const auto resets = [](Picked& p) {
    kov::standin::Reset();
    return TypeName(p);
  };
  const auto resetsAndDrops = [](Picked& p) {
    try {
      kov::standin::Reset();
    } catch (...) {  // NOLINT(bugprone-empty-catch): what the sweep must see through
    }
    return TypeName(p);
  };
  for (const auto& command :
       {std::function<HRESULT(Picked&)>(resets), std::function<HRESULT(Picked&)>(resetsAndDrops)}) {
    try {
      SweepFailurePoints(PickTheFrame, command, FailuresComeBack);
      ADD_FAILURE() << "no Misuse";
    } catch (const kov::standin::Misuse& e) {
      EXPECT_EQ(std::string(e.what()).rfind("SweepFailurePoints: the learning run (no fault) called "
                                            "kov::standin::Reset() or ResetSeam()",
                                            0),
                0u)
          << e.what();
    }
    EXPECT_NO_THROW(kov::standin::Reset());
  }
  Journal().Record(true);
}

// ---- Double faults: a persistent run --------------------------------------------------

// The picked list, read again on the error's way out, a clean-up might.
bool ReadsTheListAgain(const kov::standin::Call&, const kov::standin::Call& later) {
  return later.op == Op::CollSize || later.op == Op::CollAt;
}

// A clean-up that reads the list once more and lets a second error out, in
// place of the platform's first: only a run in which the list raises again
// shows it.
HRESULT CountsTheListAgainUnguarded(Picked& p) {
  try {
    return TypeName(p);
  } catch (const KOVError&) {
    p.typeName = std::to_string(p.list.Size());  // raises again when the platform does
    throw;
  }
}
HRESULT CountsTheListAgainGuarded(Picked& p) {
  try {
    return TypeName(p);
  } catch (const KOVError&) {
    try {
      p.typeName = std::to_string(p.list.Size());
    } catch (const KOVError&) {
      // dropped: the first error is the one that goes on
    }
    throw;
  }
}

TEST_F(SweepFailurePointsTest, FindsACleanUpThatLetsASecondErrorOutInPlaceOfTheFirst) {
  SweepOptions options;
  options.mayFollowRaise = ReadsTheListAgain;
  const SweepReport report = SweepFailurePoints(PickTheFrame, CountsTheListAgainUnguarded, FailuresComeBack, options);
  SCOPED_TRACE(::testing::Message() << report);
  std::vector<int> found;
  for (const auto& f : report.findings) {
    EXPECT_TRUE(f.persistent) << f;
    EXPECT_EQ(f.kind, FaultKind::Raise) << f;
    EXPECT_EQ(f.what, "raised \"scripted platform error in CollSize, call " + std::to_string(f.k + 1) +
                          "\", the error of a later call, CollSize, in place of the first error, \"" +
                          kov::standin::ScriptedErrorMessage(f.call.op, f.k) + "\"");
    found.push_back(f.k);
  }
  EXPECT_EQ(found, (std::vector<int>{1, 2, 3, 4, 5}));

  // Without persistent runs the clean-up's list access never fails: the
  // fault goes unseen.
  options.persistent = false;
  EXPECT_TRUE(SweepFailurePoints(PickTheFrame, CountsTheListAgainUnguarded, FailuresComeBack, options).Clean());
  // A clean-up that drops its own second error passes the first on.
  options.persistent = true;
  EXPECT_TRUE(
      kov::testkit::NoFindings(SweepFailurePoints(PickTheFrame, CountsTheListAgainGuarded, FailuresComeBack, options)));
}

// What the command holds with references of its own, as a command keeps the
// components it picked: a list, given back from position next on. What a
// run left out of reach in it the sweep gives back.
struct Holding {
  KOVPLMComponentAgent agent{KOVString("Holding"), KOVAgentDefault};
  KOVListPtrKOVIPLMComponent held{0};
  int next = 1;  // the first held component not given back
  Holding() { agent.SetValue(Repo().Find("Frame")); }
};

void GiveBackHeld(Holding& h) {
  for (; h.next <= h.held.Size(); ++h.next) h.held[h.next]->Release();
}

// The picked component, with a reference of the command's own in its list,
// then a type, then the user asked for; the list given back on every way
// out, a second error dropped. The type is given back at the end; a careless
// clean-up gives it back only once the list has been read again.
HRESULT HoldsThePickThenAsks(Holding& h, bool careless) {
  KOVPLMType* type = nullptr;
  try {
    HRESULT hr = h.agent.GetSelectedComponents(h.held, 1);
    if (SUCCEEDED(hr)) hr = KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Part"), type);
    Hold(type);
    if (SUCCEEDED(hr)) {
      KOVUnicodeString user;
      hr = KOVQELNavConnectionServices::GetCurrentUserId(user);
    }
    GiveBackHeld(h);
    Drop();
    if (type != nullptr) type->Release();
    return hr;
  } catch (const KOVError&) {
    try {
      GiveBackHeld(h);
      if (careless && type != nullptr) {
        Drop();
        type->Release();
      }
    } catch (const KOVError&) {
      // dropped: the first error is the one that goes on
    }
    if (!careless && type != nullptr) {
      Drop();
      type->Release();
    }
    throw;
  }
}

TEST_F(SweepFailurePointsTest, FindsWhatACleanUpLeavesHeldWhenItFailsAgain) {
  SweepOptions options;
  options.mayFollowRaise = ReadsTheListAgain;
  const auto setUp = [] { return std::make_unique<Holding>(); };
  const auto nothing = [](SweepRun&, std::unique_ptr<Holding>&) {};

  // Once the list raises for good, the component it holds is out of reach:
  // no finding, and the sweep gives it back (the fixture's check after this
  // test sees it). The type, which the command holds itself, goes back.
  const SweepReport careful = SweepFailurePoints(
      setUp, [](std::unique_ptr<Holding>& h) { return HoldsThePickThenAsks(*h, false); }, nothing, options);
  GiveBackWhatWasKept();
  EXPECT_TRUE(kov::testkit::NoFindings(careful));
  EXPECT_GT(careful.persistentRuns, 0);

  // The careless clean-up leaves the type held in every persistent run in
  // which its list access raises, and only there.
  const SweepReport careless = SweepFailurePoints(
      setUp, [](std::unique_ptr<Holding>& h) { return HoldsThePickThenAsks(*h, true); }, nothing, options);
  GiveBackWhatWasKept();
  SCOPED_TRACE(::testing::Message() << careless);
  ASSERT_FALSE(careless.Clean());
  for (const auto& f : careless.findings) {
    EXPECT_TRUE(f.persistent && f.kind == FaultKind::Raise) << f;
    EXPECT_EQ(f.what.rfind("held after the run, beyond what setUp left held: KOVStandInType \"Part\" at ", 0), 0u)
        << f.what;
    EXPECT_NE(f.what.find("handed out by GetPLMTypeFromTypeId"), std::string::npos) << f.what;
    EXPECT_EQ(f.what.find("KOVStandInComponent"), std::string::npos) << f.what;
  }
}

// ---- What the report gives ------------------------------------------------------------

// Six parts picked: the identifier of each asked for, a raise anywhere
// swallowed.
struct SixParts {
  KOVListPtrKOVIPLMComponent list{0};
  SixParts() {
    for (const char* name : {"Bicycle", "Frame", "Front wheel", "Rear wheel", "Saddle", "Frame shape"}) {
      list.Append(Repo().Find(name));
    }
  }
};
HRESULT IdentifiesEach(SixParts& s) {
  const int count = s.list.Size();
  for (int i = 1; i <= count; ++i) {
    KOVPLMID id;
    const HRESULT hr = KOVQELNavPLMServices::GetPLMID(s.list[i], id, false, true);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

TEST_F(SweepFailurePointsTest, GathersAlikeFindingsOnOneLineEndingWithTheRule) {
  const auto swallows = [](SixParts& s) {
    try {
      return IdentifiesEach(s);
    } catch (const KOVError&) {
      return S_OK;
    }
  };
  const SweepReport report = SweepFailurePoints([] { return SixParts(); }, swallows, [](SweepRun&, SixParts&) {});
  EXPECT_EQ(report.findings.size(), 13u);  // the raise at each of the 13 calls
  std::ostringstream printed;
  printed << report;
  std::vector<std::string> lines;
  std::istringstream in(printed.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << printed.str();
  EXPECT_NE(lines[0].find(", 13 findings in 3 groups"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1],
            "  CollSize, raise, 1 run at call 1: swallowed the platform's error: answered 0x00000000; reproduce: "
            "When::AnyCall().Nth(1).Raise()");
  EXPECT_EQ(lines[2],
            "  CollAt, raise, 6 runs at calls 2, 4, 6, 8, 10 and 1 more: swallowed the platform's error: answered "
            "0x00000000; reproduce: When::AnyCall().Nth(2).Raise()");
  EXPECT_EQ(lines[3].rfind("  GetPLMID, raise, 6 runs at calls 3, 5, 7, 9, 11 and 1 more: swallowed", 0), 0u)
      << lines[3];

  // The calls made while an error passed: the first few, and how many more.
  SweepOptions options;
  options.kinds = {FaultKind::Raise};
  options.persistent = false;
  const auto asksAgain = [](SixParts& s) {
    try {
      return IdentifiesEach(s);
    } catch (const KOVError&) {
      s.list.Size();
      IdentifiesEach(s);
      throw;
    }
  };
  const SweepReport again =
      SweepFailurePoints([] { return SixParts(); }, asksAgain, [](SweepRun&, SixParts&) {}, options);
  ASSERT_FALSE(again.findings.empty());
  EXPECT_EQ(again.findings.front().what,
            "while the error passed, made calls that can raise: CollSize, CollSize, CollAt at 1, GetPLMID and 10 more");
  EXPECT_EQ(again.Groups().size(), 3u) << again;

  // The type kept on a failed lookup, at each of four parts: each run's type
  // lies at its own address, handed out at its own journal call, and the
  // four findings are one line all the same.
  struct FourParts {
    KOVListPtrKOVIPLMComponent list{0};
    FourParts() {
      for (const char* name : {"Frame", "Front wheel", "Rear wheel", "Saddle"}) list.Append(Repo().Find(name));
    }
  };
  const auto keepsTheType = [](FourParts& f) {
    const int count = f.list.Size();
    for (int i = 1; i <= count; ++i) {
      Picked one;
      one.list.Append(f.list[i]);
      const HRESULT hr = KeepsTheTypeOnAFailedLookup(one);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  };
  options.kinds = {FaultKind::FailureAfterWork};
  const SweepReport kept =
      SweepFailurePoints([] { return FourParts(); }, keepsTheType, [](SweepRun&, FourParts&) {}, options);
  GiveBackWhatWasKept();
  ASSERT_EQ(kept.findings.size(), 4u) << kept;
  ASSERT_EQ(kept.Groups().size(), 1u) << kept;
  EXPECT_EQ(kept.Groups()[0].runs, 4);
}

// A line within a report with its address and journal position left out:
// how the sweep and the fixture name one object alike.
std::string WithoutPlace(std::string line) {
  const std::size_t at = line.find(" at 0x");
  if (at != std::string::npos) line.erase(at, line.find(':', at) - at);
  const std::size_t call = line.find(" (journal call ");
  if (call != std::string::npos) line.erase(call, line.find(')', call) + 1 - call);
  return line;
}

TEST_F(SweepFailurePointsTest, PrintsARuleThatFailsAnOrdinaryTestTheSameWay) {
  const SweepReport report = SweepFailurePoints(PickTheFrame, KeepsTheTypeOnAFailedLookup, FailuresComeBack);
  GiveBackWhatWasKept();
  ASSERT_EQ(report.findings.size(), 1u) << report;
  EXPECT_EQ(report.findings[0].Rule(), "When::AnyCall().Nth(4).ReturnAfterWork(static_cast<HRESULT>(0x80041204U))");
  const std::string prefix = "held after the run, beyond what setUp left held: ";
  ASSERT_EQ(report.findings[0].what.rfind(prefix, 0), 0u);
  const std::string sweepSays = WithoutPlace(report.findings[0].what.substr(prefix.size()));

  // The rule as printed, pasted into an ordinary test of the command.
  const std::vector<kov::testsupport::Failure> failures = RunInside<PlainInner>([](PlainInner&) {
    Picked p = PickTheFrame();
    When::AnyCall().Nth(4).ReturnAfterWork(static_cast<HRESULT>(0x80041204U));
    EXPECT_EQ(KeepsTheTypeOnAFailedLookup(p), static_cast<HRESULT>(0x80041204U));
  });
  GiveBackWhatWasKept();
  ASSERT_EQ(failures.size(), 1u);
  std::istringstream lines(failures[0].message);
  std::string failed;
  std::string first;
  std::string object;
  std::getline(lines, failed);
  std::getline(lines, first);
  std::getline(lines, object);
  EXPECT_EQ(first, "held after the test, beyond what was held before it:");
  EXPECT_EQ(WithoutPlace(object.substr(object.find_first_not_of(' '))), sweepSays);

  // A double fault's rule, pasted, lets out the same second error.
  SweepOptions options;
  options.mayFollowRaise = ReadsTheListAgain;
  const SweepReport twice = SweepFailurePoints(PickTheFrame, CountsTheListAgainUnguarded, FailuresComeBack, options);
  ASSERT_FALSE(twice.findings.empty());
  const kov::testkit::SweepFinding& third = twice.findings[2];
  EXPECT_EQ(third.Rule(), "When::AnyCall().From(3).Raise()");
  std::string raised;
  const std::vector<kov::testsupport::Failure> none = RunInside<PlainInner>([&raised](PlainInner&) {
    Picked p = PickTheFrame();
    When::AnyCall().From(3).Raise();
    try {
      CountsTheListAgainUnguarded(p);
    } catch (const KOVError& e) {
      raised = e.what();
    }
  });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(third.what.rfind("raised \"" + raised + "\", the error of a later call", 0), 0u) << third.what;
}

// Each kind's rule as the report prints it, pasted: it must be the rule
// InjectAt installs, as the command's run under each shows.
struct PastedRule {
  const char* name;
  FaultKind kind;
  bool persistent;
  const char* printed;
  void (*paste)();
};
void PrintTo(const PastedRule& r, std::ostream* os) { *os << r.name; }

const PastedRule kPastedRules[] = {
    {"negative_status", FaultKind::NegativeStatus, false,
     "When::AnyCall().Nth(3).Return(static_cast<HRESULT>(0x80040203U))",
     [] { When::AnyCall().Nth(3).Return(static_cast<HRESULT>(0x80040203U)); }},
    {"other_success_from_there_on", FaultKind::OtherSuccess, true,
     "When::AnyCall().From(3).Return(static_cast<HRESULT>(0x00040203U))",
     [] { When::AnyCall().From(3).Return(static_cast<HRESULT>(0x00040203U)); }},
    {"success_without_work_from_there_on", FaultKind::SuccessWithoutWork, true,
     "When::AnyCall().From(3).ReturnWithoutWork(S_OK)", [] { When::AnyCall().From(3).ReturnWithoutWork(S_OK); }},
    {"failure_after_work", FaultKind::FailureAfterWork, false,
     "When::AnyCall().Nth(3).ReturnAfterWork(static_cast<HRESULT>(0x80041203U))",
     [] { When::AnyCall().Nth(3).ReturnAfterWork(static_cast<HRESULT>(0x80041203U)); }},
    {"raise_from_there_on", FaultKind::Raise, true, "When::AnyCall().From(3).Raise()",
     [] { When::AnyCall().From(3).Raise(); }},
};

class PastedRules : public kov::testkit::StandInTest, public ::testing::WithParamInterface<PastedRule> {};

TEST_P(PastedRules, InstallTheFaultTheSweepInjects) {
  const PastedRule& r = GetParam();
  EXPECT_EQ(kov::testkit::ReproducingRule(3, r.kind, r.persistent), r.printed);
  // A command that asks for every part's identifier whatever became of the
  // one before, and says what each call answered, and gave, or raised.
  const auto outcome = [](const std::function<void()>& install) {
    kov::standin::ResetSeam();
    SixParts parts;
    install();
    std::string said;
    const int count = parts.list.Size();
    for (int i = 1; i <= count; ++i) {
      try {
        KOVPLMID id;
        said += kov::testkit::StatusText(KOVQELNavPLMServices::GetPLMID(parts.list[i], id, false, true));
        said += id.IsNull() ? " empty; " : " given; ";
      } catch (const KOVError& e) {
        said += std::string("raised ") + e.what() + "; ";
      }
    }
    kov::standin::ResetSeam();
    return said;
  };
  const std::string pasted = outcome(r.paste);
  EXPECT_EQ(pasted, outcome([&r] { kov::testkit::InjectAt(3, r.kind, r.persistent); }));
  // Nth and From differ here, and either from no fault at all.
  EXPECT_NE(pasted, outcome([&r] { kov::testkit::InjectAt(3, r.kind, !r.persistent); }));
  EXPECT_NE(pasted, outcome([] {}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PastedRules, ::testing::ValuesIn(kPastedRules), kov::testkit::CaseName());

TEST_F(SweepFailurePointsTest, LeavesWhatItReportedOutOfTheFixturesCheck) {
  std::unique_ptr<KOVPLMTypeId> before;
  const std::vector<kov::testsupport::Failure> failures = RunInside<PlainInner>([&before](PlainInner&) {
    // Held from before the sweep, and after it: the fixture still names it.
    before = std::make_unique<KOVPLMTypeId>(Repo().TypeIdOf("Representation"));
    EXPECT_TRUE(
        kov::testkit::NoFindings(SweepFailurePoints(PickTheFrame, KeepsTheTypeOnAFailedLookup, FailuresComeBack)));
    // Held from after the sweep: likewise.
    KOVPLMType* type = nullptr;
    KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Document"), type);
    Kept().push_back(type);
  });
  GiveBackWhatWasKept();
  before.reset();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].message.find("\n  GetPLMTypeFromTypeId, failure after work, 1 run at call 4: held after the "
                                     "run, beyond what setUp left held: KOVStandInType \"Part\""),
            std::string::npos)
      << failures[0].message;
  std::istringstream lines(failures[1].message);
  std::vector<std::string> held;
  for (std::string line; std::getline(lines, line);) held.push_back(line);
  ASSERT_EQ(held.size(), 4u) << failures[1].message;
  EXPECT_EQ(held[1], "held after the test, beyond what was held before it:");
  EXPECT_EQ(held[2].rfind("  KOVPLMTypeId \"Representation\" at ", 0), 0u) << held[2];
  EXPECT_EQ(held[3].rfind("  KOVStandInType \"Document\" at ", 0), 0u) << held[3];
}

// ---- The steps: teardown and the strong-guarantee snapshot ---------------------------

// An attribute panel: keeps the frame's read object, to show it, until it is
// closed; the user is asked for once the object is in the panel.
struct Panel {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  KOVListPtrKOVIQELNavObjAttrRead shown{0};
  Panel() = default;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
  // A panel never closed gives back what it shows once the sweep has judged
  // it, read without a platform call.
  ~Panel() {
    for (void* read : shown.Storage()) static_cast<KOVIQELNavObjAttrRead*>(read)->Release();
  }
};
HRESULT OpenPanel(Panel& panel) {
  KOVIQELNavObjAttrRead* read = nullptr;
  HRESULT hr = KOVPLMQELNavServices::GetAttrReadAccess(panel.frame, KOVQELNavMaskKind::Display, read);
  if (read != nullptr) {
    try {
      panel.shown.Append(read);
    } catch (const KOVError&) {
      read->Release();
      throw;
    }
  }
  if (FAILED(hr)) return hr;
  KOVUnicodeString user;
  return KOVQELNavConnectionServices::GetCurrentUserId(user);
}
// Closing: reads the panel's list to give its objects back.
void ClosePanel(Panel& panel) {
  for (int i = 1; i <= panel.shown.Size(); ++i) panel.shown[i]->Release();
  panel.shown.RemoveAll();
}

TEST_F(SweepFailurePointsTest, GivesBackWhatTheCommandKeepsThroughTheTeardownBeforeJudging) {
  // The one-component read reads its own list again when reading it
  // raised, to give back what it still holds.
  SweepOptions options;
  options.mayFollowRaise = ReadsTheListAgain;
  const auto setUp = [] { return std::make_unique<Panel>(); };
  const auto open = [](std::unique_ptr<Panel>& p) { return OpenPanel(*p); };
  const auto nothing = [](SweepRun&, std::unique_ptr<Panel>&) {};

  // Without the teardown, what the panel shows is held after every run that
  // read it.
  const SweepReport kept = SweepFailurePoints(setUp, open, nothing, options);
  ASSERT_FALSE(kept.Clean());
  EXPECT_NE(kept.findings.front().what.find("KOVStandInObjAttrRead \"Frame\" (read under the Display mask)"),
            std::string::npos)
      << kept.findings.front().what;

  // The teardown closes the panel after every run, those in which the user
  // query raised too, and with no fault: its own list access never raises.
  int closed = 0;
  const SweepReport report =
      SweepFailurePoints(setUp, open, nothing, options, kov::testkit::Teardown([&closed](std::unique_ptr<Panel>& p) {
                           ++closed;
                           ClosePanel(*p);
                         }));
  EXPECT_TRUE(kov::testkit::NoFindings(report));
  EXPECT_EQ(closed, report.runs + 2);
}

// The type name of the pick into the caller's list of names: the careless
// command adds a placeholder first and fills it once the type is known; the
// careful one adds the name once it has it.
struct Names {
  Picked picked = PickTheFrame();
  std::vector<std::string> names;
};
HRESULT AddTypeName(Names& n, bool careful) {
  if (!careful) n.names.emplace_back("?");
  const HRESULT hr = TypeName(n.picked);
  if (FAILED(hr)) return hr;
  if (careful) {
    n.names.push_back(n.picked.typeName);
  } else {
    n.names.back() = n.picked.typeName;
  }
  return hr;
}

TEST_F(SweepFailurePointsTest, FindsAFailedCommandThatChangedWhatTheSnapshotShows) {
  const auto nothing = [](SweepRun&, Names&) {};
  const auto names = kov::testkit::Snapshot([](Names& n) { return n.names; });
  SweepOptions options;
  options.kinds = {FaultKind::NegativeStatus};
  const SweepReport careless = SweepFailurePoints(
      [] { return Names(); }, [](Names& n) { return AddTypeName(n, false); }, nothing, options, names);
  std::vector<int> found;
  for (const auto& f : careless.findings) {
    EXPECT_EQ(f.what, "failed, and changed what the snapshot shows: before [], after [?]");
    found.push_back(f.k);
  }
  // The three status calls fail; the list access does not take the fault.
  EXPECT_EQ(found, (std::vector<int>{3, 4, 5}));
  // A run whose command raised failed too.
  options.kinds = {FaultKind::Raise};
  found.clear();
  for (const auto& f : SweepFailurePoints([] { return Names(); }, [](Names& n) { return AddTypeName(n, false); },
                                          nothing, options, names)
                           .findings) {
    EXPECT_EQ(f.what, "failed, and changed what the snapshot shows: before [], after [?]");
    found.push_back(f.k);
  }
  EXPECT_EQ(found, (std::vector<int>{1, 2, 3, 4, 5}));

  // A command that succeeds may change it; one that fails and takes its
  // change back leaves it as it was.
  options.kinds = {std::begin(kov::testkit::kFaultKinds), std::end(kov::testkit::kFaultKinds)};
  EXPECT_TRUE(kov::testkit::NoFindings(SweepFailurePoints(
      [] { return Names(); }, [](Names& n) { return AddTypeName(n, true); }, nothing, options, names)));
}

TEST_F(SweepFailurePointsTest, FailsNoneOfTheSnapshotsPlatformCalls) {
  // A snapshot that reads through the platform, taken again after a failed
  // run: its calls are the sweep's, not the command's, and no rule of the
  // run fails them, a persistent one included.
  const auto names = kov::testkit::Snapshot([](Names& n) {
    KOVPLMID id;
    std::vector<std::string> shown = n.names;
    shown.emplace_back(SUCCEEDED(KOVQELNavPLMServices::GetPLMID(n.picked.list[1], id, false, true)) ? "identified"
                                                                                                    : "unknown");
    return shown;
  });
  // The name read twice, the second try made whatever the first answered:
  // a fault at the first has later calls to persist on.
  const auto twice = [](Names& n) {
    const HRESULT first = TypeName(n.picked);
    const HRESULT second = TypeName(n.picked);
    if (FAILED(first)) return first;
    if (FAILED(second)) return second;
    n.names.push_back(n.picked.typeName);
    return S_OK;
  };
  SweepOptions options;
  options.kinds = {FaultKind::NegativeStatus};
  const SweepReport report =
      SweepFailurePoints([] { return Names(); }, twice, [](SweepRun&, Names&) {}, options, names);
  EXPECT_GT(report.persistentRuns, 0);
  EXPECT_TRUE(kov::testkit::NoFindings(report)) << report;
}

// ---- A realistic command ---------------------------------------------------------------

// An application's lock-holder table over the picked components: one row per
// component, its type and its lock status, filled only when everything was
// read. Gives back what it picked on every way out; the planted fault turns a
// platform error into success.
struct LockTable {
  KOVPLMComponentAgent agent{KOVString("LockHolders"), KOVAgentMultiAcquisition};
  std::vector<std::string> rows;
  LockTable() {
    KOVIPLMComponent* bicycle = Repo().Find("Bicycle");
    agent.SetListOfValues(Repo().NewSet({Repo().NewPath({bicycle, Repo().Find("Frame")}),
                                         Repo().NewPath({bicycle, Repo().Find("Saddle")}),
                                         Repo().NewPath({bicycle, Repo().Find("Front wheel")})}));
  }
};

void GiveBackPicked(const KOVListPtrKOVIPLMComponent& picked, int& next) {
  for (; next <= picked.Size(); ++next) picked[next]->Release();
}

HRESULT FillLockTable(LockTable& table, bool swallows) {
  KOVListPtrKOVIPLMComponent picked(0);
  int next = 1;
  try {
    HRESULT hr = table.agent.GetSelectedComponents(picked, 1);
    std::vector<std::string> rows;
    KOVRawCollint statuses(0);
    KOVListValKOVUnicodeString holders;
    if (SUCCEEDED(hr)) hr = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders);
    for (int i = 1; SUCCEEDED(hr) && i <= picked.Size(); ++i) {
      const int status = statuses[i];
      KOVPLMType* type = nullptr;
      hr = KOVPLMQELNavServices::GetPLMType(picked[i], type);
      // A lookup that fails may still give a type: given back all the same.
      rows.push_back(std::string(type != nullptr ? type->GetName() : "?") + " " + std::to_string(status));
      if (type != nullptr) type->Release();
    }
    GiveBackPicked(picked, next);
    if (SUCCEEDED(hr)) table.rows = rows;
    return hr;
  } catch (const KOVError&) {
    try {
      GiveBackPicked(picked, next);
    } catch (const KOVError&) {
      // dropped: the first error is the one that goes on
    }
    if (swallows) return S_OK;
    throw;
  }
}

TEST_F(SweepFailurePointsTest, SweepsALockHolderTableAndGroupsAPlantedFault) {
  SweepOptions options;
  options.mayFollowRaise = ReadsTheListAgain;
  const auto setUp = [] { return std::make_unique<LockTable>(); };
  const auto check = [](SweepRun&, std::unique_ptr<LockTable>&) {};
  const auto rows = kov::testkit::Snapshot([](std::unique_ptr<LockTable>& t) { return t->rows; });
  const SweepReport careful = SweepFailurePoints(
      setUp, [](std::unique_ptr<LockTable>& t) { return FillLockTable(*t, false); }, check, options, rows);
  std::cout << "[sweep] lock-holder table: " << careful << "\n";
  EXPECT_TRUE(kov::testkit::NoFindings(careful));

  // One planted fault, a raise swallowed: one line per operation where the
  // platform raised, whatever the number of runs.
  const SweepReport planted = SweepFailurePoints(
      setUp, [](std::unique_ptr<LockTable>& t) { return FillLockTable(*t, true); }, check, options, rows);
  std::cout << "[sweep] lock-holder table, a raise swallowed: " << planted << "\n";
  std::set<Op> raising;
  for (const auto& f : planted.findings) {
    EXPECT_EQ(f.kind, FaultKind::Raise) << f;
    EXPECT_EQ(f.what, "swallowed the platform's error: answered 0x00000000") << f;
    raising.insert(f.call.op);
  }
  EXPECT_EQ(planted.Groups().size(), raising.size()) << planted;
}

// ---- A use after the last release, inside a run ---------------------------------

// A status line with the frame's owner, read from its read object. The
// careless copies give the read object back on the failure path before they
// are done with it: they read it after, or give it back a second time. Only
// a run in which the user query fails reaches that path.
struct OwnerLine {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  std::string owner;
};
enum class Careless { No, ReadsAfterRelease, ReleasesTwice };
// Gives a read object back on every way out, unless told it is given back.
struct GivenBack {
  KOVIQELNavObjAttrRead* read;
  GivenBack(const GivenBack&) = delete;
  GivenBack& operator=(const GivenBack&) = delete;
  ~GivenBack() {
    if (read != nullptr) read->Release();
  }
};
HRESULT ShowOwner(OwnerLine& line, Careless careless) {
  KOVIQELNavObjAttrRead* read = nullptr;
  HRESULT hr = KOVPLMQELNavServices::GetAttrReadAccess(line.frame, KOVQELNavMaskKind::Display, read);
  if (FAILED(hr) || read == nullptr) return hr;
  GivenBack guard{read};
  KOVUnicodeString user;
  hr = KOVQELNavConnectionServices::GetCurrentUserId(user);
  if (FAILED(hr) && careless != Careless::No) {
    guard.read = nullptr;
    read->Release();
    KOVUnicodeString name;  // the part's name, for the message
    if (careless == Careless::ReadsAfterRelease) read->GetValue("Name", name);
    if (careless == Careless::ReleasesTwice) read->Release();
    return hr;
  }
  if (FAILED(hr)) return hr;
  KOVUnicodeString owner;
  if (SUCCEEDED(read->GetValue("Owner", owner))) line.owner = owner.Utf8();
  return hr;
}

// What a careless copy does at the user query's status faults, and only
// there: the stand-in reports the read object used after its last release,
// naming the call that released it, and no run ends the process.
TEST_F(SweepFailurePointsTest, FindsAReadObjectUsedOrReleasedAfterItsLastReleaseOnAFailurePath) {
  SweepOptions options;
  options.mayFollowRaise = ReadsTheListAgain;  // the one-component read reads its list again on a raise
  const auto setUp = [] { return std::make_unique<OwnerLine>(); };
  const auto nothing = [](SweepRun&, std::unique_ptr<OwnerLine>&) {};
  const auto sweep = [&](Careless careless) {
    return SweepFailurePoints(
        setUp, [careless](std::unique_ptr<OwnerLine>& l) { return ShowOwner(*l, careless); }, nothing, options);
  };
  const SweepReport careful = sweep(Careless::No);
  EXPECT_TRUE(kov::testkit::NoFindings(careful));

  for (const Careless careless : {Careless::ReadsAfterRelease, Careless::ReleasesTwice}) {
    SCOPED_TRACE(careless == Careless::ReadsAfterRelease ? "reads after release" : "releases twice");
    const SweepReport report = sweep(careless);
    ASSERT_FALSE(report.Clean());
    for (const kov::testkit::SweepFinding& f : report.findings) {
      EXPECT_EQ(f.call.op, Op::GetCurrentUserId) << f;
      EXPECT_TRUE(f.kind == FaultKind::NegativeStatus || f.kind == FaultKind::FailureAfterWork) << f;
      EXPECT_NE(f.what.find("KOVStandInObjAttrRead \"Frame\""), std::string::npos) << f;
      EXPECT_NE(f.what.find("used after its last release"), std::string::npos) << f;
      EXPECT_NE(f.what.find("released by Release (journal call"), std::string::npos) << f;
    }
    // The read inside the command raised; a second release raises nothing
    // (it runs in destructors), and the held check names it all the same.
    const bool raised = std::any_of(report.findings.begin(), report.findings.end(), [](const auto& f) {
      return f.what.find("the stand-in reported a misuse: kov::standin::Misuse") != std::string::npos;
    });
    EXPECT_EQ(raised, careless == Careless::ReadsAfterRelease) << report;
    for (const kov::testkit::SweepFindingGroup& group : report.Groups()) {
      std::ostringstream line;
      line << group;
      EXPECT_NE(line.str().find("reproduce: When::AnyCall()."), std::string::npos) << line.str();
    }
  }
}

// A component reached through the agent over a scenario's pick, given back,
// then used for the failure's message: the strict mode reports it in the
// runs where the lock query fails, naming the call that released it.
struct PickedWheel {
  kov::standin::Scenario s = kov::standin::Scenario::FromScratch();
  kov::standin::Scenario::Node car = s.Root("Car");
  kov::standin::Scenario::Node wheel = car.Add("Wheel").LockedBy("bob");
  KOVPLMComponentAgent agent{KOVString("LockOfPick"), KOVAgentMultiAcquisition};
  PickedWheel() { agent.SetListOfValues(s.Picks({wheel})); }
};
HRESULT LockOfPick(PickedWheel& p, bool careless) {
  KOVListPtrKOVIPLMComponent picked(0);
  HRESULT hr = p.agent.GetSelectedComponents(picked, 1);
  // Read without a platform call: the hand-over is not what is swept here.
  const auto giveBack = [&picked] {
    for (void* c : picked.Storage()) static_cast<KOVIPLMComponent*>(c)->Release();
    picked.Storage().clear();
  };
  try {
    if (SUCCEEDED(hr) && !picked.Storage().empty()) {
      KOVRawCollint statuses(0);
      KOVListValKOVUnicodeString holders;
      hr = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders);
      if (FAILED(hr) && careless) {
        auto* first = static_cast<KOVIPLMComponent*>(picked.Storage().front());
        giveBack();
        KOVPLMTypeId typeId;  // the part's type, for the message
        KOVPLMQELNavServices::GetPLMTypeId(first, typeId);
        return hr;
      }
    }
  } catch (const KOVError&) {
    giveBack();
    throw;
  }
  giveBack();
  return hr;
}

TEST_F(SweepFailurePointsTest, FindsAComponentUsedAfterItsLastReleaseInTheStrictMode) {
  const auto setUp = [] { return std::make_unique<PickedWheel>(); };
  const auto nothing = [](SweepRun&, std::unique_ptr<PickedWheel>&) {};
  const auto sweep = [&](bool careless) {
    return SweepFailurePoints(
        setUp, [careless](std::unique_ptr<PickedWheel>& p) { return LockOfPick(*p, careless); }, nothing);
  };
  EXPECT_TRUE(kov::testkit::NoFindings(sweep(false)));
  const SweepReport report = sweep(true);
  ASSERT_FALSE(report.Clean());
  bool lockQuery = false;
  for (const kov::testkit::SweepFinding& f : report.findings) {
    lockQuery = lockQuery || f.call.op == Op::GetLockInfo;
    EXPECT_NE(f.kind, FaultKind::Raise) << f;  // a raise passes by the careless path
    EXPECT_NE(f.what.find("KOVStandInComponent \"Wheel\""), std::string::npos) << f;
    EXPECT_NE(f.what.find("used after its last release"), std::string::npos) << f;
    // Raised at the use, or found by the held check after the run: either
    // names the release.
    const bool namesTheRelease = f.what.find("released by Release (journal call") != std::string::npos ||
                                 f.what.find("had come back at Release (journal call") != std::string::npos;
    EXPECT_TRUE(namesTheRelease) << f;
  }
  EXPECT_TRUE(lockQuery) << report;
  // Turned off, the strict mode lets the repository's own hold answer.
  kov::standin::StrictComponents(false);
  EXPECT_TRUE(kov::testkit::NoFindings(sweep(true)));
  kov::standin::StrictComponents(true);
}

}  // namespace
