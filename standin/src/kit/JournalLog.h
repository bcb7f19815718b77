// The journal as the seam writes it: one fixed-size record per call in
// chunks that never move, the texts kept beside them, and the read and lock
// calls' details (the components, masks and read objects of a list) apart.
// Recording a call writes one record, with no allocation once the chunks
// are there; the Call objects a test reads (Journal::Calls, Last, Of) are
// made from the records when it reads them.
#ifndef KOV_STANDIN_KIT_JOURNAL_LOG_H
#define KOV_STANDIN_KIT_JOURNAL_LOG_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "KOVSeam.h"

namespace kov::standin::internal {

// One journaled call, as recorded.
struct Recorded {
  const void* subject;
  long long value;
  // The key text, kept by the log (or a name that lasts the process); null:
  // none.
  const char* text;
  const void* result;
  std::uint32_t identity;
  // 1 + the position of the call's details (JournalLog::Details); 0: none.
  std::uint32_t details;
  Op op;
};

class JournalLog {
 public:
  JournalLog() = default;
  ~JournalLog() = default;
  JournalLog(const JournalLog&) = delete;
  JournalLog& operator=(const JournalLog&) = delete;

  // The calls recorded.
  std::size_t Size() const { return _size; }
  // The record of the call at position i, which must be below Size().
  Recorded& At(std::size_t i) { return _chunks[i / kChunk][i % kChunk]; }
  const Recorded& At(std::size_t i) const { return _chunks[i / kChunk][i % kChunk]; }
  // A new record at the end, for the caller to fill in whole. Allocates only
  // when the chunks are full.
  Recorded& Add() {
    if (_next == _end) Grow();
    ++_size;
    return *_next++;
  }

  // A new record at the end when the chunk has room for it, for the caller
  // to fill in whole; null when it has none (Add makes the room).
  Recorded* AddInPlace() {
    if (_next == _end) return nullptr;
    ++_size;
    return _next++;
  }

  // A copy of text that lives as long as the records: until Clear.
  const char* Keep(const char* text);

  // The details of r: the whole call, in the form a test reads it, which the
  // operation adds to after its work; null when r has none.
  Call* DetailsOf(const Recorded& r) { return r.details == 0 ? nullptr : &_details[r.details - 1]; }
  const Call* DetailsOf(const Recorded& r) const { return r.details == 0 ? nullptr : &_details[r.details - 1]; }
  // The details of the call at position i, made from its record when it
  // has none yet; valid until Clear.
  Call& Details(std::size_t i);

  // The call recorded at position i, as a test reads it.
  Call Made(std::size_t i) const;
  // The same, written over call, whatever it held.
  void MakeInto(std::size_t i, Call& call) const;

  // Forgets every record, text and details. Keeps some chunks, so that a
  // journal cleared and filled again, run after run, allocates nothing.
  void Clear();

 private:
  static constexpr std::size_t kChunk = 256;  // records per chunk
  // The chunks a Clear keeps: a journal of up to 64 Ki calls (3 MiB), cleared
  // and filled again run after run, allocates no record.
  static constexpr std::size_t kKeptChunks = 256;
  static constexpr std::size_t kTextChunk = 4096;  // bytes per chunk of texts
  // The chunks of texts a Clear keeps (256 KiB).
  static constexpr std::size_t kKeptTextChunks = 64;

  // Moves _next to the next chunk, made when there is none yet.
  [[gnu::noinline]] void Grow();

  std::vector<std::unique_ptr<Recorded[]>> _chunks;
  std::size_t _size = 0;
  // Where the next record goes, and the end of its chunk: equal when the
  // chunks are full.
  Recorded* _next = nullptr;
  Recorded* _end = nullptr;
  std::deque<Call> _details;
  // The texts: chunks of kTextChunk bytes filled one after the other, those
  // before _textChunk in use, the one being filled with _textLeft bytes left
  // at _textAt; a text longer than a chunk, alone in one of its own.
  std::vector<std::unique_ptr<char[]>> _texts;
  std::size_t _textChunk = 0;
  char* _textAt = nullptr;
  std::size_t _textLeft = 0;
  std::vector<std::unique_ptr<char[]>> _longTexts;
};

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_JOURNAL_LOG_H
