// The stand-in platform's one interception point. Every platform operation
// enters here before it does anything, which gives, from one place:
//  - the journal: which operations were called, in order, with their key
//    arguments, the PLM identity they concern, the components and masks a
//    read was given and the objects each call gave back (off until a test
//    turns it on);
//  - scripting: a rule can make a chosen call of an operation, the k-th
//    platform call whatever it is, the calls concerning one component or
//    identity, or the calls a predicate picks, fail (no work done, outputs
//    left as they were), succeed with another status (work done), succeed
//    without doing its work, fail after doing it, or raise the platform
//    error;
//  - gauges: live platform objects, references held beyond those the
//    platform itself keeps (so, by the library and the application), and live
//    platform values (identifiers, masks, lists).
// Tests reset it all with kov::standin::Reset() (see KOVStandIn.h).
//
// While no rule is installed and the journal is off, entering costs one
// inline test of a flag (kov::platform_detail::observed) and the gauges are
// plain counters: a platform call then costs what its own work costs.
#ifndef KOV_SEAM_H
#define KOV_SEAM_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KOVCollections.h"
#include "KOVObjectModel.h"

class KOVIPLMComponent;
class KOVPLMID;

namespace kov::standin {

// Every platform operation the stand-in offers.
enum class Op : std::uint8_t {
  // Object model.
  QueryInterface,
  QueryInterfaceByName,
  AddRef,
  Release,
  IsAKindOf,
  ThrowErrorNullVar,
  // Registry, traces and strings.
  RetrieveMetaObject,
  MetaObject,  // a class's static MetaObject() (text: the class name)
  MetaIsAKindOf,
  TraceCreate,
  TraceDestroy,
  StringCreate,
  StringDestroy,
  UnicodeCompare,
  // Collections (subject: the collection; value: the position or pointer).
  CollSize,
  CollAt,
  CollAppend,
  CollRemoveAll,
  // PLM identity and metadata.
  GetPLMID,
  GetType,
  IsEqual,
  GetPLMIDFromAdpIdentificator,
  GetAdpIdentificator,
  GetPLMTypeFromTypeId,
  // Navigator data access.
  GetIdentifier,
  BuildQELNavMask,
  GetPLMInfo,
  GetPLMInfoStamps,
  GetLockInfo,
  GetCurrentUserId,
  // Dialog and selection framework.
  PathElementAgentCreate,
  AddElementType,
  GetElementValue,
  GetListOfValues,
  SOGetSize,
  SOAt,
  InitToLeafElement,
  NextFatherElement,
  GetHeaderFromList,
  IsChecked,
  NavOccGetFirstRelated,
  NavOccGetSecondRelated,
  RepOccGetFirstRelated,
  RepOccGetSecondRelated,
  IsAggregatedRepOf3DPart,
  QuerySearchedObject,
  GetOwnerComponent,
  kCount
};

// The operation's name, as the journal prints it.
const char* Name(Op op);
std::ostream& operator<<(std::ostream& os, Op op);

// What the seam decided for one call.
struct Verdict {
  bool work = true;        // false: do nothing and return status
  bool overrides = false;  // true: status replaces the operation's own success status
  // true: the call was journaled, and the operation adds what it gives to
  // the entry (see Gave); false: it builds nothing for the journal.
  bool journaled = false;
  HRESULT status = S_OK;

