// Locating objects in lists, and comparing them, by PLM identity.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KOVPLMQELNavServices.h"
#include "KOVStandInTest.h"

using kov::standin::Gauges;
using kov::standin::Live;
using kov::standin::Op;
using kov::standin::When;

namespace {

using Services = KOVPLMQELNavServices;

class Locating : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    frame = Repo().Find("Frame");
    wheel = Repo().Find("Front wheel");
    saddle = Repo().Find("Saddle");
    frameTwin = Repo().AddTwin(frame);
    bell = AddPart("Bell", false, true);
    bellTwin = Repo().AddTwin(bell);
    mute = AddPart("Mute", false, false);
    plain = Repo().NewObject();
    standsForFrame = Repo().NewObject();
    kov::standin::Offer(standsForFrame, IID_KOVIPLMComponent, frame);
    ForgetCalls();
  }

  // A part whose identity the platform gives (identified), or only its
  // adaptor identificator (adaptor), or nothing at all.
  static KOVIPLMComponent* AddPart(const char* name, bool identified, bool adaptor) {
    kov::standin::ComponentTraits traits;
    traits.name = name;
    traits.type = "Part";
    traits.identified = identified;
    traits.adaptor = adaptor;
    return Repo().AddComponent(traits);
  }

  // A clean journal and no rule, for the next case of a table.
  static void Fresh() {
    kov::standin::ResetSeam();
    Journal().Record(true);
  }

  template <class T>
  static KOVListPtr<T> PointerList(const std::vector<T*>& items) {
    KOVListPtr<T> list(0);
    for (T* p : items) list.Append(p);
    return list;
  }
  static KOVListValKOVPLMID IdList(const std::vector<KOVIPLMComponent*>& items) {
    KOVListValKOVPLMID list;
    for (KOVIPLMComponent* c : items) list.Append(Repo().IdOf(c));
    return list;
  }
  // Empty handles where items holds null.
  static KOVListValKOVBaseUnknown_var HandleList(const std::vector<KOVBaseUnknown*>& items) {
    KOVListValKOVBaseUnknown_var list;
    for (KOVBaseUnknown* p : items) list.Append(KOVBaseUnknown_var(p));
    return list;
  }

  // The component queries made of obj.
  static std::size_t ComponentQueries(const void* obj) {
    std::size_t n = 0;
    for (const kov::standin::Call& c : Journal().Calls()) {
      if (c.op == Op::QueryInterface && c.subject == obj && c.text == "KOVIPLMComponent") ++n;
    }
    return n;
  }
  // What a list of the caller may see: its size read at most once, nothing
  // appended to it or removed from it.
  static void ExpectOnlyRead(const void* list) {
    EXPECT_LE(Calls(Op::CollSize, list), 1u);
    EXPECT_EQ(Calls(Op::CollAppend, list), 0u);
    EXPECT_EQ(Calls(Op::CollRemoveAll, list), 0u);
  }

  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* wheel = nullptr;
  KOVIPLMComponent* saddle = nullptr;
  KOVIPLMComponent* frameTwin = nullptr;     // another object with frame's identity
  KOVIPLMComponent* bell = nullptr;          // identified through its adaptor only
  KOVIPLMComponent* bellTwin = nullptr;      // the same, with bell's identity
  KOVIPLMComponent* mute = nullptr;          // no identity at all
  KOVBaseUnknown* plain = nullptr;           // offers no component
  KOVBaseUnknown* standsForFrame = nullptr;  // offers frame as its component
};

// ---- Component list, by component -------------------------------------------------

