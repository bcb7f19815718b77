// What the journal shows of a call: the object it gave, the read objects, the
// components and masks a read or a lock query was passed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CallDetailsTest.h"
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
#include "KOVStrings.h"
#include "KOVSystem.h"

using kov::standin::Op;
using kov::standin::When;

namespace {

using kov::testsupport::CallDetails;
using kov::testsupport::MaskOf;

using kov::standin::Call;
using kov::standin::Scenario;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST_F(CallDetails, TellsWhichOfTwoReadObjectsWasHandedOn) {
  kov::standin::ComponentTraits traits;
  traits.name = "Bell";
  traits.type = "Part";
  traits.readObjects = 2;  // the read gives two objects for it
  KOVIPLMComponent* bell = Repo().AddComponent(traits);
  ForgetCalls();

  KOVIQELNavObjAttrRead* read = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(bell, KOVQELNavMaskKind::Display, read), S_OK);
  const Call* readCall = Journal().Last(Op::GetPLMInfo);
  ASSERT_NE(readCall, nullptr);
  ASSERT_THAT(readCall->results, SizeIs(2));
  EXPECT_NE(readCall->results[0], readCall->results[1]);
  EXPECT_EQ(readCall->result, readCall->results[0]);
  // The first went to the caller, untouched; the second was given back.
  EXPECT_EQ(read, readCall->results[0]);
  EXPECT_EQ(Calls(Op::Release, readCall->results[0]), 0u);
  EXPECT_EQ(Calls(Op::Release, readCall->results[1]), 1u);
  read->Release();
}

// Each case makes one call of op that gives an object, and answers the call's
// subject and the object it should give.
struct GivingCase {
  const char* name;
  Op op;
  bool answersStatus;  // false: it always does its work (see When)
  std::pair<const void*, const void*> (*call)(CallDetails& t);
};

TEST_F(CallDetails, ACallThatGivesAnObjectRecordsItAndOneThatDoesNoWorkRecordsNone) {
  const GivingCase cases[] = {
      {"query of a facet", Op::QueryInterface, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIQELNavObjAttrRead* read = Repo().ReadObjectFor(t.saddle);
         void* out = nullptr;
         if (SUCCEEDED(read->QueryInterface(IID_KOVIPLMComponent, &out)) && out != nullptr) {
           static_cast<KOVBaseUnknown*>(out)->Release();
         }
         return {static_cast<KOVBaseUnknown*>(read), t.saddle};
       }},
      {"query by name", Op::QueryInterfaceByName, false,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIQELNavObjAttrRead* read = Repo().ReadObjectFor(t.frame);
         KOVBaseUnknown* out = read->QueryInterface("KOVIPLMComponent");
         if (out != nullptr) out->Release();
         return {static_cast<KOVBaseUnknown*>(read), t.frame};
       }},
      {"type lookup", Op::GetPLMTypeFromTypeId, true,
       [](CallDetails&) -> std::pair<const void*, const void*> {
         KOVPLMType* type = nullptr;
         KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Document"), type);
         if (type != nullptr) type->Release();
         return {nullptr, Repo().FindType("Document")};
       }},
      {"mask", Op::BuildQELNavMask, true,
       [](CallDetails&) -> std::pair<const void*, const void*> {
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, mask);
         delete mask;  // compared only, never reached through
         return {Repo().FindType("Part"), mask};
       }},
      {"related object", Op::NavOccGetSecondRelated, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIPLMNavOccurrence* occurrence = Repo().NewNavOccurrence(nullptr, t.frame);
         KOVBaseUnknown* related = nullptr;
         occurrence->GetSecondRelated(related);
         if (related != nullptr) related->Release();
         return {static_cast<KOVBaseUnknown*>(occurrence), t.frame};
       }},
      {"searched object", Op::QuerySearchedObject, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIOmbComponentObject* owned = Repo().NewComponentObject(t.saddle);
         KOVISearchObject* search = Repo().NewSearchObject(owned);
         void* out = nullptr;
         if (SUCCEEDED(search->QuerySearchedObject(IID_KOVIOmbComponentObject, &out)) && out != nullptr) {
           static_cast<KOVBaseUnknown*>(out)->Release();
         }
         return {static_cast<KOVBaseUnknown*>(search), static_cast<KOVBaseUnknown*>(owned)};
       }},
      {"owner", Op::GetOwnerComponent, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIOmbComponentObject* owned = Repo().NewComponentObject(t.bicycle);
         KOVBaseUnknown_var owner;
         owned->GetOwnerComponent(owner);
         return {static_cast<KOVBaseUnknown*>(owned), t.bicycle};
       }},
      {"adaptor identificator", Op::GetAdpIdentificator, true,
       [](CallDetails& t) -> std::pair<const void*, const void*> {
         KOVIAdpPLMIdentificator* adaptor = nullptr;
         t.shape->GetAdpIdentificator(adaptor);
         if (adaptor != nullptr) adaptor->Release();
         return {t.shape, adaptor};
       }},
  };
  for (const bool work : {true, false}) {
    for (const GivingCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (work ? "" : ", scripted to do no work"));
      kov::standin::ResetSeam();
      Journal().Record(true);
      if (!work) When(c.op).ReturnWithoutWork(S_OK);
      const auto [subject, given] = c.call(*this);
      const Call* call = Journal().Last(c.op, kov::standin::Subject::Exactly(subject));
      ASSERT_NE(call, nullptr);
      if (work || !c.answersStatus) {
        ASSERT_NE(given, nullptr);
        EXPECT_EQ(call->result, given);
      } else {
        EXPECT_EQ(call->result, nullptr);
      }
    }
  }
}

