// Attribute masks for components and the attribute-read objects the platform
// gives under them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "KOVPLMQELNavServices.h"
#include "KOVStandInTest.h"

using kov::standin::Op;
using kov::standin::When;
using ::testing::ElementsAre;

namespace {

// The component of the bicycle of that name; null for "".
KOVIPLMComponent* Named(const std::string& name) { return name.empty() ? nullptr : kov::standin::Repo().Find(name); }

KOVListPtrKOVIPLMComponent ListOf(const std::vector<KOVIPLMComponent*>& items) {
  KOVListPtrKOVIPLMComponent list(0);
  for (KOVIPLMComponent* c : items) list.Append(c);
  return list;
}

// The name of the catalogue's type with that identifier.
std::string TypeName(const KOVPLMTypeId& id) {
  for (const char* name : {"Product", "Part", "Representation", "Document"}) {
    if (kov::standin::Repo().TypeIdOf(name) == id) return name;
  }
  return "?";
}

std::vector<std::string> MaskTypes(const KOVListValKOVQELNavInfoAttrMask& masks, int from) {
  std::vector<std::string> types;
  for (int i = from; i <= masks.Size(); ++i) types.push_back(TypeName(masks[i].GetTypeId()));
  return types;
}

// The component each read object from position from on answers for.
std::vector<KOVBaseUnknown*> ReadComponents(const KOVListPtrKOVIQELNavObjAttrRead& reads, int from) {
  std::vector<KOVBaseUnknown*> components;
  for (int i = from; i <= reads.Size(); ++i) {
    void* out = nullptr;
    EXPECT_EQ(reads[i]->QueryInterface(IID_KOVIPLMComponent, &out), S_OK);
    auto* component = static_cast<KOVBaseUnknown*>(out);
    components.push_back(component);
    if (component != nullptr) component->Release();
  }
  return components;
}

// Whether every GetPLMID call journaled was given true, false (journaled as
// 2), and there were count of them.
void ExpectPLMIDsAsked(std::size_t count) {
  std::vector<long long> flags;
  for (const kov::standin::Call& c : kov::standin::TheJournal().Calls()) {
    if (c.op == Op::GetPLMID) flags.push_back(c.value);
  }
  EXPECT_EQ(flags, std::vector<long long>(count, 2));
}

void ReleaseFrom(const KOVListPtrKOVIQELNavObjAttrRead& reads, int from) {
  for (int i = from; i <= reads.Size(); ++i) reads[i]->Release();
}

class AttributeAccess : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    frame = Repo().Find("Frame");
    saddle = Repo().Find("Saddle");
    bicycle = Repo().Find("Bicycle");
    ForgetCalls();
    Mark();
  }
  // What ExpectNothingLeft compares with: the gauges as they stand now, once
  // the test has added what it needs to the repository.
  void Mark() { _mark = kov::standin::Live(); }
  // Starts the journal and the rules afresh (scripted Nth counts restart).
  static void Rescript(void (*script)()) {
    kov::standin::ResetSeam();
    Journal().Record(true);
    if (script != nullptr) script();
  }
  // Nothing the library obtained is left: no reference, identifier or list
  // of its own, and no mask beyond the copies in the caller's lists.
  void ExpectNothingLeft(long callerMasks, long callerLists) const {
    const kov::standin::Gauges& now = kov::standin::Live();
    EXPECT_EQ(now.references - _mark.references, 0);
    EXPECT_EQ(now.plmIds - _mark.plmIds, 0);
    EXPECT_EQ(now.masks - _mark.masks, callerMasks);
    EXPECT_EQ(now.typeIds - _mark.typeIds, callerMasks);  // each mask carries its type identifier
    EXPECT_EQ(now.lists - _mark.lists, callerLists);
  }

  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* saddle = nullptr;
  KOVIPLMComponent* bicycle = nullptr;

 private:
  kov::standin::Gauges _mark;
};

// ---- Mask building ------------------------------------------------------------

