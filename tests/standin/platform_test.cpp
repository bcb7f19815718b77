// The stand-in platform's contract, where the library leans on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "KOVCollections.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"
#include "KOVSystem.h"

using kov::standin::Op;
using kov::standin::When;

namespace {

class PlatformContract : public kov::testkit::StandInTest {};

// ---- References ----------------------------------------------------------------

TEST_F(PlatformContract, QueryInterfaceGivesANewReferenceAndAFailureLeavesTheOutPointer) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  void* out = nullptr;
  ASSERT_EQ(frame->QueryInterface(IID_KOVIPLMComponent, &out), S_OK);
  EXPECT_EQ(out, frame);
  EXPECT_EQ(HeldReferences(), 1);
  static_cast<KOVBaseUnknown*>(out)->Release();
  EXPECT_EQ(HeldReferences(), 0);

  void* untouched = &out;
  EXPECT_EQ(frame->QueryInterface(IID_KOVIQELNavObjDesc, &untouched), E_NOINTERFACE);
  EXPECT_EQ(untouched, &out);
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(PlatformContract, HandlesHoldOneReferenceEachAndReleaseIt) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  {
    KOVBaseUnknown_var a(frame);
    // A copy takes a reference of its own, giving 2 with a's. The move below hands b's over to
    // moved instead of adding one, so the count stays at 2.
    KOVBaseUnknown_var b = a;
    EXPECT_EQ(HeldReferences(), 2);
    KOVBaseUnknown_var moved(std::move(b));
    EXPECT_EQ(HeldReferences(), 2);
    EXPECT_FALSE(!a);
  }
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(PlatformContract, AHandleBuiltFromAnotherInterfaceHoldsThatInterfaceOrNothing) {
  KOVBaseUnknown* plain = Repo().NewObject();
  KOVIPLMComponent* frame = Repo().Find("Frame");
  kov::standin::Offer(plain, IID_KOVIPLMComponent, frame);
  {
    // The constructor queries plain for the interface and holds the reference that the query
    // gives. It is frame that is held, and plain gains nothing, which leaves 1 in total although
    // two handles were built.
    KOVVar<KOVIPLMComponent> component(plain);
    EXPECT_EQ(static_cast<KOVIPLMComponent*>(component), frame);
    KOVVar<KOVIQELNavObjDesc> none(plain);
    EXPECT_TRUE(!none);
    EXPECT_EQ(HeldReferences(), 1);
  }
  EXPECT_EQ(HeldReferences(), 0);
}

// A handle's query by name rests on the query by identifier; when that one
// fails after giving its reference, the handle stays empty and the reference
// is given back, for the platform's own objects and for any other.
TEST_F(PlatformContract, AHandleWhoseQueryFailsAfterItsWorkHoldsNothingAndLeavesNothingHeld) {
  KOVBaseUnknown* plain = Repo().NewObject();
  KOVIPLMComponent* frame = Repo().Find("Frame");
  kov::standin::Offer(plain, IID_KOVIPLMComponent, frame);
  struct Own : KOVBaseUnknown {
  } own;  // answers with the base's own query
  // Taken with own already alive, so that own itself does not show up as a leftover: the checks
  // below ask only for what was added since.
  const kov::standin::HeldReport withOwn = kov::standin::HeldNow();
  struct Case {
    const char* name;
    KOVBaseUnknown* object;
    const char* interfaceName;
  };
  const Case cases[] = {{"a stand-in object", plain, "KOVIPLMComponent"},
                        {"an object of the base's kind", &own, "KOVBaseUnknown"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    // The query by identifier does its work, reference included, and then reports E_UNEXPECTED.
    // The query by name must notice the failure, give that reference back and return null.
    When(Op::QueryInterface).ReturnAfterWork(E_UNEXPECTED);
    EXPECT_EQ(c.object->QueryInterface(c.interfaceName), nullptr);
    kov::standin::ResetSeam();
    EXPECT_TRUE(kov::standin::HeldSince(withOwn).Empty()) << kov::standin::HeldSince(withOwn);
    EXPECT_EQ(own.RefCount(), 1u);
  }
}

// An application's own platform object: no stand-in object.
class Note final : public KOVBaseUnknown {};

// Offer and Withdraw change what one stand-in object answers, its class's
// other objects left as they are; Offered reads what an object answers
// without entering the seam or taking a reference. Neither works on an
// object that is no stand-in object.
TEST_F(PlatformContract, OfferAndWithdrawChangeWhatOneObjectAnswersAndOfferedReadsItQuietly) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  KOVIQELNavObjAttrRead* read = Repo().ReadObjectFor(frame);
  KOVIQELNavObjAttrRead* other = Repo().ReadObjectFor(frame);
  KOVBaseUnknown* plain = Repo().NewObject();
  // From here to the check for an empty journal only Offered, Offer and Withdraw run: all three
  // work without leaving a journal entry.
  ForgetCalls();
  EXPECT_EQ(kov::standin::Offered(read, IID_KOVIPLMComponent), frame);  // a read object stands for its component
  EXPECT_EQ(kov::standin::Offered(read, IID_KOVIQELNavObjAttrRead), read);
  EXPECT_EQ(kov::standin::Offered(plain, IID_KOVIPLMComponent), nullptr);
  kov::standin::Offer(plain, IID_KOVIPLMComponent, frame);
  kov::standin::Withdraw(read, IID_KOVIPLMComponent);
  EXPECT_EQ(kov::standin::Offered(plain, IID_KOVIPLMComponent), frame);
  EXPECT_EQ(kov::standin::Offered(read, IID_KOVIPLMComponent), nullptr);
  EXPECT_EQ(kov::standin::Offered(other, IID_KOVIPLMComponent), frame);
  EXPECT_TRUE(Journal().Calls().empty());
  EXPECT_EQ(HeldReferences(), 0);

  void* out = &out;
  EXPECT_EQ(read->QueryInterface(IID_KOVIPLMComponent, &out), E_NOINTERFACE);
  ASSERT_EQ(plain->QueryInterface(IID_KOVIPLMComponent, &out), S_OK);
  EXPECT_EQ(out, frame);
  static_cast<KOVBaseUnknown*>(out)->Release();

  auto* note = new Note();
  // Reading is forgiving where changing is not: for a foreign object or null Offered answers null,
  // while Offer and Withdraw raise for a foreign object.
  EXPECT_EQ(kov::standin::Offered(note, IID_KOVBaseUnknown), nullptr);
  EXPECT_EQ(kov::standin::Offered(nullptr, IID_KOVBaseUnknown), nullptr);
  EXPECT_THROW(kov::standin::Offer(note, IID_KOVIPLMComponent, frame), KOVError);
  EXPECT_THROW(kov::standin::Withdraw(note, IID_KOVBaseUnknown), KOVError);
  note->Release();
}

TEST_F(PlatformContract, ReachingThroughAnEmptyHandleRaisesTheNullHandleError) {
  KOVBaseUnknown_var empty;
  EXPECT_TRUE(!empty);
  EXPECT_THROW(empty->AddRef(), KOVNullVarError);
  // Catching the general KOVError here shows that the null handle error derives from it, so code
  // that catches only platform errors gets this one as well.
  try {
    ThrowErrorNullVar();
    FAIL() << "ThrowErrorNullVar returned";
  } catch (const KOVError& e) {  // the platform error a caller catches
    EXPECT_STREQ(e.what(), "null handle reached");
  }
  // One from the empty handle's arrow, which raises by way of ThrowErrorNullVar, and one from the
  // direct call.
  EXPECT_EQ(Calls(Op::ThrowErrorNullVar), 2u);
}

// ---- Lists -----------------------------------------------------------------------

TEST_F(PlatformContract, PointerListsCountFromOneAndNeverOwn) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  KOVIPLMComponent* saddle = Repo().Find("Saddle");
  KOVListPtrKOVIPLMComponent list(0);
  // Append answers with the position the entry got, counted from 1. A null takes a position like
  // any other entry, so saddle lands at 3.
  EXPECT_EQ(list.Append(frame), 1);
  EXPECT_EQ(list.Append(nullptr), 2);
  EXPECT_EQ(list.Append(saddle), 3);
  EXPECT_EQ(list.Size(), 3);
  EXPECT_EQ(list[1], frame);
  EXPECT_EQ(list[2], nullptr);
  EXPECT_EQ(list[3], saddle);
  KOVListPtrKOVIPLMComponent copy(list);
  EXPECT_EQ(copy[3], saddle);
  EXPECT_EQ(HeldReferences(), 0);
  list.RemoveAll(KOVCollec::ReleaseAllocation);
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(copy.Size(), 3);
}

