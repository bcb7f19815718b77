// Selection: the rule that turns a picked object into a PLM component, and
// the component agent that applies it to what the user picked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "KOVDialog.h"
#include "KOVPLMComponentAgent.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"
#include "selection/KOVComponentResolution.h"

using kov::standin::Op;
using kov::standin::Repo;
using kov::standin::When;

namespace {

// Objects of the repository and of the dialog engine, named so that the
// journal reads as the calls made on them.
class Selection : public kov::testkit::StandInTest {
 public:
  // The base set-up must come first, since the lookups below read the repository. The fixture's
  // members are public because the case tables further down hold lambdas that stand outside the
  // class and reach the objects through a Selection&.
  void SetUp() override {
    StandInTest::SetUp();
    frame = Named(Repo().Find("Frame"), "frame");
    saddle = Named(Repo().Find("Saddle"), "saddle");
    bicycle = Named(Repo().Find("Bicycle"), "bicycle");
    shape = Named(Repo().Find("Frame shape"), "shape");
    // This component differs from the plain shape by its aggregatedRepOf3DPart trait, which is
    // what makes the resolution rule look at the keep flag.
    kov::standin::ComponentTraits traits;
    traits.name = "Frame shape, aggregated";
    traits.type = "Representation";
    traits.aggregatedRepOf3DPart = true;
    aggregated = Named(Repo().AddComponent(traits), "aggregated");
    plain = Named(Repo().NewObject(), "plain");
    // The chain is built from its end, because each object takes the pointer of the next: search
    // finds componentObject, and componentObject is owned by frame. A resolution that goes through
    // search therefore gives frame.
    componentObject = Named(Repo().NewComponentObject(frame), "componentObject");
    search = Named(Repo().NewSearchObject(componentObject), "search");
  }

  // Gives obj a name in Trace(); answers obj.
  template <class T>
  T* Named(T* obj, const std::string& name) {
    // The key is the address of the object's KOVBaseUnknown part. An interface pointer can differ
    // from that address under multiple inheritance, so the cast to the base has to come before the
    // cast to void. Naming the same object again replaces its name, while several objects may
    // share one name, as the "picked" objects of successive cases do.
    _names[static_cast<const void*>(static_cast<KOVBaseUnknown*>(obj))] = name;
    return obj;
  }

  // The calls journaled since the last ForgetCalls(), as "subject.Operation"
  // or "subject.Operation(text)", leaving out reference counting, the
  // by-name query that a handle makes before its query by identifier, and
  // the meta-classes' answers behind IsAKindOf.
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    for (const kov::standin::Call& c : Journal().Calls()) {
      // These four are dropped so that the expected lists state the decisions made and not the
      // housekeeping around them. References are checked apart, through HeldReferences(), and the
      // order of releases by searching the journal directly.
      if (c.op == Op::AddRef || c.op == Op::Release || c.op == Op::QueryInterfaceByName || c.op == Op::MetaIsAKindOf) {
        continue;
      }
      const auto name = _names.find(c.subject);
      // A call on an object that was given no name is kept and shown with "?", so an unexpected
      // call still makes the comparison fail. A query on frame for the component interface reads
      // "frame.QueryInterface(KOVIPLMComponent)".
      std::string line = (name != _names.end() ? name->second : std::string("?")) + "." + kov::standin::Name(c.op);
      if (!c.text.empty()) line += "(" + c.text + ")";
      lines.push_back(line);
    }
    return lines;
  }

  // The name of a resolved component, "null" for none.
  std::string NameOf(const KOVBaseUnknown* obj) const {
    // Null is answered before the lookup so that "no component" and "a component the test did not
    // name" stay apart: the first reads "null", the second "?".
    if (obj == nullptr) return "null";
    const auto name = _names.find(obj);
    return name != _names.end() ? name->second : "?";
  }

  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* saddle = nullptr;
  KOVIPLMComponent* bicycle = nullptr;
  KOVIPLMComponent* shape = nullptr;                  // a representation, not aggregated
  KOVIPLMComponent* aggregated = nullptr;             // an aggregated representation of a 3D part
  KOVBaseUnknown* plain = nullptr;                    // offers nothing
  KOVIOmbComponentObject* componentObject = nullptr;  // owned by frame
  KOVISearchObject* search = nullptr;                 // searched for componentObject

 private:
  // Entries stay for the life of the fixture, so an object named in one case of a loop can still
  // be recognised in the next. Both Trace() and NameOf() read this map, which is why a result and
  // a journal line use the same name.
  std::map<const void*, std::string> _names;
};

// ---- Resolution ------------------------------------------------------------------

class Resolution : public Selection {
 protected:
  // Resolves picked and checks the result, the calls and the references.
  void Check(KOVBaseUnknown* picked, unsigned char keep, const std::string& expected,
             const std::vector<std::string>& calls) {
    // The picked object is built while the arguments are evaluated, before this line, so clearing
    // the journal here leaves in it the calls of the resolution alone.
    ForgetCalls();
    KOVIPLMComponent* result = kov::ResolveComponent(picked, keep);
    EXPECT_EQ(NameOf(result), expected);
    EXPECT_EQ(Trace(), calls);
    // A result comes back with one reference that belongs to the caller. A count of 1 here
    // therefore also shows that the references taken on the way, on occurrences, related objects
    // or search objects, have been given back.
    EXPECT_EQ(HeldReferences(), result != nullptr ? 1 : 0);
    if (result != nullptr) result->Release();
    EXPECT_EQ(HeldReferences(), 0);
  }
};

