// The stand-in's dialog and selection framework, where the selection code
// leans on it: what an agent's base holds, sets and paths, command headers,
// occurrences, search objects and the command rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOVDialog.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"

using kov::standin::Op;
using kov::standin::When;
using ::testing::ElementsAre;

namespace {

class DialogContract : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    frame = Repo().Find("Frame");
    saddle = Repo().Find("Saddle");
  }
  // Both are lent: the tests use them without a Release, and finding them adds nothing to
  // HeldReferences().
  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* saddle = nullptr;
};

// ---- Agents ----------------------------------------------------------------------

TEST_F(DialogContract, APathElementAgentKeepsWhatItWasBuiltWithAndItsTypesInOrder) {
  KOVPathElementAgent agent(KOVString("Pick"), "KOVIPLMComponent", KOVAgentMultiAcquisition | KOVAgentRepeat);
  agent.AddElementType("KOVIPLMNavOccurrence");
  agent.AddElementType("KOVISearchObject");
  EXPECT_STREQ(agent.GetName().CastToCharPtr(), "Pick");
  EXPECT_EQ(agent.GetBehaviour(), KOVAgentMultiAcquisition | KOVAgentRepeat);
  EXPECT_EQ(agent.GetElementTypes(),
            (std::vector<std::string>{"KOVIPLMComponent", "KOVIPLMNavOccurrence", "KOVISearchObject"}));
  // Find gives a position in Calls(), or npos when no such call was journaled; the ASSERT stops
  // the test before npos is used as an index.
  const std::size_t created = Journal().Find(Op::PathElementAgentCreate, &agent);
  ASSERT_NE(created, kov::standin::Journal::npos);
  EXPECT_EQ(Journal().Calls()[created].value, static_cast<long long>(KOVAgentMultiAcquisition | KOVAgentRepeat));
  EXPECT_EQ(Journal().Calls()[created].text, "KOVIPLMComponent");
  EXPECT_EQ(Journal().Count(Op::AddElementType, std::string("KOVISearchObject")), 1u);

  for (const char* base : {"KOVBaseUnknown", "KOVEventSubscriber", "KOVCommand", "KOVDialogAgent",
                           "KOVAcquisitionAgent", "KOVPathElementAgent"}) {
    EXPECT_NE(agent.IsAKindOf(base), 0) << base;
  }
  EXPECT_EQ(agent.IsAKindOf("KOVPathElement"), 0);
}

TEST_F(DialogContract, AnAgentHoldsAValueAndASetAtOnceAndLendsBoth) {
  KOVSO* set = Repo().NewSet({Repo().NewPath({frame})});
  const ULONG frameCount = frame->RefCount();
  const ULONG setCount = set->RefCount();
  {
    KOVPathElementAgent agent(KOVString("Pick"), "KOVIPLMComponent", KOVAgentDefault);
    EXPECT_EQ(agent.GetElementValue(), nullptr);
    EXPECT_EQ(agent.GetListOfValues(), nullptr);
    EXPECT_EQ(agent.IsOutputSetCondition(), 0);
    agent.SetListOfValues(set);
    agent.SetValue(frame);
    EXPECT_EQ(agent.GetElementValue(), frame);
    EXPECT_EQ(agent.GetListOfValues(), set);
    // The agent's own holds are the platform's, not the caller's.
    EXPECT_EQ(HeldReferences(), 0);
    // One more, though GetElementValue has also returned frame by now: the added reference is the
    // agent's own, and the getter lends without counting.
    EXPECT_EQ(frame->RefCount(), frameCount + 1);
    // Setting another value gives back the one held before and leaves the set alone.
    agent.SetValue(saddle);
    EXPECT_EQ(frame->RefCount(), frameCount);
    EXPECT_EQ(agent.GetListOfValues(), set);
    EXPECT_EQ(Calls(Op::GetElementValue, &agent), 2u);
    EXPECT_EQ(Calls(Op::GetListOfValues, &agent), 3u);
  }
  EXPECT_EQ(set->RefCount(), setCount);
  EXPECT_EQ(HeldReferences(), 0);
}

// ---- Sets and paths ------------------------------------------------------------------

