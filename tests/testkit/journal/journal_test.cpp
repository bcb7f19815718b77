// The journal as a test reads it: the calls in order with their key
// arguments, queries refused while it does not record, entries that stay
// valid, a text that is a text, and calls, operations and statuses printed
// by name.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"
#include "KOVStrings.h"
#include "SeamRulesTest.h"

using kov::standin::Call;
using kov::standin::Misuse;
using kov::standin::Op;
using kov::standin::Subject;
using kov::testkit::Status;
using kov::testkit::StatusText;
using kov::testsupport::IdStatus;
using kov::testsupport::SeamRules;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST_F(SeamRules, TheJournalRefusesQueriesWhileItDoesNotRecord) {
  kov::standin::ResetSeam();  // turns recording off, as Reset does
  ASSERT_EQ(IdStatus(frame), S_OK);
  const std::pair<const char*, std::function<void()>> queries[] = {
      {"Count", [] { Journal().Count(Op::GetPLMID); }},  {"Count", [] { Journal().Count(Op::GetPLMID, "text"); }},
      {"Count", [this] { Calls(Op::GetPLMID, frame); }}, {"Find", [] { Journal().Find(Op::GetPLMID); }},
      {"Of", [] { Journal().Of(Op::GetPLMID); }},        {"Last", [] { Journal().Last(Op::GetPLMID); }},
      {"Sequence", [] { Journal().Sequence(); }},
  };
  for (const auto& [query, call] : queries) {
    SCOPED_TRACE(query);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const Misuse& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("Journal::") + query + " while the journal does not record"));
      EXPECT_THAT(e.what(), HasSubstr("ResetSeam"));
    }
  }
  EXPECT_TRUE(Journal().Calls().empty());  // the list itself still answers
  // Turned off after recording, it keeps its entries and answers again once on.
  Journal().Record(true);
  ASSERT_EQ(IdStatus(frame), S_OK);
  Journal().Record(false);
  EXPECT_THROW(Calls(Op::GetPLMID), Misuse);
  EXPECT_EQ(Journal().Calls().size(), 1u);
  Journal().Record(true);
  EXPECT_EQ(Calls(Op::GetPLMID), 1u);
}

// A predicate that calls the platform would enter the seam again from within
// the seam: the call goes through unobserved and the rule's own predicate is
// named once it returns, also through the library, which catches only the
// platform's errors.

// ---- The journal reads as written -------------------------------------------------------------

TEST_F(SeamRules, AnEntryLastGaveStaysValidWhileCallsAreAdded) {
  ASSERT_EQ(IdStatus(frame), S_OK);
  const Call* first = Journal().Last(Op::GetPLMID);
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 5000; ++i) IdStatus(saddle);  // grows the journal many times over
  EXPECT_EQ(first, &Journal().Calls().front());
  EXPECT_EQ(first->op, Op::GetPLMID);
  EXPECT_EQ(first->subject, frame);
  EXPECT_EQ(Journal().Last(Op::GetPLMID)->subject, saddle);
}

// The ways the journal records: beside the fixture's tracking, and alone,
// as in a test that does not track objects.
struct RecordingMode {
  const char* name;
  bool tracking;
};
constexpr RecordingMode kRecordingModes[] = {{"tracked", true}, {"the journal alone", false}};

