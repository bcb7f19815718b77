/// \file
/// The stand-in platform's in-memory PLM repository, and what tests and the
/// demo use to populate it and compose platform objects.
///
/// The repository behaves like a real platform's: components with identities
/// and types, a type catalogue whose masks depend on the type and the mask
/// kind, attribute-read objects that answer for their component, change
/// stamps, locks with their holders and a connected user. Reset() puts it back
/// to its embedded default and forgets the seam's rules and journal
/// (KOVSeam.h). The embedded default, a bicycle, its parts, a representation
/// and a document with alice connected, is described in one place: the kit's
/// guide, docs/testkit.md, "What the embedded repository holds" (the test
/// readme_embedded_default checks it against the repository).
///
/// Lifetimes: objects the repository makes are kept by it, and the pointers
/// it gives are lent: valid until the next Reset() (or Clear()). A reference
/// taken on one keeps it alive beyond that, for its last Release, but it then
/// stands for nothing the repository holds: the stand-in raises Misuse
/// wherever it receives a component from before a Reset, on every path,
/// whether the journal records or not (an AddRef of one too: a component
/// whose last reference went at the Reset is gone). While tracking is on,
/// every object the repository gives back at a Reset is poisoned in its
/// storage (see "Use after release" below), so that any use of a pointer it
/// lent raises Misuse. What the library and the application hold beyond the
/// repository's own references is reported by HeldNow() and HeldSince().
///
/// The stand-in and the test kit serve one thread: the repository, the
/// registry of objects and the seam are the process's, unguarded.
///
/// Namespace: kov::standin, what a test writes of the stand-in; the
/// repository's own machinery is kov::standin::internal, in standin/src.
#ifndef KOV_STAND_IN_H
#define KOV_STAND_IN_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVSeam.h"
#include "KOVSystem.h"

namespace kov::standin {

/// Puts the repository back to its embedded default and resets the seam.
/// Gauges are not reset: they count what is alive, compare them to a
/// snapshot. Every pointer the repository lent before stands for nothing
/// from now on (see the lifetimes above). The storage of objects poisoned
/// before the previous Reset goes back here. Raises Misuse when called from
/// a rule's predicate (When::If), which runs inside a platform call.
void Reset();

/// A count that moves on at every change of what the repository holds (an
/// object it keeps made or given back, a component lent by its API, an
/// attribute, stamp, lock entry or interface offered changed, the
/// connection or the lock information's limits) and of what the held check
/// records while tracking is on (a reference a platform holder keeps taken
/// or given back, a misuse recorded, an object set apart at its last
/// release, a component the strict mode saw go or given again). Two equal
/// readings mean none of these happened in between; what an application's
/// own objects hold, and what the seam does, are not counted. Enters no
/// seam.
std::uint64_t Changes();

/// The meta-class registered under className, or null when no class of that
/// name has registered; lends. Registers nothing and enters no seam: for tests
/// that look at the registry without changing what they observe.
const KOVMetaClass* RegisteredClass(const char* className);

/// Makes a stand-in object answer QueryInterface(iid), and the query by the
/// interface's name, with target from now on, with a new reference: for
/// composing objects that stand for others (a plain object that stands for a
/// component, an occurrence that offers a search object). Lends: the object
/// holds no reference to target, which must live as long as obj. Raises
/// KOVError when obj is no stand-in object.
void Offer(KOVBaseUnknown* obj, const IID& iid, KOVBaseUnknown* target);
/// Makes a stand-in object fail QueryInterface(iid) from now on, with
/// E_NOINTERFACE, whatever its class or an Offer gave it. Raises KOVError
/// when obj is no stand-in object.
void Withdraw(KOVBaseUnknown* obj, const IID& iid);
/// The object obj answers for iid, as its QueryInterface would answer it,
/// without entering the seam and without a reference added; null when it
/// offers none, or when obj is null or no stand-in object. Lends. For tests
/// that look at an object without changing what they observe.
KOVBaseUnknown* Offered(const KOVBaseUnknown* obj, const IID& iid);

/// How a component behaves.
struct ComponentTraits {
  std::string name;                    ///< its name, which Find looks for
  std::string type;                    ///< a type of the catalogue
  bool identified = true;              ///< GetPLMID gives its identifier; otherwise it fails
  bool adaptor = true;                 ///< it has an adaptor identificator, which gives its identifier
  int readObjects = 1;                 ///< the objects a read gives for it
  bool aggregatedRepOf3DPart = false;  ///< the command rules treat it as a 3D part's aggregated representation
};

/// The embedded PLM repository: components, types, masks, read objects,
/// stamps, locks, the connected user and command headers (its default: see
/// the top of this file). One per process, reached with Repo();
/// what it lends is valid until the next Reset.
class Repository {
 public:
  /// Adds a type whose Full masks also ask for ownAttributes; answers its
  /// identifier. A name already defined answers the existing type.
  KOVPLMTypeId DefineType(const std::string& name, const std::vector<std::string>& ownAttributes = {});
  /// The identifier of a defined type (empty when there is none).
  KOVPLMTypeId TypeIdOf(const std::string& name) const;
  /// The type of that name, or null; lends.
  KOVPLMType* FindType(const std::string& name) const;

