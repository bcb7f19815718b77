// The identity that the three exported classes give the platform's registry,
// and the shape of the two service classes, which are never instantiated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandInTest.h"
#include "RegistrationProbe.h"

namespace {

using kov::standin::Op;
using Agent = KOVPLMComponentAgent;
using Services = KOVPLMQELNavServices;
using Security = KOVPLMQELNavSecurityServices;

// ---- The service classes' special members and virtual operations ----------------

// Neither the applications nor the registry can make or destroy an object of
// a service class; an object's copy and assignment stay public.
template <class C>
constexpr bool NonInstantiable =
    !std::is_default_constructible_v<C> && !std::is_destructible_v<C> && std::has_virtual_destructor_v<C> &&
    std::is_copy_assignable_v<C> && std::is_same_v<decltype(&C::operator=), C& (C::*)(const C&)>;
// Checked while compiling, from outside the class, so a destructor that is not public is enough to
// make it count as not destructible. Taking the address of operator= also needs a single overload:
// a move assignment declared beside the copy would make the expression ambiguous and stop the
// build.
static_assert(NonInstantiable<Services>);
static_assert(NonInstantiable<Security>);

// True when C takes both QueryInterface operations from KOVBaseUnknown: the
// overload chosen through C is then still a member of KOVBaseUnknown.
template <class C, class = void>
struct InheritsQueryInterface : std::false_type {};
// Chosen only when both casts compile. A class that declares just one of the two overloads hides
// the inherited other one, so one cast has nothing to select, substitution fails without an error,
// and the false_type above applies.
template <class C>
struct InheritsQueryInterface<
    C, std::void_t<decltype(static_cast<HRESULT (KOVBaseUnknown::*)(const IID&, void**)>(&C::QueryInterface)),
                   decltype(static_cast<KOVBaseUnknown* (KOVBaseUnknown::*)(const char*)>(&C::QueryInterface))>>
    : std::true_type {};

// Of KOVBaseUnknown's virtual operations, C overrides the destructor,
// GetMetaObject, IsA and IsAKindOf, and takes every other one unchanged.
template <class C>
constexpr bool OverridesOnlyTheIdentity = std::is_same_v<decltype(&C::GetMetaObject), KOVMetaClass* (C::*)() const>&&
    std::is_same_v<decltype(&C::IsA), const char* (C::*)() const>&& std::is_same_v<decltype(&C::IsAKindOf),
                                                                                   int (C::*)(const char*) const>&&
        InheritsQueryInterface<C>::value&& std::is_same_v<decltype(&C::AddRef), ULONG (KOVBaseUnknown::*)()>&&
            std::is_same_v<decltype(&C::Release), ULONG (KOVBaseUnknown::*)()>&&
                std::is_same_v<decltype(&C::GetTypeInfoCount), decltype(&KOVBaseUnknown::GetTypeInfoCount)>&&
                    std::is_same_v<decltype(&C::GetTypeInfo), decltype(&KOVBaseUnknown::GetTypeInfo)>&&
                        std::is_same_v<decltype(&C::GetIDsOfNames), decltype(&KOVBaseUnknown::GetIDsOfNames)>&&
                            std::is_same_v<decltype(&C::Invoke), decltype(&KOVBaseUnknown::Invoke)>&&
                                std::is_same_v<decltype(&C::GetImpl), decltype(&KOVBaseUnknown::GetImpl)>&&
                                    std::is_same_v<decltype(&C::SetImpl), decltype(&KOVBaseUnknown::SetImpl)>&&
                                        std::is_same_v<decltype(&C::IsNull), decltype(&KOVBaseUnknown::IsNull)>&&
                                            std::is_same_v<decltype(&C::IsEqual), decltype(&KOVBaseUnknown::IsEqual)>&&
                                                std::is_same_v<decltype(&C::ChangeComponentState),
                                                               decltype(&KOVBaseUnknown::ChangeComponentState)>;
// The type of a member pointer names the class that declares the member, not the one it was
// reached through. &C::AddRef therefore stays a KOVBaseUnknown pointer until C declares its own
// AddRef, and then this assertion breaks. QueryInterface needs a separate trait because the
// address of an overloaded name has no single type.
static_assert(OverridesOnlyTheIdentity<Services>);
static_assert(OverridesOnlyTheIdentity<Security>);

// The agent overrides the same identity operations and takes its base's
// acquisition operations unchanged.
static_assert(std::is_same_v<decltype(&Agent::GetMetaObject), KOVMetaClass* (Agent::*)() const>);
static_assert(std::is_same_v<decltype(&Agent::IsA), const char* (Agent::*)() const>);
static_assert(std::is_same_v<decltype(&Agent::IsAKindOf), int (Agent::*)(const char*) const>);
// Compared with the base's own expression rather than a spelled-out type, so it holds wherever up
// the chain the operation is declared, as long as the agent does not redeclare it.
static_assert(std::is_same_v<decltype(&Agent::GetElementValue), decltype(&KOVPathElementAgent::GetElementValue)>);
static_assert(std::is_same_v<decltype(&Agent::GetListOfValues), decltype(&KOVPathElementAgent::GetListOfValues)>);
static_assert(std::is_same_v<decltype(&Agent::AddRef), ULONG (KOVBaseUnknown::*)()>);
static_assert(std::has_virtual_destructor_v<Agent>);

// ---- What each class declares to the registry ---------------------------------------

struct Row {
  const char* name;
  // A plain function pointer accepts only a static member with this exact signature, so the
  // queries need no object. That matters for the service classes, which cannot be instantiated
  // here.
  KOVMetaClass* (*metaObject)();
  const char* (*className)();
  const GUID& (*classId)();
  KOVBaseUnknown* (*createItself)();
  KOVMetaClass* (*parentMetaObject)();
  // A value, not a function: it is read once while the table is built, and the text must outlive
  // the table.
  const char* parentName;
  int size;
};

template <class C, class Parent>
Row RowOf(const char* name) {
  // Only the parent's ClassName is called here. C's own queries are stored uncalled, so building
  // the table does not register C, and the first-query test below can still find it unregistered.
  return {name,
          &C::MetaObject,
          &C::ClassName,
          &C::ClassId,
          &C::CreateItself,
          &Parent::MetaObject,
          Parent::ClassName(),
          static_cast<int>(sizeof(C))};
}

// The order matters: the kind test below picks its rows by index, 0 for the agent, 1 for the
// services and 2 for the security services.
const Row kClasses[] = {
    RowOf<Agent, KOVPathElementAgent>("KOVPLMComponentAgent"),
    RowOf<Services, KOVBaseUnknown>("KOVPLMQELNavServices"),
    RowOf<Security, KOVBaseUnknown>("KOVPLMQELNavSecurityServices"),
};

class ClassIdentity : public kov::testkit::StandInTest {
 protected:
  // The counts are read before the base's TearDown, so they describe what the test body itself
  // left behind.
  void TearDown() override {
    // Identity queries lend meta-classes and hold nothing.
    EXPECT_EQ(HeldReferences(), 0);
    EXPECT_EQ(LiveObjects(), 0);
    StandInTest::TearDown();
  }
};

TEST_F(ClassIdentity, EachClassRegistersItsOwnRowUnderItsParent) {
  for (const Row& c : kClasses) {
    SCOPED_TRACE(c.name);
    const KOVMetaClass* meta = c.metaObject();
    ASSERT_NE(meta, nullptr);
    // The same pointer, not merely an equal description: the class's query and a lookup by name
    // must reach one meta-class.
    EXPECT_EQ(meta, kov::standin::RegisteredClass(c.name));
    EXPECT_STREQ(meta->GetName(), c.name);
    EXPECT_EQ(meta->GetClassKind(), 1);
    EXPECT_EQ(meta->GetParent(), c.parentMetaObject());
    EXPECT_STREQ(meta->GetExtendedName(), "KOVNull");
    EXPECT_STREQ(meta->GetFramework(), "KOVImmLifeCycleUI");
    // The size comes from sizeof of the class itself, so registering with another type's size
    // fails here unless the two sizes happen to agree.
    EXPECT_EQ(meta->GetSize(), c.size);
    // The meta-class's own values, not copies of them.
    EXPECT_STREQ(c.className(), c.name);
    EXPECT_EQ(c.className(), meta->GetName());
    EXPECT_EQ(&c.classId(), &meta->GetClassId());
    // Asked a second time after the other queries, it must still give the first pointer.
    EXPECT_EQ(c.metaObject(), meta);
  }
  // Three classes make three pairs, all compared here; a fourth row would need three more
  // comparisons.
  EXPECT_NE(Agent::ClassId(), Services::ClassId());
  EXPECT_NE(Services::ClassId(), Security::ClassId());
  EXPECT_NE(Agent::ClassId(), Security::ClassId());
}

TEST_F(ClassIdentity, KindsFollowTheRegisteredParents) {
  struct Kind {
    const Row& of;
    const char* name;
    int expected;
  };
  // The agent must answer 1 for itself and three ancestors, up to KOVBaseUnknown. The two service
  // classes share that parent, yet each must answer 0 for the other, so a common ancestor alone
  // does not make a kind.
  const Kind kinds[] = {
      {kClasses[0], "KOVPLMComponentAgent", 1}, {kClasses[0], "KOVPathElementAgent", 1},
      {kClasses[0], "KOVDialogAgent", 1},       {kClasses[0], "KOVBaseUnknown", 1},
      {kClasses[0], "KOVPLMQELNavServices", 0}, {kClasses[1], "KOVPLMQELNavServices", 1},
      {kClasses[1], "KOVBaseUnknown", 1},       {kClasses[1], "KOVPLMQELNavSecurityServices", 0},
      {kClasses[1], "KOVPathElementAgent", 0},  {kClasses[2], "KOVPLMQELNavSecurityServices", 1},
      {kClasses[2], "KOVBaseUnknown", 1},       {kClasses[2], "KOVPLMQELNavServices", 0},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::string(k.of.name) + " is a " + k.name);
    EXPECT_EQ(k.of.metaObject()->IsAKindOf(k.name), k.expected);
  }
}