TEST_F(AttributeAccess, EachComponentGetsAMaskOfItsOwnAfterWhatTheListHeld) {
  const KOVListPtrKOVIPLMComponent components = ListOf({frame, bicycle, saddle});
  KOVListValKOVQELNavInfoAttrMask masks;
  {
    KOVQELNavInfoAttrMask* held = nullptr;
    ASSERT_EQ(KOVQELNavToolbox::BuildQELNavMask(Repo().FindType("Document"), KOVQELNavMaskKind::Full, held), S_OK);
    masks.Append(*held);
    delete held;
  }
  ForgetCalls();

  EXPECT_EQ(KOVPLMQELNavServices::BuildQELNavMask(components, KOVQELNavMaskKind::Full, masks), S_OK);

  EXPECT_EQ(MaskTypes(masks, 1), (std::vector<std::string>{"Document", "Part", "Product", "Part"}));
  EXPECT_EQ(masks[2].Attributes(),
            (std::vector<std::string>{"Name", "Revision", "Description", "Owner", "Maturity", "Material", "Mass"}));
  EXPECT_EQ(masks[3].Attributes().back(), "Configuration");
  // The chain and the builder, per component, the type released before the
  // next component; the two parts are two masks built by two calls.
  const std::vector<Op> turn{Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask, Op::Release};
  std::vector<Op> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), turn.begin(), turn.end());
  EXPECT_EQ(Journal().Sequence({Op::AddRef, Op::CollSize, Op::CollAt, Op::CollAppend}), expected);
  EXPECT_EQ(Calls(Op::BuildQELNavMask, Repo().FindType("Part")), 2u);
  EXPECT_EQ(Calls(Op::BuildQELNavMask, Repo().FindType("Product")), 1u);
  EXPECT_EQ(Calls(Op::GetPLMInfo) + Calls(Op::GetPLMInfoStamps), 0u);
  ExpectNothingLeft(4, 2);
}

TEST_F(AttributeAccess, TheMaskKindReachesTheBuilderUnchanged) {
  struct Case {
    short kind;
    HRESULT status;
    int attributes;  // of the frame's mask; -1: none built
  };
  const Case cases[] = {
      {KOVQELNavMaskKind::Identification, S_OK, 2},
      {KOVQELNavMaskKind::Display, S_OK, 5},
      {KOVQELNavMaskKind::Full, S_OK, 7},
      {7, E_INVALIDARG, -1},
      {-2, E_INVALIDARG, -1},
  };
  const KOVListPtrKOVIPLMComponent components = ListOf({frame});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ForgetCalls();
    {
      KOVListValKOVQELNavInfoAttrMask masks;
      EXPECT_EQ(KOVPLMQELNavServices::BuildQELNavMask(components, c.kind, masks), c.status);
      ASSERT_EQ(Calls(Op::BuildQELNavMask), 1u);
      EXPECT_EQ(Journal().Calls()[Journal().Find(Op::BuildQELNavMask)].value, c.kind);
      ASSERT_EQ(masks.Size(), c.attributes < 0 ? 0 : 1);
      if (c.attributes >= 0) {
        EXPECT_EQ(masks[1].GetKind(), c.kind);
        EXPECT_EQ(masks[1].Size(), c.attributes);
      }
    }
    ExpectNothingLeft(0, 1);
  }
}

// Mask building over a list, then each list form of the read on the same list
// under the same script.
struct ListCase {
  const char* name;
  std::vector<std::string> components;  // "" for a null entry
  void (*script)();
  std::vector<std::string> maskTypes;  // the masks appended, in order
  HRESULT maskStatus;                  // what BuildQELNavMask returns
  bool read;                           // whether the list forms make the read call
  HRESULT readStatus;                  // what they return when they do
};