// These three lists are growing prefixes of the same cascade: component, then occurrence, then
// representation occurrence. A list ends at the query the object answers, so an object that offers
// an occurrence is never asked for a representation occurrence. They must stay above the tables
// that copy them, because dynamic initialization within a source file follows the order of
// definition.
const std::vector<std::string> kComponentQuery = {"picked.QueryInterface(KOVIPLMComponent)"};
const std::vector<std::string> kOccurrenceQueries = {"picked.QueryInterface(KOVIPLMComponent)",
                                                     "picked.QueryInterface(KOVIPLMNavOccurrence)"};
const std::vector<std::string> kRepQueries = {"picked.QueryInterface(KOVIPLMComponent)",
                                              "picked.QueryInterface(KOVIPLMNavOccurrence)",
                                              "picked.QueryInterface(KOVIPLMNavRepOccurrence)"};

// The first list is taken by value, so the insertion changes a copy and the shared prefixes stay
// as they are for the other rows.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

struct CascadeCase {
  const char* name;
  // A plain function pointer is enough because the lambdas capture nothing; the fixture comes in
  // as the argument. The function runs inside the test, not when the table is built, as the
  // repository objects do not exist before SetUp().
  KOVBaseUnknown* (*pick)(Selection&);  // builds the picked object, named "picked"
  const char* expected;
  std::vector<std::string> calls;
};

// The picked object, also offering a search object that would find the
// frame: a reading that ends in null must not fall back on it.
template <class Occurrence>
KOVBaseUnknown* WithSearch(Selection& s, Occurrence* occurrence) {
  // The search object is offered on the occurrence itself, so a fallback would show up twice: as
  // "frame" where "null" is expected, and as extra search calls in the trace.
  kov::standin::Offer(occurrence, IID_KOVISearchObject, s.search);
  return s.Named(occurrence, "picked");
}

// The rows fix which related object counts. With plain first and saddle second the result is null
// although saddle is a component: the second related object is asked for only when the first is
// null, not when the first fails to offer a component.
const CascadeCase kCascade[] = {
    {"a component",
     [](Selection& s) -> KOVBaseUnknown* { return s.frame; },
     "frame",
     {"frame.QueryInterface(KOVIPLMComponent)"}},
    {"a component that is also an occurrence and a search object",
     [](Selection& s) {
       // This object offers all of a component, an occurrence of saddle and a search object that
       // finds frame. The expected trace holds the component query alone, which shows that the
       // later readings are not even tried.
       KOVBaseUnknown* picked = WithSearch(s, Repo().NewNavOccurrence(s.saddle, nullptr));
       kov::standin::Offer(picked, IID_KOVIPLMComponent, s.frame);
       return picked;
     },
     "frame", kComponentQuery},
    {"an occurrence whose first related object is a component",
     [](Selection& s) { return WithSearch(s, Repo().NewNavOccurrence(s.frame, s.saddle)); }, "frame",
     Then(kOccurrenceQueries, {"picked.NavOccGetFirstRelated", "frame.QueryInterface(KOVIPLMComponent)"})},
    {"an occurrence whose first related object offers no component",
     [](Selection& s) { return WithSearch(s, Repo().NewNavOccurrence(s.plain, s.saddle)); }, "null",
     Then(kOccurrenceQueries, {"picked.NavOccGetFirstRelated", "plain.QueryInterface(KOVIPLMComponent)"})},
    {"an occurrence with only a second related object",
     [](Selection& s) { return WithSearch(s, Repo().NewNavOccurrence(nullptr, s.saddle)); }, "saddle",
     Then(kOccurrenceQueries, {"picked.NavOccGetFirstRelated", "picked.NavOccGetSecondRelated",
                               "saddle.QueryInterface(KOVIPLMComponent)"})},
    {"an occurrence whose only related object offers no component",
     [](Selection& s) { return WithSearch(s, Repo().NewNavOccurrence(nullptr, s.plain)); }, "null",
     Then(kOccurrenceQueries,
          {"picked.NavOccGetFirstRelated", "picked.NavOccGetSecondRelated", "plain.QueryInterface(KOVIPLMComponent)"})},
    {"an occurrence with no related object",
     [](Selection& s) { return WithSearch(s, Repo().NewNavOccurrence(nullptr, nullptr)); }, "null",
     Then(kOccurrenceQueries, {"picked.NavOccGetFirstRelated", "picked.NavOccGetSecondRelated"})},
    {"an occurrence whose query succeeds without giving it",
     [](Selection& s) {
       KOVBaseUnknown* picked = WithSearch(s, Repo().NewNavOccurrence(s.frame, nullptr));
       // The component query is the first one on this object and the occurrence query the second,
       // hence Nth(2). The second reports S_OK but hands nothing over. The expected result is null
       // with no further query: the success status settles the reading even though there is no
       // occurrence to read.
       When(Op::QueryInterface).On(picked).Nth(2).ReturnWithoutWork(S_OK);
       return picked;
     },
     "null", kOccurrenceQueries},
    {"a representation occurrence whose first related object is a component",
     [](Selection& s) { return WithSearch(s, Repo().NewRepOccurrence(s.shape, s.saddle)); }, "shape",
     Then(kRepQueries,
          {"picked.RepOccGetFirstRelated", "shape.QueryInterface(KOVIPLMComponent)", "shape.IsAggregatedRepOf3DPart"})},
    {"a representation occurrence with only a second related object",
     [](Selection& s) { return WithSearch(s, Repo().NewRepOccurrence(nullptr, s.shape)); }, "shape",
     Then(kRepQueries, {"picked.RepOccGetFirstRelated", "picked.RepOccGetSecondRelated",
                        "shape.QueryInterface(KOVIPLMComponent)", "shape.IsAggregatedRepOf3DPart"})},
    {"a representation occurrence whose first related object offers no component",
     [](Selection& s) { return WithSearch(s, Repo().NewRepOccurrence(s.plain, s.shape)); }, "null",
     Then(kRepQueries, {"picked.RepOccGetFirstRelated", "plain.QueryInterface(KOVIPLMComponent)"})},
    {"a representation occurrence with no related object",
     [](Selection& s) { return WithSearch(s, Repo().NewRepOccurrence(nullptr, nullptr)); }, "null",
     Then(kRepQueries, {"picked.RepOccGetFirstRelated", "picked.RepOccGetSecondRelated"})},
    {"a search object",
     [](Selection& s) -> KOVBaseUnknown* { return s.Named(Repo().NewSearchObject(s.componentObject), "picked"); },
     "frame",
     Then(kRepQueries, {"picked.QueryInterface(KOVISearchObject)", "picked.QuerySearchedObject(KOVIOmbComponentObject)",
                        "componentObject.GetOwnerComponent", "frame.QueryInterface(KOVIPLMComponent)"})},
    {"an object that offers a search object", [](Selection& s) { return WithSearch(s, Repo().NewObject()); }, "frame",
     Then(kRepQueries, {"picked.QueryInterface(KOVISearchObject)", "search.QuerySearchedObject(KOVIOmbComponentObject)",
                        "componentObject.GetOwnerComponent", "frame.QueryInterface(KOVIPLMComponent)"})},
    {"an object that offers nothing", [](Selection& s) { return s.Named(Repo().NewObject(), "picked"); }, "null",
     Then(kRepQueries, {"picked.QueryInterface(KOVISearchObject)"})},
};