  /// Adds a component of a defined type with a new identity; lends. Raises
  /// KOVError for an undefined type. The component is the test's: the
  /// strict mode never watches it (StrictComponents), as for Find, TryFind
  /// and AddTwin.
  KOVIPLMComponent* AddComponent(const ComponentTraits& traits);
  /// The same with the other traits left as ComponentTraits gives them; lends.
  KOVIPLMComponent* AddComponent(const std::string& name, const std::string& type);
  /// Another object with the identity of component (the same object loaded
  /// twice); lends.
  KOVIPLMComponent* AddTwin(KOVIPLMComponent* component);
  /// The first component of that name; lends. Raises Misuse when the
  /// repository holds none: a missing name never passes on as null.
  KOVIPLMComponent* Find(const std::string& name) const;
  /// The first component of that name, or null when there is none; lends.
  KOVIPLMComponent* TryFind(const std::string& name) const;
  /// Whether the repository holds a component of that name.
  bool Has(const std::string& name) const;
  /// The repository's generation: it moves on at each Clear (and so each
  /// Reset). What was made in an earlier one stands for nothing any more.
  std::uint32_t Generation() const;
  /// The component's identifier (empty for an object the repository does not
  /// hold), whatever GetPLMID would answer.
  KOVPLMID IdOf(const KOVIPLMComponent* component) const;

  /// Sets an attribute value; the component changes (its stamp moves on).
  void SetAttribute(KOVIPLMComponent* component, const std::string& attribute, const std::string& value);
  /// The component changes: its change stamp moves on.
  void Touch(KOVIPLMComponent* component);
  /// The component's change stamp (its serial and revision); an empty stamp
  /// for an object the repository does not hold.
  KOVPLMCEStamp StampOf(const KOVIPLMComponent* component) const;

  /// Locks component for user: the lock service gives flag 1 and user as the
  /// holder, also when user is empty (a lock whose holder entry is empty).
  /// Adds no reference, like the other set-ups below.
  void Lock(KOVIPLMComponent* component, const std::string& user);
  /// Frees component: the lock service gives flag 0 and an empty holder.
  void Unlock(KOVIPLMComponent* component);
  /// Makes the lock service misbehave for component: it gives flag and holder
  /// as they stand, even when they disagree (a holder for a free component, a
  /// lock flag other than 1). Lock and Unlock set both again.
  void SetLockEntry(KOVIPLMComponent* component, int flag, const std::string& holder);
  /// The user the connection services answer; Disconnect leaves none.
  void Connect(const std::string& user);
  /// Leaves nobody connected.
  void Disconnect();
  /// Makes the lock service misbehave: it gives at most flags flags and at most
  /// owners owners (-1: as many as components). Reset restores it.
  void LimitLockInfo(int flags, int owners);

  /// A descriptor of component (of nothing when null); lends.
  KOVIQELNavObjDesc* Describe(KOVIPLMComponent* component);
  /// An attribute-read object for component, with no attribute read; one that
  /// offers no component when null; lends.
  KOVIQELNavObjAttrRead* ReadObjectFor(KOVIPLMComponent* component);
  /// A platform object offering nothing but KOVBaseUnknown; lends.
  KOVBaseUnknown* NewObject();

  // ---- What the dialog engine hands to commands ----
  // Related objects and owners are lent: they must live as long as what
  // refers to them (objects of the repository do).

