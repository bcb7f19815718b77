// What the seam keeps: the journal, the installed rules and what became of
// each, the first firings whose calls may still add to them, and the type
// chain under way. The seam (Seam.cpp), the rules (Rules.cpp) and the
// journal (Journal.cpp) share it.
#ifndef KOV_STANDIN_KIT_SEAM_STATE_H
#define KOV_STANDIN_KIT_SEAM_STATE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "kit/JournalLog.h"
#include "kit/Operations.h"

namespace kov::standin::internal {

// How a rule answers the calls it decides.
enum class Action : std::uint8_t { Return, ReturnWithoutWork, ReturnAfterWork, Raise, Give };

// What a rule's final call gave: its answer, as written, and where it was
// installed.
struct RuleAnswer {
  Action action = Action::Return;
  HRESULT status = S_OK;
  std::string message;             // Raise's message
  KOVBaseUnknown* give = nullptr;  // Give's object; lent
  std::string written;             // the answer as written: ".Return(E_FAIL)"
  Where where{"", 0};
};

// The operations whose row says kind is what their subject is, or, for
// kCountingReferences, that their key number is a reference count: sets the
// seam tests a call's operation against with one instruction.
constexpr OpSet OpsWhose(SubjectKind kind) {
  OpSet ops = 0;
  for (std::size_t i = 0; i < std::size(kOperations); ++i) {
    if (kOperations[i].subject == kind) ops |= OpSet{1} << i;
  }
  return ops;
}
constexpr OpSet kCountingReferences = [] {
  OpSet ops = 0;
  for (std::size_t i = 0; i < std::size(kOperations); ++i) {
    if (kOperations[i].key == KeyKind::Count) ops |= OpSet{1} << i;
  }
  return ops;
}();
// The read and lock calls, about a list of components.
constexpr OpSet kListed = OpsWhose(SubjectKind::ComponentList);

// The serial of a repository component's identity; 0 for null or an object
// the repository does not hold.
std::uint32_t SerialOf(const KOVIPLMComponent* component);
// The identity a call of op concerns by its own subject (see Call::identity),
// by the kind of subject its row gives; the steps of a type chain get theirs
// from TypeChain instead.
std::uint32_t IdentityOf(Op op, const void* subject);

// One installed rule and what became of it. A Scripted handle shares it, so
// that it can be asked after the rule is forgotten.
struct RuleState {
  RuleState(When::Terms&& written, RuleAnswer&& given)
      : terms(std::move(written)), answer(std::move(given)), text(terms.text + answer.written) {}

  When::Terms terms;       // which calls it matches and decides, and what it expects
  RuleAnswer answer;       // how it answers them
  std::string text;        // the rule as written, its expectation included once given
  bool verified = false;   // VerifyRules reported it unmet: a Reset that forgets it reports nothing more
  bool forgotten = false;  // ResetSeam forgot it
  int seen = 0;            // matching calls so far
  int fired = 0;           // calls this rule decided
  Call first{};            // the first call it decided, when fired > 0

  // copyOf: the list a read or lock call's list was copied from, or null.
  bool Matches(Op o, const void* s, const void* copyOf) const {
    if (terms.anyCall ? (terms.except & Bit(o)) != 0 : o != terms.op) return false;
    return terms.subject.Covers(s) || (copyOf != nullptr && terms.subject.Covers(copyOf));
  }
  // Whether the rule looks beyond a call's operation and subject.
  bool LooksAtDetails() const { return terms.byIdentity || terms.predicate; }
  // The rest of the match, for a call Matches let through.
  bool MatchesDetails(const Call& call) const {
    if (terms.byIdentity && !Concerns(call)) return false;
    return !terms.predicate || terms.predicate(call);
  }
  // Whether the matching call just counted is the rule's to decide.
  bool Due() const { return terms.nth == 0 || seen == terms.nth || (terms.from && seen > terms.nth); }
  // Whether its expectation holds now; true for a rule without one.
  bool Met() const { return terms.expected < 0 || (terms.atLeast ? fired >= terms.expected : fired == terms.expected); }

 private:
  bool Concerns(const Call& call) const;
};

// The rule as VerifyRules reports it unmet; forgotten: a ResetSeam forgot it.
UnmetRule Unmet(const RuleState& rule, bool forgotten);

// A rule's first firing whose call may still add what it passed and gave:
// the latest call of its operation about its subject.
struct PendingFiring {
  Op op;
  const void* subject;
  std::shared_ptr<RuleState> rule;
};

// The steps of one component's type chain as calls are entered: GetType,
// then the type lookup, then the mask build, each right after the one
// before, with only reference counting between them. A step of the chain
// concerns the identity the GetType was asked of (see Call::identity).
struct TypeChain {
  Op step = Op::kCount;  // the last step made; kCount: no chain under way
  std::uint32_t identity = 0;

  // Moves the chain on past a call of op about subject; answers the identity
  // that call inherits from the steps before it, 0 when none. Most calls are
  // no step: they end a chain under way, reference counting aside.
  std::uint32_t Follow(Op op, const void* subject) {
    if (op == Op::GetType || op == Op::GetPLMTypeFromTypeId || op == Op::BuildQELNavMask) return Step(op, subject);
    // Reference counting inside a step leaves the chain as it is.
    if ((kCountingReferences & Bit(op)) == 0) {
      step = Op::kCount;
      identity = 0;
    }
    return 0;
  }

 private:
  // Follow for a step of the chain.
  std::uint32_t Step(Op op, const void* subject);
};

struct SeamState {
  Journal journal;
  std::vector<std::shared_ptr<RuleState>> rules;  // in the order installed
  // The operations some installed rule is on: a call of another one passes
  // the rules by.
  OpSet ruleOps = 0;
  std::vector<PendingFiring> firings;
  TypeChain chain;
  // The journal records and nothing else observes the calls (no rule, no
  // tracking): a call is one record. Kept by Reobserve.
  bool journalOnly = false;
  // A rule's predicate is running: a platform call now is its misuse.
  bool inPredicate = false;
  Op calledFromPredicate = Op::kCount;  // the first such call; kCount: none
  // The rule whose predicate is running, for the misuse's message.
  const RuleState* predicateOf = nullptr;
  // Expectations a ResetSeam forgot unmet, for the next VerifyRules.
  std::vector<UnmetRule> forgotten;
  // The call being decided, as a rule's predicate and first firing see it:
  // made in place for each call that needs it, so that its storage serves
  // call after call.
  Call described;

  // The journal's records, which the seam writes.
  JournalLog& Log() { return *journal._log; }
  // The entry at position i of those a test has read (Journal::Calls, Last),
  // for the seam to add to; null when it is not made yet.
  Call* Shown(std::size_t i) {
    const Journal::Entries& shown = journal._calls;
    if (i >= shown._made) return nullptr;
    return &shown._chunks[i / Journal::Entries::kChunk][i % Journal::Entries::kChunk];
  }
};

// The seam's state, null until first asked for: a pointer, so that it is
// there from the process's start, before any static is built.
extern SeamState* theSeamState;
// Makes the seam's state.
[[gnu::cold, gnu::noinline]] SeamState& MakeSeamState();
// The seam's state; never destroyed: platform values with static storage (a
// library's constant strings) enter the seam while the process ends, after
// statics built later than them are gone. Inline: every observed call asks.
inline SeamState& State() {
  SeamState* const state = theSeamState;
  if (__builtin_expect(state == nullptr, 0)) return MakeSeamState();
  return *state;
}

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_SEAM_STATE_H
