// The journal: its queries, the entries an operation adds to after its
// work, and how a call prints.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KOVSeam.h"
#include "kit/JournalLog.h"
#include "kit/ObjectRegistry.h"
#include "kit/Seam.h"
#include "kit/SeamState.h"

namespace kov::standin::internal {

const char* JournalLog::Keep(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  if (size > kTextChunk) {
    _longTexts.push_back(std::make_unique<char[]>(size));
    std::memcpy(_longTexts.back().get(), text, size);
    return _longTexts.back().get();
  }
  if (size > _textLeft) {
    // The next chunk: one kept from before a Clear, or a new one.
    if (_textChunk == _texts.size()) _texts.push_back(std::make_unique<char[]>(kTextChunk));
    _textAt = _texts[_textChunk++].get();
    _textLeft = kTextChunk;
  }
  char* kept = _textAt;
  std::memcpy(kept, text, size);
  _textAt += size;
  _textLeft -= size;
  return kept;
}

Call& JournalLog::Details(std::size_t i) {
  Recorded& r = At(i);
  if (r.details == 0) {
    _details.push_back(Made(i));
    r.details = static_cast<std::uint32_t>(_details.size());
  }
  return _details[r.details - 1];
}

Call JournalLog::Made(std::size_t i) const {
  Call call;
  MakeInto(i, call);
  return call;
}

void JournalLog::MakeInto(std::size_t i, Call& call) const {
  const Recorded& r = At(i);
  if (const Call* details = DetailsOf(r)) {
    call = *details;
    return;
  }
  // Every field written: call may hold an entry made before a clear.
  call.op = r.op;
  call.subject = r.subject;
  call.value = r.value;
  if (r.text != nullptr) {
    call.text.assign(r.text);
  } else {
    call.text.clear();
  }
  call.identity = r.identity;
  call.components.clear();
  call.copyOf = nullptr;
  call.masks.clear();
  call.result = r.result;
  call.results.clear();
}

void JournalLog::Grow() {
  // The chunk of the next record: one kept from before a Clear, or a new one.
  const std::size_t chunk = _size / kChunk;
  if (chunk == _chunks.size()) _chunks.push_back(std::make_unique<Recorded[]>(kChunk));
  _next = _chunks[chunk].get();
  _end = _next + kChunk;
}

void JournalLog::Clear() {
  _size = 0;
  _next = nullptr;
  _end = nullptr;
  if (_chunks.size() > kKeptChunks) _chunks.resize(kKeptChunks);
  _details.clear();
  if (_texts.size() > kKeptTextChunks) _texts.resize(kKeptTextChunks);
  _textChunk = 0;
  _textAt = nullptr;
  _textLeft = 0;
  _longTexts.clear();
}

}  // namespace kov::standin::internal