  // The status the operation returns once its work is done: its own failure
  // stands; otherwise a scripted status replaces its own.
  HRESULT Status(HRESULT own) const { return (FAILED(own) || !overrides) ? own : status; }
};

// Enter for a call that something observes: journals the call when the
// journal records and applies the first scripted rule that matches it.
// Raises KOVError when that rule says so.
Verdict EnterObserved(Op op, const void* subject, long long value, const char* text);
// What every platform operation calls first: EnterObserved while a rule is
// installed or the journal records; otherwise, after one test, "do the work".
inline Verdict Enter(Op op, const void* subject = nullptr, long long value = 0, const char* text = nullptr) {
  if (!kov::platform_detail::observed) return Verdict{};
  return EnterObserved(op, subject, value, text);
}
// Run's path while the calls are observed: Enter's, then work() when the
// verdict lets it run, its status passed through Verdict::Status. Kept out of
// line so that the unobserved path holds the work alone.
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
// The same for a call whose key text takes work to find (an interface's
// name): text() is asked for it only while the calls are observed.
template <class Text>
Verdict EnterNamed(Op op, const void* subject, long long value, Text text) {
  if (!kov::platform_detail::observed) return Verdict{};
  return EnterObserved(op, subject, value, text());
}

// A mask as a read call was given it.
struct PassedMask {
  std::uint32_t type = 0;  // its type identifier's code (KOVPLMTypeId::Code)
  short kind = 0;          // its mask kind
  bool operator==(const PassedMask& o) const { return type == o.type && kind == o.kind; }
  bool operator!=(const PassedMask& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const PassedMask& mask);

// One journaled call.
struct Call {
  Op op = Op::kCount;
  const void* subject = nullptr;  // the object or collection the call is about, or null
  long long value = 0;            // a key number (position, mask kind, reference count)
  std::string text;               // a key text (class name, interface name, string content)
  // The serial (KOVPLMID::Serial) of the PLM identity the call concerns; 0
  // when it concerns none the stand-in can tell:
  //  - GetType and IsEqual: that of the identifier whose operation is called
  //    (for IsEqual, not the one it is compared with);
  //  - GetPLMID, GetAdpIdentificator and IsAggregatedRepOf3DPart: that of the
  //    repository component (none for another object);
  //  - GetPLMIDFromAdpIdentificator and GetIdentifier: that of the adaptor
  //    identificator, of the descriptor;
  //  - GetPLMTypeFromTypeId made right after a GetType, and BuildQELNavMask
  //    made right after such a type lookup, AddRef and Release between them
  //    aside: that of the GetType. These are the steps of one component's
  //    type chain; a lookup or mask build made otherwise concerns none.
  std::uint32_t identity = 0;
  // The read calls (GetPLMInfo, GetPLMInfoStamps) and GetLockInfo: the
  // components of the list passed, in order, null entries included.
  std::vector<const KOVIPLMComponent*> components;
  // The read calls: the masks passed, in order. Added once the call is
  // entered: rules do not see them, and a call that raised shows none.
  std::vector<PassedMask> masks;
  // Added once the call's work is done: the object it gave back, as its
  // answer or through its out argument (for the read calls, the first read
  // object it appended). The calls that give objects record it: queries by
  // identifier and by name, the type lookup, mask builds (the mask), the
  // adaptor identificator, related objects, the searched object, the owner,
  // an agent's value and values, a set's entry, a path's father and a
  // header. Null when the call gave none (it failed, gave nothing, was
  // scripted to do no work or raised), when it gives values rather than
  // objects, and for list access, which records none. The object may be
  // gone since: compare it, do not reach through it.
  const void* result = nullptr;
  // The read calls: every read object they appended, in order.
  std::vector<const void*> results;
};

// The calls made since the last Reset, while recording was on.
class Journal {
 public:
  void Record(bool on);
  bool Recording() const { return _on; }
  void Clear() { _calls.clear(); }
  const std::vector<Call>& Calls() const { return _calls; }
  // The number of calls of op (about subject, when one is given).
  std::size_t Count(Op op) const;
  std::size_t Count(Op op, const void* subject) const;
  // The number of calls of op whose text is text.
  std::size_t Count(Op op, const std::string& text) const;
  // The operations called, in order, leaving out those in skip.
  std::vector<Op> Sequence(const std::vector<Op>& skip = {}) const;
  // The position of the first call of op at or after from, or npos.
  std::size_t Find(Op op, const void* subject = nullptr, std::size_t from = 0) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The calls of op (about subject, when one is given), in order.
  std::vector<Call> Of(Op op, const void* subject = nullptr) const;
  // The latest call of op (about subject, when one is given), or null.
  const Call* Last(Op op, const void* subject = nullptr) const;
  Call* Last(Op op, const void* subject = nullptr);

  void Add(Call call) { _calls.push_back(std::move(call)); }

 private:
  bool _on = false;
  std::vector<Call> _calls;
};
Journal& TheJournal();

struct RuleState;

// What became of an installed rule: whether it fired and at which call. It
// stays readable after the rule is forgotten (ResetSeam), so a test can clear
// the fault first and look afterwards.
class Scripted {
 public:
  // A rule never installed: it matched and fired nothing.
  Scripted() = default;
  // The calls the rule matched since it was installed: what its Nth counts.
  int Matched() const;
  // The calls the rule decided (answered with its fault).
  int Firings() const;
  bool Fired() const { return Firings() > 0; }
  // The first call the rule decided, as the journal would record it (also
  // when the journal is off); none when it has not fired.
  std::optional<Call> FirstFiring() const;

