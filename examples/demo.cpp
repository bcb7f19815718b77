// A navigator command's round trip over a bicycle product held by the
// embedded repository, through every service of the library:
//   1. the product structure the command works on;
//   2. the component agent, made with the "ProductSelectCH" header unchecked,
//      then checked;
//   3. a single pick and a set of picked paths, an aggregated representation
//      resolved with keepAggregatedRep 1 and 0;
//   4. the types, masks and read objects of the picked components, with
//      their attribute values and change stamps;
//   5. Locate and SameIDs on the command's own lists;
//   6. the lock status seen by the connected user, with the holders;
//   7. a platform failure, scripted, and the status that comes back;
//   8. the check that the command gave back everything it obtained.
//
// The output is deterministic (no addresses, no timings): the test `demo`
// compares it with examples/demo.expected.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace {

using kov::standin::Op;
using kov::standin::Repo;
using kov::standin::Repository;

// ---- Printing ------------------------------------------------------------------

// A status by name and in hex, as the platform's headers spell it.
using kov::testkit::StatusText;

std::string Number(long long n) { return std::to_string(n); }

// A table printed with its headings, each column as wide as its widest cell.
class Table {
 public:
  // The number of headings fixes the number of columns. PrintRow reads a width for each cell but
  // the last, so rows should have no more cells than there are headings.
  explicit Table(std::vector<std::string> headings) : _headings(std::move(headings)) {}
  void Row(std::vector<std::string> cells) { _rows.push_back(std::move(cells)); }