  /// A navigation occurrence whose first and second related objects are those
  /// given (null: it has none); lends.
  KOVIPLMNavOccurrence* NewNavOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated);
  /// A representation occurrence, likewise; lends.
  KOVIPLMNavRepOccurrence* NewRepOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated);
  /// A search object whose searched object is searched (null: none); its
  /// QuerySearchedObject answers what searched offers. Lends.
  KOVISearchObject* NewSearchObject(KOVBaseUnknown* searched);
  /// A component object owned by owner (null: no owner); lends.
  KOVIOmbComponentObject* NewComponentObject(KOVBaseUnknown* owner);
  /// A picked path, root first, leaf last (no null entry); lends.
  KOVPathElement* NewPath(const std::vector<KOVBaseUnknown*>& rootToLeaf);
  /// A set of picked entries (null entries allowed); lends.
  KOVSO* NewSet(const std::vector<KOVBaseUnknown*>& entries);
  /// A command header registered under identifier until Reset; lends.
  KOVCommandHeader* NewHeader(const char* identifier);
  /// A selection-type command header, likewise; lends.
  KOVAfrSelectionTypeHeader* NewSelectionHeader(const char* identifier, bool checked);

  /// Empties the repository: no type, no component, nobody connected, and
  /// gives back every object it kept.
  void Clear();
  /// Adds the embedded default (see Reset) to what the repository holds.
  void LoadDefault();
  /// Defines the embedded default's types alone, and none of its components
  /// (docs/testkit.md lists them).
  void LoadDefaultTypes();

 private:
  friend class Scenario;
  // LoadDefault into an empty store: copies the embedded default's image,
  // made once per process, in place of defining and setting each part.
  void RestoreDefault();
  // AddComponent, the component not lent: a scenario's, which the strict
  // mode watches until the test asks for it.
  KOVIPLMComponent* Place(const ComponentTraits& traits);
  // Marks component the test's (see StrictComponents); answers it, lent.
  static KOVIPLMComponent* Lend(KOVIPLMComponent* component);
};

/// The one repository of the process.
Repository& Repo();

// ---- What is held -------------------------------------------------------------
//
// The repository keeps every object it makes, with references of its own, and
// the platform's holders (sets, paths, agents) keep references on what they
// hold. Everything beyond that is held by the library or the application, and
// after a test that cleaned up behind itself nothing is.
//
// While tracking is on (TrackObjects; StandInTest turns it on), every
// platform object the stand-in makes or an application derives from
// KOVBaseUnknown (components, types, adaptor identificators, descriptors,
// read objects, agents, paths, sets, occurrences, search and component
// objects, headers, an application's own objects), and every PLM
// identifier, type identifier, mask, value list and pointer list, is
// registered one by one when made, with the references the platform keeps
// on it. A report compares them object by object: nothing one object holds
// or gives back hides what another does. Values an object carries as
// members (a component's identifier, a mask's type identifier) are never
// held on their own. Strings are not registered: they hold no platform
// object, and one that is never destroyed is a leak of the memory it was
// made in, which a leak checker finds.
//
// While tracking is off, a platform call pays one test of a flag at the
// making and the end of an object or value (identifiers test it inline, in
// the platform's headers), and nothing is registered.

/// Turns the registration of objects and values made from now on on or off.
/// Turned off, everything registered is forgotten: what is alive then counts
/// only in the untracked counts of a report. Objects set apart at their
/// last release stay poisoned until their Reset. Raises Misuse for off while
/// a check needs tracking (TrackingNeededBy).
void TrackObjects(bool on);
/// Whether objects and values are being registered.
bool TrackingObjects();

