// The failure-point sweep of the test kit (KOVFailurePoints.h), over small
// commands of its own: a careful one, and copies of it that each break one
// rule (a reference kept on a failure path, a failure turned into success, a
// raise swallowed, replaced or followed by a platform call, an empty handle
// reached through), which the sweep must report at the call, operation and
// fault kind where they break it, and nowhere else.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "KOVFailurePointsTest.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMIdentity.h"
#include "KOVStandInTest.h"

using kov::standin::Op;
using kov::standin::Repo;
using kov::testkit::FaultKind;
using kov::testkit::SweepFailurePoints;
using kov::testkit::SweepOptions;
using kov::testkit::SweepReport;
using kov::testkit::SweepRun;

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
void GiveBackWhatWasKept() {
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

HRESULT AnswersSuccessForAMissingIdentifier(Picked& p) {
  KOVPLMID id;
  if (FAILED(KOVQELNavPLMServices::GetPLMID(p.list[1], id, false, true))) return S_OK;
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

// The careful caller's check: a failure injected comes back as it came.
void FailuresComeBack(SweepRun& run, Picked&) {
  if (run.faulted && FAILED(run.injected) && !run.raised && run.status != run.injected) {
    run.Fail("the failure did not come back");
  }
}

// A finding as the table states it: the run, by call and fault kind (any kind
// for a run that fails no call), and a phrase of what broke.
struct Expected {
  int k;
  bool faulted;
  FaultKind kind;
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

std::vector<Expected> AtEveryCall(int points, FaultKind kind, const char* says) {
  std::vector<Expected> at;
  for (int k = 1; k <= points; ++k) at.push_back({k, true, kind, says});
  return at;
}

SweepOptions LetTheUserQueryFollow() {
  SweepOptions options;
  options.mayFollowRaise = [](const kov::standin::Call&, const kov::standin::Call& later) {
    return later.op == Op::GetCurrentUserId;
  };
  return options;
}

const FaultyCase kFaultyCases[] = {
    {"careful", TypeName, {}, "", {}},
    {"keeps_the_type_on_a_failed_lookup",
     KeepsTheTypeOnAFailedLookup,
     {{4, true, FaultKind::FailureAfterWork, "held after the run"}},
     "call 4 GetPLMTypeFromTypeId #1, failure after work 0x80041204: held after the run, beyond what setUp left held: "
     "KOVStandInType",
     {}},
    {"answers_success_for_a_missing_identifier",
     AnswersSuccessForAMissingIdentifier,
     {{2, true, FaultKind::NegativeStatus, "the failure did not come back"},
      {2, true, FaultKind::FailureAfterWork, "the failure did not come back"}},
     "call 2 GetPLMID #1, negative status 0x80040202: the failure did not come back",
     {}},
    {"swallows_the_platforms_error",
     SwallowsThePlatformsError,
     AtEveryCall(5, FaultKind::Raise, "swallowed the platform's error: answered 0x80004005"),
     "call 1 CollSize #1, raise: swallowed the platform's error",
     {}},
    {"replaces_the_platforms_error",
     ReplacesThePlatformsError,
     AtEveryCall(5, FaultKind::Raise, "raised \"TypeName: scripted platform error in "),
     "call 1 CollSize #1, raise: raised \"TypeName: scripted platform error in CollSize\", not the platform's error "
     "\"scripted platform error in CollSize\" unchanged",
     {}},
    {"asks_for_the_user_while_the_error_passes",
     AsksForTheUserWhileTheErrorPasses,
     AtEveryCall(5, FaultKind::Raise, "while the error passed, made calls that can raise: GetCurrentUserId"),
     "call 1 CollSize #1, raise: while the error passed",
     {}},
    {"asks_for_the_user_while_the_error_passes_where_allowed",
     AsksForTheUserWhileTheErrorPasses,
     {},
     "",
     LetTheUserQueryFollow()},
    {"reaches_through_an_empty_type",
     ReachesThroughAnEmptyType,
     {{4, true, FaultKind::SuccessWithoutWork, "raised \"KOVNullVarError: "}},
     "call 4 GetPLMTypeFromTypeId #1, success without work: raised \"KOVNullVarError: ",
     {}},
};

class FaultyCommands : public kov::testkit::StandInTest, public ::testing::WithParamInterface<FaultyCase> {};

TEST_P(FaultyCommands, AreReportedAtTheCallAndFaultWhereTheyBreakARule) {
  const FaultyCase& c = GetParam();
  const SweepReport report = SweepFailurePoints(PickTheFrame, c.command, FailuresComeBack, c.options);
  GiveBackWhatWasKept();
  SCOPED_TRACE(::testing::Message() << report);

  std::vector<std::tuple<int, bool, FaultKind>> found;
  std::vector<std::tuple<int, bool, FaultKind>> expected;
  for (const auto& f : report.findings) found.emplace_back(f.k, f.faulted, f.faulted ? f.kind : FaultKind::Raise);
  for (const Expected& e : c.findings) expected.emplace_back(e.k, e.faulted, e.faulted ? e.kind : FaultKind::Raise);
  EXPECT_EQ(found, expected);
  for (std::size_t i = 0; i < report.findings.size() && i < c.findings.size(); ++i) {
    EXPECT_NE(report.findings[i].what.find(c.findings[i].says), std::string::npos) << report.findings[i].what;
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
  // kind; and one run past the last call.
  EXPECT_EQ(report.runs, 2 * 1 + 3 * 5 + 1);

  // Each run is named before it starts: the warm-up and learning runs, then
  // the faulted ones in order, then the run past the last call.
  std::vector<std::string> lines;
  std::istringstream in(log.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(report.runs) + 2);
  EXPECT_EQ(lines[1], "[sweep] the learning run (no fault)");
  EXPECT_EQ(lines[2], "[sweep] call 1 CollSize #1, raise");
  EXPECT_EQ(lines[4], "[sweep] call 3 GetPLMID #1, negative status 0x80040203");
  EXPECT_EQ(lines.back(), "[sweep] past the last call (call 6, no fault)");

  std::ostringstream printed;
  printed << report;
  EXPECT_EQ(printed.str(), "5 failure points (3 answer a status), 18 runs, 0 findings");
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

TEST_F(SweepFailurePointsTest, LeavesTheStandInResetWithTheJournalAsItWas) {
  EXPECT_TRUE(SweepFailurePoints(PickTheFrame, TypeName, FailuresComeBack).Clean());
  EXPECT_TRUE(Journal().Recording());

  Journal().Record(false);
  EXPECT_TRUE(SweepFailurePoints(PickTheFrame, TypeName, FailuresComeBack).Clean());
  EXPECT_FALSE(Journal().Recording());
}

}  // namespace
