/// \file
/// A product structure for a test, stated in a few lines: assemblies and the
/// instances of their parts, representations, what the user picks, locks, the
/// connected user and the "ProductSelectCH" header, built on the repository
/// (KOVStandIn.h).
///
///   kov::standin::Scenario s = kov::standin::Scenario::FromScratch();
///   s.Connect("alice");
///   auto car = s.Root("Car");                      // an assembly
///   auto wheel = car.Add("Wheel").LockedBy("bob");  // an instance of a new part
///   agent.SetListOfValues(s.Picks({wheel, car.Add("Body")}));
///
/// Each place in the structure is a node: a component and the object through
/// which the user picks it there. Below a root that object is an instance (a
/// navigation occurrence whose first related object is the component) or a
/// representation occurrence; a root is picked as its component. A node's
/// picked path runs from its root's component down through each instance to
/// the node's own picked object.
///
/// Everything is made by the repository and kept by it until the next Reset:
/// every pointer given is lent. A scenario and its nodes are of the
/// repository's generation they were made in: once a Reset, a Clear or
/// another FromScratch moved it on, using them raises Misuse, and so does
/// using a node once its scenario is destroyed. The components a scenario
/// places are the command's to reach through the platform (the agent's
/// picks, an occurrence's related object): the strict mode watches them
/// (StrictComponents in KOVStandIn.h) until the test asks a node for its
/// Component() (or a root for its Picked()), which makes it the test's. Building
/// enters no seam (no journal entry, no rule sees it, not even a string's
/// making): the journal shows only the calls the test makes. A component
/// costs what Repository::AddComponent costs, and a node 24 bytes more in the
/// scenario, so a structure of a million parts takes what a million
/// AddComponent calls take. Like the stand-in, a scenario serves one thread.
///
/// Namespace: kov::standin, with the repository it builds on.
#ifndef KOV_SCENARIO_H
#define KOV_SCENARIO_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVPLMIdentity.h"
#include "KOVStandIn.h"

namespace kov::standin {

/// A product structure stated in a few lines over the repository (see the
/// file comment): roots, instances, parts, representations, features, locks,
/// the connected user and the "ProductSelectCH" header.
class Scenario {
 public:
  /// A place in the structure (defined below).
  class Node;

  /// Builds on what the repository holds now (after Reset, its embedded
  /// default: see KOVStandIn.h). The scenario, and its nodes, are of the
  /// repository's current generation: once it moves on (Reset, Clear, another
  /// FromScratch) they stand for nothing, and using them raises Misuse.
  Scenario() : _generation(Repo().Generation()), _serial(Born()) {}
  /// Empties the repository first (Repository::Clear) and defines the
  /// default's types again (Repository::LoadDefaultTypes): no component, no
  /// header, nobody connected. The seam's rules and journal stay as they are.
  /// The objects, identifiers and type identifiers alive drop by what the
  /// repository gave back: compare those gauges to a snapshot taken after.
  /// References held, and StandInTest's check after the test, are not
  /// affected.
  static Scenario FromScratch() {
    Repo().Clear();
    Repo().LoadDefaultTypes();
    return Scenario();
  }
  /// Nodes refer to their scenario: it stays where it was made.
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;
  /// Its nodes stand for nothing from now on: using one raises Misuse.
  ~Scenario() { Living()[_serial] = false; }

  /// The user the connection services answer; Disconnect leaves none.
  Scenario& Connect(const std::string& user) {
    Repo().Connect(user);
    return *this;
  }
  /// Leaves nobody connected.
  Scenario& Disconnect() {
    Repo().Disconnect();
    return *this;
  }
  /// Registers the "ProductSelectCH" header as a selection-type header, checked
  /// or not: agents built from now on accept search objects only when it is
  /// unchecked. A lookup answers the first header registered under the
  /// identifier, so a test states it once. Lends.
  KOVAfrSelectionTypeHeader* ProductSelect(bool checked) {
    return Repo().NewSelectionHeader("ProductSelectCH", checked);
  }

  /// A new component of type (by default an assembly, "Product") at the top of
  /// a structure. Raises KOVError for an undefined type, as AddComponent.
  /// The root is picked as its component: Picked() gives it, and makes it
  /// the test's as Component() does.
  inline Node Root(const std::string& name, const std::string& type = "Product");
  /// The same with every trait of the component.
  inline Node Root(const ComponentTraits& traits);