TEST_F(PlatformContract, EveryListRaisesOutsideItsPositions) {
  KOVListPtrKOVIPLMComponent pointers(0);
  pointers.Append(Repo().Find("Frame"));
  KOVRawCollint ints(0);
  ints.Append(7);
  KOVListValKOVPLMID ids;
  ids.Append(Repo().IdOf(Repo().Find("Frame")));
  // With one entry in each list only position 1 exists; 0, -1 and 2 are its near misses, 0 being
  // the one a loop counting from zero would hit.
  for (int position : {0, -1, 2}) {
    SCOPED_TRACE(position);
    EXPECT_THROW(pointers[position], KOVError);
    EXPECT_THROW(ints[position], KOVError);
    EXPECT_THROW(ids.GetR(position), KOVError);
  }
  EXPECT_EQ(ints[1], 7);
  EXPECT_EQ(ids.GetR(1).Serial(), Repo().IdOf(Repo().Find("Frame")).Serial());
}

TEST_F(PlatformContract, ValueListsHoldCopies) {
  KOVListValKOVUnicodeString names;
  KOVUnicodeString alice("alice");
  names.Append(alice);
  alice = KOVUnicodeString("bob");
  EXPECT_STREQ(names[1].ConvertToChar(), "alice");
  // Compare answers 1 for equal and 0 for different, so its result must not be read like that of
  // strcmp, where 0 means equal.
  EXPECT_EQ(names[1].Compare(KOVUnicodeString("alice")), 1);
  EXPECT_EQ(names[1].Compare(alice), 0);
}

