// PLM type resolution: the chain identifier, type identifier, type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "KOVPLMQELNavServices.h"
#include "KOVStandInTest.h"

using kov::standin::Op;
using kov::standin::When;
using ::testing::ElementsAre;

namespace {

// The flags of every GetPLMID call journaled, in order: 2 is true, false.
std::vector<long long> PLMIDFlags() {
  std::vector<long long> flags;
  for (const kov::standin::Call& c : kov::standin::TheJournal().Calls()) {
    // Other operations journal something else in value, such as the type code for the lookup, so
    // the operation must be checked before the value is read as flags.
    if (c.op == Op::GetPLMID) flags.push_back(c.value);
  }
  return flags;
}

// Fixture for both operations. Neither pointer is released by the tests, and the checks for zero
// held references pass all the same, so they don't count as held.
class TypeResolution : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    frame = Repo().Find("Frame");
    // A pointer the chain must leave alone: a type no call would give.
    sentinel = Repo().FindType("Document");
    // The tests index the journal from 0 and count calls exactly, so whatever the set-up journaled
    // must go first.
    ForgetCalls();
  }
  KOVIPLMComponent* frame = nullptr;
  KOVPLMType* sentinel = nullptr;
};

TEST_F(TypeResolution, GivesTheComponentsTypeIdentifier) {
  KOVPLMTypeId typeId;
  EXPECT_EQ(KOVPLMQELNavServices::GetPLMTypeId(frame, typeId), S_OK);
  EXPECT_EQ(typeId, Repo().TypeIdOf("Part"));
  EXPECT_THAT(Journal().Sequence(), ElementsAre(Op::GetPLMID, Op::GetType));
  EXPECT_EQ(Journal().Calls()[0].value, 2);  // true, false
}

TEST_F(TypeResolution, GivesTheComponentsTypeAsAReferenceOfTheCaller) {
  KOVPLMType* type = nullptr;
  EXPECT_EQ(KOVPLMQELNavServices::GetPLMType(frame, type), S_OK);
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->GetName(), "Part");
  // AddRef is left out of the compared sequence, so this checks only the order of the three links.
  EXPECT_THAT(Journal().Sequence({Op::AddRef}), ElementsAre(Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId));
  EXPECT_EQ(Journal().Calls()[2].value, static_cast<long long>(Repo().TypeIdOf("Part").Code()));
  EXPECT_EQ(HeldReferences(), 1);
  type->Release();
  EXPECT_EQ(HeldReferences(), 0);
  EXPECT_EQ(LiveIds(), 0);
  EXPECT_EQ(LiveTypeIds(), 0);
}

// Two requests for the same component run all three links twice and give two references, each of
// which needs its own Release.
TEST_F(TypeResolution, NothingIsCached) {
  KOVPLMType* first = nullptr;
  KOVPLMType* second = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetPLMType(frame, first), S_OK);
  ASSERT_EQ(KOVPLMQELNavServices::GetPLMType(frame, second), S_OK);
  EXPECT_EQ(Calls(Op::GetPLMID), 2u);
  EXPECT_EQ(Calls(Op::GetType), 2u);
  EXPECT_EQ(Calls(Op::GetPLMTypeFromTypeId), 2u);
  EXPECT_EQ(HeldReferences(), 2);
  first->Release();
  second->Release();
  EXPECT_EQ(HeldReferences(), 0);
}

// Each link of the chain, failing or succeeding with another status.
struct ChainCase {
  const char* name;
  Op op;
  HRESULT scripted;
  HRESULT typeIdResult;     // what GetPLMTypeId returns
  HRESULT typeResult;       // what GetPLMType returns
  // One number serves both operations, because the journal is emptied between them.
  std::size_t typeCalls;    // GetType calls made by either operation
  std::size_t lookupCalls;  // lookups made by GetPLMType
  bool typeIdWritten;
  bool typeWritten;
};

// Take "lookup fails": GetPLMTypeId stops after GetType, so it returns S_OK and writes its output.
// GetPLMType goes on to the lookup, returns its E_FAIL and leaves the pointer as it was.
const ChainCase kChain[] = {
    {"GetPLMID fails", Op::GetPLMID, E_ACCESSDENIED, E_ACCESSDENIED, E_ACCESSDENIED, 0, 0, false, false},
    {"GetType fails", Op::GetType, E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED, 1, 0, false, false},
    {"lookup fails", Op::GetPLMTypeFromTypeId, E_FAIL, S_OK, E_FAIL, 1, 1, true, false},
    // A success other than S_OK is no failure: the chain goes on, and only
    // the last call's status comes back.
    {"GetPLMID S_FALSE", Op::GetPLMID, S_FALSE, S_OK, S_OK, 1, 1, true, true},
    {"GetType S_FALSE", Op::GetType, S_FALSE, S_FALSE, S_OK, 1, 1, true, true},
    {"lookup gives 2", Op::GetPLMTypeFromTypeId, 2, S_OK, 2, 1, 1, true, true},
};