/// One object or value held, over-released, or used after its last release.
struct HeldObject {
  /// What is wrong with it.
  enum class State : std::uint8_t {
    /// References held beyond the baseline (a value: the value itself).
    Held,
    /// Released past the references the platform keeps: references is
    /// negative while it still is, 0 when an AddRef made good for it later
    /// (a real platform frees the object in between). released names the
    /// release that went past.
    OverReleased,
    /// Reached after its last release: a platform call received it, or a
    /// method of it was called (see use). released names its last release.
    UsedAfterRelease,
  };
  /// Its address: compare it, do not reach through it (it may be gone).
  const void* object = nullptr;
  /// Its class: as IsA() names it for an object; "KOVPLMID",
  /// "KOVPLMTypeId", "KOVQELNavInfoAttrMask", "KOVRawCollPV" or
  /// "KOVListVal<" the type of its values ">" for a value or a list.
  std::string className;
  /// What a user knows it by: the component's name for a component, a read
  /// object, an adaptor identificator, a descriptor or a PLM identifier; the
  /// type's name for a type, a type identifier or a mask; the agent's name;
  /// the header's identifier; empty when it has none.
  std::string name;
  /// What tells it further: a read object's mask kind, a mask's kind, a
  /// list's, set's or path's size, "empty" for an empty identifier and
  /// "serial N" for one the repository names no component by, "from before
  /// a Reset"; empty otherwise.
  std::string detail;
  /// What is wrong with it (see State).
  State state = State::Held;
  /// References held beyond the baseline (a value alive that was made since:
  /// 1); negative: released that many times past what the platform keeps. A
  /// repository object released past its last reference stays alive, kept
  /// by the repository, so that it shows here and nothing reads freed memory.
  /// 0 for an object used after its last release, and for an over-release
  /// made good later.
  long references = 0;
  /// The call that handed out a reference still held (or, for a value, made
  /// it), while the journal recorded: its operation and its position in
  /// TheJournal().Calls(). Op::kCount and Journal::npos when none is known.
  Op handedBy = Op::kCount;
  std::size_t call = Journal::npos;  ///< see handedBy
  /// For an over-released object, the release that went past the platform's
  /// references; for one used after its last release, that last release:
  /// its operation and position in TheJournal().Calls(), as numbered when it
  /// was made (a ForgetCalls since leaves the number stale). Op::kCount and
  /// Journal::npos when the journal did not record it, or when the
  /// repository gave the object back at a Reset (releasedAtReset).
  Op releasedBy = Op::kCount;
  std::size_t released = Journal::npos;  ///< see releasedBy
  /// The repository gave the object back at a Reset (or a Clear): its last
  /// reference went there.
  bool releasedAtReset = false;
  /// For an object used after its last release, the first use: the
  /// operation that received it ("GetPLMID"), or the method called on it
  /// ("GetValue"); empty otherwise.
  std::string use;
  /// The position of that use in TheJournal().Calls() when the journal
  /// recorded it as a call of its own (useJournaled), or else of the last
  /// call journaled before it; Journal::npos when none is known.
  std::size_t used = Journal::npos;
  /// Whether used is the use's own journal entry.
  bool useJournaled = false;
  /// The uses after its last release, or the releases past its last
  /// reference, recorded in all.
  int times = 0;
  /// The order the stand-in made it in (from 1).
  std::uint64_t serial = 0;
  /// A PLM identifier's serial (KOVPLMID::Serial; 0 for an empty one), and
  /// for a mask or a type identifier the type's code: such values are
  /// compared with the baseline by what they are, class, name, detail and
  /// this, not by address, since a container may move a value.
  std::uint32_t identity = 0;
  /// A PLM identifier, a type identifier or a mask: such values are compared
  /// with the baseline by what they are (see identity); those beyond as many
  /// alike as the baseline held are reported. Objects and lists are compared
  /// by address.
  bool value = false;
};
/// One line of the report: class, name, detail, address, what is wrong and
/// the calls that tell it: the call that handed a reference out, the release
/// that went past the platform's references, or the last release and the
/// first use after it. Examples:
///   KOVStandInObjAttrRead "Frame" (read under the Display mask) at 0x55d0c1a4e2b0:
///     1 reference held, handed out by GetPLMInfo (journal call 4)
///   KOVStandInComponent "Saddle" at 0x55d0c1a4e400: over-released by 1, at Release (journal call 9)
///   KOVStandInObjAttrRead "Frame" (read under the Full mask) at 0x55d0c1a4e2b0:
///     used after its last release: GetValue (after journal call 12), 2 times; released by Release
///     (journal call 12)
std::ostream& operator<<(std::ostream& os, const HeldObject& held);

/// What the library and the application hold, at one moment (HeldNow) or
/// beyond an earlier moment (HeldSince).
struct HeldReport {
  /// One entry per registered object or value held, in the order the
  /// stand-in made them.
  std::vector<HeldObject> objects;
  /// What is compared as counts, beyond the earlier moment for HeldSince
  /// (never below 0: fewer than then is what was given back): platform
  /// objects, PLM identifiers, type identifiers, masks, and value and
  /// pointer lists made while tracking was off, which are not registered.
  long untrackedObjects = 0;
  long untrackedPlmIds = 0;   ///< see untrackedObjects
  long untrackedTypeIds = 0;  ///< see untrackedObjects
  long untrackedMasks = 0;    ///< see untrackedObjects
  long untrackedLists = 0;    ///< see untrackedObjects
  /// Objects and values with a serial below this were made before the report
  /// was taken: HeldSince compares them with it, the others are new.
  std::uint64_t since = 0;

  /// Nothing held: no entry and every count 0.
  bool Empty() const;
};
/// One line per entry, then the counts that are not 0; "nothing held" when
/// Empty(). An example:
///   KOVStandInObjAttrRead "Frame" (read under the Display mask) at 0x55d0c1a4e2b0:
///     1 reference held, handed out by GetPLMInfo (journal call 4)
std::ostream& operator<<(std::ostream& os, const HeldReport& report);
/// GoogleTest's printer: the report on lines of their own.
void PrintTo(const HeldReport& report, std::ostream* os);

