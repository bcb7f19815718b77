// The one interception point of the stand-in platform.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <utility>

#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Access.h"
#include "kit/ObjectRegistry.h"
#include "kit/Poisoned.h"
#include "repository/PLMObjects.h"

// Nothing observes the calls until a test turns the journal on or scripts one.
bool kov::platform_detail::observed = false;

namespace kov::standin {
namespace {

const char* const kNames[] = {
    "QueryInterface",
    "QueryInterfaceByName",
    "AddRef",
    "Release",
    "IsAKindOf",
    "ThrowErrorNullVar",
    "RetrieveMetaObject",
    "MetaObject",
    "MetaIsAKindOf",
    "TraceCreate",
    "TraceDestroy",
    "StringCreate",
    "StringDestroy",
    "UnicodeCompare",
    "CollSize",
    "CollAt",
    "CollAppend",
    "CollRemoveAll",
    "GetPLMID",
    "GetType",
    "IsEqual",
    "GetPLMIDFromAdpIdentificator",
    "GetAdpIdentificator",
    "GetPLMTypeFromTypeId",
    "GetIdentifier",
    "BuildQELNavMask",
    "GetPLMInfo",
    "GetPLMInfoStamps",
    "GetLockInfo",
    "GetCurrentUserId",
    "PathElementAgentCreate",
    "AddElementType",
    "GetElementValue",
    "GetListOfValues",
    "SOGetSize",
    "SOAt",
    "InitToLeafElement",
    "NextFatherElement",
    "GetHeaderFromList",
    "IsChecked",
    "NavOccGetFirstRelated",
    "NavOccGetSecondRelated",
    "RepOccGetFirstRelated",
    "RepOccGetSecondRelated",
    "IsAggregatedRepOf3DPart",
    "QuerySearchedObject",
    "GetOwnerComponent",
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<std::size_t>(Op::kCount), "every operation has a name");

// The set of operations a rule leaves out, one bit per operation.
using OpSet = std::uint64_t;
static_assert(static_cast<std::size_t>(Op::kCount) <= 64, "an OpSet has a bit for every operation");
constexpr OpSet Bit(Op op) { return OpSet{1} << static_cast<unsigned>(op); }

}  // namespace

enum class When::Action : std::uint8_t { Return, ReturnWithoutWork, ReturnAfterWork, Raise, Give };

namespace {

// The serial of a repository component's identity; 0 for null or an object
// the repository does not hold.
std::uint32_t SerialOf(const KOVIPLMComponent* component) {
  const Component* c = component != nullptr ? Store::ComponentOf(component) : nullptr;
  return c != nullptr ? c->Id().Serial() : 0;
}

// The components of the list a read or lock call is about.
std::vector<const KOVIPLMComponent*> ComponentsPassed(Op op, const void* subject) {
  if (subject == nullptr || (op != Op::GetPLMInfo && op != Op::GetPLMInfoStamps && op != Op::GetLockInfo)) return {};
  const auto& items = static_cast<const KOVListPtrKOVIPLMComponent*>(subject)->Storage();
  std::vector<const KOVIPLMComponent*> components;
  components.reserve(items.size());
  for (void* item : items) components.push_back(static_cast<const KOVIPLMComponent*>(item));
  return components;
}

// The identity a call concerns by its own subject (see Call::identity); the
// steps of a type chain get theirs from TypeChain instead. Each operation
// enters the seam with a subject of the one kind named here.
std::uint32_t IdentityOf(Op op, const void* subject) {
  if (subject == nullptr) return 0;
  switch (op) {
    case Op::GetType:
    case Op::IsEqual:
      return static_cast<const KOVPLMID*>(subject)->Serial();
    case Op::GetPLMID:
    case Op::GetAdpIdentificator:
    case Op::IsAggregatedRepOf3DPart:
      return SerialOf(static_cast<const KOVIPLMComponent*>(subject));
    case Op::GetPLMIDFromAdpIdentificator: {
      const auto* adaptor = dynamic_cast<const AdpIdentificator*>(static_cast<const KOVIAdpPLMIdentificator*>(subject));
      return adaptor != nullptr ? adaptor->Id().Serial() : 0;
    }
    case Op::GetIdentifier:
      return static_cast<const Descriptor*>(subject)->Id().Serial();
    default:
      return 0;
  }
}

// The steps of one component's type chain as calls are entered: GetType,
// then the type lookup, then the mask build, each right after the one
// before, with only reference counting between them. A step of the chain
// concerns the identity the GetType was asked of.
struct TypeChain {
  Op step = Op::kCount;  // the last step made; kCount: no chain under way
  std::uint32_t identity = 0;