  /// n new components of type named prefix + 1 .. prefix + n, outside any
  /// structure, in order; lends. For lists of many components: they are the
  /// test's, as Repository::AddComponent's.
  static std::vector<KOVIPLMComponent*> Parts(const std::string& prefix, int n, const std::string& type = "Part") {
    std::vector<KOVIPLMComponent*> parts;
    parts.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int i = 1; i <= n; ++i) parts.push_back(Repo().AddComponent(prefix + std::to_string(i), type));
    return parts;
  }
  /// A component list holding components, in order (null entries kept).
  /// Filled without journaling an Append: the journal shows only what the test
  /// does with it.
  static KOVListPtrKOVIPLMComponent ListOf(const std::vector<KOVIPLMComponent*>& components) {
    KOVListPtrKOVIPLMComponent list(static_cast<int>(components.size()));
    for (KOVIPLMComponent* c : components) list.Storage().push_back(c);
    return list;
  }

  /// A set of the nodes' picked paths, in order (what an agent's
  /// SetListOfValues takes); lends.
  inline KOVSO* Picks(const std::vector<Node>& nodes);

 private:
  /// One place of the structure.
  struct Site {
    KOVIPLMComponent* component;  // null for a feature
    KOVBaseUnknown* picked;       // what the user picks there
    int parent;                   // the place above, -1 for a root
  };
  inline Node Make(KOVIPLMComponent* component, KOVBaseUnknown* picked, int parent);
  /// Raises Misuse unless the repository is still of the scenario's
  /// generation: what the scenario placed is gone otherwise.
  void CheckCurrent() const {
    if (_generation != Repo().Generation()) {
      throw Misuse(
          "a scenario node used after a Reset, Clear or another Scenario::FromScratch: the objects it "
          "placed are gone");
    }
  }
  /// Whether each scenario made in the process lives, by serial: a node
  /// asks before it reaches its scenario. Never destroyed: a scenario with
  /// static storage ends after the statics built later than it.
  static std::vector<bool>& Living() {
    static auto* const living = new std::vector<bool>();
    return *living;
  }
  /// A serial for a new scenario, which lives.
  static std::uint32_t Born() {
    Living().push_back(true);
    return static_cast<std::uint32_t>(Living().size() - 1);
  }
  /// Places a component for the scenario: not lent to the test.
  static KOVIPLMComponent* Placed(const ComponentTraits& traits) { return Repo().Place(traits); }
  /// The same with the other traits left as ComponentTraits gives them.
  static KOVIPLMComponent* Placed(const std::string& name, const std::string& type) {
    ComponentTraits traits;
    traits.name = name;
    traits.type = type;
    return Placed(traits);
  }

  std::vector<Site> _places;
  std::uint32_t _generation;
  std::uint32_t _serial;
};

/// A place in a scenario's structure; a small value, valid as long as its
/// scenario.
class Scenario::Node {
 public:
  /// The component placed here; null for a feature. Lends: the test holds
  /// it from now on, and the strict mode never reports its use.
  KOVIPLMComponent* Component() const { return Repository::Lend(Here().component); }
  /// What the user picks here: the instance, the representation occurrence,
  /// the feature's object, or a root's component (the test's from now on,
  /// as for Component()). Lends.
  KOVBaseUnknown* Picked() const {
    const Site& here = Here();
    if (here.picked == here.component) Repository::Lend(here.component);
    return here.picked;
  }
  /// The number of objects of the picked path: 1 for a root.
  int Depth() const {
    Check();
    int depth = 0;
    for (int i = _index; i >= 0; i = _scenario->_places[static_cast<std::size_t>(i)].parent) ++depth;
    return depth;
  }
  /// A new picked path from the root's component down to Picked(); lends.
  KOVPathElement* Path() const {
    std::vector<KOVBaseUnknown*> rootToLeaf(static_cast<std::size_t>(Depth()));
    auto slot = rootToLeaf.rbegin();
    for (int i = _index; i >= 0; i = _scenario->_places[static_cast<std::size_t>(i)].parent) {
      *slot++ = _scenario->_places[static_cast<std::size_t>(i)].picked;
    }
    return Repo().NewPath(rootToLeaf);
  }

