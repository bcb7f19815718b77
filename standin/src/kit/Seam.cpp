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

SeamState* theSeamState = nullptr;

SeamState& MakeSeamState() {
  if (theSeamState == nullptr) theSeamState = new SeamState();
  return *theSeamState;
}

// Whether anything observes the calls now: the inline entry's one test.
// Tracking observes every call, to check what each receives.
void Reobserve() {
  SeamState& s = State();
  kov::platform_detail::observed = s.journal.Recording() || !s.rules.empty() || tracking;
  s.journalOnly = s.journal.Recording() && s.rules.empty() && !tracking;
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

namespace {

// IdentityOf, the common kinds of subject inline: most calls are about an
// object that tells no identity, or a component.
[[gnu::always_inline]] inline std::uint32_t IdentityBySubject(Op op, const void* subject) {
  constexpr OpSet kNone = OpsWhose(SubjectKind::Other) | OpsWhose(SubjectKind::List) | kListed;
  if ((kNone & Bit(op)) != 0 || subject == nullptr) return 0;
  if ((OpsWhose(SubjectKind::Component) & Bit(op)) != 0) {
    const Component* c = Store::ComponentOf(static_cast<const KOVIPLMComponent*>(subject));
    return c != nullptr ? c->Id().Serial() : 0;
  }
  return IdentityOf(op, subject);
}

}  // namespace

std::uint32_t TypeChain::Step(Op op, const void* subject) {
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
    default:  // BuildQELNavMask, the last step
      step = Op::kCount;
      identity = 0;
      return before == Op::GetPLMTypeFromTypeId ? inherited : 0;
  }
}