// The rows share one fixture, so each has to begin without the rules scripted by the one before.
TEST_F(Resolution, TheFirstReadingTheObjectOffersDecides) {
  for (const CascadeCase& c : kCascade) {
    SCOPED_TRACE(c.name);
    // The reset comes before the pick, because a pick may itself script a rule; resetting
    // afterwards would take that rule away. Recording is switched on again after the reset.
    kov::standin::ResetSeam();
    Journal().Record(true);
    Check(c.pick(*this), 0, c.expected, c.calls);
  }
}

struct AggregatedCase {
  const char* name;
  // The flag does not save the question to the component: IsAggregatedRepOf3DPart is in the
  // expected calls of all rows, also those with a non-zero flag. What the flag changes is what
  // follows a yes.
  unsigned char keep;
  bool pickedOffersSearch;  // the picked occurrence offers a search object that finds frame
  // When null, the component answers from its own traits, which is a yes for the aggregated one.
  // Otherwise the script overrides the status of that one question.
  void (*script)(KOVIPLMComponent* aggregated);
  const char* expected;
  std::vector<std::string> after;  // the calls after the rule's own
};

// The last two rows mark the border between yes and no. With the flag at 0, S_FALSE counts as a
// yes, so the component is replaced by frame; E_ACCESSDENIED counts as a no, so the aggregated
// component itself comes back and no search is made.
const AggregatedCase kAggregated[] = {
    {"kept when asked to", 1, true, nullptr, "aggregated", {}},
    {"kept for any non-zero flag", 2, true, nullptr, "aggregated", {}},
    {"replaced by what the picked object's search finds",
     0,
     true,
     nullptr,
     "frame",
     {"picked.QueryInterface(KOVISearchObject)", "search.QuerySearchedObject(KOVIOmbComponentObject)",
      "componentObject.GetOwnerComponent", "frame.QueryInterface(KOVIPLMComponent)"}},
    {"replaced by null when the picked object has no search object",
     0,
     false,
     nullptr,
     "null",
     {"picked.QueryInterface(KOVISearchObject)"}},
    {"a success other than S_OK is a yes",
     0,
     true,
     [](KOVIPLMComponent* a) { When(Op::IsAggregatedRepOf3DPart).On(a).Return(S_FALSE); },
     "frame",
     {"picked.QueryInterface(KOVISearchObject)", "search.QuerySearchedObject(KOVIOmbComponentObject)",
      "componentObject.GetOwnerComponent", "frame.QueryInterface(KOVIPLMComponent)"}},
    {"any failure is a no",
     0,
     true,
     [](KOVIPLMComponent* a) { When(Op::IsAggregatedRepOf3DPart).On(a).Return(E_ACCESSDENIED); },
     "aggregated",
     {}},
};

// The representation's related object offers the aggregated component, and
// a search object of its own that would find the saddle: the rule searches
// through the picked object, never through the related one.
TEST_F(Resolution, AnAggregatedRepresentationIsKeptOrReplacedByThePickedObjectsSearch) {
  for (const AggregatedCase& c : kAggregated) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    // The related and picked objects are made anew for each row. An interface offered in one row
    // would otherwise still be there in the next, and the row whose picked object has no search
    // object comes after one that has it.
    KOVBaseUnknown* related = Named(Repo().NewObject(), "related");
    kov::standin::Offer(related, IID_KOVIPLMComponent, aggregated);
    kov::standin::Offer(related, IID_KOVISearchObject, Repo().NewSearchObject(Repo().NewComponentObject(saddle)));
    KOVBaseUnknown* picked = Named(Repo().NewRepOccurrence(related, nullptr), "picked");
    // Without this offer the search query on the picked object fails, and the expected result is
    // null rather than the aggregated component: once the rule has rejected the representation, it
    // is not used as a fallback.
    if (c.pickedOffersSearch) kov::standin::Offer(picked, IID_KOVISearchObject, search);
    if (c.script != nullptr) c.script(aggregated);
    Check(picked, c.keep, c.expected,
          Then(Then(kRepQueries, {"picked.RepOccGetFirstRelated", "related.QueryInterface(KOVIPLMComponent)",
                                  "aggregated.IsAggregatedRepOf3DPart"}),
               c.after));
  }
}