  // Moves the chain on past a call of op; answers the identity that call
  // inherits from the steps before it, 0 when none.
  std::uint32_t Follow(Op op, const void* subject) {
    const Op before = step;
    const std::uint32_t inherited = identity;
    switch (op) {
      case Op::AddRef:
      case Op::Release:
        return 0;  // reference counting inside a step leaves the chain as it is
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
};

}  // namespace

// One installed rule and what became of it. A Scripted handle shares it, so
// that it can be asked after the rule is forgotten.
struct RuleState {
  bool anyCall = false;
  Op op = Op::kCount;  // when not anyCall
  OpSet except = 0;    // when anyCall
  Subject subject = Subject::Any();
  int nth = 0;
  bool from = false;  // nth and every later matching call
  When::Action action = When::Action::Return;
  HRESULT status = S_OK;
  std::string message;             // Raise's message
  KOVBaseUnknown* give = nullptr;  // Give's object; lent
  bool byIdentity = false;
  const void* component = nullptr;  // OnComponent's, for one the repository does not hold
  std::uint32_t identity = 0;
  std::function<bool(const Call&)> predicate;
  int expected = -1;       // the firings expected; -1: none
  bool atLeast = false;    // expected is a minimum
  bool verified = false;   // VerifyRules reported it unmet: a Reset that forgets it reports nothing more
  bool forgotten = false;  // ResetSeam forgot it
  std::string text;        // the rule as written
  Where where{"", 0};      // where it was installed
  int seen = 0;            // matching calls so far
  int fired = 0;           // calls this rule decided
  Call first{};            // the first call it decided, when fired > 0

  // copyOf: the list a read or lock call's list was copied from, or null.
  bool Matches(Op o, const void* s, const void* copyOf) const {
    if (anyCall ? (except & Bit(o)) != 0 : o != op) return false;
    return subject.Covers(s) || (copyOf != nullptr && subject.Covers(copyOf));
  }
  // Whether the rule looks beyond a call's operation and subject.
  bool LooksAtDetails() const { return byIdentity || predicate; }
  // The rest of the match, for a call Matches let through.
  bool MatchesDetails(const Call& call) const {
    if (byIdentity && !Concerns(call)) return false;
    return !predicate || predicate(call);
  }
  // Whether the matching call just counted is the rule's to decide.
  bool Due() const { return nth == 0 || seen == nth || (from && seen > nth); }
  // Whether its expectation holds now; true for a rule without one.
  bool Met() const { return expected < 0 || (atLeast ? fired >= expected : fired == expected); }