namespace {

// The components of the list a read or lock call is about, into components.
void ComponentsPassed(Op op, const void* subject, std::vector<const KOVIPLMComponent*>& components) {
  components.clear();
  if (subject == nullptr || (kListed & Bit(op)) == 0) return;
  const auto& items = static_cast<const KOVListPtrKOVIPLMComponent*>(subject)->Storage();
  components.reserve(items.size());
  for (void* item : items) components.push_back(static_cast<const KOVIPLMComponent*>(item));
}

// Runs a rule's predicate, which must make no platform call: one it makes
// is let through unobserved and raises Misuse once the predicate returns.
bool Predicate(SeamState& s, const RuleState& rule, const Call& call) {
  s.inPredicate = true;
  s.predicateOf = &rule;
  bool matches = false;
  try {
    matches = rule.MatchesDetails(call);
  } catch (...) {
    // A predicate that raised (a misuse of its own) leaves no call behind.
    s.inPredicate = false;
    s.predicateOf = nullptr;
    s.calledFromPredicate = Op::kCount;
    throw;
  }
  s.inPredicate = false;
  s.predicateOf = nullptr;
  if (s.calledFromPredicate == Op::kCount) return matches;
  const Op made = s.calledFromPredicate;
  s.calledFromPredicate = Op::kCount;
  throw Misuse(std::string("the predicate (If) of ") + rule.text + " made a platform call, " + Name(made) +
               ", while deciding a call of " + Name(call.op) + ": a predicate must make none");
}

// A call as it enters the seam: what the journal and the rules are given of
// it. identity is the call's own when identified; otherwise it is found when
// asked for.
struct Entered {
  Op op;
  const void* subject;
  long long value;
  const char* text;
  std::uint32_t identity;
  bool identified;
};

// Adds the details of a read or lock call to its record, the last one: the
// components of its list, and the list it was copied from.
[[gnu::noinline]] void RecordDetails(SeamState& s, Op op, const void* subject) {
  JournalLog& log = s.Log();
  Call& details = log.Details(log.Size() - 1);
  ComponentsPassed(op, subject, details.components);
  details.copyOf = subject != nullptr ? CopiedFrom(subject) : nullptr;
}

// What the rules make of a call that someone observes, into verdict, which
// holds what the journal and tracking made of it.
[[gnu::always_inline]] inline void Decide(SeamState& s, const Entered& entered, Verdict& verdict) {
  const Op op = entered.op;
  const void* subject = entered.subject;
  const void* copyOf = (kListed & Bit(op)) != 0 && subject != nullptr ? CopiedFrom(subject) : nullptr;
  // The call as the rules see it, made only for a rule that looks beyond
  // its operation and subject, or for a rule's first firing.
  bool described = false;
  const auto describe = [&s, &entered, &described, copyOf]() -> const Call& {
    Call& call = s.described;
    if (!described) {
      call.op = entered.op;
      call.subject = entered.subject;
      call.value = entered.value;
      if (entered.text != nullptr) {
        call.text.assign(entered.text);
      } else {
        call.text.clear();
      }
      call.identity = entered.identified ? entered.identity : IdentityOf(entered.op, entered.subject);
      ComponentsPassed(entered.op, entered.subject, call.components);
      call.copyOf = copyOf;
      // Its masks, result and results stay empty: nothing writes them.
      described = true;
    }
    return call;
  };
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
  if (decisive == nullptr) return;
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
      return;
    case Action::Return:
      verdict.work = SUCCEEDED(answer.status);
      verdict.overrides = true;
      verdict.status = answer.status;
      return;
    case Action::ReturnAfterWork:
      verdict.overrides = true;
      verdict.status = answer.status;
      return;
    case Action::Give:
      verdict.work = false;
      verdict.status = S_OK;
      verdict.give = answer.give;
      return;
  }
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

// Writes the journal's record of a call (the last one), and a read or lock
// call's details beside it.
inline void Record(SeamState& s, Op op, const void* subject, long long value, const char* text, bool textLasts,
                   std::uint32_t identity) {
  JournalLog& log = s.Log();
  log.Add() = Recorded{subject, value, text == nullptr || textLasts ? text : log.Keep(text), nullptr, identity, 0, op};
  if ((kListed & Bit(op)) != 0) RecordDetails(s, op, subject);
}

// EnterObserved for a call that more than the journal observes: a rule, or
// tracking, or a predicate running.
[[gnu::noinline]] Verdict EnterObservedFully(Op op, const void* subject, long long value, const char* text,
                                             bool textLasts) {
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
  std::uint32_t identity = s.chain.Follow(op, subject);
  bool identified = identity != 0;
  Verdict verdict;
  if (s.journal.Recording()) {
    if (!identified) {
      identity = IdentityBySubject(op, subject);
      identified = true;
    }
    Record(s, op, subject, value, text, textLasts, identity);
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
  // No rule is on op: none matches, none has a first firing of op pending.
  if ((s.ruleOps & Bit(op)) == 0) return verdict;
  Decide(s, Entered{op, subject, value, text, identity, identified}, verdict);
  return verdict;
}

// EnterObserved for a call that only the journal observes, the common case
// of a test that reads it: one record. The type chain moves on as it does for
// every observed call.
[[gnu::noinline]] Verdict EnterJournaled(SeamState& s, Op op, const void* subject, long long value, const char* text,
                                         bool textLasts) {
  std::uint32_t identity = s.chain.Follow(op, subject);
  if (identity == 0) identity = IdentityBySubject(op, subject);
  Record(s, op, subject, value, text, textLasts, identity);
  Verdict verdict;
  verdict.journaled = true;
  return verdict;
}

}  // namespace

// The operations whose call EnterObserved journals on its own, when only
// the journal observes: no step of the type chain, no list's details to
// keep, no identity that takes a cast to find.
constexpr OpSet kChainSteps = Bit(Op::GetType) | Bit(Op::GetPLMTypeFromTypeId) | Bit(Op::BuildQELNavMask);
constexpr OpSet kRecordedAlone = ~(kChainSteps | kListed | OpsWhose(SubjectKind::Adaptor));
static_assert((kRecordedAlone & OpsWhose(SubjectKind::ComponentList)) == 0);

// The common case of a test that reads the journal, a call that only the
// journal observes, is one record written here with no call made; the
// others (a chain step, a list's details, a text to copy, a full chunk, a
// component that is not plainly the repository's) take EnterJournaled, and
// every other observed call EnterObservedFully. Each its own function, so
// that this one needs no frame.
Verdict EnterObserved(Op op, const void* subject, long long value, const char* text, bool textLasts) {
  SeamState* const s = theSeamState;
  if (s == nullptr || !s->journalOnly) return EnterObservedFully(op, subject, value, text, textLasts);
  const OpSet bit = Bit(op);
  if ((kRecordedAlone & bit) == 0 || (text != nullptr && !textLasts)) {
    return EnterJournaled(*s, op, subject, value, text, textLasts);
  }
  // What IdentityOf answers, for the kinds of subject it reads in place.
  std::uint32_t identity = 0;
  if (subject != nullptr) {
    if ((OpsWhose(SubjectKind::Component) & bit) != 0) {
      const auto* component = static_cast<const KOVIPLMComponent*>(subject);
      // Another kind of object, or a component from before a Reset: found,
      // or refused, the long way.
      if (&typeid(*component) != &typeid(Component)) return EnterJournaled(*s, op, subject, value, text, textLasts);
      const auto* c = static_cast<const Component*>(component);
      if (c->Generation() != Store::generation) return EnterJournaled(*s, op, subject, value, text, textLasts);
      identity = c->Id().Serial();
    } else if ((OpsWhose(SubjectKind::Identifier) & bit) != 0) {
      identity = static_cast<const KOVPLMID*>(subject)->Serial();
    } else if ((OpsWhose(SubjectKind::Descriptor) & bit) != 0) {
      identity = static_cast<const Descriptor*>(subject)->Id().Serial();
    }
  }
  Recorded* const r = s->Log().AddInPlace();
  if (r == nullptr) return EnterJournaled(*s, op, subject, value, text, textLasts);
  *r = Recorded{subject, value, text, nullptr, identity, 0, op};
  // No step of the chain: the call ends one under way, reference counting
  // aside (TypeChain::Follow).
  if ((kCountingReferences & bit) == 0) {
    s->chain.step = Op::kCount;
    s->chain.identity = 0;
  }
  Verdict verdict;
  verdict.journaled = true;
  return verdict;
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
  s.ruleOps = 0;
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