// The required order is: ask the aggregated component, release it, search through the picked
// object, and only then release the related object and the occurrence.
TEST_F(Resolution, TheRuleRunsWhileTheOccurrenceIsHeldAndAfterTheRepresentationIsReleased) {
  KOVBaseUnknown* related = Repo().NewObject();
  kov::standin::Offer(related, IID_KOVIPLMComponent, aggregated);
  KOVBaseUnknown* picked = Repo().NewRepOccurrence(related, nullptr);
  kov::standin::Offer(picked, IID_KOVISearchObject, search);
  ForgetCalls();
  KOVIPLMComponent* result = kov::ResolveComponent(picked, 0);
  ASSERT_EQ(result, frame);
  result->Release();
  // The indexes are positions in the journal, so comparing them compares the order of the calls.
  // The release of the result just above is on frame, which is none of the objects compared here.
  const std::size_t rule = Journal().Find(Op::IsAggregatedRepOf3DPart);
  const std::size_t representationReleased = Journal().Find(Op::Release, aggregated);
  const std::size_t searched = Journal().Find(Op::QuerySearchedObject);
  ASSERT_NE(searched, kov::standin::Journal::npos);
  EXPECT_LT(rule, representationReleased);
  EXPECT_LT(representationReleased, searched);
  EXPECT_GT(Journal().Find(Op::Release, related), searched);
  EXPECT_GT(Journal().Find(Op::Release, picked), searched);
  // A single release matches the single reference taken when the related object was queried for
  // its component; a second one would take away a reference the resolution does not own.
  EXPECT_EQ(Calls(Op::Release, aggregated), 1u);
  EXPECT_EQ(HeldReferences(), 0);
}

struct SearchCase {
  const char* name;
  KOVBaseUnknown* (*pick)(Selection&);
  const char* expected;
  std::vector<std::string> calls;
};

// Rows that need a different search object name it "search" as well, so that this prefix fits them
// too.
const std::vector<std::string> kSearch = {"search.QueryInterface(KOVISearchObject)",
                                          "search.QuerySearchedObject(KOVIOmbComponentObject)"};

const SearchCase kSearchRoute[] = {
    {"the owner's component", [](Selection& s) -> KOVBaseUnknown* { return s.search; }, "frame",
     Then(kSearch, {"componentObject.GetOwnerComponent", "frame.QueryInterface(KOVIPLMComponent)"})},
    {"a search that succeeds with another status",
     [](Selection& s) -> KOVBaseUnknown* {
       // The status is a success without being S_OK. The route must go on to the owner as usual,
       // so a test for equality with S_OK in the route would fail this row.
       When(Op::QuerySearchedObject).Return(S_FALSE);
       return s.search;
     },
     "frame", Then(kSearch, {"componentObject.GetOwnerComponent", "frame.QueryInterface(KOVIPLMComponent)"})},
    {"no search-object interface",
     [](Selection& s) { return s.plain; },
     "null",
     {"plain.QueryInterface(KOVISearchObject)"}},
    {"a search that fails",
     [](Selection& s) -> KOVBaseUnknown* {
       When(Op::QuerySearchedObject).Return(E_ACCESSDENIED);
       return s.search;
     },
     "null", kSearch},
    // What a failed search hands back is not the searched object: it is
    // given back, and the route finds nothing.
    {"a search that fails but hands back an object",
     [](Selection& s) -> KOVBaseUnknown* {
       // Here the call does its work and then reports a failure, so an object with a reference
       // does come out. The check for zero held references in the test is what shows that this
       // reference is given back.
       When(Op::QuerySearchedObject).ReturnAfterWork(E_ACCESSDENIED);
       return s.search;
     },
     "null", kSearch},
    {"a searched object that is no component object",
     [](Selection& s) -> KOVBaseUnknown* { return s.Named(Repo().NewSearchObject(s.frame), "search"); }, "null",
     kSearch},
    {"a search that succeeds without an object",
     [](Selection& s) -> KOVBaseUnknown* {
       // The opposite of the row above: the status is a success but no object comes out, so the
       // route has to look at the pointer as well as the status before it goes on.
       When(Op::QuerySearchedObject).ReturnWithoutWork(S_OK);
       return s.search;
     },
     "null", kSearch},
    {"a component object without owner",
     [](Selection& s) -> KOVBaseUnknown* {
       // Both replacements take the names of the fixture's own objects, so the trace reads the
       // same up to the owner. The owner is null here, and the trace ends at GetOwnerComponent: a
       // null owner is not queried.
       return s.Named(Repo().NewSearchObject(s.Named(Repo().NewComponentObject(nullptr), "componentObject")), "search");
     },
     "null", Then(kSearch, {"componentObject.GetOwnerComponent"})},
    {"an owner without the component interface",
     [](Selection& s) -> KOVBaseUnknown* {
       // The owner exists this time, so one more call is expected than in the row above: the query
       // on plain, which it does not answer.
       return s.Named(Repo().NewSearchObject(s.Named(Repo().NewComponentObject(s.plain), "componentObject")), "search");
     },
     "null", Then(kSearch, {"componentObject.GetOwnerComponent", "plain.QueryInterface(KOVIPLMComponent)"})},
};

