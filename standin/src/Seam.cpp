// The one interception point of the stand-in platform.
#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>

#include "KOVSeam.h"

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

// One installed rule and what became of it. A Scripted handle shares it, so
// that it can be asked after the rule is forgotten.
struct RuleState {
  bool anyCall;
  Op op;         // when not anyCall
  OpSet except;  // when anyCall
  const void* subject;
  int nth;
  When::Action action;
  HRESULT status;
  int seen = 0;   // matching calls so far
  int fired = 0;  // calls this rule decided
  Call first{};   // the first call it decided, when fired > 0

  bool Matches(Op o, const void* s) const {
    if (anyCall ? (except & Bit(o)) != 0 : o != op) return false;
    return subject == nullptr || subject == s;
  }
};

namespace {

struct SeamState {
  Journal journal;
  std::vector<std::shared_ptr<RuleState>> rules;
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

Verdict EnterObserved(Op op, const void* subject, long long value, const char* text) {
  SeamState& s = State();
  if (s.journal.Recording()) s.journal.Add(Call{op, subject, value, text != nullptr ? text : ""});
  Verdict verdict;
  // A rule counts every call it matches, also when an earlier rule decides it.
  RuleState* decisive = nullptr;
  for (const std::shared_ptr<RuleState>& r : s.rules) {
    if (!r->Matches(op, subject)) continue;
    ++r->seen;
    if (decisive == nullptr && (r->nth == 0 || r->nth == r->seen)) decisive = r.get();
  }
  if (decisive == nullptr) return verdict;
  if (decisive->fired++ == 0) decisive->first = Call{op, subject, value, text != nullptr ? text : ""};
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

void Journal::Record(bool on) {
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

Journal& TheJournal() { return State().journal; }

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

Scripted When::Install(Action action, HRESULT status) const {
  auto rule = std::make_shared<RuleState>(RuleState{_anyCall, _op, _except, _subject, _nth, action, status});
  State().rules.push_back(rule);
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
  State().journal.Clear();
  State().journal.Record(false);
}

}  // namespace kov::standin
