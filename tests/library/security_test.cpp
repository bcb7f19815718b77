// The connected user and the lock status of components seen from that user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "KOVNavigatorServices.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVStandInTest.h"

using kov::standin::Op;
using kov::standin::When;
using S = KOVPLMQELNavSecurityServices;

namespace {

class SecurityServices : public kov::testkit::StandInTest {};

class LockStatus : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    // What a caller's collection held from an earlier call.
    statuses.Append(7);
    statuses.Append(8);
    ForgetCalls();
  }

  // Puts the repository's components of these names into the list, in order.
  void Use(const std::vector<const char*>& names) {
    for (const char* name : names) {
      KOVIPLMComponent* c = Repo().Find(name);
      ASSERT_NE(c, nullptr) << name;
      components.Append(c);
    }
    ForgetCalls();
  }

  HRESULT Run() { return S::GetLockStatus(components, statuses, owners); }

  std::vector<std::string> Owners() const {
    std::vector<std::string> texts;
    for (const KOVUnicodeString& s : owners.Storage()) texts.push_back(s.Utf8());
    return texts;
  }
  // The positions read of the owner list, in order.
  std::vector<long long> OwnerReads() const {
    return Reads([this](const void* s) { return s == &owners; });
  }
  // The positions read of the call's own flags: the one list read by position
  // that is not the caller's.
  std::vector<long long> FlagReads() const {
    return Reads([this](const void* s) { return s != &owners && s != &components && s != &statuses; });
  }

  // The caller's lists, made before the gauges' snapshot, so that LiveLists()
  // counts only what the call itself leaves alive.
  KOVListPtrKOVIPLMComponent components{0};
  KOVRawCollint statuses{0};
  KOVListValKOVUnicodeString owners;

 private:
  template <class Pred>
  static std::vector<long long> Reads(Pred pred) {
    std::vector<long long> positions;
    for (const kov::standin::Call& c : Journal().Calls()) {
      if (c.op == Op::CollAt && pred(c.subject)) positions.push_back(c.value);
    }
    return positions;
  }
};

TEST_F(SecurityServices, TheConstantsAreZeroOneTwo) {
  EXPECT_EQ(S::KOVUnlocked, 0);
  EXPECT_EQ(S::KOVLockHeldByUser, 1);
  EXPECT_EQ(S::KOVLockHeldByOther, 2);
}