// The list Calls() answers is the journal's own: kept by reference, it
// shows the calls made since, well past the storage of a few hundred calls,
// each at its position with what it was about; a copy is a snapshot.
TEST_F(SeamRules, TheListOfCallsShowsLaterCallsAndACopyOfItDoesNot) {
  AllowHeldAfterTest();  // tracking goes off below
  KOVListPtrKOVIPLMComponent list(0);
  list.Append(frame);
  KOVPLMID id;
  ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(frame, id, false, false), S_OK);
  const std::uint32_t frameSerial = id.Serial();
  ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(saddle, id, false, false), S_OK);
  const std::uint32_t saddleSerial = id.Serial();
  ASSERT_NE(frameSerial, saddleSerial);

  // Twice each way: into a journal filled the other way or never, and into
  // one filled and cleared.
  for (const auto& [mode, round] : {std::pair{kRecordingModes[0], 0}, std::pair{kRecordingModes[0], 1},
                                    std::pair{kRecordingModes[1], 0}, std::pair{kRecordingModes[1], 1}}) {
    SCOPED_TRACE(std::string(mode.name) + (round == 0 ? ", first filling" : ", after a clear"));
    kov::standin::TrackObjects(mode.tracking);
    ForgetCalls();
    const kov::standin::Journal::Entries& calls = Journal().Calls();
    EXPECT_TRUE(calls.empty());
    // Component calls and list calls in turn: positions 4k and 4k + 2 are
    // about the frame and the saddle, the odd ones the list's Size.
    constexpr std::size_t kCalls = 1100;
    for (std::size_t i = 0; i < kCalls; ++i) {
      if (i % 2 == 1) {
        EXPECT_EQ(list.Size(), 1);
      } else {
        EXPECT_EQ(IdStatus(i % 4 == 0 ? frame : saddle), S_OK);
      }
    }
    ASSERT_EQ(calls.size(), kCalls);
    // Read from the end first: an entry reached late is made as early ones are.
    EXPECT_EQ(calls.back().op, Op::CollSize);
    EXPECT_EQ(calls[kCalls - 2].subject, saddle);
    for (std::size_t i = 0; i < kCalls; ++i) {
      SCOPED_TRACE(i);
      const Call& c = calls[i];
      if (i % 2 == 1) {
        ASSERT_EQ(c.op, Op::CollSize);
        ASSERT_EQ(c.subject, &list);
        ASSERT_EQ(c.identity, 0u);
      } else {
        const bool isFrame = i % 4 == 0;
        ASSERT_EQ(c.op, Op::GetPLMID);
        ASSERT_EQ(c.subject, isFrame ? frame : saddle);
        ASSERT_EQ(c.identity, isFrame ? frameSerial : saddleSerial);
        ASSERT_EQ(c.value, 2);  // loaded only
      }
    }
    EXPECT_EQ(Journal().Count(Op::GetPLMID, frame), kCalls / 4);
    EXPECT_EQ(Journal().Find(Op::GetPLMID, saddle, 3), 6u);
    EXPECT_EQ(Journal().Last(Op::GetPLMID, frame), &calls[kCalls - 4]);

    // A copy, as a list or as a deque, keeps the calls as they were.
    const Call* first = &calls.front();
    const kov::standin::Journal::Entries snapshot = calls;
    const std::deque<Call> asDeque = calls;
    EXPECT_EQ(IdStatus(frame), S_OK);
    EXPECT_EQ(calls.size(), kCalls + 1);
    EXPECT_EQ(snapshot.size(), kCalls);
    EXPECT_EQ(asDeque.size(), kCalls);
    EXPECT_EQ(snapshot.back().op, Op::CollSize);
    EXPECT_EQ(asDeque[kCalls - 4].subject, frame);
    EXPECT_EQ(&calls.front(), first);  // never moved
    EXPECT_EQ(&calls.back(), Journal().Last(Op::GetPLMID));
    EXPECT_EQ(calls.back().subject, frame);
    // Read as a container: iterators, at().
    EXPECT_EQ(std::distance(calls.begin(), calls.end()), static_cast<std::ptrdiff_t>(kCalls + 1));
    std::vector<Op> ops;
    for (const Call& c : calls) ops.push_back(c.op);
    EXPECT_EQ(ops, Journal().Sequence());
    EXPECT_EQ(&calls.at(kCalls), &calls.back());
    EXPECT_THROW(static_cast<void>(calls.at(kCalls + 1)), std::out_of_range);
  }
  kov::standin::TrackObjects(true);
}

