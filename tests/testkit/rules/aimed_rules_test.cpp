// Rules aimed at a component, an identity or a predicate: what each reaches
// (every step of a component's type chain, whatever object carries the
// identity, the calls a predicate picks).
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
#include "KOVSystem.h"

using kov::standin::Op;
using kov::standin::Scripted;
using kov::standin::When;

namespace {

using kov::testsupport::CallDetails;
using kov::testsupport::MaskOf;

using kov::standin::Call;
using kov::standin::PassedMask;
using kov::standin::Scenario;
using ::testing::ElementsAre;

// The serial is the form in which a journalled call carries its identity, so it can be compared
// directly with Call::identity.
std::uint32_t SerialOf(const KOVIPLMComponent* component) { return kov::standin::Repo().IdOf(component).Serial(); }
// A component an application made itself: the repository does not hold it.
class ForeignComponent final : public KOVIPLMComponent {
 public:
  // Answers failure and leaves the identificator unset, so this component offers no identity
  // through the adaptor.
  HRESULT GetAdpIdentificator(KOVIAdpPLMIdentificator*& /*identificator*/) override { return E_FAIL; }
};

// ---- Rules aimed at a component, an identity or a predicate ------------------------------

// The masks that BuildQELNavMask gives for bicycle, saddle and shape, one
// of each type, with a rule installed: the types tell whose mask is missing.
std::vector<PassedMask> MasksFor(const std::vector<KOVIPLMComponent*>& components) {
  KOVListValKOVQELNavInfoAttrMask masks;
  // Only the filled list is read, so a scripted failure shows as a mask that is absent, not as a
  // status.
  KOVPLMQELNavServices::BuildQELNavMask(Scenario::ListOf(components), KOVQELNavMaskKind::Full, masks);
  std::vector<PassedMask> passed;
  for (const KOVQELNavInfoAttrMask& m : masks.Storage()) passed.push_back({m.GetTypeId().Code(), m.GetKind()});
  return passed;
}

// Fails one step of the chain at a time for the saddle alone, then checks that the other
// components still get their masks and that the failed call is recorded under the saddle's
// identity.
TEST_F(CallDetails, ARuleAimedAtOneComponentReachesEachStepOfItsTypeChain) {
  // The saddle is one of four parts, and every step of its chain but the
  // first has a subject of its own or none: the library's identifier, the
  // type identifier by value, the type shared by every part.
  const Op steps[] = {Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask};
  for (const Op op : steps) {
    // Four steps times two ways of aiming make eight runs, and aiming by component must give the
    // same result as aiming by identity.
    for (const bool byIdentity : {false, true}) {
      SCOPED_TRACE(std::string(kov::standin::Name(op)) + (byIdentity ? " by identity" : " by component"));
      kov::standin::ResetSeam();
      // The rule is a named variable because the aim depends on the branch; OnIdentity and
      // OnComponent change it in place, and it takes effect with Return below.
      When rule(op);
      if (byIdentity) {
        rule.OnIdentity(Repo().IdOf(saddle));
      } else {
        rule.OnComponent(saddle);
      }
      const Scripted fault = rule.Return(E_FAIL);
      // Four components go in and three masks come out in list order. The frame and the saddle are
      // both parts, so the one Part left cannot tell whose mask is missing; the identity check
      // below does.
      EXPECT_THAT(MasksFor({bicycle, frame, saddle, shape}),
                  ElementsAre(MaskOf("Product", KOVQELNavMaskKind::Full), MaskOf("Part", KOVQELNavMaskKind::Full),
                              MaskOf("Representation", KOVQELNavMaskKind::Full)));
      EXPECT_EQ(fault.Matched(), 1);
      ASSERT_TRUE(fault.Fired());
      EXPECT_EQ(fault.FirstFiring()->op, op);
      // For the later steps the subject could not show this: the type identifier is passed by
      // value and the type is shared by the parts.
      EXPECT_EQ(fault.FirstFiring()->identity, SerialOf(saddle));
    }
  }
}

// Installs a counting rule aimed at the saddle, makes calls that reach its identity by various
// objects or not at all, and compares how many the rule matched.
TEST_F(CallDetails, AnIdentityIsAimedAtWhateverObjectCarriesIt) {
  struct Case {
    const char* name;
    Op op;
    void (*call)(CallDetails& t);
    int matched;
  };
  const Case cases[] = {
      {"the twin's type lookup", Op::GetType,
       [](CallDetails& t) {
         // The saddle itself is not in the list. Its twin has the same identity and counts once;
         // the frame's lookup does not count.
         MasksFor({Repo().AddTwin(t.saddle), t.frame});
       },
       1},
      {"an identifier made by the test", Op::GetType,
       [](CallDetails& t) {
         KOVPLMTypeId typeId;
         Repo().IdOf(t.saddle).GetType(typeId);
       },
       1},
      {"a type lookup outside a chain concerns nobody", Op::GetPLMTypeFromTypeId,
       [](CallDetails&) {
         // Part is the saddle's type too, but no GetType came before to tie this lookup to a
         // component, so the count stays 0.
         KOVPLMType* type = nullptr;
         KOVQELNavMetadataServices::GetPLMTypeFromTypeId(Repo().TypeIdOf("Part"), type);
         if (type != nullptr) type->Release();
       },
       0},
      {"a mask build right after the type lookup, references counted between", Op::BuildQELNavMask,
       [](CallDetails& t) {
         KOVPLMType* type = nullptr;
         KOVPLMQELNavServices::GetPLMType(t.saddle, type);
         // Counting references does not break the link from the type lookup to the mask build,
         // whose only object is a type that other parts share.
         t.saddle->AddRef();
         t.saddle->Release();
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(type, KOVQELNavMaskKind::Full, mask);
         delete mask;
         type->Release();
       },
       1},
      {"a mask build right after a GetType, with no type lookup, concerns nobody", Op::BuildQELNavMask,
       [](CallDetails& t) {
         KOVPLMTypeId typeId;
         Repo().IdOf(t.saddle).GetType(typeId);
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, mask);
         delete mask;
       },
       0},
      {"a mask build after another call concerns nobody", Op::BuildQELNavMask,
       [](CallDetails& t) {
         KOVPLMType* type = nullptr;
         KOVPLMQELNavServices::GetPLMType(t.saddle, type);
         // This call between the lookup and the build is what breaks the link: the case above,
         // with only AddRef and Release there, counts 1, this one 0.
         KOVUnicodeString user;
         KOVQELNavConnectionServices::GetCurrentUserId(user);
         KOVQELNavInfoAttrMask* mask = nullptr;
         KOVQELNavToolbox::BuildQELNavMask(type, KOVQELNavMaskKind::Full, mask);
         delete mask;
         type->Release();
       },
       0},
      {"the adaptor identificator and the descriptor", Op::GetPLMIDFromAdpIdentificator,
       [](CallDetails& t) {
         KOVIAdpPLMIdentificator* adaptor = nullptr;
         t.saddle->GetAdpIdentificator(adaptor);
         KOVPLMID id;
         KOVPLMID::GetPLMIDFromAdpIdentificator(adaptor, id);
         // GetAdpIdentificator handed out a reference that the caller must give back.
         adaptor->Release();
       },
       1},
      {"the descriptor", Op::GetIdentifier,
       [](CallDetails& t) {
         KOVPLMID id;
         Repo().Describe(t.frame)->GetIdentifier(id);
         Repo().Describe(t.saddle)->GetIdentifier(id);
       },
       1},
      {"the searched identity of a comparison", Op::IsEqual,
       [](CallDetails& t) {
         // Searching the frame compares the frame's identifier each time.
         const KOVListPtrKOVIPLMComponent list = Scenario::ListOf({t.saddle, t.frame});
         // Positions count from 1. The saddle stands first in the list and is compared on the way,
         // yet adds nothing, because the rule goes by the identity searched for.
         EXPECT_EQ(KOVPLMQELNavServices::Locate(list, t.frame), 2);
         // Found at the first position with a single comparison, which is the one match of this
         // case.
         EXPECT_EQ(KOVPLMQELNavServices::Locate(list, t.saddle), 1);
       },
       1},
      {"a lock query whose list holds it", Op::GetLockInfo,
       [](CallDetails& t) {
         KOVRawCollint statuses(0);
         KOVListValKOVUnicodeString owners;
         // The list without the saddle adds nothing; the next query, with the frame and the
         // saddle, adds the one match.
         KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({t.frame}), statuses, owners);
         KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({t.frame, t.saddle}), statuses, owners);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    // The matched calls still do their work, so the rule serves as a counter and the later calls
    // of a case get real outputs.
    const Scripted counted = When(c.op).OnComponent(saddle).ReturnAfterWork(S_OK);
    c.call(*this);
    EXPECT_EQ(counted.Matched(), c.matched);
  }