const ListCase kLists[] = {
    {"empty list", {}, nullptr, {}, S_OK, true, S_OK},
    {"every component gives a mask",
     {"Frame", "Bicycle", "Assembly instructions"},
     nullptr,
     {"Part", "Product", "Document"},
     S_OK,
     true,
     S_OK},
    {"a failure in the middle leaves no gap",
     {"Frame", "Bicycle", "Assembly instructions"},
     [] { When(Op::GetPLMID).On(Named("Bicycle")).Return(E_ACCESSDENIED); },
     {"Part", "Document"},
     S_OK,
     true,
     S_OK},
    {"the last fails its identifier after masks were built",
     {"Frame", "Assembly instructions", "Bicycle"},
     [] { When(Op::GetPLMID).On(Named("Bicycle")).Return(E_ACCESSDENIED); },
     {"Part", "Document"},
     E_ACCESSDENIED,
     false,
     S_OK},
    {"the last fails its type identifier",
     {"Frame", "Saddle"},
     [] { When(Op::GetType).Nth(2).Return(E_UNEXPECTED); },
     {"Part"},
     E_UNEXPECTED,
     false,
     S_OK},
    {"the last fails its mask",
     {"Frame", "Bicycle"},
     [] { When(Op::BuildQELNavMask).On(kov::standin::Repo().FindType("Product")).Return(E_OUTOFMEMORY); },
     {"Part"},
     E_OUTOFMEMORY,
     false,
     S_OK},
    // A mask given along with a failure is not the component's: it is deleted, not appended.
    {"the last fails its mask after building one",
     {"Frame", "Bicycle"},
     [] { When(Op::BuildQELNavMask).Nth(2).ReturnAfterWork(E_OUTOFMEMORY); },
     {"Part"},
     E_OUTOFMEMORY,
     false,
     S_OK},
    {"the first fails and the last succeeds",
     {"Bicycle", "Frame"},
     [] { When(Op::GetPLMID).On(Named("Bicycle")).Return(E_ACCESSDENIED); },
     {"Part"},
     S_OK,
     true,
     S_OK},
    {"no type anywhere is still a success",
     {"Frame", "Saddle"},
     [] { When(Op::GetPLMTypeFromTypeId).ReturnWithoutWork(S_FALSE); },
     {},
     S_FALSE,
     true,
     S_OK},
    {"the last mask is built with another success",
     {"Frame", "Saddle"},
     [] { When(Op::BuildQELNavMask).Nth(2).Return(S_FALSE); },
     {"Part", "Part"},
     S_FALSE,
     true,
     S_OK},
    {"the last succeeds without a mask",
     {"Frame", "Saddle"},
     [] { When(Op::BuildQELNavMask).Nth(2).ReturnWithoutWork(S_OK); },
     {"Part"},
     S_OK,
     true,
     S_OK},
    {"a null entry goes to the chain", {"Frame", "", "Saddle"}, nullptr, {"Part", "Part"}, S_OK, true, S_FALSE},
    {"a null entry last", {"Frame", ""}, nullptr, {"Part"}, E_POINTER, false, S_OK},
    {"the read fails",
     {"Frame", "Bicycle"},
     [] {
       When(Op::GetPLMInfo).Return(E_ACCESSDENIED);
       When(Op::GetPLMInfoStamps).Return(E_ACCESSDENIED);
     },
     {"Part", "Product"},
     S_OK,
     true,
     E_ACCESSDENIED},
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListStatus : public AttributeAccess, public ::testing::WithParamInterface<ListCase> {
 protected:
  void SetUp() override {
    AttributeAccess::SetUp();
    for (const std::string& name : GetParam().components) items.push_back(Named(name));
    // What a read that does its work gives: one object per component it
    // knows, in order.
    if (GetParam().read && SUCCEEDED(GetParam().readStatus)) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == nullptr) continue;
        readComponents.push_back(items[i]);
        readTypes.push_back(TypeOfPart(GetParam().components[i]));
      }
    }
  }
  HRESULT ListResult() const { return GetParam().read ? GetParam().readStatus : GetParam().maskStatus; }
  // The bicycle's types, as the embedded repository gives them.
  static std::string TypeOfPart(const std::string& name) {
    if (name == "Bicycle") return "Product";
    if (name == "Assembly instructions") return "Document";
    return "Part";
  }
  // The read objects from position from on answer for the components read,
  // in order, each with the Display attributes when its type got a mask and
  // with none otherwise.
  void ExpectReadUnderTheMasks(const KOVListPtrKOVIQELNavObjAttrRead& reads, int from) const {
    ASSERT_EQ(reads.Size() - from + 1, static_cast<int>(readComponents.size()));
    EXPECT_EQ(ReadComponents(reads, from), std::vector<KOVBaseUnknown*>(readComponents.begin(), readComponents.end()));
    const std::vector<std::string>& types = GetParam().maskTypes;
    for (std::size_t i = 0; i < readTypes.size(); ++i) {
      const bool masked = std::find(types.begin(), types.end(), readTypes[i]) != types.end();
      EXPECT_EQ(reads[from + static_cast<int>(i)]->GetAttributeCount(), masked ? 5 : 0) << "read object " << i;
    }
  }

  std::vector<KOVIPLMComponent*> items;
  std::vector<KOVIPLMComponent*> readComponents;
  std::vector<std::string> readTypes;
};