// A key text is the journal's own copy: the string it came from may be gone,
// and one text may be long.
TEST_F(SeamRules, AKeyTextOutlivesTheStringItCameFrom) {
  AllowHeldAfterTest();  // tracking goes off below
  // Twice each way: the second filling reuses what the first one left after
  // a clear.
  for (const auto& [mode, prefix] :
       {std::pair{kRecordingModes[0], "first-"}, std::pair{kRecordingModes[0], "second-"},
        std::pair{kRecordingModes[1], "first-"}, std::pair{kRecordingModes[1], "second-"}}) {
    SCOPED_TRACE(std::string(mode.name) + ", " + prefix);
    kov::standin::TrackObjects(mode.tracking);
    ForgetCalls();
    std::vector<std::string> texts;
    texts.reserve(402);
    for (int i = 0; i < 400; ++i) texts.push_back(prefix + std::to_string(i) + std::string(i % 37, 'x'));
    texts.push_back(std::string(10000, 'L') + prefix);
    texts.emplace_back("");
    for (const std::string& text : texts) {
      std::string passed = text;
      {
        const KOVString s(passed.c_str());  // made and destroyed, its text with it
      }
      passed.assign(passed.size(), '?');
    }
    const std::vector<Call> made = Journal().Of(Op::StringCreate);
    ASSERT_EQ(made.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(made[i].text, texts[i]) << "text " << i;
    std::vector<std::string> listed;
    for (const Call& c : Journal().Calls()) {
      if (c.op == Op::StringCreate) listed.push_back(c.text);
    }
    EXPECT_EQ(listed, texts);
    EXPECT_EQ(Journal().Count(Op::StringCreate, texts[0]), 1u);
    EXPECT_EQ(Journal().Count(Op::StringCreate, texts[400]), 1u);
    EXPECT_EQ(Journal().Count(Op::StringCreate, std::string(10000, 'L')), 0u);  // a text's start is not it
    // A text with a null in it is no call's, not the text before the null.
    EXPECT_EQ(Journal().Count(Op::StringCreate, texts[0] + std::string(1, '\0') + "x"), 0u);
  }
  kov::standin::TrackObjects(true);
}

TEST_F(SeamRules, ATextIsATextAndANullSubjectHasOneMeaning) {
  // A by-name query journals the interface's name as its text.
  KOVBaseUnknown* asComponent = frame->QueryInterface("KOVIPLMComponent");
  ASSERT_NE(asComponent, nullptr);
  asComponent->Release();
  EXPECT_EQ(Journal().Count(Op::QueryInterfaceByName, "KOVIPLMComponent"), 1u);
  EXPECT_EQ(Calls(Op::QueryInterfaceByName, "KOVIPLMComponent"), 1u);
  EXPECT_EQ(Calls(Op::QueryInterfaceByName, std::string("KOVIPLMComponent")), 1u);
  EXPECT_EQ(Calls(Op::QueryInterfaceByName, "KOVIPLMNavOccurrence"), 0u);

  // Calls about nothing and about the frame: every query tells them apart alike.
  ForgetCalls();
  EXPECT_EQ(IdStatus(nullptr), E_POINTER);
  EXPECT_EQ(IdStatus(frame), S_OK);
  EXPECT_EQ(IdStatus(nullptr), E_POINTER);
  struct Case {
    const char* name = "";
    Subject subject = Subject::Any();
    std::size_t count = 0;
    std::size_t first = 0;  // the position Find gives
    std::size_t last = 0;   // the position of the entry Last gives
  };
  const Case cases[] = {
      {"any", Subject::Any(), 3, 0, 2},
      {"none", Subject::None(), 2, 0, 2},
      {"the frame", frame, 1, 1, 1},
      {"exactly null", Subject::Exactly(nullptr), 2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Journal().Count(Op::GetPLMID, c.subject), c.count);
    EXPECT_EQ(Calls(Op::GetPLMID, c.subject), c.count);
    EXPECT_EQ(Journal().Of(Op::GetPLMID, c.subject).size(), c.count);
    EXPECT_EQ(Journal().Find(Op::GetPLMID, c.subject), c.first);
    EXPECT_EQ(Journal().Last(Op::GetPLMID, c.subject), &Journal().Calls()[c.last]);
  }
  EXPECT_EQ(Journal().Count(Op::GetPLMID), 3u);  // leaving the subject out is Any
}

TEST_F(SeamRules, CallsOpsAndStatusesPrintByName) {
  EXPECT_EQ(::testing::PrintToString(Op::GetType), "GetType");
  ASSERT_EQ(IdStatus(frame), S_OK);
  const std::string call = ::testing::PrintToString(*Journal().Last(Op::GetPLMID));
  EXPECT_THAT(call, ::testing::StartsWith("GetPLMID(subject 0x"));
  EXPECT_THAT(call, HasSubstr("identity " + std::to_string(Repo().IdOf(frame).Serial())));
  // A matcher on the journal shows the calls in its failure, not their bytes.
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(Journal().Calls(), ElementsAre(::testing::Field(&Call::op, Op::GetType))),
                          "GetPLMID(subject 0x");

  const std::pair<HRESULT, const char*> statuses[] = {
      {S_OK, "S_OK (0x00000000)"},
      {S_FALSE, "S_FALSE (0x00000001)"},
      {E_ACCESSDENIED, "E_ACCESSDENIED (0x80070005)"},
      {E_INVALIDARG, "E_INVALIDARG (0x80070057)"},
      {2, "success (0x00000002)"},
      {static_cast<HRESULT>(0x80040001U), "failure (0x80040001)"},
  };
  for (const auto& [status, text] : statuses) {
    EXPECT_EQ(StatusText(status), text);
    EXPECT_EQ(::testing::PrintToString(Status(status)), text);
  }
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(Status(IdStatus(nullptr)), Status(S_OK)), "E_POINTER (0x80004003)");
}

TEST_F(SeamRules, TheJournalKeepsTheCallsInOrderWithTheirKeyArguments) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  ForgetCalls();
  KOVPLMID id;
  KOVPLMTypeId typeId;
  KOVQELNavPLMServices::GetPLMID(frame, id, true, false);
  id.GetType(typeId);
  const kov::standin::Journal::Entries& calls = Journal().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, Op::GetPLMID);
  EXPECT_EQ(calls[0].subject, frame);
  EXPECT_EQ(calls[0].value, 2);  // the flags, true and false
  EXPECT_EQ(calls[1].op, Op::GetType);
  EXPECT_EQ(calls[1].subject, &id);
}

}  // namespace
