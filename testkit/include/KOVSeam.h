/// \file
/// The stand-in platform's one interception point. Every platform operation
/// enters here before it does anything, which gives, from one place:
///  - the journal: which operations were called, in order, with their key
///    arguments, the PLM identity they concern, the components and masks a
///    read was given and the objects each call gave back (off until a test
///    turns it on);
///  - scripting: a rule can make a chosen call of an operation, the k-th
///    platform call whatever it is, the calls concerning one component or
///    identity, or the calls a predicate picks, fail (no work done, outputs
///    left as they were), succeed with another status (work done), succeed
///    without doing its work, fail after doing it, or raise the platform
///    error;
///  - gauges: live platform objects, references held beyond those the
///    platform itself keeps (so, by the library and the application), and live
///    platform values (identifiers, masks, lists).
/// Tests reset it all with kov::standin::Reset() (see KOVStandIn.h).
///
/// A misuse of the seam (a null subject or component, an Nth below 1, a
/// predicate that calls the platform, a journal query while the journal does
/// not record...) raises Misuse at the misuse, with a message that names it:
/// never a silently wrong answer.
///
/// The seam serves one thread: the stand-in's calls, its rules and its journal
/// are not guarded against calls from several threads at once.
///
/// While no rule is installed, the journal is off and objects are not tracked
/// (TrackObjects in KOVStandIn.h), entering costs one inline test of a flag
/// (kov::platform_detail::observed) and the gauges are plain counters: a
/// platform call then costs what its own work costs. While objects are
/// tracked every call is observed: it checks each object it receives (one
/// after its last release, a component from before a Reset).
///
/// Namespaces: kov::standin holds what a test writes of the stand-in (the
/// seam, the journal, rules, the repository, scenarios, what is held),
/// kov::testkit what it hands to GoogleTest or a sweep and how statuses
/// print: both are spelled in every user's test. The stand-in's own
/// machinery is kov::standin::internal, defined in standin/src alone; these
/// headers only forward-declare the four types of it that the journal and a
/// rule's handle refer to.
#ifndef KOV_SEAM_H
#define KOV_SEAM_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "KOVCollections.h"
#include "KOVObjectModel.h"

class KOVIPLMComponent;
class KOVPLMID;

namespace kov::standin {

/// Every platform operation the stand-in offers, each named as the platform
/// names it: the rows of KOVOperations.def, in their order, which say of each
/// what it answers, whether When::AnyCall() fails it, what a Give rule may
/// hand out for it and what its journal entries hold. A journal entry's
/// subject is the object the operation is called on (the collection for list
/// access, the list of components for reads and lock queries), null for a
/// static service.
enum class Op : std::uint8_t {
/// \cond
#define KOV_OPERATION(Name, ...) Name,
#include "KOVOperations.def"
  /// \endcond
  kCount  ///< the number of operations: names none (a Call's op before it is set)
};

/// The operation's name, as the journal prints it ("GetType"); "?" for a
/// value that names no operation.
const char* Name(Op op);
/// Prints the operation's Name; GoogleTest prints an Op with it.
std::ostream& operator<<(std::ostream& os, Op op);

/// The test kit's own error, raised at a misuse of the kit or the stand-in:
/// a null subject or component, an Nth below 1, a predicate that calls the
/// platform, a journal query while the journal does not record, a rule given
/// two answers, a component from before a Reset, a name the repository does
/// not hold, a node of a scenario the repository no longer holds... Its
/// message names the misuse. Not a KOVError: the library, which catches the
/// platform's errors, lets it through.
class Misuse : public std::logic_error {
 public:
  /// A misuse that says message.
  explicit Misuse(const std::string& message) : std::logic_error(message) {}
};

struct Call;

// The seam's own, defined by the stand-in (standin/src): the state of the
// seam, which writes the journal; an installed rule, and the answer it gives;
// the journal's records.
namespace internal {
struct SeamState;
struct RuleState;
struct RuleAnswer;
class JournalLog;
}  // namespace internal

/// What a journal query or a rule is about: one object, no object at all, or
/// any. A pointer converts to it implicitly; a null one is a misuse (most
/// often a Repo().Find that found nothing), and a literal nullptr does not
/// compile: say None() for the calls about no object.
class Subject {
 public:
  /// The calls about object, compared as the pointer given. Raises Misuse for
  /// a null object.
  Subject(const void* object);  // NOLINT(google-explicit-constructor): a pointer reads as its subject
  /// Not a subject: a null pointer names nothing. Say None() or leave the
  /// subject out.
  Subject(std::nullptr_t) = delete;
  /// Not a subject: a text is matched by Journal::Count's text form.
  Subject(const char*) = delete;
  /// The calls about no object (made with a null subject).
  static Subject None();
  /// The calls about object as given, a null object meaning the calls about
  /// no object (None()): for a table whose cases may have no subject.
  static Subject Exactly(const void* object);
  /// Any call, whatever it is about: what leaving the subject out means.
  static Subject Any();
  /// Whether a call about subject is one of these.
  bool Covers(const void* subject) const { return _any || subject == _object; }
  /// Whether call is one of these: about the object, or a read or lock
  /// call given a copy of it (Call::copyOf).
  bool Covers(const Call& call) const;
  /// Whether this is Any().
  bool IsAny() const { return _any; }
  /// The object; null for None() and Any().
  const void* Object() const { return _object; }

