// The identity that an agent object gives: its class's, whatever object the
// question is asked of.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KOVPLMComponentAgent.h"
#include "KOVStandInTest.h"
#include "RegistrationProbe.h"

namespace {

using kov::standin::Op;

// An application's own agent, which adds nothing to the identity it inherits.
class CommandAgent : public KOVPLMComponentAgent {
 public:
  // The name given to the base labels this agent only. It is no class name, so
  // IsAKindOf("CommandAgent") is expected to answer 0 further down.
  CommandAgent() : KOVPLMComponentAgent("CommandAgent", KOVAgentDefault) {}
};

class AgentIdentity : public kov::testkit::StandInTest {
 protected:
  // The agents are locals of the test bodies, so they are already destroyed here and both counts
  // must be back to zero.
  void TearDown() override {
    EXPECT_EQ(HeldReferences(), 0);
    EXPECT_EQ(LiveObjects(), 0);
    StandInTest::TearDown();
  }
};

TEST_F(AgentIdentity, AnAgentAnswersForItsClass) {
  const KOVPLMComponentAgent agent("PickComponents", KOVAgentMultiAcquisition);
  const CommandAgent derived;
  // The casts give both entries one pointer type, which the braced list needs, and put every
  // question through the base class.
  for (const KOVBaseUnknown* object :
       {static_cast<const KOVBaseUnknown*>(&agent), static_cast<const KOVBaseUnknown*>(&derived)}) {
    EXPECT_STREQ(object->IsA(), "KOVPLMComponentAgent");
    // EXPECT_EQ compares the pointers themselves, where EXPECT_STREQ above compares the text:
    // equal characters at another address would fail.
    EXPECT_EQ(object->IsA(), KOVPLMComponentAgent::ClassName());
    EXPECT_EQ(object->GetMetaObject(), KOVPLMComponentAgent::MetaObject());
  }
}

TEST_F(AgentIdentity, IsAKindOfAnswersWhatTheMetaClassAnswers) {
  const CommandAgent agent;
  const KOVBaseUnknown& object = agent;
  const KOVMetaClass* meta = KOVPLMComponentAgent::MetaObject();
  struct Kind {
    const char* name;
    int expected;
  };
  // The agent's own class and its ancestors answer 1. An interface, an unrelated class, the
  // derived C++ class and a null name all answer 0.
  const Kind kinds[] = {
      {"KOVPLMComponentAgent", 1}, {"KOVPathElementAgent", 1}, {"KOVAcquisitionAgent", 1},
      {"KOVCommand", 1},           {"KOVBaseUnknown", 1},      {"KOVIPLMComponent", 0},
      {"KOVPLMQELNavServices", 0}, {"CommandAgent", 0},        {nullptr, 0},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name != nullptr ? k.name : "(null)");
    // Clearing the journal on every pass lets the count below be exactly 1 for this name alone.
    ForgetCalls();
    const int answer = object.IsAKindOf(k.name);
    // The question went to the agent's meta-class, and to the registry not at all.
    EXPECT_EQ(Journal().Count(Op::MetaIsAKindOf, meta), 1u);
    EXPECT_EQ(Calls(Op::RetrieveMetaObject), 0u);
    // Asking the meta-class directly has to wait until both counts are read, or this call could be
    // counted as the agent's.
    EXPECT_EQ(answer, meta->IsAKindOf(k.name));
    EXPECT_EQ(answer, k.expected);
  }
}

TEST_F(AgentIdentity, WhicheverOperationComesFirstMakesTheOneRegistryCall) {
  kov::test::ProbeInFreshProcesses();
  struct First {
    const char* operation;
    std::function<void(const KOVBaseUnknown&)> ask;
  };
  const First firsts[] = {
      {"IsA", [](const KOVBaseUnknown& agent) { (void)agent.IsA(); }},
      {"GetMetaObject", [](const KOVBaseUnknown& agent) { (void)agent.GetMetaObject(); }},
      {"IsAKindOf", [](const KOVBaseUnknown& agent) { (void)agent.IsAKindOf("KOVPathElementAgent"); }},
  };
  for (const First& f : firsts) {
    SCOPED_TRACE(std::string("asked ") + f.operation + " first");
    // The statement runs in a child process, so what one operation registers cannot carry over to
    // the next. The child must itself exit with code 0, and its stderr must match the pattern.
    EXPECT_EXIT(
        {
          // Building the agent registers nothing of its class.
          const KOVPLMComponentAgent agent("PickComponents", KOVAgentDefault);
          kov::test::ReportFirstQuery(
              "KOVPLMComponentAgent", "KOVPathElementAgent", [&] { f.ask(agent); },
              [&] {
                // Two rounds make each of the six calls follow itself as well as the others, so a
                // repeated registration by any of them has a chance to show.
                for (int i = 0; i < 2; ++i) {
                  (void)agent.IsA();
                  (void)agent.GetMetaObject();
                  (void)agent.IsAKindOf("KOVBaseUnknown");
                  (void)KOVPLMComponentAgent::ClassId();
                  (void)KOVPLMComponentAgent::ClassName();
                  (void)KOVPLMComponentAgent::MetaObject();
                }
              });
        },
        testing::ExitedWithCode(0), kov::test::RegistersOnceUnder("KOVPathElementAgent"));
  }
}

}  // namespace