TEST_F(Locating, ComponentListByComponent) {
  struct Case {
    const char* name;
    std::vector<KOVIPLMComponent*> list;
    const KOVIPLMComponent* searched;
    KOVIPLMComponent* failing;  // whose GetPLMID fails, so that its adaptor answers
    int expected;
    std::size_t compared;
  };
  const Case cases[] = {
      {"empty list", {}, frame, nullptr, 0, 0},
      {"empty list, null searched", {}, nullptr, nullptr, 0, 0},
      {"first", {frame, wheel}, frame, nullptr, 1, 1},
      {"last", {wheel, saddle, frame}, frame, nullptr, 3, 3},
      {"not found", {wheel, saddle}, frame, nullptr, 0, 2},
      {"another object of the same identity", {wheel, frameTwin}, frame, nullptr, 2, 2},
      {"duplicates: the lowest wins", {wheel, frame, frameTwin, frame}, frameTwin, nullptr, 2, 2},
      {"a null element is compared, not skipped", {nullptr, wheel, frame}, frame, nullptr, 3, 3},
      {"an element known by its adaptor", {wheel, frameTwin}, frame, frameTwin, 2, 2},
      {"a searched component known by its adaptor", {wheel, frameTwin}, frame, frame, 2, 2},
      {"both known by their adaptor only", {wheel, bell}, bellTwin, nullptr, 2, 2},
      {"an element's adaptor leaves the searched identity alone", {bell, frame}, frame, nullptr, 2, 2},
      {"no identity meets nothing", {mute, wheel}, mute, nullptr, 0, 2},
      {"null searched: the scan still runs", {wheel, nullptr}, nullptr, nullptr, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.failing != nullptr) When(Op::GetPLMID).On(c.failing).Return(E_FAIL);
    const KOVListPtrKOVIPLMComponent list = PointerList(c.list);
    ForgetCalls();
    const Gauges before = Live();
    EXPECT_EQ(Services::Locate(list, c.searched), c.expected);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(Calls(Op::IsEqual), c.compared);
    ExpectOnlyRead(&list);
    if (c.list.empty()) {
      EXPECT_EQ(Journal().Sequence(), std::vector<Op>{Op::CollSize});
    }
    // The searched component is identified first, right after the size; a
    // null one, like a null element, is never handed to the platform.
    if (c.searched != nullptr && !c.list.empty()) {
      EXPECT_EQ(Journal().Calls()[1].subject, c.searched);
    }
    EXPECT_EQ(Calls(Op::GetPLMID, kov::standin::Subject::None()), 0u);
  }
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(Locating, TheSearchedIdentityIsComputedOnceBeforeTheScanAndNeverKept) {
  const KOVListPtrKOVIPLMComponent list = PointerList<KOVIPLMComponent>({wheel, saddle, frameTwin});
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    ForgetCalls();
    const Gauges before = Live();
    EXPECT_EQ(Services::Locate(list, frame), 3);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(Calls(Op::CollSize, &list), 1u);
    EXPECT_EQ(Journal().Find(Op::CollSize), 0u);
    EXPECT_EQ(Calls(Op::GetPLMID, frame), 1u);
    EXPECT_LT(Journal().Find(Op::GetPLMID, frame), Journal().Find(Op::CollAt, &list));
    // Each element's identity is asked in its own turn: position, identity, comparison.
    for (KOVIPLMComponent* element : {wheel, saddle, frameTwin}) EXPECT_EQ(Calls(Op::GetPLMID, element), 1u);
    EXPECT_EQ(Journal().Sequence({Op::CollSize}),
              (std::vector<Op>{Op::GetPLMID, Op::CollAt, Op::GetPLMID, Op::IsEqual, Op::CollAt, Op::GetPLMID,
                               Op::IsEqual, Op::CollAt, Op::GetPLMID, Op::IsEqual}));
    EXPECT_EQ(Journal().Calls()[1].value, 2);  // GetPLMID's flags: true, false
  }
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(Locating, TheComponentIdentityRuleAsksTheAdaptorOnlyWhenThePlatformCannotAnswer) {
  struct Case {
    const char* name;
    KOVIPLMComponent* element;
    HRESULT scripted;  // GetPLMID's status for the element; S_OK: unscripted
    std::vector<Op> asked;
    int expected;  // the element searched for frame
  };
  const Case cases[] = {
      {"identified", frameTwin, S_OK, {Op::GetPLMID}, 1},
      // A success other than S_OK has filled the identifier: no fallback.
      {"identified with S_FALSE", frameTwin, S_FALSE, {Op::GetPLMID}, 1},
      {"the platform fails, the adaptor knows",
       frameTwin,
       E_ACCESSDENIED,
       {Op::GetPLMID, Op::GetAdpIdentificator, Op::AddRef, Op::GetPLMIDFromAdpIdentificator, Op::Release},
       1},
      {"no identity and no adaptor", mute, S_OK, {Op::GetPLMID, Op::GetAdpIdentificator}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.scripted != S_OK) When(Op::GetPLMID).On(c.element).Return(c.scripted);
    const KOVListPtrKOVIPLMComponent list = PointerList<KOVIPLMComponent>({c.element});
    ForgetCalls();
    EXPECT_EQ(Services::Locate(list, frame), c.expected);
    // Leave out the list and the searched component's own identification.
    std::vector<Op> asked;
    for (const kov::standin::Call& call : Journal().Calls()) {
      if (call.subject != frame && call.subject != &list && call.op != Op::IsEqual) asked.push_back(call.op);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(HeldReferences(), 0);
  }
}

// ---- The two forms that take a const handle ---------------------------------------

TEST_F(Locating, ComponentListAndIdentifierArrayByHandle) {
  struct Case {
    const char* name;
    KOVBaseUnknown* object;  // null: an empty handle
    std::vector<KOVIPLMComponent*> list;
    int inComponents;       // the component list form's answer
    int inIds;              // the identifier array form's answer
    HRESULT bare = E_FAIL;  // a success: the object's component query answers it without a component
  };
  constexpr int kRaises = 99;
  const Case cases[] = {
      {"empty handle", nullptr, {frame}, kRaises, kRaises},
      {"empty handle, empty list", nullptr, {}, kRaises, kRaises},
      {"offers no component", plain, {frame}, -1, -1},
      {"offers no component, empty list", plain, {}, -1, -1},
      {"empty list", frame, {}, 0, 0},
      {"the handle's component", frame, {wheel, frame}, 2, 2},
      {"the component an object stands for", standsForFrame, {wheel, saddle, frameTwin}, 3, 3},
      {"duplicates: the lowest wins", frame, {frameTwin, frame}, 1, 1},
      {"not found", saddle, {wheel, frame}, 0, 0},
      // Only the component list form asks the adaptor.
      {"known by its adaptor only", bell, {wheel, bellTwin}, 2, 0},
      // Only a failed query means that the object offers no component: a
      // success without one is searched as a null component, which meets
      // nothing here.
      {"a query that succeeds without a component", frame, {wheel, frame}, 0, 0, S_OK},
      {"a query that gives S_FALSE without a component", frame, {frame}, 0, 0, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KOVBaseUnknown_var searched(c.object);
    const KOVListPtrKOVIPLMComponent components = PointerList(c.list);
    const KOVListValKOVPLMID ids = IdList(c.list);
    for (const bool inComponents : {true, false}) {
      SCOPED_TRACE(inComponents ? "component list" : "identifier array");
      const void* list = inComponents ? static_cast<const void*>(&components) : static_cast<const void*>(&ids);
      const int expected = inComponents ? c.inComponents : c.inIds;
      Fresh();
      if (SUCCEEDED(c.bare)) When(Op::QueryInterface).On(c.object).ReturnWithoutWork(c.bare);
      const Gauges before = Live();
      const auto locate = [&] {
        return inComponents ? Services::Locate(components, searched) : Services::Locate(ids, searched);
      };
      if (expected == kRaises) {
        EXPECT_THROW(locate(), KOVNullVarError);
        EXPECT_EQ(Journal().Sequence(), std::vector<Op>{Op::ThrowErrorNullVar});  // the handle comes first
      } else {
        EXPECT_EQ(locate(), expected);
        EXPECT_EQ(Calls(Op::ThrowErrorNullVar), 0u);
        EXPECT_EQ(ComponentQueries(c.object), 1u);
        // An object that offers no component ends the call before the list is looked at.
        EXPECT_EQ(Calls(Op::CollSize, list), expected == -1 ? 0u : 1u);
      }
      if (SUCCEEDED(c.bare)) {
        // The whole list is searched; the identifier array form hands the
        // null component to the platform as it is, the other form never.
        EXPECT_EQ(Calls(Op::IsEqual), c.list.size());
        EXPECT_EQ(Calls(Op::GetPLMID, kov::standin::Subject::None()), inComponents ? 0u : 1u);
      }
      EXPECT_EQ(Live(), before);
      ExpectOnlyRead(list);
      if (!inComponents) {
        EXPECT_EQ(Calls(Op::GetAdpIdentificator), 0u);
      }
    }
  }
  EXPECT_EQ(HeldReferences(), 0);
}

// ---- Identifier array, by component ------------------------------------------------

TEST_F(Locating, IdentifierArrayByComponent) {
  struct Case {
    const char* name;
    std::vector<KOVIPLMComponent*> list;
    const KOVIPLMComponent* searched;
    int expected;
    std::size_t compared;
  };
  const Case cases[] = {
      {"empty array", {}, frame, 0, 0},
      {"first", {frame, wheel}, frame, 1, 1},
      {"last", {wheel, saddle, frameTwin}, frame, 3, 3},
      {"duplicates: the lowest wins", {wheel, frameTwin, frame}, frame, 2, 2},
      {"not found", {wheel, saddle}, frame, 0, 2},
      // The platform's identifier alone: the adaptor is never asked.
      {"known by its adaptor only", {bell}, bell, 0, 1},
      {"null searched goes to the platform as it is", {wheel}, nullptr, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KOVListValKOVPLMID list = IdList(c.list);
    Fresh();
    const Gauges before = Live();
    EXPECT_EQ(Services::Locate(list, c.searched), c.expected);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(Calls(Op::IsEqual), c.compared);
    EXPECT_EQ(Calls(Op::GetAdpIdentificator), 0u);
    ExpectOnlyRead(&list);
    if (c.list.empty()) {
      EXPECT_EQ(Journal().Sequence(), std::vector<Op>{Op::CollSize});
      continue;
    }
    EXPECT_EQ(Calls(Op::GetPLMID), 1u);
    EXPECT_EQ(Journal().Calls()[1].op, Op::GetPLMID);
    EXPECT_EQ(Journal().Calls()[1].subject, c.searched);
    // GetR is given the positions that are returned, 1 up to the match.
    std::vector<long long> positions;
    for (const kov::standin::Call& call : Journal().Calls()) {
      if (call.op == Op::CollAt) positions.push_back(call.value);
    }
    std::vector<long long> expectedPositions;
    for (std::size_t i = 1; i <= c.compared; ++i) expectedPositions.push_back(static_cast<long long>(i));
    EXPECT_EQ(positions, expectedPositions);
  }
}

// ---- Handle list -------------------------------------------------------------------

TEST_F(Locating, HandleList) {
  struct Case {
    const char* name;
    std::vector<KOVBaseUnknown*> list;  // null: an empty handle
    KOVBaseUnknown* searched;           // null: an empty handle
    int expected;                       // kRaises: the null-handle error
    std::size_t compared;
  };
  constexpr int kRaises = 99;
  const Case cases[] = {
      {"empty list", {}, frame, 0, 0},
      {"empty list, empty handle: not looked at", {}, nullptr, 0, 0},
      {"empty handle", {frame}, nullptr, kRaises, 0},
      {"searched offers no component", {frame, plain}, plain, 0, 0},
      {"last", {wheel, saddle, frame}, frame, 3, 3},
      {"an element that offers no component is skipped and counts", {plain, frame}, frame, 2, 1},
      {"the component an object stands for", {wheel, standsForFrame}, frameTwin, 2, 2},
      {"duplicates: the lowest wins", {wheel, frameTwin, frame}, frame, 2, 2},
      {"an empty element handle ahead of the match", {wheel, nullptr, frame}, frame, kRaises, 1},
      {"an empty element handle after the match", {frame, nullptr}, frame, 1, 1},
      // The platform's identifier alone: the adaptor is never asked.
      {"known by its adaptor only", {bellTwin}, bell, 0, 1},
      {"not found", {wheel, plain}, saddle, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KOVListValKOVBaseUnknown_var list = HandleList(c.list);
    const KOVBaseUnknown_var searched(c.searched);
    Fresh();
    const Gauges before = Live();
    if (c.expected == kRaises) {
      EXPECT_THROW(Services::Locate(list, searched), KOVNullVarError);
      EXPECT_EQ(Calls(Op::ThrowErrorNullVar), 1u);
    } else {
      EXPECT_EQ(Services::Locate(list, searched), c.expected);
      EXPECT_EQ(Calls(Op::ThrowErrorNullVar), 0u);
    }
    // The call's own copy of the handle is given back with everything else.
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(Calls(Op::IsEqual), c.compared);
    EXPECT_EQ(Calls(Op::GetAdpIdentificator), 0u);
    ExpectOnlyRead(&list);
    if (c.list.empty()) {
      EXPECT_EQ(Journal().Sequence({Op::AddRef, Op::Release}), std::vector<Op>{Op::CollSize});
    }
    // The scan runs only once a searched identity is fixed.
    if (c.searched == nullptr || c.searched == plain) {
      EXPECT_EQ(Calls(Op::CollAt, &list), 0u);
    }
  }
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(Locating, HandleListReleasesTheSearchedComponentBeforeTheScan) {
  const KOVListValKOVBaseUnknown_var list = HandleList({wheel, frame});
  const KOVBaseUnknown_var searched(standsForFrame);
  ForgetCalls();
  EXPECT_EQ(Services::Locate(list, searched), 2);
  const std::size_t released = Journal().Find(Op::Release, frame);
  ASSERT_NE(released, kov::standin::Journal::npos);
  EXPECT_LT(released, Journal().Find(Op::CollAt, &list));
  EXPECT_LT(Journal().Find(Op::GetPLMID, frame), released);
}

// ---- Attribute-read list -----------------------------------------------------------

class LocatingReadObjects : public Locating {
 protected:
  void SetUp() override {
    Locating::SetUp();
    rFrame = Repo().ReadObjectFor(frame);
    rFrameTwin = Repo().ReadObjectFor(frameTwin);
    rWheel = Repo().ReadObjectFor(wheel);
    rSaddle = Repo().ReadObjectFor(saddle);
    rBell = Repo().ReadObjectFor(bell);
    rBellTwin = Repo().ReadObjectFor(bellTwin);
    rNone = Repo().ReadObjectFor(nullptr);
    rNone2 = Repo().ReadObjectFor(nullptr);
    ForgetCalls();
  }
  KOVIQELNavObjAttrRead* rFrame = nullptr;
  KOVIQELNavObjAttrRead* rFrameTwin = nullptr;
  KOVIQELNavObjAttrRead* rWheel = nullptr;
  KOVIQELNavObjAttrRead* rSaddle = nullptr;
  KOVIQELNavObjAttrRead* rBell = nullptr;
  KOVIQELNavObjAttrRead* rBellTwin = nullptr;
  KOVIQELNavObjAttrRead* rNone = nullptr;  // offers no component
  KOVIQELNavObjAttrRead* rNone2 = nullptr;
};

TEST_F(LocatingReadObjects, AnswersThePositionInTheCallersList) {
  struct Case {
    const char* name;
    std::vector<KOVIQELNavObjAttrRead*> list;
    KOVIQELNavObjAttrRead* searched;
    int expected;
    std::size_t compared;
  };
  const Case cases[] = {
      {"empty list", {}, rFrame, 0, 0},
      {"null searched", {rFrame}, nullptr, 0, 0},
      {"searched offers no component", {rWheel, rNone, rFrame}, rNone, 0, 0},
      {"first", {rFrame, rWheel}, rFrame, 1, 1},
      {"last", {rWheel, rSaddle, rFrame}, rFrame, 3, 3},
      // Skipped elements still count: the caller indexes its own list.
      {"two elements without component ahead", {rNone, rNone2, rFrame}, rFrame, 3, 1},
      {"a null element ahead", {nullptr, rFrame}, rFrame, 2, 1},
      {"a mix ahead", {rWheel, nullptr, rNone, rFrameTwin}, rFrame, 4, 2},
      {"duplicates: the lowest wins", {rNone, rFrameTwin, rWheel, rFrame}, rFrame, 2, 1},
      {"known by their adaptor only", {rWheel, rNone, rBellTwin}, rBell, 3, 2},
      {"not found", {rNone, rWheel, nullptr}, rFrame, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KOVListPtrKOVIQELNavObjAttrRead list = PointerList(c.list);
    Fresh();
    const Gauges before = Live();
    EXPECT_EQ(Services::Locate(list, c.searched), c.expected);
    // The temporary list and every component reference are gone.
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(Calls(Op::IsEqual), c.compared);
    ExpectOnlyRead(&list);
    if (c.list.empty() || c.searched == nullptr) {
      EXPECT_EQ(Journal().Sequence(), std::vector<Op>{Op::CollSize});
      continue;
    }
    // Every element is asked once, all of them before the searched object.
    std::size_t searchedAsked = kov::standin::Journal::npos;
    for (std::size_t i = 0; i < Journal().Calls().size(); ++i) {
      if (Journal().Calls()[i].op == Op::QueryInterface && Journal().Calls()[i].subject == c.searched) {
        searchedAsked = i;
      }
    }
    ASSERT_NE(searchedAsked, kov::standin::Journal::npos);
    for (KOVIQELNavObjAttrRead* element : c.list) {
      if (element == nullptr || element == c.searched) continue;
      EXPECT_EQ(ComponentQueries(element), 1u);
      EXPECT_LT(Journal().Find(Op::QueryInterface, element), searchedAsked);
    }
    EXPECT_EQ(Calls(Op::CollRemoveAll), 1u);
    EXPECT_EQ(Journal().Calls()[Journal().Find(Op::CollRemoveAll)].value, KOVCollec::ReleaseAllocation);
  }
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(LocatingReadObjects, GivesEveryComponentBackInPositionOrder) {
  const KOVListPtrKOVIQELNavObjAttrRead list = PointerList<KOVIQELNavObjAttrRead>({rWheel, rNone, rSaddle, rFrame});
  ForgetCalls();
  EXPECT_EQ(Services::Locate(list, rFrame), 4);
  std::vector<const void*> released;
  for (const kov::standin::Call& c : Journal().Calls()) {
    if (c.op == Op::Release) released.push_back(c.subject);
  }
  // The searched component first, then the temporary list's, before it is emptied.
  EXPECT_EQ(released, (std::vector<const void*>{frame, wheel, saddle, frame}));
  EXPECT_GT(Journal().Find(Op::CollRemoveAll), Journal().Find(Op::Release, saddle));
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(LocatingReadObjects, ASuccessfulQueryThatGivesNoComponentOffersNone) {
  const KOVListPtrKOVIQELNavObjAttrRead list = PointerList<KOVIQELNavObjAttrRead>({rWheel, rFrame});
  When(Op::QueryInterface).On(rWheel).ReturnWithoutWork(S_OK);
  EXPECT_EQ(Services::Locate(list, rFrame), 2);
  EXPECT_EQ(Calls(Op::IsEqual), 1u);

  // The searched object is asked after its turn as an element.
  Fresh();
  When(Op::QueryInterface).On(rFrame).Nth(2).ReturnWithoutWork(S_FALSE);
  EXPECT_EQ(Services::Locate(list, rFrame), 0);
  EXPECT_EQ(Calls(Op::IsEqual), 0u);
  EXPECT_EQ(HeldReferences(), 0);
  // The elements' components came back, and went.
  EXPECT_EQ(Calls(Op::Release, wheel), 1u);
  EXPECT_EQ(Calls(Op::Release, frame), 1u);
}

// ---- Descriptor list and comparison ------------------------------------------------

TEST_F(Locating, DescriptorList) {
  KOVIQELNavObjDesc* dFrame = Repo().Describe(frame);
  KOVIQELNavObjDesc* dFrameTwin = Repo().Describe(frameTwin);
  KOVIQELNavObjDesc* dWheel = Repo().Describe(wheel);
  KOVIQELNavObjDesc* dNothing = Repo().Describe(nullptr);
  struct Case {
    const char* name;
    std::vector<KOVIQELNavObjDesc*> list;
    KOVIQELNavObjDesc* searched;
    int expected;
    std::size_t compared;
  };
  const Case cases[] = {
      {"empty list", {}, dFrame, -1, 0},
      {"empty list, null searched", {}, nullptr, -1, 0},
      {"null searched", {dFrame}, nullptr, 0, 0},
      {"first", {dFrame, dWheel}, dFrame, 1, 1},
      {"a null element is skipped and counts", {dWheel, nullptr, dFrame}, dFrame, 3, 2},
      {"duplicates: the lowest wins", {dWheel, dFrameTwin, dFrame}, dFrame, 2, 2},
      {"not found", {dWheel, nullptr}, dFrame, -1, 1},
      {"a descriptor of nothing meets nothing", {dNothing}, dNothing, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KOVListPtrKOVIQELNavObjDesc list = PointerList(c.list);
    KOVIQELNavObjDesc* searched = c.searched;
    Fresh();
    const Gauges before = Live();
    EXPECT_EQ(Services::Locate(list, searched), c.expected);
    EXPECT_EQ(searched, c.searched);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(Calls(Op::IsEqual), c.compared);
    EXPECT_EQ(Calls(Op::GetIdentifier), c.compared == 0 ? 0u : c.compared + 1);
    ExpectOnlyRead(&list);
    if (c.compared > 0) {  // right after the size
      EXPECT_EQ(Journal().Find(Op::GetIdentifier, c.searched), 1u);
    }
  }
}

TEST_F(Locating, DescriptorComparison) {
  KOVIQELNavObjDesc* dFrame = Repo().Describe(frame);
  KOVIQELNavObjDesc* dFrameTwin = Repo().Describe(frameTwin);
  KOVIQELNavObjDesc* dWheel = Repo().Describe(wheel);
  struct Case {
    const char* name;
    KOVIQELNavObjDesc* first;
    KOVIQELNavObjDesc* second;
    int expected;
  };
  const Case cases[] = {
      {"both null", nullptr, nullptr, -1},        {"first null", nullptr, dFrame, -1},
      {"second null", dFrame, nullptr, -1},       {"the same identity", dFrame, dFrameTwin, 1},
      {"the same descriptor", dFrame, dFrame, 1}, {"different", dWheel, dFrame, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KOVIQELNavObjDesc* first = c.first;
    KOVIQELNavObjDesc* second = c.second;
    Fresh();
    const Gauges before = Live();
    EXPECT_EQ(Services::SameIDs(first, second), c.expected);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(Live(), before);
    if (c.expected == -1) {
      EXPECT_TRUE(Journal().Calls().empty());
      continue;
    }
    ASSERT_EQ(Journal().Sequence(), (std::vector<Op>{Op::GetIdentifier, Op::GetIdentifier, Op::IsEqual}));
    EXPECT_EQ(Journal().Calls()[0].subject, c.first);
    EXPECT_EQ(Journal().Calls()[1].subject, c.second);
    EXPECT_EQ(Journal().Calls()[2].value, 1);
  }
}

// ---- Identifier comparison, and what counts as the same ---------------------------

TEST_F(Locating, IdentifierComparisonAsksThePlatformEveryTime) {
  const KOVPLMID frameId = Repo().IdOf(frame);
  const KOVPLMID twinId = Repo().IdOf(frameTwin);
  const KOVPLMID wheelId = Repo().IdOf(wheel);
  const KOVPLMID empty;
  struct Case {
    const char* name;
    const KOVPLMID& first;
    const KOVPLMID& second;
    int expected;
  };
  const Case cases[] = {
      {"the same identity", frameId, twinId, 1},
      {"itself", frameId, frameId, 1},
      {"different", wheelId, frameId, 0},
      {"empty with itself", empty, empty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    EXPECT_EQ(Services::SameIDs(c.first, c.second), c.expected);
    ASSERT_EQ(Journal().Sequence(), std::vector<Op>{Op::IsEqual});
    EXPECT_EQ(Journal().Calls()[0].subject, &c.first);
    EXPECT_EQ(Journal().Calls()[0].value, 1);
  }
}

TEST_F(Locating, OnlyTheComparisonsResultByteSaysSame) {
  const KOVPLMID frameId = Repo().IdOf(frame);
  const KOVListPtrKOVIPLMComponent list = PointerList<KOVIPLMComponent>({frame});
  struct Case {
    const char* name;
    std::function<void()> script;
    int expected;
  };
  const Case cases[] = {
      {"a failure that leaves the byte", [] { When(Op::IsEqual).Return(E_FAIL); }, 0},
      {"a success that leaves the byte", [] { When(Op::IsEqual).ReturnWithoutWork(S_OK); }, 0},
      {"another success that writes it", [] { When(Op::IsEqual).Return(S_FALSE); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.script();
    EXPECT_EQ(Services::SameIDs(frameId, frameId), c.expected);
    EXPECT_EQ(Services::Locate(list, frame), c.expected);
  }
}

// ---- The platform's errors ---------------------------------------------------------

// The message of the platform error that call raised; "" when it raised none.
std::string Raised(const std::function<int()>& call) {
  try {
    call();
  } catch (const KOVError& e) {
    return e.what();
  }
  return "";
}

// The reference count of each object, in order.
std::vector<ULONG> RefCounts(const std::vector<KOVBaseUnknown*>& objects) {
  std::vector<ULONG> counts;
  counts.reserve(objects.size());
  for (const KOVBaseUnknown* obj : objects) counts.push_back(obj->RefCount());
  return counts;
}

// Every platform call that a form makes, raising in turn: the error passes to
// the caller, and the call leaves nothing held or alive behind it.
TEST_F(LocatingReadObjects, APlatformErrorAnywhereLeavesNothingBehind) {
  {
    KOVIQELNavObjDesc* dFrame = Repo().Describe(frame);
    KOVIQELNavObjDesc* dFrameTwin = Repo().Describe(frameTwin);
    KOVIQELNavObjDesc* dWheel = Repo().Describe(wheel);
    const KOVBaseUnknown_var frameHandle(standsForFrame);
    const KOVBaseUnknown_var bellHandle(bell);
    const KOVListPtrKOVIPLMComponent components = PointerList<KOVIPLMComponent>({wheel, nullptr, mute, frameTwin});
    const KOVListPtrKOVIPLMComponent byAdaptor = PointerList<KOVIPLMComponent>({wheel, bellTwin});
    const KOVListPtrKOVIQELNavObjAttrRead reads =
        PointerList<KOVIQELNavObjAttrRead>({rWheel, nullptr, rNone, rBellTwin, rFrameTwin});
    const KOVListPtrKOVIQELNavObjDesc descriptors = PointerList<KOVIQELNavObjDesc>({dWheel, nullptr, dFrameTwin});
    const KOVListValKOVBaseUnknown_var handles = HandleList({wheel, plain, frameTwin});
    const KOVListValKOVPLMID ids = IdList({wheel, saddle, frame});
    const std::vector<KOVBaseUnknown*> objects{
        frame,      wheel,  saddle,  frameTwin, bell,      bellTwin, mute,   plain,  standsForFrame, rFrame,
        rFrameTwin, rWheel, rSaddle, rBell,     rBellTwin, rNone,    rNone2, dFrame, dFrameTwin,     dWheel};

    struct Form {
      const char* name;
      std::function<int()> call;
      const void* list;
      int found;
    };
    const Form forms[] = {
        {"component list by handle", [&] { return Services::Locate(components, frameHandle); }, &components, 4},
        {"component list by component", [&] { return Services::Locate(components, frame); }, &components, 4},
        {"component list through adaptors", [&] { return Services::Locate(byAdaptor, bellHandle); }, &byAdaptor, 2},
        {"attribute-read list", [&] { return Services::Locate(reads, rBell); }, &reads, 4},
        {"attribute-read list through frame", [&] { return Services::Locate(reads, rFrame); }, &reads, 5},
        {"descriptor list", [&] { return Services::Locate(descriptors, dFrame); }, &descriptors, 3},
        {"handle list", [&] { return Services::Locate(handles, frameHandle); }, &handles, 3},
        {"identifier array by handle", [&] { return Services::Locate(ids, frameHandle); }, &ids, 3},
        {"identifier array by component", [&] { return Services::Locate(ids, frame); }, &ids, 3},
        {"descriptor comparison", [&] { return Services::SameIDs(dFrame, dFrameTwin); }, nullptr, 1},
    };
    for (const Form& form : forms) {
      SCOPED_TRACE(form.name);
      Fresh();
      const Gauges before = Live();
      ASSERT_EQ(form.call(), form.found);
      const kov::standin::Journal::Entries calls = Journal().Calls();
      const std::vector<ULONG> counts = RefCounts(objects);
      std::size_t raised = 0;
      std::size_t temporary = 0;  // points on a list of the library's own
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const Op op = calls[i].op;
        // Reference counting cannot fail (a rule refuses to make it raise).
        // Every other call raises in turn, the temporary list's of the
        // attribute-read form included: its size, its element access and its
        // emptying while the components go back.
        if (op == Op::Release || op == Op::AddRef) continue;
        int nth = 0;
        for (std::size_t j = 0; j <= i; ++j) nth += calls[j].op == op ? 1 : 0;
        SCOPED_TRACE(std::string(kov::standin::Name(op)) + " #" + std::to_string(nth));
        kov::standin::ResetSeam();
        When(op).Nth(nth).Raise();
        // The platform's own error, as it raised it.
        EXPECT_EQ(Raised(form.call), kov::standin::ScriptedErrorMessage(op, nth));
        EXPECT_EQ(Live(), before);
        // Per object, so that a reference kept and another given back twice
        // cannot cancel out.
        EXPECT_EQ(RefCounts(objects), counts);
        ++raised;
        if (calls[i].subject != form.list && (op == Op::CollSize || op == Op::CollAt || op == Op::CollRemoveAll)) {
          ++temporary;
        }
      }
      EXPECT_GE(raised, 3u);
      // The attribute-read forms' temporary list: its size, once before the
      // search and once as it is given back, and its emptying, at least.
      if (form.list == &reads) {
        EXPECT_GE(temporary, 3u);
      } else {
        EXPECT_EQ(temporary, 0u);
      }
    }
  }
  EXPECT_EQ(HeldReferences(), 0);
}

}  // namespace
