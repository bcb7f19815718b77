// The journal: its queries, the entries an operation adds to after its
// work, and how a call prints.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "KOVSeam.h"
#include "kit/ObjectRegistry.h"
#include "kit/Seam.h"
#include "kit/SeamState.h"

namespace kov::standin {

void Journal::Record(bool on) {
  internal::SeamState& s = internal::State();
  // Calls nobody observed did not move the type chain on: it starts afresh
  // when observing starts.
  if (on && !_on && this == &s.journal && s.rules.empty()) s.chain = internal::TypeChain();
  _on = on;
  internal::Reobserve();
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

Journal& TheJournal() { return internal::State().journal; }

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

}  // namespace kov::standin

namespace kov::standin::internal {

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

}  // namespace kov::standin::internal