TEST_F(CallDetails, TheDialogsAnswersRecordTheObjectsTheyGave) {
  KOVBaseUnknown* occurrence = Repo().NewNavOccurrence(saddle, nullptr);
  KOVPathElement* path = Repo().NewPath({bicycle, occurrence});
  KOVSO* set = Repo().NewSet({path});
  Repo().NewSelectionHeader("ProductSelectCH", false);
  KOVPathElementAgent agent(KOVString("Probe"), KOVIPLMComponent::ClassName(), KOVAgentDefault);
  agent.SetValue(frame);
  agent.SetListOfValues(set);
  const KOVString selectCH("ProductSelectCH");
  const KOVString missing("NoSuchHeader");
  ForgetCalls();

  EXPECT_EQ(agent.GetElementValue(), frame);
  EXPECT_EQ(agent.GetListOfValues(), set);
  EXPECT_EQ((*set)[0], path);
  path->InitToLeafElement();
  EXPECT_EQ(path->NextFatherElement(), occurrence);
  EXPECT_EQ(path->NextFatherElement(), bicycle);
  EXPECT_EQ(path->NextFatherElement(), nullptr);
  KOVCommandHeader* header = KOVCommandHeader::GetHeaderFromList(selectCH, 0);
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(missing, 0), nullptr);

  std::vector<const void*> results;
  for (const Call& c : Journal().Calls()) results.push_back(c.result);
  EXPECT_THAT(results, ElementsAre(frame, set, path, nullptr, occurrence, bicycle, nullptr, header, nullptr));
  EXPECT_THAT(Journal().Sequence(), ElementsAre(Op::GetElementValue, Op::GetListOfValues, Op::SOAt,
                                                Op::InitToLeafElement, Op::NextFatherElement, Op::NextFatherElement,
                                                Op::NextFatherElement, Op::GetHeaderFromList, Op::GetHeaderFromList));
  agent.SetValue(nullptr);
  agent.SetListOfValues(nullptr);
}

TEST_F(CallDetails, TheReadEntryShowsTheComponentsAndMasksPassedAndTheObjectsGiven) {
  struct Case {
    const char* name;
    Op op;
    bool stamps;
  };
  const Case cases[] = {{"read", Op::GetPLMInfo, false}, {"read with stamps", Op::GetPLMInfoStamps, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null entry reaches the read but gives no mask; the saddle's mask
    // build fails, so that masks and components no longer pair by position.
    const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({bicycle, nullptr, saddle, shape});
    kov::standin::ResetSeam();
    Journal().Record(true);
    When(Op::BuildQELNavMask).OnComponent(saddle).Return(E_FAIL);
    // The caller's list holds an object already: the read appends after it.
    KOVListPtrKOVIQELNavObjAttrRead reads(0);
    reads.Storage().push_back(Repo().ReadObjectFor(frame));
    KOVListValKOVPLMCEStamp stamps;
    const HRESULT hr =
        c.stamps ? KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads, stamps)
                 : KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads);
    EXPECT_EQ(hr, S_FALSE);  // the null entry gives no read object
    const std::vector<Call> calls = Journal().Of(c.op);
    ASSERT_THAT(calls, SizeIs(1));
    const Call& read = calls[0];
    EXPECT_THAT(read.components, ElementsAre(bicycle, nullptr, saddle, shape));
    EXPECT_THAT(read.masks, ElementsAre(MaskOf("Product", KOVQELNavMaskKind::Display),
                                        MaskOf("Representation", KOVQELNavMaskKind::Display)));
    EXPECT_EQ(read.results, std::vector<const void*>(reads.Storage().begin() + 1, reads.Storage().end()));
    EXPECT_THAT(read.results, SizeIs(3));
    EXPECT_EQ(read.result, reads.Storage()[1]);
    for (int i = 2; i <= reads.Size(); ++i) reads[i]->Release();
  }

  // A read scripted to fail shows what it was given, and gave nothing.
  const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({frame});
  When(Op::GetPLMInfo).Return(E_FAIL);
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Full, reads), E_FAIL);
  const Call* read = Journal().Last(Op::GetPLMInfo);
  ASSERT_NE(read, nullptr);
  EXPECT_THAT(read->components, ElementsAre(frame));
  EXPECT_THAT(read->masks, ElementsAre(MaskOf("Part", KOVQELNavMaskKind::Full)));
  EXPECT_THAT(read->results, IsEmpty());
  EXPECT_EQ(read->result, nullptr);
}