 private:
  bool Concerns(const Call& call) const {
    if (identity != 0) {
      if (call.identity == identity) return true;
      return std::any_of(call.components.begin(), call.components.end(),
                         [this](const KOVIPLMComponent* c) { return SerialOf(c) == identity; });
    }
    if (call.subject == component) return true;
    return std::find(call.components.begin(), call.components.end(), component) != call.components.end();
  }
};

namespace {

// A rule's first firing whose call may still add what it passed and gave:
// the latest call of its operation about its subject.
struct PendingFiring {
  Op op;
  const void* subject;
  std::shared_ptr<RuleState> rule;
};

struct SeamState {
  Journal journal;
  std::vector<std::shared_ptr<RuleState>> rules;  // in the order installed
  std::vector<PendingFiring> firings;
  TypeChain chain;
  // A rule's predicate is running: a platform call now is its misuse.
  bool inPredicate = false;
  Op calledFromPredicate = Op::kCount;  // the first such call; kCount: none
  // The rule whose predicate is running, for the misuse's message.
  const RuleState* predicateOf = nullptr;
  // Expectations a ResetSeam forgot unmet, for the next VerifyRules.
  std::vector<UnmetRule> forgotten;
};

// Never destroyed: platform values with static storage (a library's constant
// strings) enter the seam while the process ends, after statics built later
// than them are gone.
SeamState& State() {
  static auto* const state = new SeamState();
  return *state;
}

// Whether anything observes the calls now: the inline entry's one test.
// Tracking observes every call, to check what each receives.
void UpdateObserved() {
  const SeamState& s = State();
  kov::platform_detail::observed = s.journal.Recording() || !s.rules.empty() || tracking;
}

}  // namespace

void Reobserve() { UpdateObserved(); }

bool InPredicate() { return State().inPredicate; }

void RefusedInPredicate(const char* what) {
  const RuleState* rule = State().predicateOf;
  throw Misuse(std::string(what) + " called from the predicate (If) of " + (rule != nullptr ? rule->text : "a rule") +
               ": a predicate runs inside a platform call, while the seam decides it, and must change nothing (no "
               "rule installed, no ResetSeam, no Reset); install rules and reset before the calls they are for");
}

const char* Name(Op op) {
  const auto i = static_cast<std::size_t>(op);
  return i < static_cast<std::size_t>(Op::kCount) ? kNames[i] : "?";
}
std::ostream& operator<<(std::ostream& os, Op op) { return os << Name(op); }

namespace {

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
  const bool readsOrLocks = op == Op::GetPLMInfo || op == Op::GetPLMInfoStamps || op == Op::GetLockInfo;
  const void* copyOf = readsOrLocks && subject != nullptr ? CopiedFrom(subject) : nullptr;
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
    s.journal.Add(describe());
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
  if (decisive->fired++ == 0) {
    decisive->first = describe();
    if (decisive->action != When::Action::Raise) {
      const auto rule = std::find_if(s.rules.begin(), s.rules.end(),
                                     [decisive](const std::shared_ptr<RuleState>& r) { return r.get() == decisive; });
      s.firings.push_back(PendingFiring{op, subject, *rule});
      verdict.journaled = true;
    }
  }
  switch (decisive->action) {
    case When::Action::Raise:
      throw KOVError(decisive->message.empty() ? ScriptedErrorMessage(op, decisive->seen) : decisive->message);
    case When::Action::ReturnWithoutWork:
      verdict.work = false;
      verdict.status = decisive->status;
      return verdict;
    case When::Action::Return:
      verdict.work = SUCCEEDED(decisive->status);
      verdict.overrides = true;
      verdict.status = decisive->status;
      return verdict;
    case When::Action::ReturnAfterWork:
      verdict.overrides = true;
      verdict.status = decisive->status;
      return verdict;
    case When::Action::Give:
      verdict.work = false;
      verdict.status = S_OK;
      verdict.give = decisive->give;
      return verdict;
  }
  return verdict;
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

void Journal::Record(bool on) {
  SeamState& s = State();
  // Calls nobody observed did not move the type chain on: it starts afresh
  // when observing starts.
  if (on && !_on && this == &s.journal && s.rules.empty()) s.chain = TypeChain();
  _on = on;
  UpdateObserved();
}

void Journal::ExpectRecording(const char* query) const {
  if (_on) return;
  throw Misuse(std::string("Journal::") + query +
               " while the journal does not record: it would answer as if no call was made. Reset and ResetSeam "
               "turn recording off; Journal::Record(true) turns it on (the fixture's SetUp does)");
}

std::size_t Journal::Count(Op op, Subject subject) const {
  ExpectRecording("Count");
  return static_cast<std::size_t>(std::count_if(
      _calls.begin(), _calls.end(), [op, &subject](const Call& c) { return c.op == op && subject.Covers(c); }));
}
std::size_t Journal::Count(Op op, const char* text) const {
  if (text == nullptr) throw Misuse("Journal::Count of a null text: give the text, or a subject");
  return Count(op, std::string(text));
}
std::size_t Journal::Count(Op op, const std::string& text) const {
  ExpectRecording("Count");
  return static_cast<std::size_t>(
      std::count_if(_calls.begin(), _calls.end(), [op, &text](const Call& c) { return c.op == op && c.text == text; }));
}

std::vector<Op> Journal::Sequence(const std::vector<Op>& skip) const {
  ExpectRecording("Sequence");
  std::vector<Op> ops;
  for (const Call& c : _calls) {
    if (std::find(skip.begin(), skip.end(), c.op) == skip.end()) ops.push_back(c.op);
  }
  return ops;
}

std::size_t Journal::Find(Op op, Subject subject, std::size_t from) const {
  ExpectRecording("Find");
  for (std::size_t i = from; i < _calls.size(); ++i) {
    if (_calls[i].op == op && subject.Covers(_calls[i])) return i;
  }
  return npos;
}

std::vector<Call> Journal::Of(Op op, Subject subject) const {
  ExpectRecording("Of");
  std::vector<Call> calls;
  for (const Call& c : _calls) {
    if (c.op == op && subject.Covers(c)) calls.push_back(c);
  }
  return calls;
}

const Call* Journal::Last(Op op, Subject subject) const {
  ExpectRecording("Last");
  for (auto it = _calls.rbegin(); it != _calls.rend(); ++it) {
    if (it->op == op && subject.Covers(*it)) return &*it;
  }
  return nullptr;
}

Journal& TheJournal() { return State().journal; }

Call* Entry(Op op, const void* subject) {
  Journal& journal = State().journal;
  if (!journal.Recording()) return nullptr;
  const Journal::Entries& calls = journal.Calls();
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    // The seam's own entry, handed to the operation that made the call.
    if (it->op == op && it->subject == subject) return const_cast<Call*>(&*it);
  }
  return nullptr;
}

Call* FiringEntry(Op op, const void* subject) {
  for (const PendingFiring& f : State().firings) {
    if (f.op == op && f.subject == subject) return &f.rule->first;
  }
  return nullptr;
}

void Gave(Op op, const void* subject, const void* result) {
  if (tracking) GivenAgain(result);
  AddToEntries(op, subject, [result](Call& call) { call.result = result; });
}

void CheckGive(const Verdict& v, Op op) {
  if (!IsPoisoned(v.give)) return;
  throw Misuse(std::string("Give on ") + Name(op) +
               ": the object given was released past its last reference, or is from before a Reset, since the rule "
               "was installed; the rule lends it: keep it alive until the rule is forgotten");
}

namespace {

// Whether obj implements the interface iid, so that a caller may take it as
// that interface.
void* AsInterface(KOVBaseUnknown* obj, const IID& iid) {
  if (iid == IID_KOVBaseUnknown) return obj;
  if (iid == IID_KOVIPLMComponent) return dynamic_cast<KOVIPLMComponent*>(obj);
  if (iid == IID_KOVIAdpPLMIdentificator) return dynamic_cast<KOVIAdpPLMIdentificator*>(obj);
  if (iid == IID_KOVIQELNavObjAttrRead) return dynamic_cast<KOVIQELNavObjAttrRead*>(obj);
  if (iid == IID_KOVIQELNavObjDesc) return dynamic_cast<KOVIQELNavObjDesc*>(obj);
  if (iid == IID_KOVIPLMNavOccurrence) return dynamic_cast<KOVIPLMNavOccurrence*>(obj);
  if (iid == IID_KOVIPLMNavRepOccurrence) return dynamic_cast<KOVIPLMNavRepOccurrence*>(obj);
  if (iid == IID_KOVISearchObject) return dynamic_cast<KOVISearchObject*>(obj);
  if (iid == IID_KOVIOmbComponentObject) return dynamic_cast<KOVIOmbComponentObject*>(obj);
  return nullptr;
}

}  // namespace

void GivenNotA(Op op, const char* what) {
  throw Misuse(std::string("Give on ") + Name(op) + ": the object given is no " + what + ", which the call asks for");
}

HRESULT GiveInterface(const Verdict& v, Op op, const void* subject, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  CheckGive(v, op);
  void* given = AsInterface(v.give, iid);
  if (given == nullptr) GivenNotA(op, InterfaceName(iid));
  Gave(op, subject, v.give);
  v.give->AddRef();
  *out = given;
  return v.status;
}

KOVBaseUnknown* GiveNamed(const Verdict& v, const void* subject, const char* interfaceName) {
  CheckGive(v, Op::QueryInterfaceByName);
  const IID* iid = InterfaceId(interfaceName);
  if (iid == nullptr || AsInterface(v.give, *iid) == nullptr) {
    GivenNotA(Op::QueryInterfaceByName, interfaceName != nullptr ? interfaceName : "(null)");
  }
  Gave(Op::QueryInterfaceByName, subject, v.give);
  v.give->AddRef();
  return v.give;
}

std::ostream& operator<<(std::ostream& os, const PassedMask& mask) {
  return os << "{type " << mask.type << ", kind " << mask.kind << "}";
}

std::ostream& operator<<(std::ostream& os, const Call& call) {
  os << Name(call.op) << "(";
  const char* separator = "";
  const auto field = [&os, &separator](const char* name) -> std::ostream& {
    os << separator << name << " ";
    separator = ", ";
    return os;
  };
  if (call.subject != nullptr) field("subject") << call.subject;
  if (call.value != 0) field("value") << call.value;
  if (!call.text.empty()) field("text") << '"' << call.text << '"';
  if (call.identity != 0) field("identity") << call.identity;
  if (!call.components.empty()) {
    field("components") << "[";
    for (std::size_t i = 0; i < call.components.size(); ++i) {
      os << (i == 0 ? "" : ", ") << static_cast<const void*>(call.components[i]);
    }
    os << "]";
  }
  if (!call.masks.empty()) {
    field("masks") << "[";
    for (std::size_t i = 0; i < call.masks.size(); ++i) os << (i == 0 ? "" : ", ") << call.masks[i];
    os << "]";
  }
  if (call.copyOf != nullptr) field("copy of") << call.copyOf;
  if (call.result != nullptr) field("result") << call.result;
  if (call.results.size() > 1) field("results") << call.results.size();
  return os << ")";
}

Subject::Subject(const void* object) : _object(object) {
  if (object == nullptr) {
    throw Misuse(
        "a null subject: it names no object (a Repo().Find that found nothing?). Say Subject::None() for the calls "
        "about no object, or leave the subject out for any");
  }
}
bool Subject::Covers(const Call& call) const {
  return Covers(call.subject) || (call.copyOf != nullptr && !_any && _object != nullptr && call.copyOf == _object);
}
Subject Subject::None() { return Subject(); }
Subject Subject::Exactly(const void* object) { return object != nullptr ? Subject(object) : None(); }
Subject Subject::Any() {
  Subject any;
  any._any = true;
  return any;
}
std::ostream& operator<<(std::ostream& os, const Subject& subject) {
  if (subject.IsAny()) return os << "Subject::Any()";
  if (subject.Object() == nullptr) return os << "Subject::None()";
  return os << subject.Object();
}

namespace {
// The operations a rule on any call leaves out unless told otherwise.
const Op kNotInjected[] = {Op::AddRef, Op::Release, Op::StringDestroy, Op::TraceDestroy, Op::ThrowErrorNullVar};

// The name of a status for a rule's text: the platform's name, or its hex.
std::string StatusName(HRESULT status) {
  const std::string text = kov::testkit::StatusText(status);
  const std::size_t open = text.find(" (");
  std::string name = text.substr(0, open);
  if (name == "success" || name == "failure") return text.substr(open + 2, text.size() - open - 3);
  return name;
}
}  // namespace

When::When(Op op) : _op(op), _text(std::string("When(") + Name(op) + ")") {}

When When::AnyCall() {
  When w(Op::kCount);
  w._anyCall = true;
  w._text = "When::AnyCall()";
  for (Op op : NotInjected()) w._except |= Bit(op);
  return w;
}

When& When::Except(std::initializer_list<Op> ops) { return Except(std::vector<Op>(ops)); }
When& When::Except(const std::vector<Op>& ops) {
  _text += ".Except({";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    _except |= Bit(ops[i]);
    _text += std::string(i == 0 ? "" : ", ") + Name(ops[i]);
  }
  _text += "})";
  return *this;
}

const std::vector<Op>& When::NotInjected() {
  static const std::vector<Op> ops(std::begin(kNotInjected), std::end(kNotInjected));
  return ops;
}

When& When::On(Subject subject) {
  _subject = subject;
  std::ostringstream text;
  text << ".On(" << subject << ")";
  _text += text.str();
  return *this;
}

When& When::OnComponent(const KOVIPLMComponent* component) {
  if (component == nullptr) {
    throw Misuse(_text +
                 ".OnComponent(null): a null component names nothing (a Repo().Find that found nothing?); the rule "
                 "would match no call");
  }
  _byIdentity = true;
  _component = component;
  _identity = SerialOf(component);
  const Component* c = Store::ComponentOf(component);
  std::ostringstream text;
  text << ".OnComponent(";
  if (c != nullptr) {
    text << '"' << c->Name() << '"';
  } else {
    text << static_cast<const void*>(component);
  }
  text << ")";
  _text += text.str();
  return *this;
}

When& When::OnIdentity(const KOVPLMID& id) {
  if (id.IsNull()) {
    throw Misuse(_text + ".OnIdentity(an empty identifier): it names no identity; the rule would match no call");
  }
  _byIdentity = true;
  _component = nullptr;
  _identity = id.Serial();
  _text += ".OnIdentity(" + std::to_string(id.Serial()) + ")";
  return *this;
}

When& When::If(std::function<bool(const Call&)> predicate) {
  if (!predicate) throw Misuse(_text + ".If(an empty predicate)");
  if (!_if) {
    _if = std::move(predicate);
  } else {
    _if = [first = std::move(_if), second = std::move(predicate)](const Call& c) { return first(c) && second(c); };
  }
  _text += ".If(...)";
  return *this;
}

When& When::Nth(int n) { return Counting("Nth", n, false); }
When& When::From(int n) { return Counting("From", n, true); }
When& When::Times(int n) { return Expecting("Times", n, false); }
When& When::AtLeast(int n) { return Expecting("AtLeast", n, true); }

When& When::Counting(const char* name, int n, bool from) {
  const std::string written = _text + "." + name + "(" + std::to_string(n) + ")";
  if (n < 1) throw Misuse(written + ": calls are counted from 1");
  if (_nth != 0) throw Misuse(written + ": the rule has its Nth or From already");
  _nth = n;
  _from = from;
  _text = written;
  return *this;
}

When& When::Expecting(const char* name, int n, bool atLeast) {
  const std::string written = _text + "." + name + "(" + std::to_string(n) + ")";
  if (n < (atLeast ? 1 : 0)) {
    throw Misuse(written + (atLeast ? ": at least 1, or no expectation" : ": a rule fires 0 times or more"));
  }
  if (_expected >= 0) throw Misuse(written + ": the rule has an expectation already");
  _expected = n;
  _atLeast = atLeast;
  _text = written;
  return *this;
}

Scripted When::Install(Action action, HRESULT status, const std::string& answer, Where where, std::string message,
                       KOVBaseUnknown* give) {
  if (InPredicate()) RefusedInPredicate(("installing " + _text + answer).c_str());
  auto rule = std::make_shared<RuleState>();
  rule->anyCall = _anyCall;
  rule->op = _op;
  rule->except = _except;
  rule->subject = _subject;
  rule->nth = _nth;
  rule->from = _from;
  rule->action = action;
  rule->status = status;
  rule->message = std::move(message);
  rule->give = give;
  rule->byIdentity = _byIdentity;
  rule->component = _component;
  rule->identity = _identity;
  rule->predicate = _if;
  rule->expected = _expected;
  rule->atLeast = _atLeast;
  rule->text = _text + answer;
  rule->where = where;
  SeamState& s = State();
  if (s.rules.empty() && !s.journal.Recording()) s.chain = TypeChain();  // as in Journal::Record
  s.rules.push_back(rule);
  UpdateObserved();
  return Scripted(std::move(rule));
}

Scripted When::Return(HRESULT status, Where where) {
  return Install(Action::Return, status, ".Return(" + StatusName(status) + ")", where);
}
Scripted When::ReturnWithoutWork(HRESULT status, Where where) {
  return Install(Action::ReturnWithoutWork, status, ".ReturnWithoutWork(" + StatusName(status) + ")", where);
}
Scripted When::ReturnAfterWork(HRESULT status, Where where) {
  return Install(Action::ReturnAfterWork, status, ".ReturnAfterWork(" + StatusName(status) + ")", where);
}
Scripted When::Raise(const std::string& message, Where where) {
  const std::string written = message.empty() ? ".Raise()" : ".Raise(\"" + message + "\")";
  if (!_anyCall) {
    for (const Op left : kNotInjected) {
      if (left != _op) continue;
      throw Misuse(_text + written + ": " + Name(_op) +
                   (_op == Op::ThrowErrorNullVar ? " raises the null-handle error already, which a rule would only "
                                                   "exchange for another"
                                                 : " runs in handles and destructors, where a raise ends the process") +
                   ". The operations of When::NotInjected() take no raise; script the call before or after it");
    }
  }
  return Install(Action::Raise, S_OK, written, where, message);
}
Scripted When::Give(KOVBaseUnknown* object, Where where) {
  if (object == nullptr) {
    throw Misuse(_text +
                 ".Give(null): a null object names nothing (a Repo().Find that found nothing?); "
                 "ReturnWithoutWork(S_OK) is a success that gives nothing");
  }
  if (_anyCall) throw Misuse(_text + ".Give: a rule that gives an object is on one operation");
  if (IsPoisoned(object)) {
    if (!SetApartAt(object)) throw Misuse(_text + ".Give: " + StaleText(object));
    throw Misuse(_text +
                 ".Give: the object was released past its last reference: it is gone, and the rule would hand it "
                 "out. Give an object that lives until the rule is forgotten");
  }
  if (const Component* c = ExactlyA<Component>(object); c != nullptr && c->Generation() != Store::generation) {
    Store::StaleComponent(c);
  }
  if (object->RefCount() == 0) {
    throw Misuse(_text +
                 ".Give: the object has no reference left: its last release ended it. Give an object "
                 "that lives until the rule is forgotten");
  }
  switch (_op) {
    case Op::QueryInterface:
    case Op::QueryInterfaceByName:
    case Op::QuerySearchedObject:
    case Op::NavOccGetFirstRelated:
    case Op::NavOccGetSecondRelated:
    case Op::RepOccGetFirstRelated:
    case Op::RepOccGetSecondRelated:
    case Op::GetOwnerComponent:
      break;
    case Op::GetAdpIdentificator:
      if (dynamic_cast<KOVIAdpPLMIdentificator*>(object) == nullptr) GivenNotA(_op, "KOVIAdpPLMIdentificator");
      break;
    case Op::GetPLMTypeFromTypeId:
      if (dynamic_cast<KOVPLMType*>(object) == nullptr) GivenNotA(_op, "KOVPLMType");
      break;
    default:
      throw Misuse(_text + ".Give: " + Name(_op) + " hands out no new reference to an object");
  }
  std::ostringstream text;
  text << ".Give(" << static_cast<const void*>(object) << ")";
  return Install(Action::Give, S_OK, text.str(), where, {}, object);
}

Scripted& Scripted::Times(int n) { return Expecting("Times", n, false); }
Scripted& Scripted::AtLeast(int n) { return Expecting("AtLeast", n, true); }

Scripted& Scripted::Expecting(const char* name, int n, bool atLeast) {
  if (!_rule) throw Misuse(std::string(".") + name + "(" + std::to_string(n) + ") on a rule never installed");
  const std::string written = _rule->text + "." + name + "(" + std::to_string(n) + ")";
  if (_rule->forgotten) {
    throw Misuse(written + ": the rule was forgotten (ResetSeam, Reset): an expectation on it could never be checked");
  }
  if (n < (atLeast ? 1 : 0)) {
    throw Misuse(written + (atLeast ? ": at least 1, or no expectation" : ": a rule fires 0 times or more"));
  }
  if (_rule->expected >= 0) throw Misuse(written + ": the rule has an expectation already");
  _rule->expected = n;
  _rule->atLeast = atLeast;
  _rule->text = written;
  return *this;
}

int Scripted::Matched() const { return _rule ? _rule->seen : 0; }
int Scripted::Firings() const { return _rule ? _rule->fired : 0; }
std::optional<Call> Scripted::FirstFiring() const {
  if (!_rule || _rule->fired == 0) return std::nullopt;
  return _rule->first;
}
std::string Scripted::Text() const { return _rule ? _rule->text : std::string(); }
std::ostream& operator<<(std::ostream& os, const Scripted& rule) { return os << rule.Text(); }

namespace {
std::string TimesText(int n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }
}  // namespace

namespace {
UnmetRule Unmet(const RuleState& r, bool forgotten) {
  return UnmetRule{r.text,       (r.atLeast ? "at least " : "exactly ") + TimesText(r.expected),
                   r.fired,      r.where.file,
                   r.where.line, forgotten};
}
}  // namespace

std::vector<UnmetRule> VerifyRules() {
  SeamState& s = State();
  std::vector<UnmetRule> unmet;
  unmet.swap(s.forgotten);
  for (const std::shared_ptr<RuleState>& r : s.rules) {
    if (r->Met()) continue;
    r->verified = true;
    unmet.push_back(Unmet(*r, false));
  }
  return unmet;
}

std::ostream& operator<<(std::ostream& os, const UnmetRule& unmet) {
  os << unmet.file << ":" << unmet.line << ": " << unmet.rule << ": expected to fire " << unmet.expected << ", fired "
     << TimesText(unmet.fired);
  if (unmet.forgotten) os << " when a Reset or ResetSeam forgot it";
  return os;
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

std::string ScriptedErrorMessage(Op op, int n) {
  return std::string("scripted platform error in ") + Name(op) + ", call " + std::to_string(n);
}

namespace {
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

void RefuseResets(const std::string& why) {
  ResetRefusal& r = Refusal();
  if (!why.empty() && r.why.empty()) r.refused = 0;
  r.why = why;
}

int RefusedResets() { return Refusal().refused; }

void ResetSeam() {
  if (InPredicate()) RefusedInPredicate("ResetSeam");
  ResetRefusal& refusal = Refusal();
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
    if (!r->Met() && !r->verified) s.forgotten.push_back(Unmet(*r, true));
  }
  s.rules.clear();
  s.firings.clear();
  s.chain = TypeChain();
  s.journal.Clear();
  s.journal.Record(false);
}

bool AnswersStatus(Op op) {
  switch (op) {
    case Op::QueryInterface:
    case Op::GetPLMID:
    case Op::GetType:
    case Op::IsEqual:
    case Op::GetPLMIDFromAdpIdentificator:
    case Op::GetAdpIdentificator:
    case Op::GetPLMTypeFromTypeId:
    case Op::GetIdentifier:
    case Op::BuildQELNavMask:
    case Op::GetPLMInfo:
    case Op::GetPLMInfoStamps:
    case Op::GetLockInfo:
    case Op::GetCurrentUserId:
    case Op::NavOccGetFirstRelated:
    case Op::NavOccGetSecondRelated:
    case Op::RepOccGetFirstRelated:
    case Op::RepOccGetSecondRelated:
    case Op::IsAggregatedRepOf3DPart:
    case Op::QuerySearchedObject:
    case Op::GetOwnerComponent:
      return true;
    default:
      return false;
  }
}

}  // namespace kov::standin

namespace kov::testkit {

std::string StatusText(HRESULT status) {
  static const std::pair<HRESULT, const char*> kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
  };
  const char* name = SUCCEEDED(status) ? "success" : "failure";
  for (const auto& [code, text] : kNames) {
    if (code == status) name = text;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return std::string(name) + " (" + hex + ")";
}

std::ostream& operator<<(std::ostream& os, const Status& status) { return os << StatusText(status.value); }

}  // namespace kov::testkit