 private:
  Subject() = default;
  const void* _object = nullptr;
  bool _any = false;
};
/// Prints the object's address, "Subject::None()" or "Subject::Any()".
std::ostream& operator<<(std::ostream& os, const Subject& subject);

/// A mask as a read call was given it.
struct PassedMask {
  std::uint32_t type = 0;  ///< its type identifier's code (KOVPLMTypeId::Code)
  short kind = 0;          ///< its mask kind
  /// Same type code and kind.
  bool operator==(const PassedMask& o) const { return type == o.type && kind == o.kind; }
  /// Another type code or kind.
  bool operator!=(const PassedMask& o) const { return !(*this == o); }
};
/// Prints "{type 2, kind 1}".
std::ostream& operator<<(std::ostream& os, const PassedMask& mask);

/// One journaled call.
struct Call {
  /// The operation called.
  Op op = Op::kCount;
  /// The object or collection the call is about, or null.
  const void* subject = nullptr;
  /// A key number (position, mask kind, reference count).
  long long value = 0;
  /// A key text (class name, interface name, string content).
  std::string text;
  /// The serial (KOVPLMID::Serial) of the PLM identity the call concerns; 0
  /// when it concerns none the stand-in can tell:
  ///  - GetType and IsEqual: that of the identifier whose operation is called
  ///    (for IsEqual, not the one it is compared with);
  ///  - GetPLMID, GetAdpIdentificator and IsAggregatedRepOf3DPart: that of the
  ///    repository component (none for another object);
  ///  - GetPLMIDFromAdpIdentificator and GetIdentifier: that of the adaptor
  ///    identificator, of the descriptor;
  ///  - GetPLMTypeFromTypeId made right after a GetType, and BuildQELNavMask
  ///    made right after such a type lookup, AddRef and Release between them
  ///    aside: that of the GetType. These are the steps of one component's
  ///    type chain; a lookup or mask build made otherwise concerns none.
  std::uint32_t identity = 0;
  /// The read calls (GetPLMInfo, GetPLMInfoStamps) and GetLockInfo: the
  /// components of the list passed, in order, null entries included.
  std::vector<const KOVIPLMComponent*> components;
  /// The same calls, given a copy of a list (the library copies a list it
  /// takes by value): the list the copy was made from, the caller's; null
  /// otherwise. Rules (When::On) and journal queries about that list cover
  /// the call too.
  const void* copyOf = nullptr;
  /// The read calls: the masks passed, in order. Added once the call is
  /// entered: rules do not see them, and a call that raised shows none.
  std::vector<PassedMask> masks;
  /// Added once the call's work is done: the object it gave back, as its
  /// answer or through its out argument (for the read calls, the first read
  /// object it appended). The calls that give objects record it: queries by
  /// identifier and by name, the type lookup, mask builds (the mask), the
  /// adaptor identificator, related objects, the searched object, the owner,
  /// an agent's value and values, a set's entry, a path's father and a
  /// header; an object a Give rule handed out too. Null when the call gave
  /// none (it failed, gave nothing, was scripted to do no work or raised),
  /// when it gives values rather than objects, and for list access, which
  /// records none. The object may be gone since: compare it, do not reach
  /// through it.
  const void* result = nullptr;
  /// The read calls: every read object they appended, in order.
  std::vector<const void*> results;
};
/// Prints the call on one line: its operation, then its subject, value,
/// text, identity, components, masks and result where it has them, e.g.
/// `GetType(subject 0x5581a0, value 3, identity 3)`. GoogleTest prints a
/// Call, and so the journal's entries, with it.
std::ostream& operator<<(std::ostream& os, const Call& call);

/// The calls made since the journal was last cleared, while it recorded.
///
/// Recording a call costs a small constant and allocates nothing in the
/// common case: the journal keeps each call in a compact record, and makes
/// the Call objects a test reads from them when it reads them. Calls() and
/// Last() make each entry once, the first time it is reached, and keep it;
/// Of() makes copies of the calls it answers; Count, Sequence and Find read
/// the records and make no entry.
///
/// The queries (Count, Sequence, Find, Of, Last) raise Misuse while the
/// journal does not record: Reset and ResetSeam turn recording off, and a
/// test that reads a journal it never turned on would otherwise see no call.
/// Calls() is the list itself and answers whatever the state.
///
/// There is one journal, TheJournal(); it is not copied (Calls() or Of()
/// give what a test keeps).
class Journal {
 public:
  /// The entries as a test reads them (Calls()): a list, oldest first, that
  /// grows as calls are recorded, read as a std::deque<Call> would be
  /// (size, indexing, iterators, front and back). An entry is made when it is
  /// first reached and is never moved while calls are added, until the
  /// journal is cleared. A copy of the list is a snapshot: the calls as they
  /// are when it is made, which later calls leave as they are.
  class Entries {
   public:
    /// What the list holds.
    using value_type = Call;
    /// A position in the list.
    using size_type = std::size_t;
    /// The distance between two positions.
    using difference_type = std::ptrdiff_t;
    /// An entry, read only: the journal writes the entries.
    using reference = const Call&;
    /// The same.
    using const_reference = const Call&;