// alice is connected. Each row is one component of the list, with what the
// lock service gives for it.
TEST_F(LockStatus, OneStatusPerComponentInOrderFromTheFlagAndTheHolder) {
  struct Row {
    const char* component;
    int flag;
    const char* holder;
    int status;
  };
  const Row rows[] = {
      {"Bicycle", 0, "", S::KOVUnlocked},
      {"Frame", 1, "alice", S::KOVLockHeldByUser},
      {"Saddle", 1, "bob", S::KOVLockHeldByOther},
      // A free component whatever its holder entry, even the user's own.
      {"Front wheel", 0, "alice", S::KOVUnlocked},
      // Any flag but 0 is a lock.
      {"Rear wheel", 7, "alice", S::KOVLockHeldByUser},
      // A lock without a holder is nobody's the user could claim.
      {"Frame shape", 1, "", S::KOVLockHeldByOther},
  };
  std::vector<const char*> names;
  std::vector<int> expected;
  std::vector<std::string> holders;
  std::vector<long long> lockedPositions;
  for (const Row& r : rows) {
    Repo().SetLockEntry(Repo().Find(r.component), r.flag, r.holder);
    names.push_back(r.component);
    expected.push_back(r.status);
    holders.emplace_back(r.holder);
    if (r.flag != 0) lockedPositions.push_back(static_cast<long long>(names.size()));
  }
  Use(names);

  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(statuses.Storage(), expected);
  EXPECT_EQ(Owners(), holders);

  const kov::standin::Journal::Entries& calls = Journal().Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].op, Op::CollRemoveAll);
  EXPECT_EQ(calls[0].subject, &statuses);
  EXPECT_EQ(calls[0].value, 1);
  const std::size_t user = Journal().Find(Op::GetCurrentUserId);
  const std::size_t locks = Journal().Find(Op::GetLockInfo, &components);
  ASSERT_NE(locks, kov::standin::Journal::npos);
  EXPECT_LT(user, locks);
  EXPECT_EQ(Calls(Op::GetCurrentUserId), 1u);
  EXPECT_EQ(Calls(Op::GetLockInfo), 1u);
  // One pass: each flag once, a holder and a comparison for locks only.
  EXPECT_EQ(FlagReads(), (std::vector<long long>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(OwnerReads(), lockedPositions);
  EXPECT_EQ(Calls(Op::UnicodeCompare), lockedPositions.size());
  EXPECT_EQ(Calls(Op::CollAppend, &statuses), std::size(rows));
  EXPECT_EQ(LiveLists(), 0);
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(LockStatus, TheUserIsAskedForAtEachCallAndOnlyOnce) {
  Use({"Frame", "Bicycle", "Saddle", "Front wheel", "Rear wheel", "Frame shape", "Assembly instructions"});
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(statuses.Storage(), (std::vector<int>{1, 0, 2, 0, 0, 0, 0}));
  Repo().Connect("bob");
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(statuses.Storage(), (std::vector<int>{2, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Calls(Op::GetCurrentUserId), 2u);
  EXPECT_EQ(Calls(Op::GetLockInfo), 2u);
  EXPECT_EQ(LiveLists(), 0);
}

TEST_F(LockStatus, AnEmptyListStillMakesOneLockQueryAndGivesItsStatus) {
  When(Op::GetLockInfo).Return(S_FALSE);
  EXPECT_EQ(Run(), S_FALSE);
  EXPECT_EQ(statuses.Size(), 0);
  EXPECT_EQ(Calls(Op::GetLockInfo, &components), 1u);
  EXPECT_EQ(Calls(Op::GetCurrentUserId), 1u);
  EXPECT_TRUE(FlagReads().empty());
  EXPECT_EQ(LiveLists(), 0);
}

// ---- The lock query's status ---------------------------------------------------

struct QueryCase {
  const char* name;
  HRESULT lockQuery;
  std::vector<int> statuses;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

const QueryCase kQuery[] = {
    {"failure", E_ACCESSDENIED, {}},
    {"S_FALSE", S_FALSE, {1, 0, 2}},
    {"another success", 2, {1, 0, 2}},
};

class LockQuery : public LockStatus, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(LockQuery, ItsStatusComesBackUnchangedAndTheOldStatusesAreGone) {
  const QueryCase& c = GetParam();
  owners.Append(KOVUnicodeString("stale"));
  Use({"Frame", "Bicycle", "Saddle"});
  When(Op::GetLockInfo).Return(c.lockQuery);

  EXPECT_EQ(Run(), c.lockQuery);
  EXPECT_EQ(statuses.Storage(), c.statuses);
  EXPECT_EQ(Calls(Op::CollRemoveAll, &statuses), 1u);
  if (FAILED(c.lockQuery)) {
    // The failed query did no work: the owner list is as the caller gave it,
    // and nothing was read from it or from the flags.
    EXPECT_EQ(Owners(), (std::vector<std::string>{"stale"}));
    EXPECT_EQ(Calls(Op::CollAt), 0u);
    EXPECT_EQ(Calls(Op::CollAppend, &statuses), 0u);
  } else {
    EXPECT_EQ(Owners(), (std::vector<std::string>{"alice", "", "bob"}));
  }
  EXPECT_EQ(LiveLists(), 0);
  EXPECT_EQ(HeldReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LockQuery, ::testing::ValuesIn(kQuery), kov::testkit::CaseName());

// ---- A user whose identity was not established ------------------------------------

struct UserCase {
  const char* name;
  void (*arrange)();
};
void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

const UserCase kUnknownUser[] = {
    {"nobody connected", [] { kov::standin::Repo().Disconnect(); }},
    {"services fail", [] { When(Op::GetCurrentUserId).Return(E_ACCESSDENIED); }},
    {"success without an identifier", [] { When(Op::GetCurrentUserId).ReturnWithoutWork(S_OK); }},
    {"empty identifier", [] { kov::standin::Repo().Connect(""); }},
    // The user's identifier is there, but the services did not vouch for it.
    {"services fail after filling the string", [] { When(Op::GetCurrentUserId).ReturnAfterWork(E_ACCESSDENIED); }},
};

class UnknownUser : public LockStatus, public ::testing::WithParamInterface<UserCase> {};

// Compared as it stood, an empty user would match the empty holder and give
// the frame's shape to somebody nobody identified.
TEST_P(UnknownUser, HoldsNoLockAndChangesNeitherTheStatusNorFreeComponents) {
  Repo().Lock(Repo().Find("Frame shape"), "");
  Use({"Frame shape", "Frame", "Bicycle", "Saddle"});
  GetParam().arrange();
  When(Op::GetLockInfo).Return(S_FALSE);

  EXPECT_EQ(Run(), S_FALSE);
  EXPECT_EQ(statuses.Storage(), (std::vector<int>{2, 2, 0, 2}));
  EXPECT_EQ(Owners(), (std::vector<std::string>{"", "alice", "", "bob"}));
  EXPECT_EQ(Calls(Op::GetCurrentUserId), 1u);
  EXPECT_EQ(LiveLists(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnknownUser, ::testing::ValuesIn(kUnknownUser), kov::testkit::CaseName());

// ---- A lock service that gives too little ---------------------------------------------

struct ShortCase {
  const char* name;
  std::vector<const char*> components;
  int flags;   // the most flags the service gives (-1: all)
  int owners;  // the most holder entries it gives (-1: all)
  HRESULT lockQuery;
  HRESULT result;
  std::vector<int> statuses;
  int lastFlag = 0;  // not 0: the flag the service gives for the last component
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

const ShortCase kShort[] = {
    {"one flag short", {"Frame", "Bicycle", "Saddle"}, 2, -1, S_OK, E_FAIL, {}},
    {"no flag", {"Frame", "Bicycle", "Saddle"}, 0, -1, S_OK, E_FAIL, {}},
    {"short of flags with S_FALSE", {"Frame", "Bicycle", "Saddle"}, 2, -1, S_FALSE, E_FAIL, {}},
    // The last lock has no holder, after two components that would have had
    // their statuses: none is given.
    {"no holder for the last lock", {"Frame", "Bicycle", "Saddle"}, -1, 2, S_OK, E_FAIL, {}},
    {"no holder at all", {"Frame", "Bicycle", "Saddle"}, -1, 0, S_OK, E_FAIL, {}},
    {"short of both", {"Frame", "Bicycle", "Saddle"}, 1, 1, S_OK, E_FAIL, {}},
    // A free component needs no holder entry.
    {"no holder for a free component", {"Frame", "Saddle", "Bicycle"}, -1, 2, S_FALSE, S_FALSE, {1, 2, 0}},
    {"no holder for free components only", {"Bicycle", "Front wheel"}, -1, 0, S_OK, S_OK, {0, 0}},
    // Any flag but 0 is a lock, and a lock needs its holder entry.
    {"a flag of 7 past the holders", {"Frame", "Bicycle", "Front wheel"}, -1, 2, S_OK, E_FAIL, {}, 7},
    {"a negative flag past the holders", {"Frame", "Bicycle", "Front wheel"}, -1, 2, S_FALSE, E_FAIL, {}, -1},
};

class ShortLockInfo : public LockStatus, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortLockInfo, FailsWithNoStatusAndReadsNoPositionTheServiceDidNotGive) {
  const ShortCase& c = GetParam();
  if (c.lastFlag != 0) Repo().SetLockEntry(Repo().Find(c.components.back()), c.lastFlag, "alice");
  Use(c.components);
  Repo().LimitLockInfo(c.flags, c.owners);
  if (c.lockQuery != S_OK) When(Op::GetLockInfo).Return(c.lockQuery);

  EXPECT_EQ(Run(), c.result);
  EXPECT_EQ(statuses.Storage(), c.statuses);
  const long long count = static_cast<long long>(c.components.size());
  const long long flagsGiven = c.flags < 0 ? count : std::min<long long>(c.flags, count);
  ASSERT_EQ(owners.Storage().size(),
            static_cast<std::size_t>(c.owners < 0 ? count : std::min<long long>(c.owners, count)));
  for (long long p : FlagReads()) EXPECT_LE(p, flagsGiven) << "flag position read";
  for (long long p : OwnerReads()) {
    EXPECT_LE(p, static_cast<long long>(owners.Storage().size())) << "owner position read";
  }
  if (FAILED(c.result)) {
    // Nothing was appended and taken back: no partial answer ever stood.
    EXPECT_EQ(Calls(Op::CollAppend, &statuses), 0u);
    EXPECT_EQ(Calls(Op::UnicodeCompare), 0u);
  }
  EXPECT_EQ(LiveLists(), 0);
  EXPECT_EQ(HeldReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortLockInfo, ::testing::ValuesIn(kShort), kov::testkit::CaseName());

// ---- The platform's error --------------------------------------------------------------

TEST_F(LockStatus, APlatformErrorPassesThroughWithTheLocalsReleased) {
  Use({"Frame", "Saddle"});
  struct Case {
    const char* name;
    Op op;
    const void* subject;
    int nth;
    std::vector<int> statuses;  // those appended before the error
  };
  const Case cases[] = {
      {"connected-user query", Op::GetCurrentUserId, nullptr, 0, {}},
      {"lock query", Op::GetLockInfo, nullptr, 0, {}},
      {"second holder", Op::CollAt, &owners, 2, {1}},
      {"second comparison", Op::UnicodeCompare, nullptr, 2, {1}},
      {"second append", Op::CollAppend, &statuses, 2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    statuses.Append(9);
    When rule(c.op);
    if (c.subject != nullptr) rule.On(c.subject);
    if (c.nth != 0) rule.Nth(c.nth);
    rule.Raise();
    EXPECT_THROW(Run(), KOVError);
    EXPECT_EQ(statuses.Storage(), c.statuses);
    EXPECT_EQ(LiveLists(), 0);
    EXPECT_EQ(HeldReferences(), 0);
  }
}

// ---- The connected user ------------------------------------------------------------------

TEST_F(SecurityServices, GetCurrentUserPassesTheServicesAnswerThrough) {
  struct Case {
    const char* name;
    void (*arrange)();
    HRESULT result;
    const char* user;
  };
  const Case cases[] = {
      {"connected", [] {}, S_OK, "alice"},
      {"another success", [] { When(Op::GetCurrentUserId).Return(S_FALSE); }, S_FALSE, "alice"},
      {"nobody connected", [] { kov::standin::Repo().Disconnect(); }, E_FAIL, "before"},
      {"failure", [] { When(Op::GetCurrentUserId).Return(E_ACCESSDENIED); }, E_ACCESSDENIED, "before"},
      {"empty identifier", [] { kov::standin::Repo().Connect(""); }, S_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::Reset();
    Journal().Record(true);
    c.arrange();
    KOVUnicodeString user("before");
    EXPECT_EQ(S::GetCurrentUser(user), c.result);
    EXPECT_STREQ(user.ConvertToChar(), c.user);
    // The caller's own string, handed over: one call and nothing else.
    ASSERT_EQ(Journal().Calls().size(), 1u);
    EXPECT_EQ(Journal().Calls()[0].op, Op::GetCurrentUserId);
    EXPECT_EQ(Journal().Calls()[0].subject, &user);
  }
}

}  // namespace