namespace kov::standin {

using internal::Recorded;

namespace {

// Whether the recorded call r, whose details are details (null for none), is
// one subject covers (see Subject::Covers).
bool Covers(const Subject& subject, const Recorded& r, const Call* details) {
  if (subject.Covers(r.subject)) return true;
  return details != nullptr && details->copyOf != nullptr && !subject.IsAny() && subject.Object() != nullptr &&
         details->copyOf == subject.Object();
}

}  // namespace

Journal::Journal() : _log(std::make_unique<internal::JournalLog>()) {}
Journal::~Journal() = default;

void Journal::Record(bool on) {
  internal::SeamState& s = internal::State();
  // Calls nobody observed did not move the type chain on: it starts afresh
  // when observing starts.
  if (on && !_on && this == &s.journal && s.rules.empty()) s.chain = internal::TypeChain();
  _on = on;
  internal::Reobserve();
}

void Journal::Clear() {
  _log->Clear();
  _calls.Forget();
}

void Journal::Show(std::size_t end) const {
  while (_calls._made < end) {
    const std::size_t i = _calls._made;
    _log->MakeInto(i, _calls.NextSlot());
  }
}

const Journal::Entries& Journal::Calls() const { return _calls; }

void Journal::CopyCalls(std::vector<Call>& calls) const {
  const std::size_t n = _log->Size();
  calls.resize(n);
  // Each element written whole: it may hold a call of an earlier copy.
  for (std::size_t i = 0; i < n; ++i) _log->MakeInto(i, calls[i]);
}

Journal::Entries::Entries(const Journal* journal) : _journal(journal) {}
Journal::Entries::Entries(const Entries& other) : _journal(nullptr) { *this = other; }
Journal::Entries& Journal::Entries::operator=(const Entries& other) {
  if (this == &other) return *this;
  const std::size_t n = other.size();
  if (other._journal != nullptr) other._journal->Show(n);
  Forget();
  for (std::size_t i = 0; i < n; ++i) NextSlot() = other.Made(i);
  _journal = nullptr;
  return *this;
}
Journal::Entries::~Entries() = default;

Call& Journal::Entries::NextSlot() const {
  if (_made / kChunk == _chunks.size()) _chunks.push_back(std::make_unique<Call[]>(kChunk));
  Call& slot = _chunks[_made / kChunk][_made % kChunk];
  ++_made;
  return slot;
}

void Journal::Entries::Forget() {
  _made = 0;
  if (_chunks.size() > kKeptChunks) _chunks.resize(kKeptChunks);
}

std::size_t Journal::Entries::size() const { return _journal != nullptr ? _journal->_log->Size() : _made; }

const Call& Journal::Entries::operator[](std::size_t i) const {
  // Made up to the one asked for, the first time it is reached.
  if (_journal != nullptr && i >= _made && i < size()) _journal->Show(i + 1);
  return Made(i);
}

const Call& Journal::Entries::at(std::size_t i) const {
  if (i >= size()) {
    throw std::out_of_range("Journal::Entries::at(" + std::to_string(i) + "): the journal holds " +
                            std::to_string(size()) + " calls");
  }
  return (*this)[i];
}

Journal::Entries::operator std::deque<Call>() const {
  const std::size_t n = size();
  if (_journal != nullptr) _journal->Show(n);
  std::deque<Call> calls;
  for (std::size_t i = 0; i < n; ++i) calls.push_back(Made(i));
  return calls;
}

void Journal::ExpectRecording(const char* query) const {
  if (_on) return;
  throw Misuse(std::string("Journal::") + query +
               " while the journal does not record: it would answer as if no call was made. Reset and ResetSeam "
               "turn recording off; Journal::Record(true) turns it on (the fixture's SetUp does)");
}

std::size_t Journal::Count(Op op, Subject subject) const {
  ExpectRecording("Count");
  std::size_t n = 0;
  for (std::size_t i = 0; i < _log->Size(); ++i) {
    const Recorded& r = _log->At(i);
    if (r.op == op && Covers(subject, r, _log->DetailsOf(r))) ++n;
  }
  return n;
}
std::size_t Journal::Count(Op op, const char* text) const {
  if (text == nullptr) throw Misuse("Journal::Count of a null text: give the text, or a subject");
  ExpectRecording("Count");
  std::size_t n = 0;
  for (std::size_t i = 0; i < _log->Size(); ++i) {
    const Recorded& r = _log->At(i);
    // A call without a text has the empty one.
    if (r.op == op && std::strcmp(r.text != nullptr ? r.text : "", text) == 0) ++n;
  }
  return n;
}
std::size_t Journal::Count(Op op, const std::string& text) const {
  // A text with a null character in it is no call's: the recorded texts end
  // at their first.
  if (text.find('\0') != std::string::npos) {
    ExpectRecording("Count");
    return 0;
  }
  return Count(op, text.c_str());
}

std::vector<Op> Journal::Sequence(const std::vector<Op>& skip) const {
  ExpectRecording("Sequence");
  std::vector<Op> ops;
  for (std::size_t i = 0; i < _log->Size(); ++i) {
    const Op op = _log->At(i).op;
    if (std::find(skip.begin(), skip.end(), op) == skip.end()) ops.push_back(op);
  }
  return ops;
}

std::size_t Journal::Find(Op op, Subject subject, std::size_t from) const {
  ExpectRecording("Find");
  for (std::size_t i = from; i < _log->Size(); ++i) {
    const Recorded& r = _log->At(i);
    if (r.op == op && Covers(subject, r, _log->DetailsOf(r))) return i;
  }
  return npos;
}

std::vector<Call> Journal::Of(Op op, Subject subject) const {
  ExpectRecording("Of");
  std::vector<Call> calls;
  for (std::size_t i = 0; i < _log->Size(); ++i) {
    const Recorded& r = _log->At(i);
    if (r.op == op && Covers(subject, r, _log->DetailsOf(r))) calls.push_back(_log->Made(i));
  }
  return calls;
}

const Call* Journal::Last(Op op, Subject subject) const {
  ExpectRecording("Last");
  for (std::size_t i = _log->Size(); i-- > 0;) {
    const Recorded& r = _log->At(i);
    if (r.op != op || !Covers(subject, r, _log->DetailsOf(r))) continue;
    return &_calls[i];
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

namespace {

// The position in the journal of the latest call of op about subject, or
// Journal::npos when the journal is off or holds none. The operation that
// made the call asks, once entered: its call is the last one or close to it.
std::size_t LatestOf(SeamState& s, Op op, const void* subject) {
  if (!s.journal.Recording()) return Journal::npos;
  const JournalLog& log = s.Log();
  for (std::size_t i = log.Size(); i-- > 0;) {
    const Recorded& r = log.At(i);
    if (r.op == op && r.subject == subject) return i;
  }
  return Journal::npos;
}

}  // namespace

JournalEntry Entry(Op op, const void* subject) {
  SeamState& s = State();
  const std::size_t i = LatestOf(s, op, subject);
  if (i == Journal::npos) return {};
  JournalEntry entry;
  entry.kept = &s.Log().Details(i);
  entry.shown = s.Shown(i);
  return entry;
}

Call* FiringEntry(Op op, const void* subject) {
  for (const PendingFiring& f : State().firings) {
    if (f.op == op && f.subject == subject) return &f.rule->first;
  }
  return nullptr;
}

void Gave(Op op, const void* subject, const void* result) {
  if (tracking) GivenAgain(result);
  SeamState& s = State();
  // Written into the call's record, or its details when it has them: no
  // entry is made for it.
  if (const std::size_t i = LatestOf(s, op, subject); i != Journal::npos) {
    JournalLog& log = s.Log();
    Recorded& r = log.At(i);
    if (Call* details = log.DetailsOf(r)) {
      details->result = result;
    } else {
      r.result = result;
    }
    if (Call* shown = s.Shown(i)) shown->result = result;
  }
  if (Call* call = FiringEntry(op, subject)) call->result = result;
}

}  // namespace kov::standin::internal