TEST_F(Resolution, TheSearchRouteGivesTheOwnersComponentOrNull) {
  for (const SearchCase& c : kSearchRoute) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    // Building the picked object may script a rule and create objects, so it is done before the
    // journal is cleared.
    KOVBaseUnknown* picked = c.pick(*this);
    ForgetCalls();
    // The route is called directly and not through ResolveComponent, so the trace begins with the
    // search-object query, without the three queries of the cascade.
    KOVIPLMComponent* result = kov::ComponentFromSearchObject(picked);
    EXPECT_EQ(NameOf(result), c.expected);
    EXPECT_EQ(Trace(), c.calls);
    EXPECT_EQ(HeldReferences(), result != nullptr ? 1 : 0);
    if (result != nullptr) result->Release();
    EXPECT_EQ(HeldReferences(), 0);
  }
}

TEST_F(Resolution, TheSearchRouteReleasesTheComponentObjectThenTheOwnerThenTheSearchObject) {
  ForgetCalls();
  KOVIPLMComponent* result = kov::ComponentFromSearchObject(search);
  ASSERT_EQ(result, frame);
  const std::size_t componentObjectReleased = Journal().Find(Op::Release, componentObject);
  // Here frame is both the owner and the resulting component, so two references are taken on it.
  // Its first journaled release is the owner's; the result's reference is still held, which is why
  // the count below is 1 until the test releases it.
  const std::size_t ownerReleased = Journal().Find(Op::Release, frame);
  const std::size_t searchReleased = Journal().Find(Op::Release, search);
  ASSERT_NE(searchReleased, kov::standin::Journal::npos);
  EXPECT_LT(componentObjectReleased, ownerReleased);
  EXPECT_LT(ownerReleased, searchReleased);
  EXPECT_EQ(HeldReferences(), 1);
  result->Release();
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(Resolution, APlatformErrorOnTheWayLeavesNoReferenceHeld) {
  KOVBaseUnknown* related = Repo().NewObject();
  kov::standin::Offer(related, IID_KOVIPLMComponent, aggregated);
  KOVBaseUnknown* picked = Repo().NewRepOccurrence(related, nullptr);
  kov::standin::Offer(picked, IID_KOVISearchObject, search);
  // The two operations interrupt the resolution at different depths: the first while the related
  // object's component is held, the second inside the search made after that component was
  // released. The flag has to be 0, since a non-zero one would end the resolution before
  // GetOwnerComponent is reached.
  for (Op op : {Op::IsAggregatedRepOf3DPart, Op::GetOwnerComponent}) {
    SCOPED_TRACE(kov::standin::Name(op));
    kov::standin::ResetSeam();
    When(op).Raise();
    EXPECT_THROW(kov::ResolveComponent(picked, 0), KOVError);
    EXPECT_EQ(HeldReferences(), 0);
  }
}

// ---- The component agent ------------------------------------------------------------

class ComponentAgent : public Selection {
 protected:
  // The list's entries, read without journaling.
  static std::vector<KOVIPLMComponent*> Entries(const KOVListPtrKOVIPLMComponent& list) {
    std::vector<KOVIPLMComponent*> entries;
    // The list stores untyped pointers, so the cast back relies on KOVIPLMComponent pointers
    // having been put in.
    for (void* p : list.Storage()) entries.push_back(static_cast<KOVIPLMComponent*>(p));
    return entries;
  }
  std::vector<std::string> Names(const KOVListPtrKOVIPLMComponent& list) const {
    std::vector<std::string> names;
    for (KOVIPLMComponent* c : Entries(list)) names.push_back(NameOf(c));
    return names;
  }
  // Releases the entries from position first (1-based) on: those the agent
  // appended, which the caller owns.
  static void ReleaseFrom(const KOVListPtrKOVIPLMComponent& list, int first) {
    const std::vector<KOVIPLMComponent*> entries = Entries(list);
    // Positions count from 1 and the vector from 0. For a list of bicycle and frame with first at
    // 2, the loop starts at index 1 and releases frame alone. The value must be at least 1.
    for (std::size_t i = static_cast<std::size_t>(first) - 1; i < entries.size(); ++i) entries[i]->Release();
  }
  // Runs GetSelectedComponents on a list that already holds the bicycle, and
  // checks that each appended entry is held once, for the caller.
  HRESULT Select(KOVPLMComponentAgent& agent, unsigned char keep, std::vector<std::string>& appended) {
    HRESULT hr = S_OK;
    {
      // The inner block ends the list's life before LiveLists() is read; otherwise the test's own
      // list could be counted as one left behind.
      KOVListPtrKOVIPLMComponent list(0);
      list.Append(bicycle);
      // The journal is cleared after the bicycle is appended, so callers can count CollAppend and
      // get the agent's appends alone. It also drops the calls made while the agent was built.
      ForgetCalls();
      hr = agent.GetSelectedComponents(list, keep);
      const std::vector<std::string> names = Names(list);
      EXPECT_EQ(names.front(), "bicycle");
      // The vector is assigned, not extended, so a caller may pass the same one to several runs
      // and find the last run's names in it.
      appended.assign(names.begin() + 1, names.end());
      // The bicycle went in without a reference of its own, so the held references equal the
      // appended entries. For the same reason the release below starts at position 2.
      EXPECT_EQ(HeldReferences(), static_cast<long>(appended.size()));
      ReleaseFrom(list, 2);
    }
    EXPECT_EQ(HeldReferences(), 0);
    EXPECT_EQ(LiveLists(), 0);
    return hr;
  }
};

struct HeaderCase {
  const char* name;
  void (*install)();
  std::vector<std::string> types;
  // The question is expected once when a selection header stands under the looked-up name,
  // whatever its answer, and not at all for a missing header, one of another kind or one of
  // another command.
  std::size_t isCheckedCalls;
};

const std::vector<std::string> kAll = {"KOVIPLMComponent", "KOVIPLMNavOccurrence", "KOVISearchObject"};
const std::vector<std::string> kNoSearch = {"KOVIPLMComponent", "KOVIPLMNavOccurrence"};

const HeaderCase kHeaders[] = {
    {"no header", [] {}, kAll, 0},
    {"a header of another kind", [] { Repo().NewHeader("ProductSelectCH"); }, kAll, 0},
    {"an unchecked selection header", [] { Repo().NewSelectionHeader("ProductSelectCH", false); }, kAll, 1},
    {"a checked selection header", [] { Repo().NewSelectionHeader("ProductSelectCH", true); }, kNoSearch, 1},
    {"a checked selection header of another command", [] { Repo().NewSelectionHeader("OtherCH", true); }, kAll, 0},
    {"a selection header checked with another true value",
     [] { Repo().NewSelectionHeader("ProductSelectCH", false)->SetChecked(2); }, kNoSearch, 1},
};

TEST_F(ComponentAgent, AcceptsSearchObjectsUnlessTheProductSelectionIsChecked) {
  // Two flags are combined so that the checks below notice if either is lost on the way to the
  // base class.
  const KOVAgentBehaviour flags = KOVAgentWithPrevaluation | KOVAgentRepeat;
  for (const HeaderCase& c : kHeaders) {
    SCOPED_TRACE(c.name);
    // A full reset is used here, unlike the loops that only reset the seam, because several rows
    // install a header under the same name. The test uses none of the fixture's objects after it.
    kov::standin::Reset();
    c.install();
    Journal().Record(true);
    KOVPLMComponentAgent agent(KOVString("SelectParts"), flags);
    EXPECT_EQ(agent.GetElementTypes(), c.types);
    EXPECT_STREQ(agent.GetName().CastToCharPtr(), "SelectParts");
    EXPECT_EQ(agent.GetBehaviour(), flags);
    EXPECT_EQ(Calls(Op::IsChecked), c.isCheckedCalls);

    const kov::standin::Journal::Entries& calls = Journal().Calls();
    const std::size_t created = Journal().Find(Op::PathElementAgentCreate);
    ASSERT_NE(created, kov::standin::Journal::npos);
    EXPECT_EQ(calls[created].text, "KOVIPLMComponent");
    EXPECT_EQ(calls[created].value, static_cast<long long>(flags));
    // The lookups must be counted at this point: the test makes one of its own further down, and
    // the journal reference taken above shows later calls too.
    ASSERT_EQ(Calls(Op::GetHeaderFromList), 1u);
    const std::size_t lookup = Journal().Find(Op::GetHeaderFromList);
    EXPECT_EQ(calls[lookup].text, "ProductSelectCH");
    EXPECT_EQ(calls[lookup].value, 0);
    // The identifier built for the lookup goes right after it.
    ASSERT_LT(lookup + 1, calls.size());
    EXPECT_EQ(calls[lookup + 1].op, Op::StringDestroy);
    EXPECT_EQ(calls[lookup + 1].text, "ProductSelectCH");
    // Only a header that is there is asked for its kind, once.
    const KOVCommandHeader* header = KOVCommandHeader::GetHeaderFromList(KOVString("ProductSelectCH"), 0);
    EXPECT_EQ(Journal().Count(Op::IsAKindOf, std::string("KOVAfrSelectionTypeHeader")), header != nullptr ? 1u : 0u);
    EXPECT_EQ(Journal().Count(Op::IsAKindOf, kov::standin::Subject::Exactly(header)), header != nullptr ? 1u : 0u);
    EXPECT_EQ(HeldReferences(), 0);
  }
}

TEST_F(ComponentAgent, ReadsTheHeaderOnlyAtConstruction) {
  KOVAfrSelectionTypeHeader* header = Repo().NewSelectionHeader("ProductSelectCH", false);
  KOVPLMComponentAgent agent(KOVString("SelectParts"), KOVAgentDefault);
  // The change comes after construction. Had the agent read the header again, search objects would
  // be gone from its element types.
  header->SetChecked(1);
  agent.SetValue(frame);
  std::vector<std::string> appended;
  EXPECT_EQ(Select(agent, 0, appended), S_OK);
  EXPECT_EQ(agent.GetElementTypes(), kAll);
  // Select() clears the journal before it calls the agent, so the constructor's own lookup is not
  // in this count; zero speaks for the selection and the getters.
  EXPECT_EQ(Calls(Op::GetHeaderFromList), 0u);
  EXPECT_EQ(Calls(Op::IsChecked), 0u);
}

TEST_F(ComponentAgent, IsDestroyedThroughItsBaseWithWhatItHeld) {
  const long objects = LiveObjects();
  const ULONG frameCount = frame->RefCount();
  // The pointer has the base type on purpose of the check: deleting through it runs the agent's
  // destructor only if the base's is virtual, and that destructor has to let go of the picked
  // value, as the reference count of frame shows.
  KOVBaseUnknown* agent = new KOVPLMComponentAgent(KOVString("SelectParts"), KOVAgentDefault);
  static_cast<KOVPathElementAgent*>(agent)->SetValue(frame);
  EXPECT_EQ(LiveObjects(), objects + 1);
  delete agent;
  EXPECT_EQ(LiveObjects(), objects);
  EXPECT_EQ(frame->RefCount(), frameCount);
  EXPECT_EQ(HeldReferences(), 0);
}

struct OutcomeCase {
  const char* name;
  KOVBaseUnknown* (*value)(Selection&);  // null: no single value
  KOVSO* (*set)(Selection&);             // null: no set
  HRESULT status;
  std::vector<std::string> appended;
  // Zero when there is a single value, even one that resolves to nothing: the set is looked up
  // only when no single value is there, never as a second chance.
  std::size_t setLookups;  // GetListOfValues calls
};

KOVSO* SaddlePath(Selection& s) { return Repo().NewSet({Repo().NewPath({s.saddle})}); }

// A result without components has two meanings. From a single value, or with neither value nor
// set, it is E_FAIL; from a set, even an empty one or one with a null entry, it is S_OK with
// nothing appended.
const OutcomeCase kOutcomes[] = {
    {"a picked component", [](Selection& s) -> KOVBaseUnknown* { return s.frame; }, nullptr, S_OK, {"frame"}, 0},
    {"a picked component beside a set",
     [](Selection& s) -> KOVBaseUnknown* { return s.frame; },
     SaddlePath,
     S_OK,
     {"frame"},
     0},
    {"a picked object resolved through its occurrence",
     [](Selection& s) -> KOVBaseUnknown* { return Repo().NewNavOccurrence(s.frame, nullptr); },
     nullptr,
     S_OK,
     {"frame"},
     0},
    {"a picked object that gives nothing, beside a set",
     [](Selection& s) { return s.plain; },
     SaddlePath,
     E_FAIL,
     {},
     0},
    {"nothing picked", nullptr, nullptr, E_FAIL, {}, 1},
    {"an empty set", nullptr, [](Selection&) { return Repo().NewSet({}); }, S_OK, {}, 1},
    {"a set whose paths give nothing",
     nullptr,
     [](Selection& s) {
       return Repo().NewSet({Repo().NewPath({s.plain}), nullptr});
     },
     S_OK,
     {},
     1},
    {"a set of paths", nullptr, SaddlePath, S_OK, {"saddle"}, 1},
};

TEST_F(ComponentAgent, SucceedsForAResolvedObjectOrAnySetAndFailsOtherwise) {
  for (const OutcomeCase& c : kOutcomes) {
    SCOPED_TRACE(c.name);
    kov::standin::ResetSeam();
    Journal().Record(true);
    KOVPLMComponentAgent agent(KOVString("SelectParts"), KOVAgentDefault);
    // A null function means that the setter is not called at all, so the agent stays as its
    // constructor left it.
    if (c.value != nullptr) agent.SetValue(c.value(*this));
    if (c.set != nullptr) agent.SetListOfValues(c.set(*this));
    std::vector<std::string> appended;
    EXPECT_EQ(Select(agent, 0, appended), c.status);
    EXPECT_EQ(appended, c.appended);
    EXPECT_EQ(Calls(Op::GetElementValue), 1u);
    EXPECT_EQ(Calls(Op::GetListOfValues), c.setLookups);
    EXPECT_EQ(Calls(Op::CollAppend), c.appended.size());
  }
}

TEST_F(ComponentAgent, TakesFromEachPathTheComponentNearestItsLeaf) {
  KOVPLMComponentAgent agent(KOVString("SelectParts"), KOVAgentDefault);
  KOVPathElement* first = Repo().NewPath({bicycle, frame, plain});  // plain gives nothing: frame
  // Neither element resolves: plain offers nothing, and the occurrence leads back to plain. The
  // path adds no entry and does not stop the paths after it.
  KOVPathElement* middle = Repo().NewPath({plain, Repo().NewNavOccurrence(plain, nullptr)});
  KOVPathElement* last = Repo().NewPath({Repo().NewNavOccurrence(bicycle, nullptr), saddle});
  agent.SetListOfValues(Repo().NewSet({first, nullptr, middle, last, first}));
  std::vector<std::string> appended;
  EXPECT_EQ(Select(agent, 0, appended), S_OK);
  // The first path comes twice: nothing is compared.
  EXPECT_EQ(appended, (std::vector<std::string>{"frame", "saddle", "frame"}));
  // A path stops at its first component: the bicycle is never looked at.
  EXPECT_EQ(Calls(Op::QueryInterface, bicycle), 0u);
  // Walking from the leaf, the first path needs two steps, plain and then frame, and it is in the
  // set twice, which makes 4. The middle one takes its two elements and a third step that finds
  // the end. The last one stops at saddle after one. Four walks are started, as the null entry is
  // skipped.
  EXPECT_EQ(Calls(Op::NextFatherElement, first), 4u);
  EXPECT_EQ(Calls(Op::NextFatherElement, middle), 3u);  // walked to its end
  EXPECT_EQ(Calls(Op::NextFatherElement, last), 1u);
  EXPECT_EQ(Calls(Op::InitToLeafElement), 4u);

  // Each call appends afresh.
  EXPECT_EQ(Select(agent, 0, appended), S_OK);
  EXPECT_EQ(appended.size(), 3u);
}

// The set is the dialog engine's: an entry that is not a path is passed over
// like a null one, without being walked or resolved, and the paths around it
// still count.
TEST_F(ComponentAgent, PassesOverEntriesOfTheSetThatAreNotPaths) {
  KOVPLMComponentAgent agent(KOVString("SelectParts"), KOVAgentDefault);
  KOVBaseUnknown* occurrence = Named(Repo().NewNavOccurrence(bicycle, nullptr), "occurrence");
  // The inner set holds a path to the bicycle, so an agent that went down into nested sets would
  // append it. The checks on the inner set's size and on queries to the bicycle rule that out.
  KOVSO* nested = Named(Repo().NewSet({Repo().NewPath({bicycle})}), "nested");
  agent.SetListOfValues(
      Repo().NewSet({Repo().NewPath({frame}), saddle, occurrence, nested, plain, Repo().NewPath({shape})}));
  std::vector<std::string> appended;
  EXPECT_EQ(Select(agent, 0, appended), S_OK);
  EXPECT_EQ(appended, (std::vector<std::string>{"frame", "shape"}));
  // Six entries, each asked once whether it is a path; two of them are, which gives the two walks
  // counted next.
  EXPECT_EQ(Journal().Count(Op::IsAKindOf, std::string("KOVPathElement")), 6u);
  EXPECT_EQ(Calls(Op::InitToLeafElement), 2u);
  // Both saddle and occurrence would resolve to a component if they were handed to the resolution,
  // so it is the kind of the entry that excludes them and not a failed query.
  for (const void* entry : {static_cast<const void*>(saddle), static_cast<const void*>(occurrence),
                            static_cast<const void*>(nested), static_cast<const void*>(plain)}) {
    EXPECT_EQ(Calls(Op::QueryInterface, entry), 0u) << NameOf(static_cast<const KOVBaseUnknown*>(entry));
  }
  EXPECT_EQ(Calls(Op::SOGetSize, nested), 0u);
  EXPECT_EQ(Calls(Op::QueryInterface, bicycle), 0u);
}

TEST_F(ComponentAgent, PassesTheAggregatedRepresentationFlagToEveryResolution) {
  // Two paths end in the same representation occurrence of the aggregated
  // representation, one under the saddle, one under the bicycle.
  struct Case {
    const char* name;
    unsigned char keep;
    bool offersSearch;  // the occurrence offers a search object that finds the frame
    std::vector<std::string> fromPaths;
    std::vector<std::string> fromSingle;  // empty: E_FAIL
  };
  // In the last row the occurrence resolves to nothing, so each walk takes the next element up:
  // saddle in one path, bicycle in the other. A single value has no path to climb, so the same
  // occurrence fails there.
  const Case cases[] = {
      {"kept", 1, false, {"aggregated", "aggregated"}, {"aggregated"}},
      {"replaced by the occurrence's search", 0, true, {"frame", "frame"}, {"frame"}},
      {"replaced by nothing: the walk goes on towards the root", 0, false, {"saddle", "bicycle"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new occurrence is made for each row, since the search object offered in the second row
    // must not be there in the third.
    KOVBaseUnknown* occurrence = Repo().NewRepOccurrence(aggregated, nullptr);
    if (c.offersSearch) kov::standin::Offer(occurrence, IID_KOVISearchObject, search);
    KOVPLMComponentAgent paths(KOVString("SelectParts"), KOVAgentDefault);
    paths.SetListOfValues(Repo().NewSet({Repo().NewPath({saddle, occurrence}), Repo().NewPath({bicycle, occurrence})}));
    std::vector<std::string> appended;
    EXPECT_EQ(Select(paths, c.keep, appended), S_OK);
    EXPECT_EQ(appended, c.fromPaths);
    // One question per path, although both end in the same occurrence: the answer is not
    // remembered between paths. For the single value the count starts again, because Select()
    // clears the journal.
    EXPECT_EQ(Calls(Op::IsAggregatedRepOf3DPart, aggregated), 2u);

    KOVPLMComponentAgent single(KOVString("SelectOne"), KOVAgentDefault);
    single.SetValue(occurrence);
    EXPECT_EQ(Select(single, c.keep, appended), c.fromSingle.empty() ? E_FAIL : S_OK);
    EXPECT_EQ(appended, c.fromSingle);
    EXPECT_EQ(Calls(Op::IsAggregatedRepOf3DPart, aggregated), 1u);
  }
}

TEST_F(ComponentAgent, APlatformErrorLeavesNoReferenceHeldButWhatWasAppended) {
  struct Case {
    const char* name;
    bool single;  // the single value (the search object) rather than the paths (frame, then the search object)
    Op op;
    int nth;
    int appended;  // what the call appended before the error
  };
  // The positions follow from the two paths. The first needs one step to reach frame, so the
  // second NextFatherElement belongs to the second path. Since frame is a component itself, the
  // first GetOwnerComponent also comes from the second path. In both rows frame is already in the
  // list, hence 1.
  const Case cases[] = {
      {"append of the single value", true, Op::CollAppend, 1, 0},
      {"search of the single value", true, Op::GetOwnerComponent, 1, 0},
      {"append of the first path", false, Op::CollAppend, 1, 0},
      {"walk of the second path", false, Op::NextFatherElement, 2, 1},
      {"search of the second path", false, Op::GetOwnerComponent, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KOVPLMComponentAgent agent(KOVString("SelectParts"), KOVAgentDefault);
    if (c.single) {
      agent.SetValue(search);
    } else {
      agent.SetListOfValues(Repo().NewSet({Repo().NewPath({frame}), Repo().NewPath({search})}));
    }
    kov::standin::ResetSeam();
    // The rule is set once the agent and its values are ready, so that the error strikes during
    // the selection.
    When(c.op).Nth(c.nth).Raise();
    // The list is declared outside the throwing expression so that what was appended before the
    // error can still be examined.
    KOVListPtrKOVIPLMComponent list(0);
    EXPECT_THROW(agent.GetSelectedComponents(list, 0), KOVError);
    ASSERT_EQ(static_cast<int>(Entries(list).size()), c.appended);
    // Entries appended before the error stay in the list and still belong to the caller, one
    // reference each. An entry whose append raised is not in the list, and its reference must
    // already have been given back.
    EXPECT_EQ(HeldReferences(), c.appended);
    // This list started empty, unlike the one in Select(), so the release begins at the first
    // position.
    ReleaseFrom(list, 1);
    EXPECT_EQ(HeldReferences(), 0);
  }
}

}  // namespace