// ---- Registry and traces -----------------------------------------------------------

TEST_F(PlatformContract, TheRegistryAnswersOneMetaClassPerNameWithAStableIdentifier) {
  KOVMetaClass* first =
      fct_RetrieveMetaObject("KOVProbeClass", 1, KOVIPLMComponent::MetaObject(), "KOVNull", "KOVProbe", 8);
  // The name alone decides: a second call for a known name returns the same object, and the null
  // parent passed here does not replace the one given first.
  KOVMetaClass* again = fct_RetrieveMetaObject("KOVProbeClass", 1, nullptr, "other", "other", 0);
  EXPECT_EQ(first, again);
  EXPECT_STREQ(first->GetName(), "KOVProbeClass");
  EXPECT_EQ(first->GetParent(), KOVIPLMComponent::MetaObject());
  EXPECT_NE(first->GetClassId(), KOVIPLMComponent::MetaObject()->GetClassId());
  EXPECT_EQ(first->IsAKindOf("KOVProbeClass"), 1);
  EXPECT_EQ(first->IsAKindOf("KOVIPLMComponent"), 1);
  EXPECT_EQ(first->IsAKindOf("KOVBaseUnknown"), 1);
  EXPECT_EQ(first->IsAKindOf("KOVIQELNavObjDesc"), 0);
  EXPECT_EQ(first->IsAKindOf(nullptr), 0);
  EXPECT_EQ(Journal().Count(Op::RetrieveMetaObject, std::string("KOVProbeClass")), 2u);
}