  // An empty identifier names nothing, and neither does a null component:
  // each is a misuse (tests/testkit/rules/seam_rules_test.cpp).

  // A type lookup after calls nobody observed inherits nothing from a GetType
  // observed before them.
  kov::standin::ResetSeam();
  // Recording makes the seam observe the GetType below although no rule is installed yet.
  Journal().Record(true);
  KOVPLMTypeId partType;
  ASSERT_EQ(Repo().IdOf(saddle).GetType(partType), S_OK);
  Journal().Record(false);
  KOVUnicodeString user;
  KOVQELNavConnectionServices::GetCurrentUserId(user);  // observed by nobody
  // Installed only now, since a rule in place earlier could have had the user query observed. If
  // the seam just took the last call it saw, the GetType, this rule would match once.
  const Scripted stale = When(Op::GetPLMTypeFromTypeId).OnComponent(saddle).ReturnAfterWork(S_OK);
  KOVPLMType* type = nullptr;
  ASSERT_EQ(KOVQELNavMetadataServices::GetPLMTypeFromTypeId(partType, type), S_OK);
  type->Release();
  EXPECT_EQ(stale.Matched(), 0);

  // A component the repository does not hold is aimed at as itself.
  kov::standin::ResetSeam();
  ForeignComponent foreign;
  // With no identity to go by, the rule recognises the component by its address, either as a
  // call's subject or as a member of a list.
  const Scripted byPointer = When::AnyCall().OnComponent(&foreign).ReturnAfterWork(S_OK);
  KOVPLMID id;
  // The failure comes through although the rule answers S_OK after the work: such a rule does not
  // cover up a call that fails by itself.
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(&foreign, id, true, false), E_FAIL);
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(frame, id, true, false), S_OK);
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({frame, &foreign}), statuses, owners);
  // The foreign component's own GetPLMID and the lock query whose list holds it make two; the
  // frame's GetPLMID adds none.
  EXPECT_EQ(byPointer.Matched(), 2);
  EXPECT_EQ(byPointer.FirstFiring()->subject, &foreign);
}