TEST_F(DialogContract, ASetCountsFromZeroHoldsNullEntriesAndRaisesOutside) {
  KOVBaseUnknown* plain = Repo().NewObject();
  KOVSO* set = Repo().NewSet({frame, nullptr, plain});
  EXPECT_EQ(set->GetSize(), 3);
  EXPECT_EQ((*set)[0], frame);
  EXPECT_EQ((*set)[1], nullptr);
  EXPECT_EQ((*set)[2], plain);
  // Three entries take positions 0 to 2, so 3 and -1 lie just outside; the null at 1 is an entry
  // like the others and does not raise.
  EXPECT_THROW((*set)[3], KOVError);
  EXPECT_THROW((*set)[-1], KOVError);
  EXPECT_EQ(Repo().NewSet({})->GetSize(), 0);
  // Three reads and the two that raised: a call is journaled even when it ends in an error.
  EXPECT_EQ(Calls(Op::SOAt, set), 5u);
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(DialogContract, APathGivesItsLeafFirstThenItsFathersThenNull) {
  KOVIPLMComponent* bicycle = Repo().Find("Bicycle");
  KOVBaseUnknown* occurrence = Repo().NewNavOccurrence(frame, nullptr);
  KOVPathElement* path = Repo().NewPath({bicycle, occurrence, saddle});
  EXPECT_EQ(path->NextFatherElement(), nullptr);  // no cursor yet
  for (int walk = 0; walk < 2; ++walk) {
    SCOPED_TRACE(walk);
    // Puts the cursor back on the leaf, the last element given to NewPath. The second walk starts
    // from a cursor already run out and must give the same saddle, occurrence, bicycle.
    path->InitToLeafElement();
    EXPECT_EQ(path->NextFatherElement(), saddle);
    EXPECT_EQ(path->NextFatherElement(), occurrence);
    EXPECT_EQ(path->NextFatherElement(), bicycle);
    EXPECT_EQ(path->NextFatherElement(), nullptr);
    // Past the root the cursor stays at its end: asking again gives null again and does not start
    // over.
    EXPECT_EQ(path->NextFatherElement(), nullptr);
  }
  EXPECT_EQ(Calls(Op::InitToLeafElement, path), 2u);
  EXPECT_NE(path->IsAKindOf(KOVPathElement::ClassName()), 0);
  EXPECT_EQ(frame->IsAKindOf(KOVPathElement::ClassName()), 0);
  EXPECT_EQ(occurrence->IsAKindOf(KOVPathElement::ClassName()), 0);
  EXPECT_EQ(Repo().NewSet({})->IsAKindOf(KOVPathElement::ClassName()), 0);
  EXPECT_EQ(HeldReferences(), 0);
}

// ---- Command headers -----------------------------------------------------------------

TEST_F(DialogContract, HeadersAreFoundByIdentifierWhileTheyLive) {
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(KOVString("ProductSelectCH"), 0), nullptr);
  KOVCommandHeader* other = Repo().NewHeader("OtherCH");
  KOVCommandHeader* header = Repo().NewHeader("ProductSelectCH");
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(KOVString("ProductSelectCH"), 0), header);
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(KOVString("OtherCH"), 0), other);
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(KOVString("MissingCH"), 1), nullptr);  // never made
  const kov::standin::Call& first = Journal().Calls()[Journal().Find(Op::GetHeaderFromList)];
  EXPECT_EQ(first.text, "ProductSelectCH");
  EXPECT_EQ(first.value, 0);
  {
    // A header the test builds itself joins the same list, and its destructor takes it off: the
    // lookup after this block finds nothing.
    KOVAfrSelectionTypeHeader local(KOVString("LocalCH"), 1);
    EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(KOVString("LocalCH"), 0), &local);
  }
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(KOVString("LocalCH"), 0), nullptr);
  // Reset takes the repository's headers off the list too, so header and other are not to be used
  // below it.
  kov::standin::Reset();
  EXPECT_EQ(KOVCommandHeader::GetHeaderFromList(KOVString("ProductSelectCH"), 0), nullptr);
}

TEST_F(DialogContract, OnlySelectionTypeHeadersAreOfThatKindAndTheyAnswerTheirCheckState) {
  KOVCommandHeader* plain = Repo().NewHeader("PlainCH");
  KOVAfrSelectionTypeHeader* unchecked = Repo().NewSelectionHeader("UncheckedCH", false);
  KOVAfrSelectionTypeHeader* checked = Repo().NewSelectionHeader("CheckedCH", true);
  EXPECT_EQ(plain->IsAKindOf(KOVAfrSelectionTypeHeader::ClassName()), 0);
  EXPECT_NE(plain->IsAKindOf(KOVCommandHeader::ClassName()), 0);
  EXPECT_NE(unchecked->IsAKindOf(KOVAfrSelectionTypeHeader::ClassName()), 0);
  EXPECT_NE(checked->IsAKindOf(KOVCommandHeader::ClassName()), 0);
  EXPECT_EQ(unchecked->IsChecked(), 0);
  EXPECT_NE(checked->IsChecked(), 0);
  checked->SetChecked(0);
  EXPECT_EQ(checked->IsChecked(), 0);
  EXPECT_EQ(Calls(Op::IsChecked, checked), 2u);
}

// ---- Occurrences, search objects, command rules --------------------------------------------