TEST_F(PlatformContract, AskingAClassForItsMetaClassIsJournaledAndThePlatformAskingItselfIsNot) {
  // Registering the class and its parents, when it comes to that, asks
  // nothing through their MetaObject(): only the question asked is journaled.
  KOVMetaClass* agent = KOVPathElementAgent::MetaObject();
  EXPECT_EQ(Journal().Count(Op::MetaObject, std::string("KOVPathElementAgent")), 1u);
  EXPECT_EQ(Calls(Op::MetaObject), 1u);
  EXPECT_EQ(kov::standin::RegisteredClass("KOVPathElementAgent"), agent);
  // The parent can be looked up though the test never asked for it: registering a class registers
  // its parents with it.
  EXPECT_EQ(kov::standin::RegisteredClass("KOVAcquisitionAgent"), agent->GetParent());

  // Objects answer their identity without asking their classes' MetaObject().
  ForgetCalls();
  KOVSO* set = Repo().NewSet({});
  EXPECT_NE(set->IsAKindOf(KOVSO::ClassName()), 0);
  EXPECT_EQ(set->GetMetaObject(), kov::standin::RegisteredClass("KOVSO"));
  EXPECT_NE(Repo().NewObject()->IsAKindOf(KOVBaseUnknown::ClassName()), 0);
  EXPECT_EQ(Calls(Op::MetaObject), 0u);

  // Looking at the registry asks nothing and registers nothing.
  ForgetCalls();
  EXPECT_EQ(kov::standin::RegisteredClass("KOVProbeNeverRegistered"), nullptr);
  EXPECT_EQ(kov::standin::RegisteredClass(nullptr), nullptr);
  // Asked a second time because the first look might have registered the name; in that case this
  // one would find it.
  EXPECT_EQ(kov::standin::RegisteredClass("KOVProbeNeverRegistered"), nullptr);
  EXPECT_TRUE(Journal().Calls().empty());
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(PlatformContract, ObjectsAnswerIsAKindOfAlongTheirClasses) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  EXPECT_NE(frame->IsAKindOf(KOVIPLMComponent::ClassName()), 0);
  EXPECT_NE(frame->IsAKindOf(KOVBaseUnknown::ClassName()), 0);
  EXPECT_EQ(frame->IsAKindOf(KOVIQELNavObjDesc::ClassName()), 0);
}

TEST_F(PlatformContract, ATraceChannelStandsRegisteredForItsLifetime) {
  {
    KOVTrace trace("KOVProbeChannel", "probe ", KOVTraModeDefault, "STDERR", 1024);
    const kov::standin::TraceChannel channel = kov::standin::Traces().Find("KOVProbeChannel");
    EXPECT_EQ(channel.comment, "probe ");
    EXPECT_EQ(channel.output, "STDERR");
    EXPECT_EQ(channel.size, 1024);
  }
  EXPECT_FALSE(kov::standin::Traces().IsRegistered("KOVProbeChannel"));
  EXPECT_LT(Journal().Find(Op::TraceCreate), Journal().Find(Op::TraceDestroy));
}

// ---- Identity ----------------------------------------------------------------------

unsigned char Same(const KOVPLMID& a, const KOVPLMID& b) {
  // IsEqual answers through its last argument. Starting from 0 makes an answer that was never
  // written count as different.
  unsigned char result = 0;
  a.IsEqual(b, 1, result);
  return result;
}

TEST_F(PlatformContract, IdentityIsTheRepositorysNotThePointers) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  // A second object for the same component: another pointer, but an equal identifier, so comparing
  // pointers would take frame and twin for two things.
  KOVIPLMComponent* twin = Repo().AddTwin(frame);
  KOVPLMID frameId;
  KOVPLMID twinId;
  KOVPLMID saddleId;
  ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(frame, frameId, true, false), S_OK);
  ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(twin, twinId, true, false), S_OK);
  ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find("Saddle"), saddleId, true, false), S_OK);
  const KOVPLMID empty;
  EXPECT_EQ(Same(frameId, twinId), 1);
  EXPECT_EQ(Same(frameId, frameId), 1);
  EXPECT_EQ(Same(frameId, saddleId), 0);
  EXPECT_EQ(Same(empty, empty), 0);  // an empty identifier names nothing
  EXPECT_EQ(Same(empty, frameId), 0);
  EXPECT_EQ(Same(frameId, empty), 0);
}