// An entry a test reaches while its call is being decided (from a rule's
// predicate, which may read the journal) is made before the call's work is
// done: it shows what the work adds all the same, as the entry that Last and
// a query's copies give do.
TEST_F(CallDetails, AnEntryReachedWhileItsCallIsDecidedShowsWhatTheWorkAdds) {
  // The entry of the call being decided, from the list itself.
  const Call* reached = nullptr;
  const auto reach = [&reached](const Call& /*call*/) {
    reached = &Journal().Calls().back();
    return false;  // the rule answers nothing
  };

  // A read: the masks it was given and the objects it gave.
  When(Op::GetPLMInfo).If(reach).Return(E_FAIL);
  const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({frame, saddle});
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads), S_OK);
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached, Journal().Last(Op::GetPLMInfo));
  EXPECT_THAT(reached->components, ElementsAre(frame, saddle));
  EXPECT_THAT(reached->masks, SizeIs(2));
  EXPECT_EQ(reached->results, std::vector<const void*>(reads.Storage().begin(), reads.Storage().end()));
  EXPECT_EQ(reached->result, reads.Storage().front());
  EXPECT_EQ(Journal().Of(Op::GetPLMInfo).back().masks, reached->masks);
  for (int i = 1; i <= reads.Size(); ++i) reads[i]->Release();

  // A lookup: the object it gave.
  reached = nullptr;
  When(Op::GetPLMTypeFromTypeId).If(reach).Return(E_FAIL);
  KOVPLMType* type = nullptr;
  ASSERT_EQ(KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Document"), type), S_OK);
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached, Journal().Last(Op::GetPLMTypeFromTypeId));
  EXPECT_EQ(reached->result, type);
  EXPECT_EQ(Journal().Of(Op::GetPLMTypeFromTypeId).back().result, type);
  type->Release();
}

// The journal makes the entries a test reads in storage it keeps across a
// clear: an entry made there again shows its own call alone, nothing of the
// one made there before.
TEST_F(CallDetails, AnEntryMadeAfterAClearShowsNothingOfTheOneBeforeIt) {
  const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({frame, saddle});
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Reads and lock queries, whose entries carry components, masks, read
    // objects and a result, and a string, which carries a text.
    ForgetCalls();
    for (int i = 0; i < 100; ++i) {
      KOVListPtrKOVIQELNavObjAttrRead reads(0);
      ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads), S_OK);
      for (int r = 1; r <= reads.Size(); ++r) reads[r]->Release();
      KOVRawCollint statuses(0);
      KOVListValKOVUnicodeString owners;
      ASSERT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(components, statuses, owners), S_OK);
      const KOVString named("a text of a string");
    }
    std::size_t detailed = 0;
    for (const Call& c : Journal().Calls()) {
      if (!c.components.empty() && !c.masks.empty() && !c.results.empty()) ++detailed;
    }
    ASSERT_EQ(detailed, 100u);  // every read's entry made, with its details

    // The same number of calls again, none with details.
    ForgetCalls();
    KOVPLMID id;
    const std::size_t before = Journal().Count(Op::GetPLMID);
    for (int i = 0; i < 2000; ++i) KOVQELNavPLMServices::GetPLMID(frame, id, false, false);
    ASSERT_EQ(Journal().Count(Op::GetPLMID), before + 2000);
    for (const Call& c : Journal().Calls()) {
      ASSERT_EQ(c.op, Op::GetPLMID);
      ASSERT_EQ(c.subject, frame);
      ASSERT_TRUE(c.text.empty());
      ASSERT_THAT(c.components, IsEmpty());
      ASSERT_EQ(c.copyOf, nullptr);
      ASSERT_THAT(c.masks, IsEmpty());
      ASSERT_EQ(c.result, nullptr);
      ASSERT_THAT(c.results, IsEmpty());
    }
  }
}

TEST_F(CallDetails, TheLockEntryShowsTheComponentsPassed) {
  const KOVListPtrKOVIPLMComponent components = Scenario::ListOf({saddle, frame});
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  ASSERT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(components, statuses, owners), S_OK);
  EXPECT_THAT(Journal().Of(Op::GetLockInfo), ElementsAre(Field(&Call::components, ElementsAre(saddle, frame))));
}

}  // namespace