  // Works in two passes, because a column's width is known only once the headings and all rows
  // have been measured. Rows are kept until then and printed in the order they were added.
  void Print() const {
    std::vector<std::size_t> widths(_headings.size(), 0);
    auto widen = [&widths](const std::vector<std::string>& cells) {
      // The second bound keeps a row that is longer than the headings from writing past widths. A
      // shorter row simply leaves the remaining widths as they are.
      for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
        if (cells[i].size() > widths[i]) widths[i] = cells[i].size();
      }
    };
    widen(_headings);
    for (const auto& row : _rows) widen(row);
    std::vector<std::string> rule;
    rule.reserve(widths.size());
    // Builds a string of w dashes, so the rule under each heading is as wide as its column.
    for (std::size_t w : widths) rule.emplace_back(w, '-');
    PrintRow(_headings, widths);
    PrintRow(rule, widths);
    for (const auto& row : _rows) PrintRow(row, widths);
    std::printf("\n");
  }

 private:
  // Pads each cell but the last to its column's width plus two spaces: "Frame" in a column of
  // width 9 gets 9 - 5 + 2 = 6 spaces. The subtraction is unsigned, so a width must never be
  // smaller than its cell, which Print ensures by measuring first. Trailing spaces are then cut,
  // so rows ending in empty cells leave none in the output.
  static void PrintRow(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string line = "   ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      line += cells[i];
      if (i + 1 < cells.size()) line += std::string(widths[i] - cells[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }

  std::vector<std::string> _headings;
  std::vector<std::vector<std::string>> _rows;
};

void Heading(const char* text) { std::printf("%s\n\n", text); }
// A paragraph under a table; each '\n' starts an indented line.
void Note(const std::string& text) {
  std::string line;
  // The added '\n' flushes the last line, which would otherwise stay in the buffer: "a\nb" becomes
  // "a\nb\n" and prints two lines.
  for (char ch : text + '\n') {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    std::printf("   %s\n", line.c_str());
    line.clear();
  }
  std::printf("\n");
}

// Puts the separator before a part only when something has already been written, so {"a", "b"}
// gives "a, b". An empty result becomes "-", which keeps a table cell visibly filled.
std::string Joined(const std::vector<std::string>& parts, const char* separator = ", ") {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
  return out.empty() ? "-" : out;
}

// ---- The product structure -------------------------------------------------------

// The bicycle as the navigator's tree shows it, the objects the dialog engine
// hands to the command, and a name for every one of them. Everything here is
// the repository's: lent, kept until the repository is reset.
struct Product {
  // Keyed by address and not by PLM identity, so the two loads of the front wheel can have
  // different names.
  std::map<const void*, std::string> names;  // components, occurrences, picked objects

  KOVIPLMComponent* bicycle = nullptr;
  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* frameShape = nullptr;
  KOVIPLMComponent* frameTessellation = nullptr;  // an aggregated representation of the frame
  KOVIPLMComponent* frontWheel = nullptr;
  KOVIPLMComponent* frontWheelAgain = nullptr;  // the front wheel loaded a second time
  KOVIPLMComponent* rearWheel = nullptr;
  KOVIPLMComponent* saddle = nullptr;
  KOVIPLMComponent* driveTrain = nullptr;
  KOVIPLMComponent* crankset = nullptr;
  KOVIPLMComponent* chain = nullptr;
  KOVIPLMComponent* instructions = nullptr;

  // What the user can pick.
  KOVSO* pickedPaths = nullptr;                                       // five paths picked in the 3D view
  KOVBaseUnknown* searchResult = nullptr;                             // the rear wheel, found by a search
  KOVBaseUnknown* sketch = nullptr;                                   // a sketch in the 3D view: no PLM component
  KOVAfrSelectionTypeHeader* productSelect = nullptr;                 // the "ProductSelectCH" header
  // Filled at the end of BuildProduct with one entry per component pointer above; ShowLocate looks
  // components up with at() and relies on every one being there.
  std::map<const KOVIPLMComponent*, KOVIQELNavObjDesc*> descriptors;  // as the navigator lists each component

  // Gives "?" for an object that was never registered, so a missing name shows in the report
  // instead of stopping it. The pointer is looked up as passed, while Named stores the address of
  // the KOVBaseUnknown part; the two must coincide for a name to be found.
  std::string Name(const void* object) const {
    const auto it = names.find(object);
    return it != names.end() ? it->second : std::string("?");
  }
};

// Records the name and returns the same pointer, so a call can wrap the expression that creates or
// finds an object. Converting to KOVBaseUnknown first gives objects of different types one kind of
// key. Naming an object again replaces its earlier name. No reference is taken.
template <class T>
T* Named(Product& p, T* object, const std::string& name) {
  p.names[static_cast<const void*>(static_cast<KOVBaseUnknown*>(object))] = name;
  return object;
}

// Each SetAttribute counts as a change of the component, so the two calls here move its revision
// from 1 to 3. Adding or removing one changes the stamps printed in section 4.3.
KOVIPLMComponent* AddPart(Product& p, const std::string& name, const std::string& type, const std::string& owner,
                          const std::string& description) {
  KOVIPLMComponent* c = Repo().AddComponent(name, type);
  Repo().SetAttribute(c, "Owner", owner);
  Repo().SetAttribute(c, "Description", description);
  return Named(p, c, name);
}

// The embedded bicycle, with a drive train, an aggregated representation of
// the frame and a second load of the front wheel added; then the objects the
// dialog engine hands to the command.
Product BuildProduct() {
  // The order of the steps matters: components come first, then the occurrences that refer to
  // them, then the paths made of occurrences. Names must also be registered before the paths,
  // whose labels are put together from them.
  Product p;
  p.bicycle = Named(p, Repo().Find("Bicycle"), "Bicycle");
  p.frame = Named(p, Repo().Find("Frame"), "Frame");
  p.frameShape = Named(p, Repo().Find("Frame shape"), "Frame shape");
  p.frontWheel = Named(p, Repo().Find("Front wheel"), "Front wheel");
  p.rearWheel = Named(p, Repo().Find("Rear wheel"), "Rear wheel");
  p.saddle = Named(p, Repo().Find("Saddle"), "Saddle");
  p.instructions = Named(p, Repo().Find("Assembly instructions"), "Assembly instructions");

  // Built from traits instead of through AddPart, because the flag marking it as an aggregated
  // representation has to be given when the component is created.
  kov::standin::ComponentTraits tessellation;
  tessellation.name = "Frame tessellation";
  tessellation.type = "Representation";
  tessellation.aggregatedRepOf3DPart = true;
  p.frameTessellation = Named(p, Repo().AddComponent(tessellation), "Frame tessellation");
  Repo().SetAttribute(p.frameTessellation, "Owner", "alice");
  Repo().SetAttribute(p.frameTessellation, "Description", "Tessellated shape of the frame");
  // The order of creation shows in the report, since a stamp's serial is the component's place in
  // the repository. Moving these additions would change the chain's serial of 11.
  p.driveTrain = AddPart(p, "Drive train", "Product", "bob", "8 speed hub drive");
  p.crankset = AddPart(p, "Crankset", "Part", "bob", "Crankset, 38 teeth");
  p.chain = AddPart(p, "Chain", "Part", "carol", "Chain, 1/8 inch");
  // The chain's third change after Owner and Description, which brings its revision to 4.
  Repo().SetAttribute(p.chain, "Material", "Steel");
  // A second object with the front wheel's identity. Section 5 searches for it in lists that hold
  // only the first one, which shows that matching goes by identity and not by pointer.
  p.frontWheelAgain = Named(p, Repo().AddTwin(p.frontWheel), "Front wheel (2nd load)");
  // Gives the lock queries of sections 1 and 6 a component with a holder to report.
  Repo().Lock(p.chain, "carol");

  // The tree's occurrences: each one's reference is its component (no
  // instance is loaded), the tessellation's is a representation occurrence.
  Repository& repo = Repo();
  // The common root of all five picked paths.
  KOVBaseUnknown* bicycleOcc = Named(p, repo.NewNavOccurrence(nullptr, p.bicycle), "Bicycle.1");
  KOVBaseUnknown* frameOcc = Named(p, repo.NewNavOccurrence(nullptr, p.frame), "Frame.1");
  KOVBaseUnknown* tessellationOcc =
      Named(p, repo.NewRepOccurrence(nullptr, p.frameTessellation), "Frame tessellation.1");
  KOVBaseUnknown* driveTrainOcc = Named(p, repo.NewNavOccurrence(nullptr, p.driveTrain), "Drive train.1");
  KOVBaseUnknown* chainOcc = Named(p, repo.NewNavOccurrence(nullptr, p.chain), "Chain.1");
  KOVBaseUnknown* wheelOcc = Named(p, repo.NewNavOccurrence(nullptr, p.frontWheel), "Front wheel.1");
  // The tessellation's occurrence is also a search result whose searched
  // object belongs to the frame: where an aggregated representation is not
  // kept, the pick stands for the frame.
  kov::standin::Offer(tessellationOcc, IID_KOVISearchObject, repo.NewSearchObject(repo.NewComponentObject(p.frame)));
  p.sketch = Named(p, repo.NewObject(), "Sketch.3");

  // Makes a path and registers it under the names of its objects, for example "Bicycle.1 /
  // Frame.1". An object not yet named would appear as "?" in the label.
  auto path = [&p, &repo](const std::vector<KOVBaseUnknown*>& rootToLeaf) {
    std::vector<std::string> labels;
    labels.reserve(rootToLeaf.size());
    for (KOVBaseUnknown* o : rootToLeaf) labels.push_back(p.Name(o));
    return Named(p, repo.NewPath(rootToLeaf), Joined(labels, " / "));
  };
  // With aggregated representations kept, these paths give Frame, Chain, Frame tessellation, Drive
  // train and Front wheel, in that order. Sections 4 to 6 work on that list, and ShowLocate relies
  // on the front wheel being fifth, so reordering the paths changes those results.
  p.pickedPaths = repo.NewSet({
      path({bicycleOcc, frameOcc}),
      path({bicycleOcc, driveTrainOcc, chainOcc}),
      path({bicycleOcc, frameOcc, tessellationOcc}),
      path({bicycleOcc, driveTrainOcc, p.sketch}),
      path({bicycleOcc, wheelOcc}),
  });
  // Stands for the rear wheel without being a component itself; ShowPicks passes it to the agent
  // as a single pick.
  p.searchResult = Named(p, repo.NewSearchObject(repo.NewComponentObject(p.rearWheel)), "search result: Rear wheel");

  // The application's selection header, unchecked for now.
  p.productSelect = repo.NewSelectionHeader("ProductSelectCH", false);
  // Covers every component pointer of Product, the second load included, because ShowLocate asks
  // for descriptors of components that are not in the picked list as well.
  for (KOVIPLMComponent* c : {p.bicycle, p.frame, p.frameShape, p.frameTessellation, p.frontWheel, p.frontWheelAgain,
                              p.rearWheel, p.saddle, p.driveTrain, p.crankset, p.chain, p.instructions}) {
    p.descriptors[c] = repo.Describe(c);
  }
  return p;
}

// Queries each component separately and gives back its type and read object before the next row,
// so nothing obtained here outlives the function. The second load of the front wheel has no row of
// its own and is only mentioned in a note.
void ShowProduct(const Product& p) {
  Heading("1. The product structure (the embedded bicycle, with a drive train added)");
  // The tree is written out by hand with a depth per line; it is not read from the repository.
  struct Node {
    KOVIPLMComponent* component;
    int depth;
    const char* note;
  };
  const Node tree[] = {
      {p.bicycle, 0, ""},
      {p.frame, 1, ""},
      {p.frameShape, 2, ""},
      {p.frameTessellation, 2, "aggregated representation of a 3D part"},
      {p.frontWheel, 1, "loaded twice: a second object of the same identity"},
      {p.rearWheel, 1, ""},
      {p.saddle, 1, ""},
      {p.driveTrain, 1, ""},
      {p.crankset, 2, ""},
      {p.chain, 2, ""},
      {p.instructions, 1, ""},
  };
  Table t({"component", "type", "owner", "locked by", "note"});
  for (const Node& n : tree) {
    KOVPLMType* type = nullptr;  // the caller's reference: released below
    KOVPLMQELNavServices::GetPLMType(n.component, type);
    // Starts as null so that the checks below can tell whether the call gave an object.
    KOVIQELNavObjAttrRead* read = nullptr;
    KOVPLMQELNavServices::GetAttrReadAccess(n.component, KOVQELNavMaskKind::Display, read);
    KOVUnicodeString owner;
    if (read != nullptr) read->GetValue("Owner", owner);
    // GetLockStatus works on lists, so the single component is wrapped in a list of one. The list
    // is not released: the component is the repository's.
    KOVListPtrKOVIPLMComponent one(0);
    one.Append(n.component);
    KOVRawCollint statuses(0);
    KOVListValKOVUnicodeString holders;
    KOVPLMQELNavSecurityServices::GetLockStatus(one, statuses, holders);
    // The size is tested before the first element is read, since a failed query can leave the list
    // empty. In that case the component is shown as not locked. The platform lists count from 1.
    const bool locked = statuses.Size() == 1 && statuses[1] != KOVPLMQELNavSecurityServices::KOVUnlocked;
    // Indents the name by two spaces per level, so the chain at depth 2 gets four. The holder is
    // read only when the component is locked.
    t.Row({std::string(2 * static_cast<std::size_t>(n.depth), ' ') + p.Name(n.component),
           type != nullptr ? type->GetName() : "-", owner.Utf8(), locked ? holders[1].Utf8() : "", n.note});
    if (read != nullptr) read->Release();
    if (type != nullptr) type->Release();
  }
  t.Print();
  KOVUnicodeString user;
  KOVPLMQELNavSecurityServices::GetCurrentUser(user);
  Note(std::string("Connected user: ") + user.Utf8() + ".");
}

// ---- 2. The agent -----------------------------------------------------------------

void ShowAgents(const Product& p) {
  Heading("2. The component agent: accepted element types by the \"ProductSelectCH\" header");
  Table t({"\"ProductSelectCH\" at construction", "accepted element types, in order"});
  // Builds a new agent on each call, because the accepted types depend on the header's state at
  // construction. The agent is destroyed when the lambda returns, and only the copied strings go
  // into the table.
  auto build = [&t](const char* state) {
    KOVPLMComponentAgent agent(KOVString("PickComponents"), KOVAgentMultiAcquisition);
    std::vector<std::string> types(agent.GetElementTypes().begin(), agent.GetElementTypes().end());
    t.Row({state, Joined(types)});
  };
  build("a selection-type header, unchecked");
  // Has to come between the two builds: it is the only difference between the two rows.
  p.productSelect->SetChecked(1);
  build("a selection-type header, checked");
  t.Print();
  // The command below works with search results: the header goes back to
  // unchecked, which a built agent would not notice.
  p.productSelect->SetChecked(0);
}

// ---- 3. Picks ----------------------------------------------------------------------

// Releases every component of list: the command's references.
void ReleaseAll(KOVListPtrKOVIPLMComponent& list) {
  // The list holds bare pointers, so the references must be released before RemoveAll drops the
  // last record of them. Null entries are skipped. The list ends empty, so a second call on it
  // does nothing.
  for (int i = 1; i <= list.Size(); ++i) {
    if (list[i] != nullptr) list[i]->Release();
  }
  list.RemoveAll();
}

// Keeps the order and length of the list, so a component without a name still takes its place as
// "?".
std::vector<std::string> Names(const Product& p, const KOVListPtrKOVIPLMComponent& list) {
  std::vector<std::string> names;
  for (int i = 1; i <= list.Size(); ++i) names.push_back(p.Name(list[i]));
  return names;
}

// Fills picked with the components of the five picked paths, the
// aggregated representation kept; the caller releases them.
void ShowPicks(const Product& p, KOVPLMComponentAgent& agent, KOVListPtrKOVIPLMComponent& picked) {
  // Works in two rounds on the same agent, first with single values and then with the set of
  // paths. Only the references in picked leave the function; those in got and merged are released
  // here.
  Heading("3. What the user picked, turned into components by GetSelectedComponents");
  Table single({"single pick", "status", "components appended"});
  // One pick that leads to a component and one that is no PLM component, so the table shows both
  // outcomes.
  for (KOVBaseUnknown* object : {p.searchResult, p.sketch}) {
    agent.SetValue(object);
    // GetSelectedComponents appends, so each pick gets its own empty list and its row shows that
    // pick alone.
    KOVListPtrKOVIPLMComponent got(0);
    const HRESULT hr = agent.GetSelectedComponents(got, 0);
    single.Row({p.Name(object), StatusText(hr), Joined(Names(p, got))});
    ReleaseAll(got);
  }
  // Takes the sketch out of the agent before the set of paths is given, so the last single pick is
  // not left as its value.
  agent.SetValue(nullptr);
  single.Print();

  agent.SetListOfValues(p.pickedPaths);
  KOVListPtrKOVIPLMComponent merged(0);
  // The same picks are resolved twice into separate lists. Each list holds its own references,
  // even where both name the same component.
  const HRESULT keptStatus = agent.GetSelectedComponents(picked, 1);
  const HRESULT mergedStatus = agent.GetSelectedComponents(merged, 0);
  Table paths({"picked path (root / ... / leaf)", "keepAggregatedRep 1", "keepAggregatedRep 0"});
  for (int i = 0; i < p.pickedPaths->GetSize(); ++i) {
    // Path i counts from 0 and the lists from 1, so path 2, which ends in the tessellation, is
    // matched with element 3 of both. If either list is too short, both cells show "?" and neither
    // is read out of range.
    const bool both = i + 1 <= picked.Size() && i + 1 <= merged.Size();
    paths.Row({p.Name((*p.pickedPaths)[i]), both ? p.Name(picked[i + 1]) : "?", both ? p.Name(merged[i + 1]) : "?"});
  }
  paths.Row({"status", StatusText(keptStatus), StatusText(mergedStatus)});
  paths.Print();
  Note("Each path is walked from its leaf: the sketch gives no component, so its father does.");
  Note("The command keeps the first list: " + Joined(Names(p, picked)) + ".");
  // Only the second list is released; the first still belongs to the caller.
  ReleaseAll(merged);
}

// ---- 4. Types, masks, read objects ---------------------------------------------------------

std::string Value(KOVIQELNavObjAttrRead* read, const char* attribute) {
  // A failed read gives "-", so a missing attribute can be told apart from one whose value is
  // empty.
  KOVUnicodeString value;
  if (FAILED(read->GetValue(attribute, value))) return "-";
  return value.Utf8();
}

// Formats serial and revision with a point between: the chain as component 11 at revision 4 prints
// as 11.4.
std::string Stamp(const KOVPLMCEStamp& stamp) {
  return Number(stamp.Serial()) + "." + Number(static_cast<long long>(stamp.Revision()));
}

void ShowTypes(const Product& p, const KOVListPtrKOVIPLMComponent& picked) {
  Heading("4.1 Types: GetPLMTypeId and GetPLMType");
  Table t({"component", "GetPLMTypeId", "type id", "GetPLMType", "type"});
  std::vector<KOVIPLMComponent*> components;
  for (int i = 1; i <= picked.Size(); ++i) components.push_back(picked[i]);
  // Adds a null component as a last row, to show the status that both calls give for it.
  components.push_back(nullptr);
  // The vector only copies pointers, without taking references, so there is nothing to release but
  // the type obtained in each round.
  for (KOVIPLMComponent* c : components) {
    KOVPLMTypeId typeId;
    const HRESULT idStatus = KOVPLMQELNavServices::GetPLMTypeId(c, typeId);
    KOVPLMType* type = nullptr;  // the caller's reference: released below
    const HRESULT typeStatus = KOVPLMQELNavServices::GetPLMType(c, type);
    // Every cell has a fallback for a call that gave nothing, so the row with the null component
    // needs no special case beyond its label.
    t.Row({c != nullptr ? p.Name(c) : "(a null component)", StatusText(idStatus),
           typeId.IsNull() ? "-" : Number(typeId.Code()), StatusText(typeStatus),
           type != nullptr ? type->GetName() : "-"});
    if (type != nullptr) type->Release();
  }
  t.Print();
}

void ShowMasks(const KOVListPtrKOVIPLMComponent& picked) {
  Heading("4.2 Masks: BuildQELNavMask, one per component, for each mask kind");
  Table t({"mask kind", "status", "mask", "type", "attributes"});
  // The value 7 is chosen as one the platform does not know, so the table includes a refusal next
  // to two valid kinds.
  const std::pair<short, const char*> kinds[] = {
      {KOVQELNavMaskKind::Identification, "0 Identification"}, {KOVQELNavMaskKind::Full, "2 Full"}, {7, "7 (unknown)"}};
  for (const auto& [kind, label] : kinds) {
    // A new list for each kind, so the count in the summary row covers that kind alone.
    KOVListValKOVQELNavInfoAttrMask masks;
    const HRESULT hr = KOVPLMQELNavServices::BuildQELNavMask(picked, kind, masks);
    // One summary row per kind, followed by a row per mask that leaves the first two columns
    // blank. A refused kind with no masks shows only its summary.
    t.Row({label, StatusText(hr), Number(masks.Size()) + " masks", "", ""});
    for (int i = 1; i <= masks.Size(); ++i) {
      KOVPLMType* type = nullptr;
      KOVQELNavMetadataServices::GetPLMTypeFromTypeId(masks[i].GetTypeId(), type);  // a reference: released below
      t.Row({"", "", Number(i), type != nullptr ? type->GetName() : "?", Joined(masks[i].Attributes())});
      if (type != nullptr) type->Release();
    }
  }
  t.Print();
}

// Fills reads and stamps with the picked components' read objects (the
// caller releases them) and their change stamps.
void ShowReads(const Product& p, const KOVListPtrKOVIPLMComponent& picked, KOVListPtrKOVIQELNavObjAttrRead& reads) {
  Heading("4.3 Read objects: GetAttrReadAccess, list form with change stamps, Display mask");
  KOVListValKOVPLMCEStamp stamps;
  // Position links the three lists: picked[i], reads[i] and stamps[i] describe the same component,
  // and the rows below depend on that.
  const HRESULT hr = KOVPLMQELNavServices::GetAttrReadAccess(picked, KOVQELNavMaskKind::Display, reads, stamps);
  Table t({"read object of", "Name", "Revision", "Description", "Owner", "Maturity", "stamp"});
  // Runs over the read objects and checks the stamps separately, so a missing stamp prints "-"
  // instead of being read out of range.
  for (int i = 1; i <= reads.Size(); ++i) {
    t.Row({p.Name(picked[i]), Value(reads[i], "Name"), Value(reads[i], "Revision"), Value(reads[i], "Description"),
           Value(reads[i], "Owner"), Value(reads[i], "Maturity"), i <= stamps.Size() ? Stamp(stamps[i]) : "-"});
  }
  t.Print();
  Note("Status " + StatusText(hr) + "; " + Number(reads.Size()) + " read objects, " + Number(stamps.Size()) +
       " stamps (serial.revision).");
  Note(
      "Each row holds its own component's values: the embedded ones as the repository was made, those of\n"
      "the tessellation, the drive train and the chain as this demo set them. A stamp is the component's serial\n"
      "(its place in the repository: the chain was the 11th component made) and its revision, which starts at 1\n"
      "and counts every change: the chain's Owner, Description and Material make it 4.");

  // The chain is released: it changes, and its stamp moves on.
  Repo().SetAttribute(p.chain, "Maturity", "Released");
  KOVListPtrKOVIPLMComponent chain(0);
  chain.Append(p.chain);
  // A separate list, so that reads still holds exactly one object per picked component when
  // section 5 searches it.
  KOVListPtrKOVIQELNavObjAttrRead again(0);
  KOVListValKOVPLMCEStamp after;
  const HRESULT againStatus = KOVPLMQELNavServices::GetAttrReadAccess(chain, KOVQELNavMaskKind::Display, again, after);
  // Setting Maturity is one more change, so the stamp goes from 11.4 to 11.5 while the serial
  // stays. Both lists are checked before their first element is read, in case the call gave
  // nothing.
  Note("The chain is released; read again: " + StatusText(againStatus) + ", Maturity " +
       (again.Size() >= 1 ? Value(again[1], "Maturity") : "-") + ", stamp " +
       (after.Size() >= 1 ? Stamp(after[1]) : "-") + ".");
  // These read objects never reach the caller, so they are released here; those in reads are
  // released in main.
  for (int i = 1; i <= again.Size(); ++i) again[i]->Release();

  Heading("4.4 Read objects: GetAttrReadAccess, one component");
  Table one({"component", "mask kind", "status", "read object", "values"});
  struct Case {
    KOVIPLMComponent* component;
    short kind;
    const char* label;
    std::vector<const char*> attributes;
  };
  // Two cases that give a read object and two that are refused for different reasons. The refused
  // ones list no attributes, because there is nothing to read them from.
  const Case cases[] = {
      {p.frame, KOVQELNavMaskKind::Full, "2 Full", {"Name", "Material", "Mass"}},
      {p.chain, KOVQELNavMaskKind::Full, "2 Full", {"Name", "Material", "Maturity"}},
      {p.frame, 7, "7 (unknown)", {}},
      {nullptr, KOVQELNavMaskKind::Full, "2 Full", {}},
  };
  for (const Case& c : cases) {
    KOVIQELNavObjAttrRead* read = nullptr;  // set only when the call gives one: the caller's reference
    const HRESULT status = KOVPLMQELNavServices::GetAttrReadAccess(c.component, c.kind, read);
    std::vector<std::string> values;
    // Values are read only when an object was given; otherwise the empty vector is printed as "-".
    if (read != nullptr) {
      for (const char* a : c.attributes) values.push_back(std::string(a) + " = " + Value(read, a));
    }
    one.Row({c.component != nullptr ? p.Name(c.component) : "(a null component)", c.label, StatusText(status),
             read != nullptr ? "given" : "none", Joined(values)});
    if (read != nullptr) read->Release();
  }
  one.Print();
  Note(
      "Each row shows what sets its component apart: the frame's own Full-mask attributes, the chain's\n"
      "Material and the Maturity it took when it was released above. An unknown mask kind is refused by the\n"
      "platform's mask building, and a null component by the library (E_FAIL) before any platform call.");
}

// ---- 5. Locate and SameIDs ------------------------------------------------------------------------

void ShowLocate(const Product& p, const KOVListPtrKOVIPLMComponent& picked,
                const KOVListPtrKOVIQELNavObjAttrRead& reads) {
  // Searches lists that all follow the order of picked: Frame 1, Chain 2, Frame tessellation 3,
  // Drive train 4, Front wheel 5. The result for an object found is therefore the same number
  // whichever kind of list is searched.
  Heading("5. Locate and SameIDs on the command's lists, by PLM identity");
  // The command's other lists, in the order of picked: descriptors, handles
  // (each holding a reference of its own) and identifiers.
  KOVListPtrKOVIQELNavObjDesc descriptors(0);
  KOVListValKOVBaseUnknown_var handles;
  KOVListValKOVPLMID ids;
  for (int i = 1; i <= picked.Size(); ++i) {
    // Throws if a component has no descriptor, which BuildProduct prevents by describing all of
    // them.
    descriptors.Append(p.descriptors.at(picked[i]));  // lent by the repository
    handles.Append(KOVBaseUnknown_var(picked[i]));
    ids.Append(Repo().IdOf(picked[i]));
  }
  Note("Every list holds, in order: " + Joined(Names(p, picked)) + ".");

  KOVIQELNavObjAttrRead* driveTrainRead = nullptr;  // another read object of the drive train: released below
  // Made with another mask kind, so it is a different object from the one at position 4 in reads.
  // Finding it there shows that read objects are compared by the identity of their component.
  KOVPLMQELNavServices::GetAttrReadAccess(p.driveTrain, KOVQELNavMaskKind::Identification, driveTrainRead);
  KOVIQELNavObjDesc* chainDesc = p.descriptors.at(p.chain);
  KOVIQELNavObjDesc* rearWheelDesc = p.descriptors.at(p.rearWheel);
  KOVIQELNavObjDesc* frontWheelDesc = p.descriptors.at(p.frontWheel);
  KOVIQELNavObjDesc* frontWheelAgainDesc = p.descriptors.at(p.frontWheelAgain);
  KOVIQELNavObjDesc* frameDesc = p.descriptors.at(p.frame);

  Table t({"operation", "list", "searched", "result"});
  // The second load is found at 5, where the list holds the first one. The cast passes it as a
  // const component pointer, in contrast to the handles in the rows further down.
  t.Row({"Locate", "components", "Front wheel, its 2nd load",
         Number(KOVPLMQELNavServices::Locate(picked, static_cast<const KOVIPLMComponent*>(p.frontWheelAgain)))});
  // The rear wheel was only a single pick and is not in this list, so the result is 0.
  t.Row({"Locate", "components", "Rear wheel",
         Number(KOVPLMQELNavServices::Locate(picked, static_cast<const KOVIPLMComponent*>(p.rearWheel)))});
  t.Row({"Locate", "components", "a handle on Chain",
         Number(KOVPLMQELNavServices::Locate(picked, KOVBaseUnknown_var(p.chain)))});
  // The sketch offers no component to compare, which gives -1 here; the same handle searched in
  // the handle list further down gives 0.
  t.Row({"Locate", "components", "a handle on Sketch.3",
         Number(KOVPLMQELNavServices::Locate(picked, KOVBaseUnknown_var(p.sketch)))});
  t.Row({"Locate", "read objects", "another read object of Drive train",
         Number(KOVPLMQELNavServices::Locate(reads, driveTrainRead))});
  t.Row(
      {"Locate", "descriptors", "a descriptor of Chain", Number(KOVPLMQELNavServices::Locate(descriptors, chainDesc))});
  // Absent from the list as well, but a descriptor list reports that with -1 where the component
  // list gave 0.
  t.Row({"Locate", "descriptors", "a descriptor of Rear wheel",
         Number(KOVPLMQELNavServices::Locate(descriptors, rearWheelDesc))});
  t.Row({"Locate", "handles", "a handle on Frame",
         Number(KOVPLMQELNavServices::Locate(handles, KOVBaseUnknown_var(p.frame)))});
  t.Row({"Locate", "handles", "a handle on Sketch.3",
         Number(KOVPLMQELNavServices::Locate(handles, KOVBaseUnknown_var(p.sketch)))});
  // The identifier list holds no objects, yet a handle can be searched in it: the tessellation is
  // found at 3.
  t.Row({"Locate", "identifiers", "a handle on Frame tessellation",
         Number(KOVPLMQELNavServices::Locate(ids, KOVBaseUnknown_var(p.frameTessellation)))});
  t.Row({"Locate", "identifiers", "Front wheel, its 2nd load",
         Number(KOVPLMQELNavServices::Locate(ids, static_cast<const KOVIPLMComponent*>(p.frontWheelAgain)))});
  // Two descriptors of different objects with one identity, so the answer is 1; the frame and the
  // chain in the next row give 0.
  t.Row({"SameIDs", "", "descriptors of both loads of Front wheel",
         Number(KOVPLMQELNavServices::SameIDs(frontWheelDesc, frontWheelAgainDesc))});
  t.Row({"SameIDs", "", "descriptors of Frame and Chain", Number(KOVPLMQELNavServices::SameIDs(frameDesc, chainDesc))});
  // A typed null, so that the call is the one for descriptors; a bare nullptr would not say which
  // kind of argument is meant.
  KOVIQELNavObjDesc* none = nullptr;
  t.Row(
      {"SameIDs", "", "a descriptor of Frame and a null one", Number(KOVPLMQELNavServices::SameIDs(frameDesc, none))});
  t.Row({"SameIDs", "", "identifiers 1 and 2 of the list", Number(KOVPLMQELNavServices::SameIDs(ids[1], ids[2]))});
  // Position 5 is the front wheel only as long as BuildProduct keeps its path last.
  t.Row({"SameIDs", "", "identifier 5 and that of Front wheel's 2nd load",
         Number(KOVPLMQELNavServices::SameIDs(ids[5], Repo().IdOf(p.frontWheelAgain)))});
  t.Print();
  Note(
      "Locate gives a position from 1; 0 when nothing matches (-1 in a descriptor list); -1 for a handle whose\n"
      "object offers no component (0 in a handle list). SameIDs gives 1 same, 0 different, -1 for a null descriptor.");
  // The descriptors are lent and the handles give back their own references, so this read object
  // is the only one to release by hand.
  if (driveTrainRead != nullptr) driveTrainRead->Release();
}

// ---- 6. Locks -------------------------------------------------------------------------

void ShowLocks(const Product& p, const KOVListPtrKOVIPLMComponent& picked) {
  // Shows the connected user first, because whether a lock counts as held by the user or by
  // another depends on who is connected.
  Heading("6. Lock status: GetCurrentUser and GetLockStatus");
  KOVUnicodeString user;
  const HRESULT userStatus = KOVPLMQELNavSecurityServices::GetCurrentUser(user);
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString holders;
  const HRESULT hr = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders);
  Note("GetCurrentUser: " + StatusText(userStatus) + ", \"" + user.Utf8() + "\"; GetLockStatus: " + StatusText(hr) +
       ".");
  Table t({"component", "status", "holder"});
  // Loops over the statuses and not over picked, so a failed query that leaves them empty prints a
  // table without rows.
  for (int i = 1; i <= statuses.Size(); ++i) {
    const int s = statuses[i];
    // Any value other than the first two is labelled as held by another.
    const char* name = s == KOVPLMQELNavSecurityServices::KOVUnlocked         ? "KOVUnlocked"
                       : s == KOVPLMQELNavSecurityServices::KOVLockHeldByUser ? "KOVLockHeldByUser"
                                                                              : "KOVLockHeldByOther";
    // The holder is left blank for an unlocked component, and is read only if the list of holders
    // reaches that position.
    t.Row({p.Name(picked[i]), Number(s) + " " + name,
           s != KOVPLMQELNavSecurityServices::KOVUnlocked && i <= holders.Size() ? holders[i].Utf8() : ""});
  }
  t.Print();
}