TEST_F(PlatformContract, GetPLMIDFailsForWhatHasNoIdentityAndLeavesTheIdentifier) {
  kov::standin::ComponentTraits traits;
  traits.name = "Unidentified";
  traits.type = "Part";
  traits.identified = false;
  KOVIPLMComponent* unidentified = Repo().AddComponent(traits);
  KOVPLMID id;
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(nullptr, id, true, false), E_POINTER);
  EXPECT_TRUE(id.IsNull());
  EXPECT_EQ(KOVQELNavPLMServices::GetPLMID(unidentified, id, true, false), E_FAIL);
  EXPECT_TRUE(id.IsNull());

  // Its adaptor identificator still knows it.
  KOVIAdpPLMIdentificator* identificator = nullptr;
  ASSERT_EQ(unidentified->GetAdpIdentificator(identificator), S_OK);
  EXPECT_EQ(KOVPLMID::GetPLMIDFromAdpIdentificator(identificator, id), S_OK);
  // The identificator came with a reference for the caller. The identifier read from it is a value
  // and stays usable after the Release.
  identificator->Release();
  EXPECT_EQ(id.Serial(), Repo().IdOf(unidentified).Serial());
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(PlatformContract, TypesComeFromTheCatalogueAsReferencesOfTheCaller) {
  KOVPLMID id;
  KOVPLMTypeId typeId;
  ASSERT_EQ(KOVQELNavPLMServices::GetPLMID(Repo().Find("Frame"), id, true, false), S_OK);
  ASSERT_EQ(id.GetType(typeId), S_OK);
  EXPECT_EQ(typeId, Repo().TypeIdOf("Part"));
  KOVPLMType* type = nullptr;
  ASSERT_EQ(KOVQELNavMetadataServices::GetPLMTypeFromTypeId(typeId, type), S_OK);
  EXPECT_STREQ(type->GetName(), "Part");
  EXPECT_EQ(HeldReferences(), 1);
  type->Release();
  EXPECT_EQ(HeldReferences(), 0);

  // type has been released, so its address serves only for comparison here: it shows whether a
  // failed call wrote to the variable, and is never followed.
  KOVPLMType* untouched = type;
  EXPECT_EQ(KOVQELNavMetadataServices::GetPLMTypeFromTypeId(KOVPLMTypeId(), untouched), E_INVALIDARG);
  EXPECT_EQ(KOVQELNavMetadataServices::GetPLMTypeFromTypeId(KOVPLMTypeId::FromCode(999), untouched), E_FAIL);
  EXPECT_EQ(untouched, type);
}

// ---- Navigator data ----------------------------------------------------------------

TEST_F(PlatformContract, MasksDependOnTheTypeAndTheKind) {
  struct Case {
    const char* type;
    short kind;
    std::vector<std::string> attributes;
  };
  // Each kind adds to the one before: for a Part, Identification has two attributes, Display three
  // more, and Full the two that belong to the type. Those are Material and Mass for a Part, Format
  // and Pages for a Document.
  const Case cases[] = {
      {"Part", KOVQELNavMaskKind::Identification, {"Name", "Revision"}},
      {"Part", KOVQELNavMaskKind::Display, {"Name", "Revision", "Description", "Owner", "Maturity"}},
      {"Part", KOVQELNavMaskKind::Full, {"Name", "Revision", "Description", "Owner", "Maturity", "Material", "Mass"}},
      {"Document",
       KOVQELNavMaskKind::Full,
       {"Name", "Revision", "Description", "Owner", "Maturity", "Format", "Pages"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.kind));
    KOVQELNavInfoAttrMask* mask = nullptr;
    ASSERT_EQ(KOVQELNavToolbox::BuildQELNavMask(Repo().FindType(c.type), c.kind, mask), S_OK);
    EXPECT_EQ(mask->Attributes(), c.attributes);
    EXPECT_EQ(mask->GetTypeId(), Repo().TypeIdOf(c.type));
    // The mask is the caller's and goes by delete, not Release; LiveMasks() at the end counts
    // those forgotten.
    delete mask;
  }
  KOVQELNavInfoAttrMask* none = nullptr;
  EXPECT_EQ(KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), 7, none), E_INVALIDARG);
  EXPECT_EQ(KOVQELNavToolbox::BuildQELNavMask(nullptr, 0, none), E_POINTER);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LiveMasks(), 0);
}