    /// An iterator over the list, by position: random access, read only.
    /// Valid until the journal is cleared; end() is the end of the list as it
    /// was when asked for.
    class const_iterator {
     public:
      /// The iterator's category.
      using iterator_category = std::random_access_iterator_tag;
      /// What it reaches.
      using value_type = Call;
      /// The distance between two iterators.
      using difference_type = std::ptrdiff_t;
      /// A pointer to an entry.
      using pointer = const Call*;
      /// An entry.
      using reference = const Call&;

      /// An iterator of no list.
      const_iterator() = default;
      /// The entry reached.
      reference operator*() const { return (*_list)[_at]; }
      /// The entry reached.
      pointer operator->() const { return &(*_list)[_at]; }
      /// The entry n positions on.
      reference operator[](difference_type n) const { return (*_list)[_at + static_cast<std::size_t>(n)]; }
      /// The next entry.
      const_iterator& operator++() {
        ++_at;
        return *this;
      }
      /// The next entry; answers this one.
      const_iterator operator++(int) {
        const_iterator was = *this;
        ++_at;
        return was;
      }
      /// The entry before.
      const_iterator& operator--() {
        --_at;
        return *this;
      }
      /// The entry before; answers this one.
      const_iterator operator--(int) {
        const_iterator was = *this;
        --_at;
        return was;
      }
      /// n positions on.
      const_iterator& operator+=(difference_type n) {
        _at += static_cast<std::size_t>(n);
        return *this;
      }
      /// n positions back.
      const_iterator& operator-=(difference_type n) {
        _at -= static_cast<std::size_t>(n);
        return *this;
      }
      /// n positions on from i.
      friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
      /// n positions on from i.
      friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
      /// n positions back from i.
      friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
      /// The positions from b to a.
      friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
        return static_cast<difference_type>(a._at) - static_cast<difference_type>(b._at);
      }
      /// Whether a and b reach the same position.
      friend bool operator==(const const_iterator& a, const const_iterator& b) { return a._at == b._at; }
      /// Whether a and b reach different positions.
      friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a._at != b._at; }
      /// Whether a comes before b.
      friend bool operator<(const const_iterator& a, const const_iterator& b) { return a._at < b._at; }
      /// Whether a comes after b.
      friend bool operator>(const const_iterator& a, const const_iterator& b) { return a._at > b._at; }
      /// Whether a does not come after b.
      friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a._at <= b._at; }
      /// Whether a does not come before b.
      friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a._at >= b._at; }

     private:
      friend class Entries;
      const_iterator(const Entries* list, std::size_t at) : _list(list), _at(at) {}
      const Entries* _list = nullptr;
      std::size_t _at = 0;
    };
    /// The same: the entries are read only.
    using iterator = const_iterator;

    /// A snapshot of other: its calls as they are now.
    Entries(const Entries& other);
    /// Becomes a snapshot of other: its calls as they are now.
    Entries& operator=(const Entries& other);
    /// Forgets the entries it made.
    ~Entries();

    /// The number of calls.
    std::size_t size() const;
    /// Whether there is no call.
    bool empty() const { return size() == 0; }
    /// The call at position i, which must be below size().
    const Call& operator[](std::size_t i) const;
    /// The call at position i; raises std::out_of_range when there is none.
    const Call& at(std::size_t i) const;
    /// The oldest call; there must be one.
    const Call& front() const { return (*this)[0]; }
    /// The latest call; there must be one.
    const Call& back() const { return (*this)[size() - 1]; }
    /// The oldest call's position.
    const_iterator begin() const { return const_iterator(this, 0); }
    /// Past the latest call's position, as the list is now.
    const_iterator end() const { return const_iterator(this, size()); }
    /// begin().
    const_iterator cbegin() const { return begin(); }
    /// end().
    const_iterator cend() const { return end(); }
    /// A copy of the calls, in a std::deque: a snapshot, as a copy is.
    operator std::deque<Call>() const;  // NOLINT(google-explicit-constructor): what the list read as before

   private:
    friend class Journal;
    friend struct internal::SeamState;
    explicit Entries(const Journal* journal);

    // The entry at position i, which must be below _made.
    const Call& Made(std::size_t i) const { return _chunks[i / kChunk][i % kChunk]; }
    // The slot of the next entry to make, the chunks' own or a new one's;
    // _made counts it.
    Call& NextSlot() const;
    // Forgets the entries made. Keeps some chunks, their entries to be made
    // again in their storage, so that a list made again and again allocates
    // little.
    void Forget();

    static constexpr std::size_t kChunk = 64;       // entries per chunk
    static constexpr std::size_t kKeptChunks = 32;  // kept by Forget

    // The journal whose calls this lists; null for a snapshot.
    const Journal* _journal;
    // The entries made so far, the first _made of the chunks': the first ones
    // of the journal's calls, or the snapshot's. Chunks never move.
    mutable std::vector<std::unique_ptr<Call[]>> _chunks;
    mutable std::size_t _made = 0;
  };

  /// An empty journal that does not record.
  Journal();
  /// Forgets every entry.
  ~Journal();
  /// Not copied: there is one journal of the process.
  Journal(const Journal&) = delete;
  /// Not copied: there is one journal of the process.
  Journal& operator=(const Journal&) = delete;

  /// Turns recording on or off. Turning it off keeps the entries; the
  /// queries refuse to answer until it is on again.
  void Record(bool on);
  /// Whether calls are being recorded now.
  bool Recording() const { return _on; }
  /// Forgets every entry; a pointer Last gave, or a reference into Calls(),
  /// is left dangling. Leaves recording as it is.
  void Clear();
  /// The entries, oldest first: the list itself, which shows the calls
  /// recorded after it was asked for. An element's address stays valid while
  /// more calls are added, until the journal is cleared (Clear, ForgetCalls,
  /// ResetSeam, Reset), and it shows what its operation adds to it once its
  /// work is done. Answers even while the journal does not record.
  const Entries& Calls() const;
  /// Writes the calls recorded so far into calls, oldest first, over what it
  /// held: the same calls as a copy of Calls(), made from the records alone,
  /// into the elements calls already has where it can, so that a vector
  /// written run after run reuses its storage. Answers even while the journal
  /// does not record.
  void CopyCalls(std::vector<Call>& calls) const;
  /// The number of calls of op about subject (any, by default; see Subject).
  std::size_t Count(Op op, Subject subject = Subject::Any()) const;
  /// The number of calls of op whose key text is text: a string literal is a
  /// text, not a subject. Raises Misuse for a null text.
  std::size_t Count(Op op, const char* text) const;
  /// The number of calls of op whose key text is text.
  std::size_t Count(Op op, const std::string& text) const;
  /// Not a query: a null pointer names no subject and no text.
  std::size_t Count(Op op, std::nullptr_t) const = delete;
  /// The operations called, in order, leaving out those in skip.
  std::vector<Op> Sequence(const std::vector<Op>& skip = {}) const;
  /// The position in Calls() of the first call of op about subject at or
  /// after position from, or npos when there is none.
  std::size_t Find(Op op, Subject subject = Subject::Any(), std::size_t from = 0) const;
  /// What Find answers when no call matches.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  /// Copies of the calls of op about subject, in order.
  std::vector<Call> Of(Op op, Subject subject = Subject::Any()) const;
  /// The latest call of op about subject, or null: the entry of Calls() at
  /// its position. The entry stays valid, and shows what the operation adds
  /// to it later, while more calls are made, until the journal is cleared
  /// (Clear, ForgetCalls, ResetSeam, Reset).
  const Call* Last(Op op, Subject subject = Subject::Any()) const;

 private:
  friend struct internal::SeamState;  // adds the entries

  // Raises Misuse, naming query, when the journal does not record.
  void ExpectRecording(const char* query) const;
  // Makes the entries of Calls() up to position end (excluded).
  void Show(std::size_t end) const;

  bool _on = false;
  // The calls as recorded.
  std::unique_ptr<internal::JournalLog> _log;
  // The entries made from them so far, the first ones of the log's.
  Entries _calls{this};
};
/// The one journal of the process; lends.
Journal& TheJournal();