  /// An instance of a new component of type (by default a part) under this
  /// one. Raises KOVError for an undefined type.
  Node Add(const std::string& name, const std::string& type = "Part") const {
    Check();
    return Place(Scenario::Placed(name, type));
  }
  /// The same with every trait (read objects per read, no identity, no
  /// adaptor...).
  Node Add(const ComponentTraits& traits) const {
    Check();
    return Place(Scenario::Placed(traits));
  }
  /// n instances of new components of type named prefix + 1 .. prefix + n,
  /// in order.
  std::vector<Node> AddParts(const std::string& prefix, int n, const std::string& type = "Part") const {
    std::vector<Node> nodes;
    nodes.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int i = 1; i <= n; ++i) nodes.push_back(Add(prefix + std::to_string(i), type));
    return nodes;
  }
  /// Another instance, under this one, of a component that exists already
  /// (the second wheel of a bicycle).
  Node Place(KOVIPLMComponent* component) const {
    Check();
    return _scenario->Make(component, Repo().NewNavOccurrence(component, nullptr), _index);
  }
  /// A new "Representation" component shown under this one through a
  /// representation occurrence (whose first related object it is). An
  /// aggregated one is an aggregated representation of a 3D part for the
  /// command rules, and its occurrence offers a search object whose searched
  /// component object is owned by this node's component: the component a
  /// resolution that does not keep aggregated representations finds.
  Node Representation(const std::string& name, bool aggregated = false) const {
    Check();
    ComponentTraits traits;
    traits.name = name;
    traits.type = "Representation";
    traits.aggregatedRepOf3DPart = aggregated;
    KOVIPLMComponent* representation = Scenario::Placed(traits);
    KOVIPLMNavRepOccurrence* occurrence = Repo().NewRepOccurrence(representation, nullptr);
    if (aggregated) {
      Offer(occurrence, IID_KOVISearchObject, Repo().NewSearchObject(Repo().NewComponentObject(Here().component)));
    }
    return _scenario->Make(representation, occurrence, _index);
  }
  /// Something picked below this one that stands for no component (a face,
  /// an edge): an object that offers nothing.
  Node Feature() const {
    Check();
    return _scenario->Make(nullptr, Repo().NewObject(), _index);
  }

  /// Locks this node's component for user (see Repository::Lock).
  Node LockedBy(const std::string& user) const {
    Repo().Lock(Here().component, user);
    return *this;
  }
  /// Sets one of its component's attribute values (see
  /// Repository::SetAttribute).
  Node Set(const std::string& attribute, const std::string& value) const {
    Repo().SetAttribute(Here().component, attribute, value);
    return *this;
  }

 private:
  friend class Scenario;
  Node(Scenario* scenario, int index) : _scenario(scenario), _index(index), _serial(scenario->_serial) {}
  /// Raises Misuse unless the scenario lives and the repository is still of
  /// its generation.
  void Check() const {
    if (!Scenario::Living()[_serial]) {
      throw Misuse(
          "a scenario node used after its Scenario was destroyed: what the node refers to went with it. Keep the "
          "Scenario alive as long as its nodes (a fixture member, declared before the nodes)");
    }
    _scenario->CheckCurrent();
  }
  const Scenario::Site& Here() const {
    Check();
    return _scenario->_places[static_cast<std::size_t>(_index)];
  }

  Scenario* _scenario;
  int _index;
  std::uint32_t _serial;
};

Scenario::Node Scenario::Root(const std::string& name, const std::string& type) {
  CheckCurrent();
  KOVIPLMComponent* component = Placed(name, type);
  return Make(component, component, -1);
}

Scenario::Node Scenario::Root(const ComponentTraits& traits) {
  CheckCurrent();
  KOVIPLMComponent* component = Placed(traits);
  return Make(component, component, -1);
}

KOVSO* Scenario::Picks(const std::vector<Node>& nodes) {
  CheckCurrent();
  std::vector<KOVBaseUnknown*> paths;
  paths.reserve(nodes.size());
  for (const Node& n : nodes) paths.push_back(n.Path());
  return Repo().NewSet(paths);
}

Scenario::Node Scenario::Make(KOVIPLMComponent* component, KOVBaseUnknown* picked, int parent) {
  CheckCurrent();
  _places.push_back(Site{component, picked, parent});
  return Node(this, static_cast<int>(_places.size()) - 1);
}

}  // namespace kov::standin

#endif  // KOV_SCENARIO_H