TEST_F(PlatformContract, ReadObjectsAnswerForTheirComponentUnderItsMask) {
  KOVIPLMComponent* frame = Repo().Find("Frame");
  KOVIPLMComponent* saddle = Repo().Find("Saddle");
  KOVListPtrKOVIPLMComponent components(0);
  components.Append(frame);
  components.Append(nullptr);
  components.Append(saddle);
  KOVListValKOVQELNavInfoAttrMask masks;
  KOVQELNavInfoAttrMask* mask = nullptr;
  ASSERT_EQ(KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Part"), KOVQELNavMaskKind::Full, mask), S_OK);
  // The list stores a copy, which is why the original can be deleted on the next line. This one
  // mask serves all the components in the list.
  masks.Append(*mask);
  delete mask;
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  KOVListValKOVPLMCEStamp stamps;
  // Moves saddle's stamp on before the read, so that the two stamps differ and a mix-up of
  // components would show.
  Repo().Touch(saddle);
  // The null is skipped and leaves no gap: the results are packed, so reads[2] and stamps[2]
  // belong to components[3]. S_FALSE is a success code, hence SUCCEEDED alone would not tell a
  // caller that the positions have shifted.
  EXPECT_EQ(KOVQELNavGenericServices::GetPLMInfo(components, masks, reads, stamps), S_FALSE);  // the null
  ASSERT_EQ(reads.Size(), 2);
  ASSERT_EQ(stamps.Size(), 2);
  EXPECT_EQ(stamps[2], Repo().StampOf(saddle));
  EXPECT_NE(stamps[1].Revision(), stamps[2].Revision());

  void* component = nullptr;
  ASSERT_EQ(reads[1]->QueryInterface(IID_KOVIPLMComponent, &component), S_OK);
  EXPECT_EQ(component, frame);
  static_cast<KOVBaseUnknown*>(component)->Release();
  KOVUnicodeString value;
  EXPECT_EQ(reads[1]->GetValue("Material", value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "Aluminium");
  // Configuration is not in a Part's Full mask, and reading outside the mask is refused with
  // E_INVALIDARG, although the read object itself is in order.
  EXPECT_EQ(reads[2]->GetValue("Configuration", value), E_INVALIDARG);
  EXPECT_EQ(HeldReferences(), 2);
  reads[1]->Release();
  reads[2]->Release();
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(PlatformContract, LockInformationGivesAFlagAndAnOwnerPerComponent) {
  KOVListPtrKOVIPLMComponent components(0);
  components.Append(Repo().Find("Frame"));    // alice
  components.Append(Repo().Find("Bicycle"));  // free
  components.Append(Repo().Find("Saddle"));   // bob
  KOVRawCollint flags(0);
  // Both lists start with a leftover entry. The sizes of 3 checked below, not 4, show that
  // GetLockInfo empties them before it fills them.
  flags.Append(9);
  KOVListValKOVUnicodeString owners;
  owners.Append(KOVUnicodeString("stale"));
  ASSERT_EQ(KOVQELNavGenericServices::GetLockInfo(components, flags, owners), S_OK);
  ASSERT_EQ(flags.Size(), 3);
  ASSERT_EQ(owners.Size(), 3);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(flags[3], 1);
  EXPECT_STREQ(owners[1].ConvertToChar(), "alice");
  EXPECT_STREQ(owners[2].ConvertToChar(), "");
  EXPECT_STREQ(owners[3].ConvertToChar(), "bob");

  // Entries that disagree, and a service that gives fewer than asked.
  Repo().Lock(Repo().Find("Frame"), "");
  // Flag and name are independent: here a name with flag 0, above a lock with no name, below a
  // flag that is neither 0 nor 1. GetLockInfo passes them on as they are, so a caller cannot infer
  // one from the other.
  Repo().SetLockEntry(Repo().Find("Bicycle"), 0, "carol");
  Repo().SetLockEntry(Repo().Find("Saddle"), 5, "bob");
  ASSERT_EQ(KOVQELNavGenericServices::GetLockInfo(components, flags, owners), S_OK);
  EXPECT_EQ(flags.Storage(), (std::vector<int>{1, 0, 5}));
  ASSERT_EQ(owners.Size(), 3);
  EXPECT_STREQ(owners[1].ConvertToChar(), "");
  EXPECT_STREQ(owners[2].ConvertToChar(), "carol");
  EXPECT_STREQ(owners[3].ConvertToChar(), "bob");
  // Cuts the answer to two flags and one owner while the call still gives S_OK. A caller has to
  // check the size of each list before using a position in it.
  Repo().LimitLockInfo(2, 1);
  ASSERT_EQ(KOVQELNavGenericServices::GetLockInfo(components, flags, owners), S_OK);
  EXPECT_EQ(flags.Storage(), (std::vector<int>{1, 0}));
  ASSERT_EQ(owners.Size(), 1);
  Repo().Unlock(Repo().Find("Frame"));
  // -1 lifts the limits again. Only Frame was unlocked, so the flags set for Bicycle and Saddle
  // come back unchanged as 0 and 5.
  Repo().LimitLockInfo(-1, -1);
  ASSERT_EQ(KOVQELNavGenericServices::GetLockInfo(components, flags, owners), S_OK);
  EXPECT_EQ(flags.Storage(), (std::vector<int>{0, 0, 5}));
  EXPECT_STREQ(owners[1].ConvertToChar(), "");

  KOVUnicodeString user("before");
  EXPECT_EQ(KOVQELNavConnectionServices::GetCurrentUserId(user), S_OK);
  EXPECT_STREQ(user.ConvertToChar(), "alice");
  Repo().Disconnect();
  user = KOVUnicodeString("before");
  EXPECT_EQ(KOVQELNavConnectionServices::GetCurrentUserId(user), E_FAIL);
  EXPECT_STREQ(user.ConvertToChar(), "before");
}

TEST_F(PlatformContract, ResetPutsTheEmbeddedDefaultBack) {
  Repo().Clear();
  EXPECT_FALSE(Repo().Has("Frame"));
  kov::standin::Reset();
  EXPECT_TRUE(Repo().Has("Frame"));
  EXPECT_TRUE(Repo().Has("Assembly instructions"));
  EXPECT_FALSE(Journal().Recording());
}

// What a test can see of the repository: every component's identity, stamp,
// attribute values (as a Full read gives them) and lock entry, each type's
// identifier and Full mask, the connected user, and the serial a component
// added now gets (a probe, added last).
std::string Seen() {
  kov::standin::Repository& repo = kov::standin::Repo();
  std::ostringstream os;
  const char* const names[] = {"Bicycle", "Frame",       "Front wheel",           "Rear wheel",
                               "Saddle",  "Frame shape", "Assembly instructions", "Extra"};
  const char* const attributes[] = {"Name",          "Revision", "Maturity", "Owner",  "Description",
                                    "Configuration", "Material", "Mass",     "Format", "Pages"};
  KOVListPtrKOVIPLMComponent all;
  for (const char* name : names) {
    // TryFind answers null for an absent name, which is expected here: Extra exists only after one
    // of the changes, and after a Clear nothing does. The absence is written down as part of the
    // picture.
    KOVIPLMComponent* c = repo.TryFind(name);
    os << name << ":";
    if (c == nullptr) {
      os << " none\n";
      continue;
    }
    all.Append(c);
    os << " serial " << repo.IdOf(c).Serial() << " revision " << repo.StampOf(c).Revision();
    KOVIQELNavObjAttrRead* read = nullptr;
    // A failure is reported but does not end the function. With read null each attribute is
    // written as a dash, just like one that lies outside the type's mask.
    EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(c, KOVQELNavMaskKind::Full, read), S_OK) << name;
    for (const char* attribute : attributes) {
      KOVUnicodeString value;
      os << " " << attribute << "="
         << (read != nullptr && SUCCEEDED(read->GetValue(attribute, value)) ? value.Utf8() : "-");
    }
    if (read != nullptr) read->Release();
    os << "\n";
  }
  KOVRawCollint flags(0);
  KOVListValKOVUnicodeString holders;
  EXPECT_EQ(KOVQELNavGenericServices::GetLockInfo(all, flags, holders), S_OK);
  // The names are read at the flags' positions, so a limit that gives fewer names than flags would
  // make holders[i] raise. The change used below limits both to 0, which gives no lock lines at
  // all.
  for (int i = 1; i <= flags.Size(); ++i) os << "lock " << flags[i] << " " << holders[i].Utf8() << "\n";
  for (const char* type : {"Product", "Part", "Representation", "Document", "Extra"}) {
    os << type << ": code " << repo.TypeIdOf(type).Code();
    KOVQELNavInfoAttrMask* mask = nullptr;
    if (SUCCEEDED(KOVQELNavToolbox::BuildQELNavMask(repo.FindType(type), KOVQELNavMaskKind::Full, mask)) &&
        mask != nullptr) {
      for (const std::string& a : mask->Attributes()) os << " " << a;
      delete mask;
    }
    os << "\n";
  }
  KOVUnicodeString user;
  os << "user " << (SUCCEEDED(KOVQELNavConnectionServices::GetCurrentUserId(user)) ? user.Utf8() : "none") << "\n";
  // Adding the probe changes the repository, so Seen is more than a look: the serial it reports
  // depends on what was added before, and two results can be compared for equality when both start
  // from a freshly reset repository. Without a Part type, as after a Clear, the probe is left out.
  if (!repo.TypeIdOf("Part").IsNull()) os << "probe " << repo.IdOf(repo.AddComponent("Probe", "Part")).Serial();
  return os.str();
}

// Each change a test can make to the repository, undone by the next Reset:
// the repository seen after it is the one seen after the first.
TEST_F(PlatformContract, ResetUndoesEveryChangeOfTheTestBeforeIt) {
  const std::string fresh = Seen();
  // Makes sure the text holds real data. Were Seen to leave the components out, the comparisons
  // after each Reset could match without checking them.
  ASSERT_NE(fresh.find("Frame: serial 2"), std::string::npos) << fresh;
  ASSERT_NE(fresh.find("Material=Aluminium"), std::string::npos) << fresh;
  const struct {
    const char* name;
    std::function<void(kov::standin::Repository&)> change;
  } changes[] = {
      {"an attribute set", [](auto& r) { r.SetAttribute(r.Find("Frame"), "Material", "Steel"); }},
      {"a new attribute", [](auto& r) { r.SetAttribute(r.Find("Bicycle"), "Colour", "Red"); }},
      {"the attributes of every component",
       [](auto& r) {
         for (const char* n :
              {"Bicycle", "Frame", "Front wheel", "Rear wheel", "Saddle", "Frame shape", "Assembly instructions"}) {
           r.SetAttribute(r.Find(n), "Owner", "dave");
         }
       }},
      {"a stamp moved on", [](auto& r) { r.Touch(r.Find("Saddle")); }},
      {"locks changed",
       [](auto& r) {
         r.Unlock(r.Find("Frame"));
         r.Lock(r.Find("Bicycle"), "dave");
         r.SetLockEntry(r.Find("Saddle"), 2, "erin");
       }},
      {"the user disconnected", [](auto& r) { r.Disconnect(); }},
      {"another user connected", [](auto& r) { r.Connect("bob"); }},
      {"the lock information limited", [](auto& r) { r.LimitLockInfo(0, 0); }},
      {"a component and a type added",
       [](auto& r) {
         // The type comes first, since the component below is made of it. Seen has Extra among its
         // component names and its type names, so both additions show.
         r.DefineType("Extra", {"Colour"});
         r.AddComponent("Extra", "Extra");
       }},
      {"a twin added", [](auto& r) { r.AddTwin(r.Find("Frame")); }},
      {"the repository cleared", [](auto& r) { r.Clear(); }},
      {"the default loaded twice over", [](auto& r) { r.LoadDefault(); }},
  };
  for (const auto& c : changes) {
    // Each change is counted too: what a sweep relies on to share a run's
    // state with the next.
    const std::uint64_t before = kov::standin::Changes();
    // Runs between the two readings of Changes() with nothing else in between, so a difference can
    // only come from it.
    c.change(Repo());
    EXPECT_NE(kov::standin::Changes(), before) << c.name << " was not counted";
    EXPECT_NE(Seen(), fresh) << c.name << " changed nothing the check sees";
    kov::standin::Reset();
    // Compared with the text from the start, not with the state just before the change, so a
    // leftover from any earlier round fails here too.
    EXPECT_EQ(Seen(), fresh) << "after " << c.name;
  }
}

}  // namespace