// ---- 7. A platform failure ------------------------------------------------------------------

void ShowFailure(const KOVListPtrKOVIPLMComponent& picked) {
  // Makes the same query twice: the scripted refusal hits the first call, and the second shows
  // that the service answers normally again. The order of the statements matters, because both
  // calls write to the same lists.
  Heading("7. A platform failure: the lock service refuses the next lock query");
  Note("Scripted: When(Op::GetLockInfo).Nth(1).Return(E_ACCESSDENIED)");
  // Applies to the first matching call after this point, so no other lock query may come between
  // this line and the call meant to fail.
  kov::standin::When(Op::GetLockInfo).Nth(1).Return(E_ACCESSDENIED);
  kov::standin::Journal& journal = kov::standin::TheJournal();
  // Cleared before recording starts, so the journal holds only the platform calls of the refused
  // query.
  journal.Clear();
  KOVRawCollint statuses(0);
  // Without an entry to begin with, an empty list after the refusal would not show that the call
  // had emptied it.
  statuses.Append(KOVPLMQELNavSecurityServices::KOVLockHeldByUser);  // left over from an earlier call
  const int leftOver = statuses.Size();
  KOVListValKOVUnicodeString holders;
  // Recording covers the first query only; the second one runs after it has been switched off.
  journal.Record(true);
  const HRESULT refused = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders);
  journal.Record(false);
  // The names are copied out of the journal here and printed after both calls.
  std::vector<std::string> calls;
  for (const kov::standin::Call& c : journal.Calls()) calls.emplace_back(kov::standin::Name(c.op));
  // Saved now, because the next call fills the same list again. The number serves twice: as the
  // count after the refusal and as the count before the next call.
  const int refusedCount = statuses.Size();
  const HRESULT next = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders);
  Table t({"GetLockStatus", "statuses before", "status", "statuses after"});
  t.Row({"refused", Number(leftOver), StatusText(refused), Number(refusedCount)});
  t.Row({"the next one", Number(refusedCount), StatusText(next), Number(statuses.Size())});
  t.Print();
  Note(
      "\"statuses before\" counts what the caller's list held when it called: one status left over from an\n"
      "earlier call, there to show that GetLockStatus empties the list (CollRemoveAll below): the refused\n"
      "call leaves it empty, and the next one holds one status per component, five.");
  Note("The refused call's platform calls: " + Joined(calls) + ".");
  Note("The lock service's status comes back unchanged; the statuses are emptied first, whatever follows.");
  kov::standin::ResetSeam();
}