 private:
  friend class When;
  explicit Scripted(std::shared_ptr<const RuleState> rule) : _rule(std::move(rule)) {}
  std::shared_ptr<const RuleState> _rule;
};

// A scripted answer for calls of one operation, or of any operation. Built
// with When(op) or When::AnyCall(); installed by its final call (Return,
// ReturnWithoutWork, ReturnAfterWork or Raise), which answers a Scripted
// handle on the rule. Rules are tried in the order installed; the first that
// matches a call and whose Nth has come decides it, and every matching rule
// counts the call.
//
// Operations that answer no status (list and set access, meta-class queries,
// strings, agents' values, by-name queries...) ignore a scripted status and
// always do their work: on them only Raise changes anything, though the rule
// still counts as fired.
class When {
 public:
  explicit When(Op op) : _op(op) {}
  // A rule on every platform call, whatever its operation, except those of
  // NotInjected() and those named with Except. With Nth(k) it fails the k-th
  // such call made after it is installed: the way to sweep every failure
  // point of an operation, with Scripted telling whether a run reached call k
  // and which operation call k was.
  static When AnyCall();
  // The operations that AnyCall leaves out, and why:
  //  - AddRef and Release answer a count, never a status, and never fail;
  //    Release runs in handles' destructors, where a raise ends the process;
  //  - StringDestroy and TraceDestroy run in destructors, likewise, and have
  //    nothing to fail;
  //  - ThrowErrorNullVar always raises the null-handle error; a fault there
  //    would only exchange that error for another.
  // A rule on one of these operations by name (When(Op::Release)) still
  // applies.
  static const std::vector<Op>& NotInjected();
  // Only calls about this subject (a pointer compared as given).
  When& On(const void* subject) {
    _subject = subject;
    return *this;
  }
  // Only calls that concern component's PLM identity (see Call::identity;
  // a component and its twin share one), and read and lock calls whose list
  // holds a component of that identity. So When(Op::GetType).OnComponent(c)
  // is the type lookup of c's identifier, whichever identifier object the
  // caller made for it. A component the repository does not hold has no
  // identity: the rule then matches calls about component itself and lists
  // that hold it.
  When& OnComponent(const KOVIPLMComponent* component);
  // Only calls that concern id's identity, as OnComponent. An empty id
  // names nothing: the rule matches no call.
  When& OnIdentity(const KOVPLMID& id);
  // Only calls for which predicate answers true. It is given the call as
  // the journal records it when entered: its identity and components, but
  // no masks and no result yet. It must make no platform call. A second If
  // adds to the first: both must hold, as must On, OnComponent and Except.
  When& If(std::function<bool(const Call&)> predicate);
  // Only the n-th matching call from now on (1-based); by default every one.
  When& Nth(int n) {
    _nth = n;
    return *this;
  }
  // Leaves calls of ops out: the rule neither counts nor decides them. Adds
  // to what is left out already. Meant for AnyCall; on a rule of one
  // operation, leaving that operation out makes it match nothing.
  When& Except(std::initializer_list<Op> ops);
  When& Except(const std::vector<Op>& ops);
  // A negative status: the call does no work and returns it. A non-negative
  // one: the call does its work and returns it in place of its own success.
  Scripted Return(HRESULT status);
  // The call does no work and returns status (a success that gives nothing).
  Scripted ReturnWithoutWork(HRESULT status);
  // The call does its work and returns status, a failure too: a platform
  // that gives its outputs along with a failure.
  Scripted ReturnAfterWork(HRESULT status);
  // The call raises KOVError before doing any work.
  Scripted Raise();

  // How a rule answers; the seam's own.
  enum class Action : std::uint8_t;

 private:
  Scripted Install(Action action, HRESULT status) const;

  Op _op;
  bool _anyCall = false;
  std::uint64_t _except = 0;  // one bit per operation left out
  const void* _subject = nullptr;
  int _nth = 0;
  bool _byIdentity = false;          // OnComponent or OnIdentity was given
  const void* _component = nullptr;  // OnComponent's component
  std::uint32_t _identity = 0;       // the serial of the identity aimed at; 0: none
  std::function<bool(const Call&)> _if;
};

// Live platform objects and values.
struct Gauges {
  long objects = 0;     // KOVBaseUnknown objects alive
  long references = 0;  // references held beyond those the platform itself keeps
  long plmIds = 0;      // KOVPLMID values alive
  long typeIds = 0;     // KOVPLMTypeId values alive
  long masks = 0;       // KOVQELNavInfoAttrMask values alive
  long lists = 0;       // platform lists and collections alive
  bool operator==(const Gauges& o) const;
  bool operator!=(const Gauges& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Gauges& g);
namespace detail {
// The one set of gauges of the process; use Live().
extern Gauges live;
}  // namespace detail
// The live gauges; written by the platform's objects and values themselves.
inline Gauges& Live() { return detail::live; }

// Forgets the scripted rules and the journal, and turns recording off.
void ResetSeam();

// ---- For the stand-in's operations: what a call passed and gave -------------
//
// Enter journals what every call shares. What only some calls have is added
// to their journal entry afterwards, and only while the journal records: an
// operation builds nothing for it otherwise.

// Records result, the object that the call of op about subject gave back,
// on that call's journal entry (the latest of op about subject). Does
// nothing when the journal is off. Operations call it when their Verdict
// says the call was journaled, which costs nothing otherwise.
void Gave(Op op, const void* subject, const void* result);
// The journal entry of the latest call of op about subject, for adding what
// it passed and gave; null when the journal is off or holds no such call.
// Valid until the next call is journaled.
Call* Entry(Op op, const void* subject);

// Whether op answers a status that a rule can script: the call returns an
// HRESULT and honours Return, ReturnWithoutWork and ReturnAfterWork. The
// others (reference counting, list and set access, strings, meta-classes,
// by-name queries, agents' values, paths, headers, traces) answer a count, a
// pointer or nothing: on them only Raise changes anything. A sweep that fails
// every call in turn gives these the raise alone.
bool AnswersStatus(Op op);

}  // namespace kov::standin

#endif  // KOV_SEAM_H
