// The one interception point of the stand-in platform.
#include <algorithm>
#include <ostream>

#include "KOVSeam.h"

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

enum class Action : std::uint8_t { Return, ReturnWithoutWork, ReturnAfterWork, Raise };

struct Rule {
  Op op;
  const void* subject;
  int nth;
  Action action;
  HRESULT status;
  int seen = 0;  // matching calls so far
};

struct SeamState {
  Journal journal;
  std::vector<Rule> rules;
};

SeamState& State() {
  static SeamState state;
  return state;
}

void Install(Rule rule) { State().rules.push_back(rule); }

}  // namespace

const char* Name(Op op) {
  const auto i = static_cast<std::size_t>(op);
  return i < static_cast<std::size_t>(Op::kCount) ? kNames[i] : "?";
}
std::ostream& operator<<(std::ostream& os, Op op) { return os << Name(op); }

Verdict Enter(Op op, const void* subject, long long value, const char* text) {
  SeamState& s = State();
  if (s.journal.Recording()) s.journal.Add(Call{op, subject, value, text != nullptr ? text : ""});
  Verdict verdict;
  // A rule counts every call it matches, also when an earlier rule decides it.
  const Rule* decisive = nullptr;
  for (Rule& r : s.rules) {
    if (r.op != op || (r.subject != nullptr && r.subject != subject)) continue;
    ++r.seen;
    if (decisive == nullptr && (r.nth == 0 || r.nth == r.seen)) decisive = &r;
  }
  if (decisive == nullptr) return verdict;
  switch (decisive->action) {
    case Action::Raise:
      throw KOVError(std::string("scripted platform error in ") + Name(op));
    case Action::ReturnWithoutWork:
      verdict.work = false;
      verdict.status = decisive->status;
      return verdict;
    case Action::Return:
      verdict.work = SUCCEEDED(decisive->status);
      verdict.overrides = true;
      verdict.status = decisive->status;
      return verdict;
    case Action::ReturnAfterWork:
      verdict.overrides = true;
      verdict.status = decisive->status;
      return verdict;
  }
  return verdict;
}

void Journal::Record(bool on) { _on = on; }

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

void When::Return(HRESULT status) { Install(Rule{_op, _subject, _nth, Action::Return, status}); }
void When::ReturnWithoutWork(HRESULT status) { Install(Rule{_op, _subject, _nth, Action::ReturnWithoutWork, status}); }
void When::ReturnAfterWork(HRESULT status) { Install(Rule{_op, _subject, _nth, Action::ReturnAfterWork, status}); }
void When::Raise() { Install(Rule{_op, _subject, _nth, Action::Raise, S_OK}); }

bool Gauges::operator==(const Gauges& o) const {
  return objects == o.objects && references == o.references && plmIds == o.plmIds && typeIds == o.typeIds &&
         masks == o.masks && lists == o.lists;
}
std::ostream& operator<<(std::ostream& os, const Gauges& g) {
  return os << "{objects " << g.objects << ", references " << g.references << ", plmIds " << g.plmIds << ", typeIds "
            << g.typeIds << ", masks " << g.masks << ", lists " << g.lists << "}";
}

Gauges& Live() {
  static Gauges gauges;
  return gauges;
}

void ResetSeam() {
  State().rules.clear();
  State().journal.Clear();
  State().journal.Record(false);
}

}  // namespace kov::standin
