// The one interception point of the stand-in platform.
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>

#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "StandInObjects.h"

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

enum class When::Action : std::uint8_t { Return, ReturnWithoutWork, ReturnAfterWork, Raise };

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
  const void* subject = nullptr;
  int nth = 0;
  When::Action action = When::Action::Return;
  HRESULT status = S_OK;
  bool byIdentity = false;
  const void* component = nullptr;  // OnComponent's, for one the repository does not hold
  std::uint32_t identity = 0;
  std::function<bool(const Call&)> predicate;
  int seen = 0;   // matching calls so far
  int fired = 0;  // calls this rule decided
  Call first{};   // the first call it decided, when fired > 0

  bool Matches(Op o, const void* s) const {
    if (anyCall ? (except & Bit(o)) != 0 : o != op) return false;
    return subject == nullptr || subject == s;
  }
  // Whether the rule looks beyond a call's operation and subject.
  bool LooksAtDetails() const { return byIdentity || predicate; }
  // The rest of the match, for a call Matches let through.
  bool MatchesDetails(const Call& call) const {
    if (byIdentity && !Concerns(call)) return false;
    return !predicate || predicate(call);
  }

 private:
  bool Concerns(const Call& call) const {
    if (identity != 0) {
      if (call.identity == identity) return true;
      return std::any_of(call.components.begin(), call.components.end(),
                         [this](const KOVIPLMComponent* c) { return SerialOf(c) == identity; });
    }
    if (component == nullptr) return false;  // an empty identity names nothing
    if (call.subject == component) return true;
    return std::find(call.components.begin(), call.components.end(), component) != call.components.end();
  }
};

namespace {

struct SeamState {
  Journal journal;
  std::vector<std::shared_ptr<RuleState>> rules;
  TypeChain chain;
};

// Never destroyed: platform values with static storage (a library's constant
// strings) enter the seam while the process ends, after statics built later
// than them are gone.
SeamState& State() {
  static auto* const state = new SeamState();
  return *state;
}

// Whether anything observes the calls now: the inline entry's one test.
void UpdateObserved() {
  const SeamState& s = State();
  kov::platform_detail::observed = s.journal.Recording() || !s.rules.empty();
}

}  // namespace

const char* Name(Op op) {
  const auto i = static_cast<std::size_t>(op);
  return i < static_cast<std::size_t>(Op::kCount) ? kNames[i] : "?";
}
std::ostream& operator<<(std::ostream& os, Op op) { return os << Name(op); }

namespace {

// What the journal and the rules make of a call that someone observes.
[[gnu::noinline]] Verdict Observe(SeamState& s, Op op, const void* subject, long long value, const char* text,
                                  std::uint32_t inherited) {
  // The call as the journal and the rules see it. Its text, identity and
  // components are made only for the journal, for a rule that looks at them,
  // or for a rule's first firing.
  std::optional<Call> call;
  const auto describe = [&]() -> const Call& {
    if (!call) {
      call.emplace();
      call->op = op;
      call->subject = subject;
      call->value = value;
      if (text != nullptr) call->text = text;
      call->identity = inherited != 0 ? inherited : IdentityOf(op, subject);
      call->components = ComponentsPassed(op, subject);
    }
    return *call;
  };
  Verdict verdict;
  if (s.journal.Recording()) {
    s.journal.Add(describe());
    verdict.journaled = true;
  }
  // A rule counts every call it matches, also when an earlier rule decides it.
  RuleState* decisive = nullptr;
  for (const std::shared_ptr<RuleState>& r : s.rules) {
    if (!r->Matches(op, subject)) continue;
    if (r->LooksAtDetails() && !r->MatchesDetails(describe())) continue;
    ++r->seen;
    if (decisive == nullptr && (r->nth == 0 || r->nth == r->seen)) decisive = r.get();
  }
  if (decisive == nullptr) return verdict;
  if (decisive->fired++ == 0) decisive->first = describe();
  switch (decisive->action) {
    case When::Action::Raise:
      throw KOVError(std::string("scripted platform error in ") + Name(op));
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
  }
  return verdict;
}

}  // namespace

