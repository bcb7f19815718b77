// The repository's embedded default, what Reset() loads: a bicycle, its
// parts, a representation and a document (docs/testkit.md describes it, and
// the test readme_embedded_default holds this file to that description).
#include "KOVStandIn.h"
#include "kit/Seam.h"
#include "repository/Store.h"

namespace kov::standin {

using internal::Checked;
using internal::Component;
using internal::Lookup;
using internal::Unobserved;

void Repository::LoadDefaultTypes() {
  DefineType("Product", {"Configuration"});
  DefineType("Part", {"Material", "Mass"});
  DefineType("Representation", {"Format"});
  DefineType("Document", {"Format", "Pages"});
}

// The embedded default: a bicycle, its parts, a representation and a
// document, with alice connected; alice holds the frame, bob the saddle.
void Repository::LoadDefault() {
  const Unobserved quiet;
  LoadDefaultTypes();

  struct Row {
    const char* name;
    const char* type;
    const char* owner;
    const char* description;
  };
  const Row rows[] = {
      {"Bicycle", "Product", "alice", "City bicycle, 28 inch"},
      {"Frame", "Part", "alice", "Aluminium frame, size M"},
      {"Front wheel", "Part", "bob", "28 inch wheel, hub dynamo"},
      {"Rear wheel", "Part", "bob", "28 inch wheel, 8 speed hub"},
      {"Saddle", "Part", "carol", "Leather saddle"},
      {"Frame shape", "Representation", "alice", "Exact shape of the frame"},
      {"Assembly instructions", "Document", "carol", "Assembly and adjustment"},
  };
  for (const Row& r : rows) {
    ComponentTraits traits;
    traits.name = r.name;
    traits.type = r.type;
    Component* stored = Checked(Place(traits));
    stored->SetValue("Owner", r.owner);
    stored->SetValue("Description", r.description);
  }
  Checked(Lookup("Bicycle"))->SetValue("Configuration", "Standard");
  Checked(Lookup("Frame"))->SetValue("Material", "Aluminium");
  Checked(Lookup("Frame"))->SetValue("Mass", "1.9 kg");
  Checked(Lookup("Saddle"))->SetValue("Material", "Leather");
  Checked(Lookup("Frame shape"))->SetValue("Format", "Exact");
  Checked(Lookup("Assembly instructions"))->SetValue("Format", "PDF");
  Checked(Lookup("Assembly instructions"))->SetValue("Pages", "12");

  Lock(Lookup("Frame"), "alice");
  Lock(Lookup("Saddle"), "bob");
  Connect("alice");
}

}  // namespace kov::standin