/// What is held now: each registered object with references beyond the
/// platform's (or below them), each registered value. Enters no seam: it
/// journals nothing and no rule sees it.
HeldReport HeldNow();
/// What is held now beyond before (taken with HeldNow), object by object:
///  - an object made before it: the references held beyond those held then;
///    giving back what was held then is no failure;
///  - an object or value made since: every reference held, the value itself;
///  - an object released past what the platform keeps: always, whatever it
///    was before; and one released past them since, even when made good
///    later (State::OverReleased);
///  - an object used after its last release since (State::UsedAfterRelease).
/// What a check reported already (MarkReported) is left out. Enters no seam.
HeldReport HeldSince(const HeldReport& before);

/// Marks what report reports as reported: later reports (HeldNow,
/// HeldSince) leave it out, so that what one check found is not found again
/// by a later one (the fixture's check after a test whose failure-point
/// sweep, or a test run within it, reported it already). An object's
/// references count as not held up to those reported, until they are given
/// back (one more held is reported); a value, a list, an over-release and a
/// use after release reported are not reported again. An entry of report
/// that has ended since is passed over; the untracked counts cannot be
/// marked.
void MarkReported(const HeldReport& report);

// ---- Use after release ----------------------------------------------------------
//
// While tracking is on, an object that the platform frees at its last
// release (a read object, an agent, a path or a set made for the caller, an
// application's own object: whatever the repository does not keep), and
// every object the repository gives back at a Reset or a Clear, is not
// freed: its destructor runs, so that it gives back what it holds, and a
// poisoned object of its interface takes its storage until the Reset after
// the next one. Any later call of its methods, and any platform call that
// receives it (as its subject, as an argument, or in a list passed), is
// reported as used after its last release, naming it as the held report
// names it and the journal call at which it was released: a Misuse raised
// at the use, and a record that HeldSince reports even when the command
// swallowed that error. AddRef and Release, which run in handles and
// destructors, where a raise would end the process, are recorded only.
// Nothing reads freed memory. Methods the platform's headers define inline
// (KOVPathElement::GetSize, KOVCommandHeader::GetIdentifier) read the
// poisoned object's empty state unreported.
//
// The repository keeps its components alive whatever their users do, so
// that a component used after its user's last release still answers. The
// strict mode treats the repository's own hold as not there: once every
// reference that the platform handed out for a component, and every
// reference a platform holder (a set, a path, an agent) keeps on it, has
// come back, a platform call that receives it is reported the same way,
// until a platform call gives it again (a path lends it, a read object
// answers it). A component the test obtained by pointer from the
// repository's API (Repository::Find, TryFind, AddComponent, AddTwin, a
// scenario node's Component() or a root's Picked()) is the test's: it is
// never reported for that.

/// Turns the strict mode for the repository's components on or off (see
/// above). On by default: it applies whenever tracking is on, and
/// StandInTest turns it on for every test. Turn it off for a command that
/// keeps a component pointer beyond its references on purpose, relying on
/// the session to keep it (which the platform promises for what it keeps
/// loaded): the stand-in cannot tell that from a use after release.
void StrictComponents(bool on);
/// Whether the strict mode is on (it watches only while tracking is on).
bool StrictComponentsOn();

/// While who is not null, TrackObjects(false) raises Misuse naming who: a
/// check that compares object by object with a baseline is under way
/// (StandInTest's from its SetUp to its TearDown, unless the test called
/// AllowHeldAfterTest()). Null lets it turn tracking off again. who must
/// live until the next call. Answers the who it replaces, for a check within
/// a check to put back when it ends.
const char* TrackingNeededBy(const char* who);

/// A registered trace channel, with the values it was created with.
struct TraceChannel {
  std::string name;     ///< the channel's name
  std::string comment;  ///< its comment ("" for none)
  int mode = 0;         ///< its trace mode (KOVTraMode)
  std::string output;   ///< its output ("" for none)
  int size = 0;         ///< its size
};

/// The trace channels that stand registered.
class TraceFacility {
 public:
  /// Whether a channel of that name stands registered.
  bool IsRegistered(const std::string& name) const;
  /// The registered channels, in registration order.
  std::vector<TraceChannel> Channels() const;
  /// The registered channel of that name; one with an empty name when none.
  TraceChannel Find(const std::string& name) const;
};
/// The process's trace facility; lends.
TraceFacility& Traces();

}  // namespace kov::standin

#endif  // KOV_STAND_IN_H