/// Where a rule was installed: the file and line of the call that installed
/// it, taken by default where that call is written (gcc and clang builtins).
struct Where {
  /// The place of the expression that builds it, where it is a default
  /// argument: the installing call's.
  Where(const char* file = __builtin_FILE(), int line = __builtin_LINE())  // NOLINT(google-explicit-constructor)
      : file(file), line(line) {}
  const char* file;  ///< the source file, as the compiler names it
  int line;          ///< the line in it
};

/// What became of an installed rule: whether it fired and at which call. It
/// stays readable after the rule is forgotten (ResetSeam), so a test can clear
/// the fault first and look afterwards.
class Scripted {
 public:
  /// A rule never installed: it matched and fired nothing.
  Scripted() = default;
  /// The expectation written after the answer, as gMock users write it:
  /// `When(op).Return(E_FAIL).Times(1)` expects what
  /// `When(op).Times(1).Return(E_FAIL)` expects (When::Times), and the rule
  /// reads as written. Raises Misuse for a rule never installed or
  /// forgotten (ResetSeam), for n below 0, and when the rule has an
  /// expectation already, whichever order gave it.
  Scripted& Times(int n);
  /// The same for When::AtLeast (n at least 1).
  Scripted& AtLeast(int n);
  /// The calls the rule matched since it was installed: what its Nth and
  /// From count, whichever rule decided them.
  int Matched() const;
  /// The calls the rule decided (answered with its fault).
  int Firings() const;
  /// Whether it decided at least one call.
  bool Fired() const { return Firings() > 0; }
  /// The first call the rule decided, as the journal records it (also when
  /// the journal is off): what it was given when entered, and what the
  /// operation added once its work was done (the result and the read
  /// objects of a call that worked, as for ReturnAfterWork), until the next
  /// call of the same operation about the same subject. None when it has not
  /// fired.
  std::optional<Call> FirstFiring() const;
  /// The rule as it was written, e.g.
  /// `When(GetType).OnComponent("Frame").Nth(2).Return(E_FAIL)`; empty for
  /// a rule never installed.
  std::string Text() const;