TEST_P(ListStatus, MasksStatusAndTheReadCall) {
  const ListCase& c = GetParam();
  KOVListPtrKOVIPLMComponent components = ListOf(items);  // the caller's, which no call may change
  const std::vector<void*> before = components.Storage();

  {
    SCOPED_TRACE("BuildQELNavMask");
    KOVListValKOVQELNavInfoAttrMask masks;
    masks.Append(KOVQELNavInfoAttrMask(Repo().TypeIdOf("Representation"), KOVQELNavMaskKind::Display, {"Format"}));
    Rescript(c.script);
    EXPECT_EQ(KOVPLMQELNavServices::BuildQELNavMask(components, KOVQELNavMaskKind::Display, masks), c.maskStatus);
    ASSERT_GE(masks.Size(), 1);
    EXPECT_EQ(TypeName(masks[1].GetTypeId()), "Representation");
    EXPECT_EQ(MaskTypes(masks, 2), c.maskTypes);
    EXPECT_EQ(Calls(Op::GetPLMID), items.size());  // always to the end of the list
    ExpectPLMIDsAsked(items.size());
    EXPECT_EQ(Calls(Op::GetPLMInfo) + Calls(Op::GetPLMInfoStamps), 0u);
    ExpectNothingLeft(masks.Size(), 2);
  }
  {
    SCOPED_TRACE("GetAttrReadAccess");
    KOVListPtrKOVIQELNavObjAttrRead reads(0);
    KOVIQELNavObjAttrRead* earlier = Repo().ReadObjectFor(frame);  // lent: the repository keeps it
    reads.Append(earlier);
    Rescript(c.script);
    EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads), ListResult());
    EXPECT_EQ(Calls(Op::GetPLMInfo), c.read ? 1u : 0u);
    EXPECT_EQ(Calls(Op::GetPLMInfoStamps), 0u);
    ExpectPLMIDsAsked(items.size());
    if (c.read) {
      EXPECT_EQ(Journal().Calls().back().op, Op::GetPLMInfo);  // after every mask was built
    }
    ASSERT_GE(reads.Size(), 1);
    EXPECT_EQ(reads[1], earlier);
    ExpectReadUnderTheMasks(reads, 2);
    EXPECT_EQ(HeldReferences(), static_cast<long>(readComponents.size()));
    ReleaseFrom(reads, 2);
    ExpectNothingLeft(0, 2);
  }
  {
    SCOPED_TRACE("GetAttrReadAccess with stamps");
    KOVListPtrKOVIQELNavObjAttrRead reads(0);
    KOVListValKOVPLMCEStamp stamps;
    stamps.Append(KOVPLMCEStamp(99, 9));
    Rescript(c.script);
    EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads, stamps),
              ListResult());
    EXPECT_EQ(Calls(Op::GetPLMInfoStamps), c.read ? 1u : 0u);
    EXPECT_EQ(Calls(Op::GetPLMInfo), 0u);
    ExpectPLMIDsAsked(items.size());
    if (c.read) {
      EXPECT_EQ(Journal().Calls().back().op, Op::GetPLMInfoStamps);
    }
    ASSERT_EQ(stamps.Size(), 1 + static_cast<int>(readComponents.size()));
    EXPECT_EQ(stamps[1], KOVPLMCEStamp(99, 9));
    for (std::size_t i = 0; i < readComponents.size(); ++i) {
      EXPECT_EQ(stamps[static_cast<int>(i) + 2], Repo().StampOf(readComponents[i]));
    }
    ExpectReadUnderTheMasks(reads, 1);
    ReleaseFrom(reads, 1);
    ExpectNothingLeft(0, 3);
  }
  EXPECT_EQ(components.Storage(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListStatus, ::testing::ValuesIn(kLists), kov::testkit::CaseName());

// ---- Reading -----------------------------------------------------------------

TEST_F(AttributeAccess, ReadObjectsGiveTheValuesTheirMaskAsksForAndStampsFollowChanges) {
  const KOVListPtrKOVIPLMComponent components = ListOf({frame, saddle});
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  KOVListValKOVPLMCEStamp stamps;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Display, reads, stamps), S_OK);
  ASSERT_EQ(reads.Size(), 2);
  KOVUnicodeString value;
  EXPECT_EQ(reads[1]->GetValue("Owner", value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "alice");
  EXPECT_EQ(reads[2]->GetValue("Description", value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "Leather saddle");
  EXPECT_EQ(reads[1]->GetValue("Material", value), E_INVALIDARG);  // not in a Display mask

  Repo().SetAttribute(frame, "Owner", "dave");
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Full, reads, stamps), S_OK);
  ASSERT_EQ(reads.Size(), 4);
  ASSERT_EQ(stamps.Size(), 4);
  EXPECT_NE(stamps[3], stamps[1]);  // the frame changed
  EXPECT_EQ(stamps[4], stamps[2]);  // the saddle did not
  EXPECT_EQ(reads[3]->GetValue("Owner", value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "dave");
  EXPECT_EQ(reads[3]->GetValue("Material", value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "Aluminium");
  EXPECT_EQ(reads[1]->GetValue("Owner", value), S_OK);  // what was read stays as it was read
  EXPECT_STREQ(value.ConvertToChar(), "alice");
  EXPECT_EQ(HeldReferences(), 4);
  ReleaseFrom(reads, 1);
  ExpectNothingLeft(0, 3);
}

// The one-component form, for a component whose read gives `objects` objects.
struct OneCase {
  const char* name;
  int objects;
  void (*script)();
  HRESULT status;
  bool read;               // the read call is made
  bool written;            // the caller's pointer receives the first object
  Op raises = Op::kCount;  // the call whose error comes out; kCount: none (when one does, status is unused)
  int raisedAt = 0;        // its rank among the calls of its operation, as the rule's Nth counts it
};

const OneCase kOne[] = {
    {"one object", 1, nullptr, S_OK, true, true},
    {"no object", 0, nullptr, S_OK, true, false},
    {"a read without work", 1, [] { When(Op::GetPLMInfo).ReturnWithoutWork(S_OK); }, S_OK, true, false},
    {"a read with another success", 1, [] { When(Op::GetPLMInfo).Return(S_FALSE); }, S_FALSE, true, true},
    {"a failed read", 1, [] { When(Op::GetPLMInfo).Return(E_ACCESSDENIED); }, E_ACCESSDENIED, true, false},
    {"failed mask building", 1, [] { When(Op::GetPLMID).Return(E_FAIL); }, E_FAIL, false, false},
    {"no type", 1, [] { When(Op::GetPLMTypeFromTypeId).ReturnWithoutWork(S_FALSE); }, S_OK, true, true},
    // Only the first of several objects is handed on; the others are released.
    {"two objects", 2, nullptr, S_OK, true, true},
    {"three objects", 3, nullptr, S_OK, true, true},
    {"three objects with another success", 3, [] { When(Op::GetPLMInfo).Return(S_FALSE); }, S_FALSE, true, true},
    // A read that fails although it gave objects hands none on, and keeps none.
    {"three objects and a failure", 3, [] { When(Op::GetPLMInfo).ReturnAfterWork(E_ACCESSDENIED); }, E_ACCESSDENIED,
     true, false},
    // The platform raises while the read objects are taken from the call's
    // own list: none is handed on, and none is kept. The component list's
    // size and element come first (mask building reads them), then the read
    // objects' size and their elements in order.
    {"three objects, their count raises", 3, [] { When(Op::CollSize).Nth(2).Raise(); }, S_OK, true, false, Op::CollSize,
     2},
    {"three objects, the first raises", 3, [] { When(Op::CollAt).Nth(2).Raise(); }, S_OK, true, false, Op::CollAt, 2},
    {"three objects, the second raises", 3, [] { When(Op::CollAt).Nth(3).Raise(); }, S_OK, true, false, Op::CollAt, 3},
    {"three objects, the last raises", 3, [] { When(Op::CollAt).Nth(4).Raise(); }, S_OK, true, false, Op::CollAt, 4},
    {"one object, its count raises", 1, [] { When(Op::CollSize).Nth(2).Raise(); }, S_OK, true, false, Op::CollSize, 2},
};

void PrintTo(const OneCase& c, std::ostream* os) { *os << c.name; }

class OneComponent : public AttributeAccess, public ::testing::WithParamInterface<OneCase> {};

TEST_P(OneComponent, HandsOnTheFirstObjectOnlyOnSuccessAndKeepsNoOther) {
  const OneCase& c = GetParam();
  kov::standin::ComponentTraits traits;
  traits.name = "Bell";
  traits.type = "Part";
  traits.readObjects = c.objects;
  KOVIPLMComponent* bell = Repo().AddComponent(traits);
  KOVIQELNavObjAttrRead* const sentinel = Repo().ReadObjectFor(frame);  // lent: the repository keeps it
  Mark();
  const long objectsBefore = LiveObjects();
  Rescript(c.script);

  KOVIQELNavObjAttrRead* readObject = sentinel;
  if (c.raises != Op::kCount) {
    std::string raised;
    try {
      KOVPLMQELNavServices::GetAttrReadAccess(bell, KOVQELNavMaskKind::Full, readObject);
    } catch (const KOVError& e) {
      raised = e.what();
    }
    // The platform's own error, as the call raised it.
    EXPECT_EQ(raised, kov::standin::ScriptedErrorMessage(c.raises, c.raisedAt));
  } else {
    EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(bell, KOVQELNavMaskKind::Full, readObject), c.status);
  }

  EXPECT_EQ(Calls(Op::GetPLMInfo), c.read ? 1u : 0u);
  EXPECT_EQ(Calls(Op::GetPLMInfoStamps), 0u);
  ExpectPLMIDsAsked(1);
  EXPECT_EQ(readObject != sentinel, c.written);
  EXPECT_EQ(HeldReferences(), c.written ? 1 : 0);
  EXPECT_EQ(LiveObjects() - objectsBefore, c.written ? 1 : 0);  // the further objects are gone, not only released
  if (c.written) {
    ASSERT_NE(readObject, nullptr);
    void* component = nullptr;
    ASSERT_EQ(readObject->QueryInterface(IID_KOVIPLMComponent, &component), S_OK);
    EXPECT_EQ(component, static_cast<KOVBaseUnknown*>(bell));
    static_cast<KOVBaseUnknown*>(component)->Release();
    readObject->Release();
  }
  ExpectNothingLeft(0, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneComponent, ::testing::ValuesIn(kOne), kov::testkit::CaseName());

TEST_F(AttributeAccess, TheReadObjectOfOneComponentReadsItUnderItsMask) {
  KOVIQELNavObjAttrRead* readObject = nullptr;
  ASSERT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(frame, KOVQELNavMaskKind::Full, readObject), S_OK);
  ASSERT_NE(readObject, nullptr);
  KOVUnicodeString value;
  EXPECT_EQ(readObject->GetValue("Mass", value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "1.9 kg");
  EXPECT_EQ(readObject->GetAttributeCount(), 7);
  // The registry calls, made once in the process, come from the first read
  // object the stand-in makes.
  const std::vector<Op> skip{Op::AddRef, Op::Release, Op::CollSize, Op::CollAt, Op::CollAppend, Op::RetrieveMetaObject};
  EXPECT_THAT(Journal().Sequence(skip),
              ElementsAre(Op::GetPLMID, Op::GetType, Op::GetPLMTypeFromTypeId, Op::BuildQELNavMask, Op::GetPLMInfo));
  EXPECT_EQ(Journal().Calls()[Journal().Find(Op::GetPLMID)].subject, frame);
  readObject->Release();
  ExpectNothingLeft(0, 0);
}

TEST_F(AttributeAccess, ANullComponentFailsWithoutAnyPlatformCall) {
  KOVIQELNavObjAttrRead* const sentinel = Repo().ReadObjectFor(frame);
  ForgetCalls();
  KOVIQELNavObjAttrRead* readObject = sentinel;
  EXPECT_EQ(KOVPLMQELNavServices::GetAttrReadAccess(nullptr, KOVQELNavMaskKind::Full, readObject), E_FAIL);
  EXPECT_EQ(readObject, sentinel);
  EXPECT_TRUE(Journal().Calls().empty());
  ExpectNothingLeft(0, 0);
}

// ---- Platform errors -------------------------------------------------------------

TEST_F(AttributeAccess, APlatformErrorPassesThroughWithEverythingObtainedGivenBack) {
  struct Case {
    Op op;
    int nth;
  };
  // The second component's turn (after a mask was built for the first), or the read.
  const Case cases[] = {{Op::GetPLMID, 2},
                        {Op::GetType, 2},
                        {Op::GetPLMTypeFromTypeId, 2},
                        {Op::BuildQELNavMask, 2},
                        {Op::GetPLMInfo, 1}};
  const KOVListPtrKOVIPLMComponent components = ListOf({frame, saddle});
  for (const Case& c : cases) {
    SCOPED_TRACE(kov::standin::Name(c.op));
    auto script = [&c] { When(c.op).Nth(c.nth).Raise(); };
    if (c.op != Op::GetPLMInfo) {
      KOVListValKOVQELNavInfoAttrMask masks;
      kov::standin::ResetSeam();
      script();
      EXPECT_THROW(KOVPLMQELNavServices::BuildQELNavMask(components, KOVQELNavMaskKind::Full, masks), KOVError);
      EXPECT_EQ(masks.Size(), 1);  // the first component's mask
      ExpectNothingLeft(1, 2);
    }
    {
      KOVListPtrKOVIQELNavObjAttrRead reads(0);
      kov::standin::ResetSeam();
      script();
      EXPECT_THROW(KOVPLMQELNavServices::GetAttrReadAccess(components, KOVQELNavMaskKind::Full, reads), KOVError);
      EXPECT_EQ(reads.Size(), 0);
      ExpectNothingLeft(0, 2);
    }
    {
      KOVIQELNavObjAttrRead* readObject = nullptr;
      kov::standin::ResetSeam();
      When(c.op).Raise();  // the one component's own turn
      EXPECT_THROW(KOVPLMQELNavServices::GetAttrReadAccess(frame, KOVQELNavMaskKind::Full, readObject), KOVError);
      EXPECT_EQ(readObject, nullptr);
      ExpectNothingLeft(0, 1);
    }
  }
}

}  // namespace