// ---- 8. What is still held ------------------------------------------------------------------

// Compares the live gauges with those before the command ran; answers
// whether every one is back.
bool ShowHeld(const kov::standin::Gauges& before) {
  // Has to run after the command's lists and agent are gone, since lists and references still
  // alive would count as held.
  Heading("8. What the command still holds");
  const kov::standin::Gauges& now = kov::standin::Live();
  // Pairs each label with a pointer to a member, so one loop can read the same gauge from both
  // snapshots. A gauge added here is checked and printed without further code.
  const std::pair<const char*, long kov::standin::Gauges::*> gauges[] = {
      {"references", &kov::standin::Gauges::references}, {"platform objects", &kov::standin::Gauges::objects},
      {"identifiers", &kov::standin::Gauges::plmIds},    {"type identifiers", &kov::standin::Gauges::typeIds},
      {"masks", &kov::standin::Gauges::masks},           {"lists", &kov::standin::Gauges::lists},
  };
  Table t({"gauge", "held"});
  // References must be at zero outright, while the loop compares every gauge with its value before
  // the command. A reference left over from building the product therefore fails the check even
  // though its difference is 0.
  bool clean = now.references == 0;
  for (const auto& [name, member] : gauges) {
    // A negative difference fails as well: it means more was given back than the command obtained.
    const long held = now.*member - before.*member;
    clean = clean && held == 0;
    t.Row({name, Number(held)});
  }
  t.Print();
  Note(clean ? "Nothing is held: every reference, identifier, mask and list obtained was given back."
             : "SOMETHING IS STILL HELD: see the gauges above.");
  // The result becomes the exit status of the program, so something still held makes the run fail.
  return clean;
}