TEST_F(DialogContract, OccurrencesGiveTheirRelatedObjectsAsNewReferencesOrLeaveTheOutPointer) {
  KOVIPLMNavOccurrence* nav = Repo().NewNavOccurrence(frame, nullptr);
  KOVIPLMNavRepOccurrence* rep = Repo().NewRepOccurrence(nullptr, saddle);
  ForgetCalls();
  KOVBaseUnknown* related = nullptr;
  nav->GetFirstRelated(related);
  EXPECT_EQ(related, frame);
  EXPECT_EQ(HeldReferences(), 1);
  related->Release();
  // Release does not clear the caller's pointer. Nulling it lets the check below see that neither
  // of the next two calls, whose related object is absent, filled it in.
  related = nullptr;
  nav->GetSecondRelated(related);
  rep->GetFirstRelated(related);
  EXPECT_EQ(related, nullptr);
  rep->GetSecondRelated(related);
  EXPECT_EQ(related, saddle);
  related->Release();
  // The operations named here are left out of the sequence; otherwise the two releases above would
  // stand between the queries.
  EXPECT_THAT(Journal().Sequence({Op::Release, Op::AddRef}),
              ElementsAre(Op::NavOccGetFirstRelated, Op::NavOccGetSecondRelated, Op::RepOccGetFirstRelated,
                          Op::RepOccGetSecondRelated));
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(DialogContract, ASearchObjectForwardsToWhatItsSearchedObjectOffers) {
  KOVIOmbComponentObject* componentObject = Repo().NewComponentObject(frame);
  KOVISearchObject* search = Repo().NewSearchObject(componentObject);
  KOVBaseUnknown* picked = Repo().NewObject();
  kov::standin::Offer(picked, IID_KOVISearchObject, search);
  {
    // picked is a plain object that answers for this interface through the Offer above: the
    // handle's constructor queries it and holds the search object it gets, not picked.
    const KOVISearchObject_var handle(picked);
    ASSERT_FALSE(!handle);
    EXPECT_EQ(static_cast<KOVISearchObject*>(handle), search);
    void* out = nullptr;
    ASSERT_EQ(handle->QuerySearchedObject(IID_KOVIOmbComponentObject, &out), S_OK);
    EXPECT_EQ(out, componentObject);
    KOVBaseUnknown_var owner;
    static_cast<KOVIOmbComponentObject*>(out)->GetOwnerComponent(owner);
    EXPECT_EQ(static_cast<KOVBaseUnknown*>(owner), frame);
    EXPECT_EQ(HeldReferences(), 3);  // the handle, the component object, the owner
    static_cast<KOVBaseUnknown*>(out)->Release();

    // Starts as a non-null address, so that a failing query that wrote null would show.
    void* untouched = &out;
    EXPECT_EQ(handle->QuerySearchedObject(IID_KOVIPLMNavOccurrence, &untouched), E_NOINTERFACE);
    EXPECT_EQ(untouched, &out);
  }
  EXPECT_TRUE(!KOVISearchObject_var(frame));
  void* out = nullptr;
  EXPECT_EQ(Repo().NewSearchObject(nullptr)->QuerySearchedObject(IID_KOVIOmbComponentObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  KOVBaseUnknown_var noOwner;
  Repo().NewComponentObject(nullptr)->GetOwnerComponent(noOwner);
  EXPECT_TRUE(!noOwner);
  EXPECT_EQ(Journal().Count(Op::QuerySearchedObject, std::string("KOVIOmbComponentObject")), 2u);
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(DialogContract, TheCommandRulesKnowAggregatedRepresentationsAndLeaveTheVariable) {
  kov::standin::ComponentTraits traits;
  traits.name = "Frame shape, aggregated";
  traits.type = "Representation";
  traits.aggregatedRepOf3DPart = true;
  KOVIPLMComponent* aggregated = Repo().AddComponent(traits);
  KOVIPLMComponent* shape = Repo().Find("Frame shape");
  KOVIPLMComponent* variable = aggregated;
  // The first argument is a variable the call could replace, so the answers for aggregated and
  // shape are each followed by a check that it still names the same component. S_OK is a yes,
  // E_FAIL a no, for null too.
  EXPECT_EQ(KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(variable, nullptr), S_OK);
  EXPECT_EQ(variable, aggregated);
  variable = shape;
  EXPECT_EQ(KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(variable, nullptr), E_FAIL);
  EXPECT_EQ(variable, shape);
  variable = nullptr;
  EXPECT_EQ(KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(variable, nullptr), E_FAIL);
  // A scripted success stands in for a yes; a scripted failure for a no.
  When(Op::IsAggregatedRepOf3DPart).On(aggregated).Nth(1).Return(S_FALSE);
  // Nth counts from when the rule is set: aggregated was already asked once above, yet the next
  // call is number 1 and gives S_FALSE, and the one after it is number 2 and gives E_ACCESSDENIED.
  When(Op::IsAggregatedRepOf3DPart).On(aggregated).Nth(2).Return(E_ACCESSDENIED);
  variable = aggregated;
  EXPECT_EQ(KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(variable, nullptr), S_FALSE);
  EXPECT_EQ(KOVPLMCommandBehaviourManager::IsAggregatedRepOf3DPart(variable, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(HeldReferences(), 0);
}

}  // namespace