 private:
  friend class When;
  explicit Scripted(std::shared_ptr<internal::RuleState> rule) : _rule(std::move(rule)) {}
  // Times and AtLeast: the expectation, written as name(n).
  Scripted& Expecting(const char* name, int n, bool atLeast);
  std::shared_ptr<internal::RuleState> _rule;
};
/// Prints the rule's Text().
std::ostream& operator<<(std::ostream& os, const Scripted& rule);

/// A rule whose expectation (Times, AtLeast) was not met, as VerifyRules
/// reports it.
struct UnmetRule {
  std::string rule;        ///< the rule as written (Scripted::Text)
  std::string expected;    ///< "exactly 2 times", "at least 1 time"
  int fired = 0;           ///< the calls it decided
  const char* file = "";   ///< where it was installed
  int line = 0;            ///< the line there
  bool forgotten = false;  ///< a ResetSeam (or Reset) forgot it unmet, before it was verified
};
/// Prints "file:line: When(...)...: expected to fire exactly 1 time, fired 0
/// times", and " when a Reset or ResetSeam forgot it" for one forgotten.
std::ostream& operator<<(std::ostream& os, const UnmetRule& unmet);

/// The rules whose expectation (Times, AtLeast) does not hold: first those
/// a ResetSeam (or a Reset) forgot unmet since the last call, then the
/// installed ones, each in the order installed; empty when every
/// expectation holds. Rules without an expectation are never reported, and
/// each unmet one once: an installed one answered here is not answered again
/// when a ResetSeam forgets it. The fixture checks this after every test
/// (see KOVStandInTest.h), at the line of each rule.
std::vector<UnmetRule> VerifyRules();