// Printed to standard output when asked for, and to standard error after an unknown argument.
const char kUsage[] =
    "Usage: demo [--help]\n"
    "\n"
    "Runs a navigator command's round trip over the bicycle product of the stand-in\n"
    "platform's embedded repository, through every service of KOVPLMQELNavAppsCmn,\n"
    "and prints the report: the product structure, the component agent, the picks\n"
    "turned into components, types, masks and read objects, Locate and SameIDs,\n"
    "the lock status, a scripted platform failure, and what is still held.\n"
    "\n"
    "The report is the same on every run; the test demo_report compares it with\n"
    "examples/demo.expected. Exits with 0 when the command gave back everything it\n"
    "obtained, 1 when something is still held, 2 on an unknown argument.\n"
    "\n"
    "  -h, --help  print this and exit\n";

}  // namespace

// Sets up the product, takes the gauges, runs the sections in order and compares the gauges at the
// end. The sections depend on one another: ShowPicks fills the list that the later ones read, and
// ShowReads fills the read objects that ShowLocate searches.
int main(int argc, char** argv) {
  // Both outcomes return, so the first argument alone decides: help ends with 0, anything else
  // with 2. The report runs only without arguments.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::printf("%s", kUsage);
      return 0;
    }
    std::fprintf(stderr, "demo: unknown argument %s\n\n%s", argv[i], kUsage);
    return 2;
  }
  std::printf("KOVPLMQELNavAppsCmn: a navigator command over the embedded repository\n\n");
  // Comes before the gauges are read, because the repository keeps the product for the whole run;
  // counted later, its objects would look like something the command had failed to give back.
  Product product = BuildProduct();
  // Everything the command obtains from here on must be given back.
  const kov::standin::Gauges before = kov::standin::Live();

  ShowProduct(product);
  ShowAgents(product);
  {
    // Deleted at the end of this block, so that the agent is gone before ShowHeld reads the
    // gauges. The two lists are destroyed by the end of the block for the same reason.
    auto* agent = new KOVPLMComponentAgent(KOVString("PickComponents"), KOVAgentMultiAcquisition);
    KOVListPtrKOVIPLMComponent picked(0);
    ShowPicks(product, *agent, picked);
    ShowTypes(product, picked);
    ShowMasks(picked);
    KOVListPtrKOVIQELNavObjAttrRead reads(0);
    ShowReads(product, picked, reads);
    ShowLocate(product, picked, reads);
    ShowLocks(product, picked);
    ShowFailure(picked);
    // Destroying the lists would not release what they point to, so the read objects and the
    // picked components are given back explicitly, after the last section that uses them.
    for (int i = 1; i <= reads.Size(); ++i) reads[i]->Release();
    ReleaseAll(picked);
    delete agent;
  }
  return ShowHeld(before) ? 0 : 1;
}