TEST_F(ClassIdentity, NoClassCreatesItself) {
  for (const Row& c : kClasses) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.createItself(), nullptr);
  }
  // A null result is not enough: CreateItself must also leave the registry unasked, which is why
  // its entry in the first-query test has registers set to false.
  EXPECT_EQ(Calls(Op::RetrieveMetaObject), 0u);
  EXPECT_EQ(Calls(Op::MetaObject), 0u);
}

// ---- When a class registers ---------------------------------------------------

// Every identity operation that needs no object, each asked twice.
void AskEverything(const Row& c) {
  // Two rounds of four operations make eight queries, enough to show a class that goes back to the
  // registry on a repeated query.
  for (int i = 0; i < 2; ++i) {
    (void)c.classId();
    (void)c.className();
    (void)c.metaObject();
    (void)c.createItself();
  }
}

TEST_F(ClassIdentity, WhicheverOperationComesFirstMakesTheOneRegistryCall) {
  // Comes before the first EXPECT_EXIT because the reports expect an unregistered class, while
  // other tests may already have queried these classes in this process.
  kov::test::ProbeInFreshProcesses();
  struct First {
    const char* operation;
    std::function<void(const Row&)> ask;
    bool registers;
  };
  const First firsts[] = {
      {"ClassId", [](const Row& c) { (void)c.classId(); }, true},
      {"ClassName", [](const Row& c) { (void)c.className(); }, true},
      {"MetaObject", [](const Row& c) { (void)c.metaObject(); }, true},
      {"CreateItself", [](const Row& c) { (void)c.createItself(); }, false},
  };
  // Three classes by four first operations give twelve probes, each in its own child process, so
  // no probe sees a registration made by another.
  for (const Row& c : kClasses) {
    for (const First& f : firsts) {
      SCOPED_TRACE(std::string(c.name) + " asked " + f.operation + " first");
      // CreateItself asks nothing, so the class registers at the next query.
      const std::string expected =
          f.registers ? kov::test::RegistersOnceUnder(c.parentName)
                      : "before=unregistered registry=0 under=none asked=0 order=none later-registry=1 later-asked=1";
      // The child must exit with code 0, so ReportFirstQuery has to end the process itself;
      // returning would fail the check. The expected text is searched for as a regular expression
      // in what the child writes to standard error.
      EXPECT_EXIT(kov::test::ReportFirstQuery(
                      c.name, c.parentName, [&] { f.ask(c); }, [&] { AskEverything(c); }),
                  testing::ExitedWithCode(0), expected);
    }
  }
}

}  // namespace