Verdict EnterObserved(Op op, const void* subject, long long value, const char* text) {
  SeamState& s = State();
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

std::size_t Journal::Count(Op op) const {
  return static_cast<std::size_t>(
      std::count_if(_calls.begin(), _calls.end(), [op](const Call& c) { return c.op == op; }));
}
std::size_t Journal::Count(Op op, const void* subject) const {
  return static_cast<std::size_t>(std::count_if(
      _calls.begin(), _calls.end(), [op, subject](const Call& c) { return c.op == op && c.subject == subject; }));
}
std::size_t Journal::Count(Op op, const std::string& text) const {
  return static_cast<std::size_t>(
      std::count_if(_calls.begin(), _calls.end(), [op, &text](const Call& c) { return c.op == op && c.text == text; }));
}

std::vector<Op> Journal::Sequence(const std::vector<Op>& skip) const {
  std::vector<Op> ops;
  for (const Call& c : _calls) {
    if (std::find(skip.begin(), skip.end(), c.op) == skip.end()) ops.push_back(c.op);
  }
  return ops;
}

std::size_t Journal::Find(Op op, const void* subject, std::size_t from) const {
  for (std::size_t i = from; i < _calls.size(); ++i) {
    if (_calls[i].op == op && (subject == nullptr || _calls[i].subject == subject)) return i;
  }
  return npos;
}

std::vector<Call> Journal::Of(Op op, const void* subject) const {
  std::vector<Call> calls;
  for (const Call& c : _calls) {
    if (c.op == op && (subject == nullptr || c.subject == subject)) calls.push_back(c);
  }
  return calls;
}

const Call* Journal::Last(Op op, const void* subject) const {
  for (auto it = _calls.rbegin(); it != _calls.rend(); ++it) {
    if (it->op == op && (subject == nullptr || it->subject == subject)) return &*it;
  }
  return nullptr;
}
Call* Journal::Last(Op op, const void* subject) {
  return const_cast<Call*>(static_cast<const Journal*>(this)->Last(op, subject));
}

Journal& TheJournal() { return State().journal; }

Call* Entry(Op op, const void* subject) {
  Journal& journal = State().journal;
  return journal.Recording() ? journal.Last(op, subject) : nullptr;
}

void Gave(Op op, const void* subject, const void* result) {
  Journal& journal = State().journal;
  if (!journal.Recording()) return;
  if (Call* call = journal.Last(op, subject)) call->result = result;
}

std::ostream& operator<<(std::ostream& os, const PassedMask& mask) {
  return os << "{type " << mask.type << ", kind " << mask.kind << "}";
}

namespace {
// The operations a rule on any call leaves out unless told otherwise.
const Op kNotInjected[] = {Op::AddRef, Op::Release, Op::StringDestroy, Op::TraceDestroy, Op::ThrowErrorNullVar};
}  // namespace

When When::AnyCall() {
  When w(Op::kCount);
  w._anyCall = true;
  return w.Except(NotInjected());
}

When& When::Except(std::initializer_list<Op> ops) { return Except(std::vector<Op>(ops)); }
When& When::Except(const std::vector<Op>& ops) {
  for (Op op : ops) _except |= Bit(op);
  return *this;
}

const std::vector<Op>& When::NotInjected() {
  static const std::vector<Op> ops(std::begin(kNotInjected), std::end(kNotInjected));
  return ops;
}

When& When::OnComponent(const KOVIPLMComponent* component) {
  _byIdentity = true;
  _component = component;
  _identity = SerialOf(component);
  return *this;
}

When& When::OnIdentity(const KOVPLMID& id) {
  _byIdentity = true;
  _component = nullptr;
  _identity = id.Serial();
  return *this;
}

When& When::If(std::function<bool(const Call&)> predicate) {
  if (!_if) {
    _if = std::move(predicate);
  } else {
    _if = [first = std::move(_if), second = std::move(predicate)](const Call& c) { return first(c) && second(c); };
  }
  return *this;
}

Scripted When::Install(Action action, HRESULT status) const {
  auto rule = std::make_shared<RuleState>();
  rule->anyCall = _anyCall;
  rule->op = _op;
  rule->except = _except;
  rule->subject = _subject;
  rule->nth = _nth;
  rule->action = action;
  rule->status = status;
  rule->byIdentity = _byIdentity;
  rule->component = _component;
  rule->identity = _identity;
  rule->predicate = _if;
  SeamState& s = State();
  if (s.rules.empty() && !s.journal.Recording()) s.chain = TypeChain();  // as in Journal::Record
  s.rules.push_back(rule);
  UpdateObserved();
  return Scripted(std::move(rule));
}

Scripted When::Return(HRESULT status) { return Install(Action::Return, status); }
Scripted When::ReturnWithoutWork(HRESULT status) { return Install(Action::ReturnWithoutWork, status); }
Scripted When::ReturnAfterWork(HRESULT status) { return Install(Action::ReturnAfterWork, status); }
Scripted When::Raise() { return Install(Action::Raise, S_OK); }

int Scripted::Matched() const { return _rule ? _rule->seen : 0; }
int Scripted::Firings() const { return _rule ? _rule->fired : 0; }
std::optional<Call> Scripted::FirstFiring() const {
  if (!_rule || _rule->fired == 0) return std::nullopt;
  return _rule->first;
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

void ResetSeam() {
  State().rules.clear();
  State().chain = TypeChain();
  State().journal.Clear();
  State().journal.Record(false);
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