// GoogleTest finds this through the namespace of ChainCase, so the two must stay together.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainStatus : public TypeResolution, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainStatus, TheLastCallMadeGivesTheStatusAndOutputsAreWrittenOnlyByThePlatform) {
  const ChainCase& c = GetParam();
  When(c.op).Return(c.scripted);

  {
    // The starting code must differ from that of the frame's type, or a write would go unnoticed.
    const KOVPLMTypeId before = KOVPLMTypeId::FromCode(77);
    KOVPLMTypeId typeId = before;
    EXPECT_EQ(KOVPLMQELNavServices::GetPLMTypeId(frame, typeId), c.typeIdResult);
    EXPECT_EQ(typeId != before, c.typeIdWritten);
    EXPECT_EQ(Calls(Op::GetType), c.typeCalls);
    EXPECT_EQ(Calls(Op::GetPLMTypeFromTypeId), 0u);
  }

  // Only the journal is emptied; the scripted status still applies to GetPLMType below. Without
  // this, GetPLMID would count 2 calls, not 1.
  ForgetCalls();
  KOVPLMType* type = sentinel;
  EXPECT_EQ(KOVPLMQELNavServices::GetPLMType(frame, type), c.typeResult);
  EXPECT_EQ(type != sentinel, c.typeWritten);
  EXPECT_EQ(Calls(Op::GetPLMID), 1u);
  EXPECT_EQ(PLMIDFlags(), std::vector<long long>{2});  // true, false, as GetPLMTypeId passes them
  EXPECT_EQ(Calls(Op::GetType), c.typeCalls);
  EXPECT_EQ(Calls(Op::GetPLMTypeFromTypeId), c.lookupCalls);
  // When nothing was written, type is still the sentinel, for which the test owes no Release.
  if (c.typeWritten) type->Release();
  EXPECT_EQ(HeldReferences(), 0);
  EXPECT_EQ(LiveIds(), 0);
  EXPECT_EQ(LiveTypeIds(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachLink, ChainStatus, ::testing::ValuesIn(kChain), kov::testkit::CaseName());

TEST_F(TypeResolution, ALookupThatSucceedsWithoutATypeLeavesThePointer) {
  // Unlike Return(S_FALSE) in the table, where the output is still written, this gives the status
  // alone. A success status therefore doesn't prove that a type was delivered, and a caller should
  // set its pointer beforehand.
  When(Op::GetPLMTypeFromTypeId).ReturnWithoutWork(S_FALSE);
  KOVPLMType* type = sentinel;
  EXPECT_EQ(KOVPLMQELNavServices::GetPLMType(frame, type), S_FALSE);
  EXPECT_EQ(type, sentinel);
  EXPECT_EQ(HeldReferences(), 0);
}

// The E_POINTER comes from GetPLMID, which is journaled with a null subject, and the failure ends
// the chain there.
TEST_F(TypeResolution, ANullComponentGoesToThePlatformUntested) {
  KOVPLMTypeId typeId;
  EXPECT_EQ(KOVPLMQELNavServices::GetPLMTypeId(nullptr, typeId), E_POINTER);
  ASSERT_EQ(Journal().Calls().size(), 1u);
  EXPECT_EQ(Journal().Calls()[0].op, Op::GetPLMID);
  EXPECT_EQ(Journal().Calls()[0].subject, nullptr);

  KOVPLMType* type = sentinel;
  EXPECT_EQ(KOVPLMQELNavServices::GetPLMType(nullptr, type), E_POINTER);
  EXPECT_EQ(type, sentinel);
}

TEST_F(TypeResolution, APlatformErrorPassesThroughWithTheTemporariesDestroyed) {
  for (Op op : {Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId}) {
    SCOPED_TRACE(kov::standin::Name(op));
    // Each round needs a fresh start: a rule left on GetPLMID would raise before the later links
    // were reached.
    kov::standin::ResetSeam();
    When(op).Raise();
    KOVPLMType* type = sentinel;
    EXPECT_THROW(KOVPLMQELNavServices::GetPLMType(frame, type), KOVError);
    EXPECT_EQ(type, sentinel);
    // GetPLMTypeId never makes the lookup, so in that round it would have nothing to throw.
    if (op != Op::GetPLMTypeFromTypeId) {
      KOVPLMTypeId typeId;
      EXPECT_THROW(KOVPLMQELNavServices::GetPLMTypeId(frame, typeId), KOVError);
    }
    // The identifiers made before the throw must be gone once the exception has left the call,
    // whichever link raised it.
    EXPECT_EQ(LiveIds(), 0);
    EXPECT_EQ(LiveTypeIds(), 0);
    EXPECT_EQ(HeldReferences(), 0);
  }
}

}  // namespace