TEST_F(CallDetails, APredicateRulePicksTheCallsItAnswersTrueFor) {
  struct Case {
    const char* name;
    Scripted (*install)(CallDetails& t);
    std::vector<PassedMask> masks;
    // Counts the calls that the predicates and the aim pick, including those that Nth then lets
    // pass.
    int matched;
  };
  const PassedMask product = MaskOf("Product", KOVQELNavMaskKind::Full);
  const PassedMask part = MaskOf("Part", KOVQELNavMaskKind::Full);
  const PassedMask representation = MaskOf("Representation", KOVQELNavMaskKind::Full);
  const Case cases[] = {
      {"by the call's number",
       [](CallDetails&) {
         // All three builds ask for a Full mask, so three match, but only the second, the
         // saddle's, fails and the Part mask is missing.
         return When(Op::BuildQELNavMask)
             .If([](const Call& c) { return c.value == KOVQELNavMaskKind::Full; })
             .Nth(2)
             .Return(E_FAIL);
       },
       {product, representation},
       3},
      {"by the identity, as OnComponent",
       [](CallDetails& t) {
         // The serial is read now and captured by value, because the predicate runs after this
         // function has returned.
         const std::uint32_t bicycle = SerialOf(t.bicycle);
         return When(Op::GetType).If([bicycle](const Call& c) { return c.identity == bicycle; }).Return(E_FAIL);
       },
       {part, representation},
       1},
      {"two predicates must both hold",
       [](CallDetails& t) {
         // The first predicate keeps the three type lookups, the second drops the bicycle's. The
         // two left, for the saddle and the shape, fail, so only the Product mask remains.
         const std::uint32_t bicycle = SerialOf(t.bicycle);
         return When::AnyCall()
             .If([](const Call& c) { return c.op == Op::GetPLMTypeFromTypeId; })
             .If([bicycle](const Call& c) { return c.identity != bicycle; })
             .Return(E_FAIL);
       },
       {product},
       2},
      {"with a component aimed at",
       [](CallDetails& t) {
         // The value 2 stands for the flags true and false of GetPLMID. Aim and predicate must
         // both hold, so the calls for the bicycle and the saddle pass.
         return When(Op::GetPLMID)
             .OnComponent(t.shape)
             .If([](const Call& c) { return c.value == 2; })  // loaded objects only, not through the adaptor
             .Return(E_FAIL);
       },
       {product, part},
       1},
      {"by the text",
       [](CallDetails&) {
         // The counter-example: no call here has this text, so nothing is raised and the three
         // masks come back.
         return When(Op::MetaObject).If([](const Call& c) { return c.text == "NoSuchClass"; }).Raise();
       },
       {product, part, representation},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    const Scripted rule = c.install(*this);
    EXPECT_EQ(MasksFor({bicycle, saddle, shape}), c.masks);
    EXPECT_EQ(rule.Matched(), c.matched);
  }

  // The predicate is given the components of a list call.
  kov::standin::ResetSeam();
  // The limit is exclusive: the query with two components passes and the one with three is
  // refused.
  const Scripted large =
      When(Op::GetLockInfo).If([](const Call& c) { return c.components.size() > 2; }).Return(E_ACCESSDENIED);
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({frame, saddle}), statuses, owners), S_OK);
  EXPECT_EQ(KOVPLMQELNavSecurityServices::GetLockStatus(Scenario::ListOf({frame, saddle, bicycle}), statuses, owners),
            E_ACCESSDENIED);
  // The handle counts over both queries, so one firing confirms that the shorter list did not set
  // the rule off.
  EXPECT_EQ(large.Firings(), 1);
}

}  // namespace
