// The seam as the stand-in's operations enter it (KOVSeam.h is the seam as a
// test sees it): what the seam decided for a call, the ways in, and what an
// operation adds to its journal entry and to a rule's first firing once its
// work is done.
//
// Every platform operation enters first, with its Op, its subject and its
// key number and text: Enter, Run (an operation that answers a status and
// adds nothing to its entry, in one), or EnterNamed (a key text that takes
// work to find). While nothing observes the calls (no rule, journal off,
// tracking off) each is one inline test of kov::platform_detail::observed.
#ifndef KOV_STANDIN_KIT_SEAM_H
#define KOV_STANDIN_KIT_SEAM_H

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVSeam.h"

namespace kov::standin::internal {

// What the seam decided for one call; built by the seam, read by the
// stand-in's operations.
struct Verdict {
  // false: do nothing and return status (and, when give is set, give it).
  bool work = true;
  // true: status replaces the operation's own success status.
  bool overrides = false;
  // true: someone wants the call's entry (the journal records it, or a rule
  // fires at it for the first time), or what it gives (tracking watches the
  // objects given again), and the operation adds what it gives to it (see
  // Gave); false: it builds nothing for it.
  bool journaled = false;
  // The status scripted for the call.
  HRESULT status = S_OK;
  // The object a Give rule hands out for the call; lent by the rule. Set
  // only with work false.
  KOVBaseUnknown* give = nullptr;

  // The status the operation returns once its work is done: its own failure
  // stands; otherwise a scripted status replaces its own.
  HRESULT Status(HRESULT own) const { return (FAILED(own) || !overrides) ? own : status; }
};

// Enter for a call that something observes: journals the call when the
// journal records, checks what it receives while tracking is on, and applies
// the newest matching scripted rule whose turn has come. Raises KOVError when
// that rule says so, and Misuse when it is entered from a rule's predicate or
// receives an object after its last release. The journal keeps a copy of
// text, unless textLasts says it lives as long as the process (a name of the
// stand-in's own tables).
Verdict EnterObserved(Op op, const void* subject, long long value, const char* text, bool textLasts = false);
// What every platform operation calls first: EnterObserved while something
// observes the calls; otherwise, after one test, "do the work".
inline Verdict Enter(Op op, const void* subject = nullptr, long long value = 0, const char* text = nullptr) {
  if (!kov::platform_detail::observed) return Verdict{};
  return EnterObserved(op, subject, value, text);
}
// Run's path while the calls are observed: Enter's, then work() when the
// verdict lets it run, its status passed through Verdict::Status. Kept out
// of line so that the unobserved path holds the work alone.
template <class Work>
[[gnu::noinline, gnu::cold]] HRESULT RunObserved(Op op, const void* subject, long long value, Work work) {
  const Verdict v = EnterObserved(op, subject, value, nullptr);
  if (!v.work) return v.status;
  return v.Status(work());
}
// An operation that answers a status and adds nothing to its journal entry,
// entered and run in one: while nothing observes, work() alone, with no
// verdict to build; otherwise exactly as Enter followed by the work when the
// verdict says so. work() answers the operation's own status.
template <class Work>
HRESULT Run(Op op, const void* subject, long long value, Work work) {
  if (!kov::platform_detail::observed) return work();
  return RunObserved(op, subject, value, work);
}
// The same as Enter for a call whose key text takes work to find (an
// interface's name, from the stand-in's table of interfaces, which lasts the
// process): text() is asked for it only while the calls are observed.
template <class Text>
Verdict EnterNamed(Op op, const void* subject, long long value, Text text) {
  if (!kov::platform_detail::observed) return Verdict{};
  return EnterObserved(op, subject, value, text(), true);
}

// ---- What a call passed and gave ----------------------------------------------
//
// Enter journals what every call shares. What only some calls have is added
// afterwards to their journal entry, and to the first firing of the rule
// that decided them, and only while someone wants it (Verdict::journaled):
// an operation builds nothing otherwise.

// The journal's entry of the latest call of op about subject (null
// included), for adding what it passed and gave: the whole call as the
// journal keeps it (made from its record the first time it is asked for),
// and the entry a test reads when it has read it already (Journal::Calls,
// Last). Both null when the journal is off or holds no such call. Valid
// until the journal is cleared.
struct JournalEntry {
  Call* kept = nullptr;
  Call* shown = nullptr;
};
JournalEntry Entry(Op op, const void* subject);
// The first firing of the rule that decided the latest call of op about
// subject, when that call was a rule's first firing; null otherwise. Valid
// until the next call of op about subject, or ResetSeam.
Call* FiringEntry(Op op, const void* subject);
// Applies add to the entries the latest call of op about subject has: its
// journal entry and a rule's first firing (see Entry and FiringEntry).
template <class Add>
void AddToEntries(Op op, const void* subject, Add add) {
  const JournalEntry entry = Entry(op, subject);
  if (entry.kept != nullptr) add(*entry.kept);
  if (entry.shown != nullptr) add(*entry.shown);
  if (Call* call = FiringEntry(op, subject)) add(*call);
}
// Records result, the object that the call of op about subject gave back,
// as that call's result in the entries it has (AddToEntries), and, while
// tracking is on, as given again (a component the strict mode saw go is the
// command's again). Operations call it when their Verdict says the call was
// journaled, which costs nothing otherwise.
void Gave(Op op, const void* subject, const void* result);

// ---- What observes the calls ------------------------------------------------------

// While one lives, the stand-in's calls of its own platform operations are
// not observed: the repository's building and emptying enter no seam, as if
// nothing recorded and no rule stood. Restores what stood when it ends.
class Unobserved {
 public:
  Unobserved() : _was(kov::platform_detail::observed) { kov::platform_detail::observed = false; }
  Unobserved(const Unobserved&) = delete;
  Unobserved& operator=(const Unobserved&) = delete;
  ~Unobserved() { kov::platform_detail::observed = _was; }

 private:
  bool _was;
};

// Sets kov::platform_detail::observed from what observes the calls: the
// journal, a rule, or tracking, which checks every object a call receives
// (CheckReceived).
void Reobserve();

// Whether a rule's predicate (When::If) is running: the seam refuses what
// would change its rules or the repository under it.
bool InPredicate();
// Raises Misuse: what, called from a rule's predicate.
[[noreturn]] void RefusedInPredicate(const char* what);

// The pointer list that list was copied from while the calls were observed
// (the first of a chain of copies), or null: what a read or lock call given
// the library's copy of a caller's list is about (Call::copyOf).
const void* CopiedFrom(const void* list);

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_KIT_SEAM_H
