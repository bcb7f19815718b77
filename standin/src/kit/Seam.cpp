// The one interception point of the stand-in platform: what the journal and
// the rules make of a call that something observes, the type chain, and the
// seam's resets.
#include "kit/Seam.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KOVCollections.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/ObjectRegistry.h"
#include "kit/Operations.h"
#include "kit/SeamState.h"
#include "repository/PLMObjects.h"
#include "repository/Store.h"

// Nothing observes the calls until a test turns the journal on or scripts one.
bool kov::platform_detail::observed = false;

namespace kov::standin::internal {

SeamState& State() {
  static auto* const state = new SeamState();
  return *state;
}

// Whether anything observes the calls now: the inline entry's one test.
// Tracking observes every call, to check what each receives.
void Reobserve() {
  const SeamState& s = State();
  kov::platform_detail::observed = s.journal.Recording() || !s.rules.empty() || tracking;
}

bool InPredicate() { return State().inPredicate; }

void RefusedInPredicate(const char* what) {
  const RuleState* rule = State().predicateOf;
  throw Misuse(std::string(what) + " called from the predicate (If) of " + (rule != nullptr ? rule->text : "a rule") +
               ": a predicate runs inside a platform call, while the seam decides it, and must change nothing (no "
               "rule installed, no ResetSeam, no Reset); install rules and reset before the calls they are for");
}

std::uint32_t SerialOf(const KOVIPLMComponent* component) {
  const Component* c = component != nullptr ? Store::ComponentOf(component) : nullptr;
  return c != nullptr ? c->Id().Serial() : 0;
}

std::uint32_t IdentityOf(Op op, const void* subject) {
  if (subject == nullptr) return 0;
  switch (Facts(op).subject) {
    case SubjectKind::Identifier:
      return static_cast<const KOVPLMID*>(subject)->Serial();
    case SubjectKind::Component:
      return SerialOf(static_cast<const KOVIPLMComponent*>(subject));
    case SubjectKind::Adaptor: {
      const auto* adaptor = dynamic_cast<const AdpIdentificator*>(static_cast<const KOVIAdpPLMIdentificator*>(subject));
      return adaptor != nullptr ? adaptor->Id().Serial() : 0;
    }
    case SubjectKind::Descriptor:
      return static_cast<const Descriptor*>(subject)->Id().Serial();
    case SubjectKind::ComponentList:
    case SubjectKind::List:
    case SubjectKind::Other:
      return 0;
  }
  return 0;
}

std::uint32_t TypeChain::Follow(Op op, const void* subject) {
  // Reference counting inside a step leaves the chain as it is.
  if (Facts(op).key == KeyKind::Count) return 0;
  const Op before = step;
  const std::uint32_t inherited = identity;
  switch (op) {
    case Op::GetType:
      step = op;
      identity = IdentityOf(op, subject);
      return 0;
    case Op::GetPLMTypeFromTypeId:
      step = op;
      identity = before == Op::GetType ? inherited : 0;
      return identity;
    case Op::BuildQELNavMask:
      step = Op::kCount;
      identity = 0;
      return before == Op::GetPLMTypeFromTypeId ? inherited : 0;
    default:
      step = Op::kCount;
      identity = 0;
      return 0;
  }
}

namespace {

// The components of the list a read or lock call is about.
std::vector<const KOVIPLMComponent*> ComponentsPassed(Op op, const void* subject) {
  if (subject == nullptr || Facts(op).subject != SubjectKind::ComponentList) return {};
  const auto& items = static_cast<const KOVListPtrKOVIPLMComponent*>(subject)->Storage();
  std::vector<const KOVIPLMComponent*> components;
  components.reserve(items.size());
  for (void* item : items) components.push_back(static_cast<const KOVIPLMComponent*>(item));
  return components;
}

// Runs a rule's predicate, which must make no platform call: one it makes
// is let through unobserved and raises Misuse once the predicate returns.
bool Predicate(SeamState& s, const RuleState& rule, const Call& call) {
  struct Running {
    SeamState& s;
    Running(SeamState& state, const RuleState& rule) : s(state) {
      s.inPredicate = true;
      s.predicateOf = &rule;
    }
    ~Running() {
      s.inPredicate = false;
      s.predicateOf = nullptr;
      // A predicate that raised (a misuse of its own) leaves no call behind.
      if (std::uncaught_exceptions() > 0) s.calledFromPredicate = Op::kCount;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  };
  bool matches = false;
  {
    const Running running(s, rule);
    matches = rule.MatchesDetails(call);
  }
  if (s.calledFromPredicate == Op::kCount) return matches;
  const Op made = s.calledFromPredicate;
  s.calledFromPredicate = Op::kCount;
  throw Misuse(std::string("the predicate (If) of ") + rule.text + " made a platform call, " + Name(made) +
               ", while deciding a call of " + Name(call.op) + ": a predicate must make none");
}

// What the journal and the rules make of a call that someone observes.
[[gnu::noinline]] Verdict Observe(SeamState& s, Op op, const void* subject, long long value, const char* text,
                                  std::uint32_t inherited) {
  // The call as the journal and the rules see it. Its text, identity and
  // components are made only for the journal, for a rule that looks at them,
  // or for a rule's first firing.
  std::optional<Call> call;
  const bool listed = Facts(op).subject == SubjectKind::ComponentList;
  const void* copyOf = listed && subject != nullptr ? CopiedFrom(subject) : nullptr;
  const auto describe = [&]() -> const Call& {
    if (!call) {
      call.emplace();
      call->op = op;
      call->subject = subject;
      call->value = value;
      if (text != nullptr) call->text = text;
      call->identity = inherited != 0 ? inherited : IdentityOf(op, subject);
      call->components = ComponentsPassed(op, subject);
      call->copyOf = copyOf;
    }
    return *call;
  };
  Verdict verdict;
  if (s.journal.Recording()) {
    s.AddEntry(describe());
    verdict.journaled = true;
  }
  if (tracking) {
    // What the call received, checked before any rule answers it: an object
    // after its last release, or a component from before a Reset, raises
    // Misuse here. The operation records what it gives, so that a component
    // the strict mode saw go is the command's again.
    CheckReceived(op, subject, value);
    verdict.journaled = true;
  }
  // A first firing pending for an earlier call of op about subject is no
  // longer the latest: what this call adds is not its.
  if (!s.firings.empty()) {
    s.firings.erase(
        std::remove_if(s.firings.begin(), s.firings.end(),
                       [op, subject](const PendingFiring& f) { return f.op == op && f.subject == subject; }),
        s.firings.end());
  }
  // Every matching rule counts the call; the newest whose turn has come
  // decides it.
  RuleState* decisive = nullptr;
  for (auto it = s.rules.rbegin(); it != s.rules.rend(); ++it) {
    RuleState& r = **it;
    if (!r.Matches(op, subject, copyOf)) continue;
    if (r.LooksAtDetails() && !Predicate(s, r, describe())) continue;
    ++r.seen;
    if (decisive == nullptr && r.Due()) decisive = &r;
  }
  if (decisive == nullptr) return verdict;
  const RuleAnswer& answer = decisive->answer;
  if (decisive->fired++ == 0) {
    decisive->first = describe();
    if (answer.action != Action::Raise) {
      const auto rule = std::find_if(s.rules.begin(), s.rules.end(),
                                     [decisive](const std::shared_ptr<RuleState>& r) { return r.get() == decisive; });
      s.firings.push_back(PendingFiring{op, subject, *rule});
      verdict.journaled = true;
    }
  }
  switch (answer.action) {
    case Action::Raise:
      throw KOVError(answer.message.empty() ? ScriptedErrorMessage(op, decisive->seen) : answer.message);
    case Action::ReturnWithoutWork:
      verdict.work = false;
      verdict.status = answer.status;
      return verdict;
    case Action::Return:
      verdict.work = SUCCEEDED(answer.status);
      verdict.overrides = true;
      verdict.status = answer.status;
      return verdict;
    case Action::ReturnAfterWork:
      verdict.overrides = true;
      verdict.status = answer.status;
      return verdict;
    case Action::Give:
      verdict.work = false;
      verdict.status = S_OK;
      verdict.give = answer.give;
      return verdict;
  }
  return verdict;
}

// Resets refused while a driver runs a command (RefuseResets): the message
// they raise, empty while resets are allowed, and how many were refused.
struct ResetRefusal {
  std::string why;
  int refused = 0;
};
ResetRefusal& Refusal() {
  static auto* const refusal = new ResetRefusal();
  return *refusal;
}

}  // namespace

Verdict EnterObserved(Op op, const void* subject, long long value, const char* text) {
  SeamState& s = State();
  // A call made from a rule's predicate does its work unobserved; the
  // predicate's rule raises Misuse once it returns.
  if (s.inPredicate) {
    if (s.calledFromPredicate == Op::kCount) s.calledFromPredicate = op;
    return Verdict{};
  }
  // Only a call someone observes reaches here (see Enter): it moves the type
  // chain on. What a chain step inherits matters only to the journal and the
  // rules, which observe every step of a chain they see.
  return Observe(s, op, subject, value, text, s.chain.Follow(op, subject));
}

}  // namespace kov::standin::internal

namespace kov::standin {

using internal::Refusal;
using internal::RuleState;
using internal::SeamState;
using internal::State;

void RefuseResets(const std::string& why) {
  internal::ResetRefusal& r = Refusal();
  if (!why.empty() && r.why.empty()) r.refused = 0;
  r.why = why;
}

int RefusedResets() { return Refusal().refused; }

void ResetSeam() {
  if (internal::InPredicate()) internal::RefusedInPredicate("ResetSeam");
  internal::ResetRefusal& refusal = Refusal();
  if (!refusal.why.empty()) {
    ++refusal.refused;
    throw Misuse(refusal.why);
  }
  SeamState& s = State();
  // An expectation forgotten unmet is verified here, as gMock verifies at
  // such a point: the next VerifyRules (the fixture's, after the test)
  // reports it at the line that installed its rule.
  for (const std::shared_ptr<RuleState>& r : s.rules) {
    r->forgotten = true;
    if (!r->Met() && !r->verified) s.forgotten.push_back(internal::Unmet(*r, true));
  }
  s.rules.clear();
  s.firings.clear();
  s.chain = internal::TypeChain();
  s.journal.Clear();
  s.journal.Record(false);
}

bool Gauges::operator==(const Gauges& o) const {
  return objects == o.objects && references == o.references && plmIds == o.plmIds && typeIds == o.typeIds &&
         masks == o.masks && lists == o.lists;
}
std::ostream& operator<<(std::ostream& os, const Gauges& g) {
  return os << "{objects " << g.objects << ", references " << g.references << ", plmIds " << g.plmIds << ", typeIds "
            << g.typeIds << ", masks " << g.masks << ", lists " << g.lists << "}";
}

Gauges detail::live;

}  // namespace kov::standin
