// The stand-in platform's one interception point. Every platform operation
// enters here before it does anything, which gives, from one place:
//  - the journal: which operations were called, in order, with their key
//    arguments (off until a test turns it on);
//  - scripting: a rule can make a chosen call of an operation fail (no work
//    done, outputs left as they were), succeed with another status (work done),
//    succeed without doing its work, fail after doing it, or raise the
//    platform error;
//  - gauges: live platform objects, references held beyond those the
//    platform itself keeps (so, by the library and the application), and live
//    platform values (identifiers, masks, lists).
// Tests reset it all with kov::standin::Reset() (see KOVStandIn.h).
#ifndef KOV_SEAM_H
#define KOV_SEAM_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "KOVObjectModel.h"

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
  HRESULT status = S_OK;

  // The status the operation returns once its work is done: its own failure
  // stands; otherwise a scripted status replaces its own.
  HRESULT Status(HRESULT own) const { return (FAILED(own) || !overrides) ? own : status; }
};

// Journals the call and applies the first scripted rule that matches it.
// Raises KOVError when that rule says so.
Verdict Enter(Op op, const void* subject = nullptr, long long value = 0, const char* text = nullptr);

// One journaled call.
struct Call {
  Op op;
  const void* subject;  // the object or collection the call is about, or null
  long long value;      // a key number (position, mask kind, reference count)
  std::string text;     // a key text (class name, interface name, string content)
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

  void Add(Call call) { _calls.push_back(std::move(call)); }

 private:
  bool _on = false;
  std::vector<Call> _calls;
};
Journal& TheJournal();

// A scripted answer for calls of one operation. Built with When(); installed
// by its final call (Return, ReturnWithoutWork, ReturnAfterWork or Raise).
class When {
 public:
  explicit When(Op op) : _op(op) {}
  // Only calls about this subject (a pointer compared as given).
  When& On(const void* subject) {
    _subject = subject;
    return *this;
  }
  // Only the n-th matching call from now on (1-based); by default every one.
  When& Nth(int n) {
    _nth = n;
    return *this;
  }
  // A negative status: the call does no work and returns it. A non-negative
  // one: the call does its work and returns it in place of its own success.
  void Return(HRESULT status);
  // The call does no work and returns status (a success that gives nothing).
  void ReturnWithoutWork(HRESULT status);
  // The call does its work and returns status, a failure too: a platform
  // that gives its outputs along with a failure.
  void ReturnAfterWork(HRESULT status);
  // The call raises KOVError before doing any work.
  void Raise();

 private:
  Op _op;
  const void* _subject = nullptr;
  int _nth = 0;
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
// The live gauges; written by the platform's objects and values themselves.
Gauges& Live();

// Forgets the scripted rules and the journal, and turns recording off.
void ResetSeam();

}  // namespace kov::standin

#endif  // KOV_SEAM_H