/// A scripted answer for calls of one operation, or of any operation. Built
/// with When(op) or When::AnyCall(); installed by its final call (Return,
/// ReturnWithoutWork, ReturnAfterWork, Raise or Give), which answers a
/// Scripted handle on the rule. A rule stays installed until ResetSeam.
///
/// Which rule decides: every installed rule that matches a call counts it
/// (its Nth and From count the calls it matched since it was installed,
/// whichever rule decided them), and of the rules whose turn has come (any
/// call without Nth or From; the n-th with Nth(n); the n-th and every later
/// one with From(n)) the newest installed decides. So a rule installed later
/// overrides an earlier, broader one, as with gMock, and an earlier rule
/// whose Nth has come still decides a call the newer one lets pass.
///
/// Operations that answer no status (list and set access, meta-class queries,
/// strings, agents' values, by-name queries...) ignore a scripted status and
/// always do their work: on them only Raise (and Give on the by-name query)
/// changes anything, though the rule still counts as fired.
///
/// Each setter raises Misuse at a misuse, naming it. A When installs one
/// rule: its final call moves what the setters gave into the rule, and a
/// second final call on it raises Misuse; build a When for each rule.
class When {
 public:
  /// A rule on the calls of op.
  explicit When(Op op);
  /// A rule on every platform call, whatever its operation, except those of
  /// NotInjected() and those named with Except. With Nth(k) it fails the k-th
  /// such call made after it is installed: the way to sweep every failure
  /// point of an operation, with Scripted telling whether a run reached call
  /// k and which operation call k was.
  static When AnyCall();
  /// The operations that AnyCall leaves out, in the order of Op: those whose
  /// row of KOVOperations.def gives a reason in its Injection column:
  ///  - AddRef answers a count, never a status, never fails, and runs in
  ///    handles (CountsReferences);
  ///  - Release, StringDestroy and TraceDestroy run in destructors (Release
  ///    in handles' too), where a raise ends the process, and have nothing
  ///    to fail (RunsInDestructors);
  ///  - ThrowErrorNullVar always raises the null-handle error; a fault there
  ///    would only exchange that error for another (RaisesAlready).
  /// A rule on one of these operations by name (When(Op::Release)) still
  /// applies, though none may make it raise (Raise refuses).
  static const std::vector<Op>& NotInjected();
  /// Only calls about subject (a pointer compared as given, or
  /// Subject::None()), and the read and lock calls given a copy of that list
  /// (Call::copyOf), so that a rule aimed at the list a caller passed fires
  /// where the library reads its own copy. A null pointer raises Misuse: it
  /// would otherwise widen the rule to every call.
  When& On(Subject subject);
  /// Only calls that concern component's PLM identity (see Call::identity;
  /// a component and its twin share one), and read and lock calls whose list
  /// holds a component of that identity. So When(Op::GetType).OnComponent(c)
  /// is the type lookup of c's identifier, whichever identifier object the
  /// caller made for it. A component the repository does not hold has no
  /// identity: the rule then matches calls about component itself and lists
  /// that hold it. A null component raises Misuse.
  When& OnComponent(const KOVIPLMComponent* component);
  /// Only calls that concern id's identity, as OnComponent. An empty id names
  /// nothing and raises Misuse.
  When& OnIdentity(const KOVPLMID& id);
  /// Only calls for which predicate answers true. It is given the call as
  /// the journal records it when entered: its identity and components, but
  /// no masks and no result yet. It must make no platform call: one raises
  /// Misuse once the predicate returns. It must change nothing either: a
  /// rule installed, a ResetSeam or a Reset from it raises Misuse there. A
  /// second If adds to the first: both must hold, as must On, OnComponent
  /// and Except. An empty predicate raises Misuse.
  When& If(std::function<bool(const Call&)> predicate);
  /// Only the n-th matching call from now on (1-based); by default every one.
  /// Raises Misuse for n below 1, and after From.
  When& Nth(int n);
  /// The n-th matching call from now on and every later one (1-based): a
  /// persistent fault, where Nth is a one-shot. Raises Misuse for n below 1,
  /// and after Nth.
  When& From(int n);
  /// Leaves calls of ops out: the rule neither counts nor decides them. Adds
  /// to what is left out already. Meant for AnyCall; on a rule of one
  /// operation, leaving that operation out makes it match nothing.
  When& Except(std::initializer_list<Op> ops);
  /// The same, for a list made at run time.
  When& Except(const std::vector<Op>& ops);
  /// Expects the rule to decide exactly n calls by the end of the test (0:
  /// none); the fixture fails a test that ends otherwise, naming the rule
  /// (VerifyRules for other runners), and so does one whose Reset or
  /// ResetSeam forgot the rule before it was met. Raises Misuse for n below
  /// 0, and when an expectation is given already. It may follow the answer
  /// too (Scripted::Times).
  When& Times(int n);
  /// Expects the rule to decide at least n calls (n at least 1), as Times.
  When& AtLeast(int n);
  /// A negative status: the call does no work and returns it. A non-negative
  /// one: the call does its work and returns it in place of its own success.
  Scripted Return(HRESULT status, Where where = Where());
  /// The call does no work and returns status (a success that gives nothing).
  Scripted ReturnWithoutWork(HRESULT status, Where where = Where());
  /// The call does its work and returns status, a failure too: a platform
  /// that gives its outputs along with a failure.
  Scripted ReturnAfterWork(HRESULT status, Where where = Where());
  /// The call raises KOVError before doing any work; its message is message,
  /// or, when empty, ScriptedErrorMessage of the call's operation and the
  /// rule's count of matching calls, this one included ("scripted platform
  /// error in CollAt, call 7"): so each raise of a rule that fires more than
  /// once (From) names its own call. Raises Misuse on an operation of
  /// NotInjected(): those run in handles and destructors, where a raise ends
  /// the process, or raise their own error.
  Scripted Raise(const std::string& message = {}, Where where = Where());
  /// The call does none of its own work and gives object, succeeding with
  /// S_OK: the stand-in adds a reference to object for the caller, as a real
  /// query would, so the caller releases it as any answer. The rule lends
  /// object: it holds no reference, and object must live until the rule is
  /// forgotten. Offered by the operations that hand a new reference out:
  /// QueryInterface, QueryInterfaceByName and QuerySearchedObject (object
  /// must implement the interface asked: Misuse at the call otherwise), the
  /// four related-object calls, GetOwnerComponent, GetAdpIdentificator (a
  /// KOVIAdpPLMIdentificator) and GetPLMTypeFromTypeId (a KOVPLMType).
  /// Raises Misuse for a null object, on AnyCall and on another operation,
  /// for an object whose last reference went (released past it, or from
  /// before a Reset), and at the call when it went since.
  Scripted Give(KOVBaseUnknown* object, Where where = Where());

