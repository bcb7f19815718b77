// The repository's embedded default, what Reset() loads: a bicycle, its
// parts, a representation and a document (docs/testkit.md describes it, and
// the test readme_embedded_default holds this file to that description).
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KOVStandIn.h"
#include "kit/Seam.h"
#include "repository/Store.h"

namespace kov::standin {

using internal::AdpIdentificator;
using internal::Checked;
using internal::Component;
using internal::Keep;
using internal::Lookup;
using internal::Store;
using internal::TheStore;
using internal::Type;
using internal::Unobserved;

namespace {

// The embedded default's rows: a bicycle, its parts, a representation and a
// document; alice holds the frame, bob the saddle, and alice is connected.
struct TypeRow {
  const char* name;
  std::vector<std::string> ownAttributes;
};
struct Row {
  const char* name;
  const char* type;
  const char* owner;
  const char* description;
};
const TypeRow kTypes[] = {
    {"Product", {"Configuration"}},
    {"Part", {"Material", "Mass"}},
    {"Representation", {"Format"}},
    {"Document", {"Format", "Pages"}},
};
const Row kRows[] = {
    {"Bicycle", "Product", "alice", "City bicycle, 28 inch"},
    {"Frame", "Part", "alice", "Aluminium frame, size M"},
    {"Front wheel", "Part", "bob", "28 inch wheel, hub dynamo"},
    {"Rear wheel", "Part", "bob", "28 inch wheel, 8 speed hub"},
    {"Saddle", "Part", "carol", "Leather saddle"},
    {"Frame shape", "Representation", "alice", "Exact shape of the frame"},
    {"Assembly instructions", "Document", "carol", "Assembly and adjustment"},
};
// The values beyond owner and description, by component and attribute.
struct Extra {
  const char* component;
  const char* attribute;
  const char* value;
};
const Extra kExtras[] = {
    {"Bicycle", "Configuration", "Standard"},
    {"Frame", "Material", "Aluminium"},
    {"Frame", "Mass", "1.9 kg"},
    {"Saddle", "Material", "Leather"},
    {"Frame shape", "Format", "Exact"},
    {"Assembly instructions", "Format", "PDF"},
    {"Assembly instructions", "Pages", "12"},
};
// The lock entries: component and holder.
const std::pair<const char*, const char*> kLocks[] = {{"Frame", "alice"}, {"Saddle", "bob"}};
constexpr const char* kConnected = "alice";

// The embedded default as the repository restores it into an empty store:
// made once per process, so that a Reset copies what it holds (the masks
// and attribute values shared, copied at a component's first SetValue)
// rather than defining, looking up and setting each part again. It holds no
// platform object or value: nothing of it is tracked or held.
struct Image {
  struct ImageComponent {
    ComponentTraits traits;
    std::uint32_t typeCode = 0;  // the type's identifier code: its position in kTypes, from 1
    std::shared_ptr<std::map<std::string, std::string>> values;
    int lockFlag = 0;
    std::uint32_t holder = 0;  // the lock holder entry's number in the store
  };
  std::vector<std::shared_ptr<const Type::Masks>> masks;  // by type, as kTypes
  std::vector<ImageComponent> components;
};

const Image& TheImage() {
  static const Image image = [] {
    Image made;
    for (const TypeRow& t : kTypes) made.masks.push_back(Type::MasksFor(t.ownAttributes));
    for (const Row& r : kRows) {
      Image::ImageComponent c;
      c.traits.name = r.name;
      c.traits.type = r.type;
      for (std::size_t i = 0; i < std::size(kTypes); ++i) {
        if (c.traits.type == kTypes[i].name) c.typeCode = static_cast<std::uint32_t>(i) + 1;
      }
      c.values = std::make_shared<std::map<std::string, std::string>>();
      (*c.values)["Owner"] = r.owner;
      (*c.values)["Description"] = r.description;
      for (const Extra& e : kExtras) {
        if (c.traits.name == e.component) (*c.values)[e.attribute] = e.value;
      }
      for (const auto& [component, holder] : kLocks) {
        if (c.traits.name != component) continue;
        c.lockFlag = 1;
        c.holder = internal::TheStore().HolderNumber(holder);
      }
      made.components.push_back(std::move(c));
    }
    return made;
  }();
  return image;
}

}  // namespace

void Repository::LoadDefaultTypes() {
  for (const TypeRow& t : kTypes) DefineType(t.name, t.ownAttributes);
}

void Repository::LoadDefault() {
  const Unobserved quiet;
  Store& s = TheStore();
  if (s.types.empty() && s.components.empty()) {
    RestoreDefault();
    return;
  }
  // Over what the repository holds already: part by part, as a test would.
  LoadDefaultTypes();
  for (const Row& r : kRows) {
    ComponentTraits traits;
    traits.name = r.name;
    traits.type = r.type;
    Component* stored = Checked(Place(traits));
    stored->SetValue("Owner", r.owner);
    stored->SetValue("Description", r.description);
  }
  for (const Extra& e : kExtras) Checked(Lookup(e.component))->SetValue(e.attribute, e.value);
  for (const auto& [component, holder] : kLocks) Lock(Lookup(component), holder);
  Connect(kConnected);
}

void Repository::RestoreDefault() {
  const Image& image = TheImage();
  Store& s = TheStore();
  // Made in the order the part-by-part load makes them (each type, then each
  // component's adaptor and the component): the same serials, identities
  // and order of giving back.
  s.types.reserve(image.masks.size());
  s.kept.reserve(image.masks.size() + 2 * image.components.size());
  for (std::size_t i = 0; i < image.masks.size(); ++i) {
    s.types.push_back(Keep(new Type(kTypes[i].name, static_cast<std::uint32_t>(i) + 1, image.masks[i])));
  }
  s.components.reserve(image.components.size());
  for (const Image::ImageComponent& c : image.components) {
    const std::uint32_t serial = s.nextSerial++;
    AdpIdentificator* adaptor = Keep(new AdpIdentificator(serial, c.typeCode));
    Component* stored = Keep(new Component(c.traits, serial, *s.types[c.typeCode - 1], adaptor, c.values));
    stored->SetLockEntry(c.lockFlag, c.holder);
    s.components.push_back(stored);
  }
  s.connected = true;
  s.user = kConnected;
}

}  // namespace kov::standin