 private:
  friend struct internal::RuleState;  // takes the terms over when the rule is installed
  // Nth and From: the rule's count of calls, written as name(n).
  When& Counting(const char* name, int n, bool from);
  // Times and AtLeast: the rule's expectation, written as name(n).
  When& Expecting(const char* name, int n, bool atLeast);
  // Installs the rule: its terms move into it, and it answers as
  // answer says.
  Scripted Install(internal::RuleAnswer&& answer);

  // What the setters wrote: which calls the rule matches, which of them it
  // decides, and what it expects.
  struct Terms {
    Op op = Op::kCount;  // when not anyCall
    bool anyCall = false;
    std::uint64_t except = 0;  // one bit per operation left out
    Subject subject = Subject::Any();
    int nth = 0;
    bool from = false;                // From: the nth call and every later one
    bool byIdentity = false;          // OnComponent or OnIdentity was given
    const void* component = nullptr;  // OnComponent's component
    std::uint32_t identity = 0;       // the serial of the identity aimed at; 0: none
    std::function<bool(const Call&)> predicate;
    int expected = -1;     // the calls expected to be decided; -1: no expectation
    bool atLeast = false;  // expected is a minimum
    std::string text;      // the rule as written so far
  };
  Terms _terms;
  bool _installed = false;  // its rule is installed: its terms went into it
};

/// Live platform objects and values.
struct Gauges {
  long objects = 0;     ///< KOVBaseUnknown objects alive
  long references = 0;  ///< references held beyond those the platform itself keeps
  long plmIds = 0;      ///< KOVPLMID values alive
  long typeIds = 0;     ///< KOVPLMTypeId values alive
  long masks = 0;       ///< KOVQELNavInfoAttrMask values alive
  long lists = 0;       ///< platform lists and collections alive
  /// Every gauge equal.
  bool operator==(const Gauges& o) const;
  /// Some gauge differs.
  bool operator!=(const Gauges& o) const { return !(*this == o); }
};
/// Prints every gauge by name.
std::ostream& operator<<(std::ostream& os, const Gauges& g);
namespace detail {
/// The one set of gauges of the process; use Live().
extern Gauges live;
}  // namespace detail
/// The live gauges; written by the platform's objects and values themselves.
inline Gauges& Live() { return detail::live; }

/// The message of the error a Raise() rule given no message raises: "scripted
/// platform error in <operation>, call <n>", n being the rule's count of the
/// calls it matched, the raising one included. For a When::AnyCall() rule
/// that is the call's number as Nth and From count it; for a When(op) rule,
/// the call's rank among the calls of op the rule matched.
std::string ScriptedErrorMessage(Op op, int n);

/// Forgets the scripted rules (their Scripted handles stay readable) and the
/// journal's entries, and turns recording off: the journal's queries raise
/// Misuse until Journal::Record(true). An expectation not met by then, and
/// not answered by VerifyRules already, is kept for the next VerifyRules,
/// which reports it as forgotten (the fixture does, after the test). Raises
/// Misuse, resetting nothing, when called from a rule's predicate, and while
/// resets are refused (RefuseResets).
void ResetSeam();

/// For a driver that runs a command on the stand-in as it built it, and that
/// a reset inside the command would undo (the failure-point sweep,
/// KOVFailurePoints.h): while why is not empty, ResetSeam(), and so Reset()
/// (KOVStandIn.h), raises Misuse with the message why and resets nothing; an
/// empty why lets them reset again. Refusing while resets are allowed
/// starts RefusedResets from 0; a new why while refusing already only
/// changes the message.
void RefuseResets(const std::string& why);
/// The resets refused since resets were last refused after being allowed,
/// those whose Misuse a command caught and dropped included.
int RefusedResets();

/// Whether op answers a status that a rule can script (Status in the Answer
/// column of KOVOperations.def): the call returns an HRESULT and honours
/// Return, ReturnWithoutWork and ReturnAfterWork. The others (reference
/// counting, list and set access, strings, meta-classes, by-name queries,
/// agents' values, paths, headers, traces) answer a count, a pointer or
/// nothing: on them only Raise changes anything. A sweep that fails every
/// call in turn gives these the raise alone. False for a value that names no
/// operation.
bool AnswersStatus(Op op);

}  // namespace kov::standin

namespace kov::testkit {

/// A status as a test's message or a log prints it: its name as the
/// platform's headers spell it and its value in hex,
/// "E_ACCESSDENIED (0x80070005)"; a status the headers do not name reads
/// "success (0x00000002)" or "failure (0x80040001)". Needs no GoogleTest.
std::string StatusText(HRESULT status);

/// A status that prints as StatusText, for assertions on statuses:
/// `EXPECT_EQ(Status(hr), Status(E_ACCESSDENIED))` names both on a failure.
/// HRESULT is an integer type, so no printer is given for it: one would
/// print every integer as a status.
struct Status {
  /// The status it prints.
  HRESULT value;
  /// A status of that value.
  explicit Status(HRESULT v) : value(v) {}
  /// The same value.
  bool operator==(const Status& o) const { return value == o.value; }
  /// Another value.
  bool operator!=(const Status& o) const { return value != o.value; }
};
/// Prints StatusText of the status.
std::ostream& operator<<(std::ostream& os, const Status& status);

/// The name of type as its declaration spells it, demangled
/// ("KOVNullVarError", "KOVListVal<int>"); the compiler's own name for it
/// when it cannot be demangled. Needs no GoogleTest: the held report and the
/// failure-point sweep name classes with it.
std::string TypeName(const std::type_info& type);

}  // namespace kov::testkit

#endif  // KOV_SEAM_H
