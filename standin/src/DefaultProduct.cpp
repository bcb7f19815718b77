// The repository's embedded default, what Reset() loads: a bicycle, its
// parts, a representation and a document (KOVStandIn.h lists it).
#include "Access.h"
#include "KOVStandIn.h"
#include "StandInObjects.h"

namespace kov::standin {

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
    KOVIPLMComponent* c = AddComponent(r.name, r.type);
    Component* stored = Checked(c);
    stored->SetValue("Owner", r.owner);
    stored->SetValue("Description", r.description);
  }
  Checked(Find("Bicycle"))->SetValue("Configuration", "Standard");
  Checked(Find("Frame"))->SetValue("Material", "Aluminium");
  Checked(Find("Frame"))->SetValue("Mass", "1.9 kg");
  Checked(Find("Saddle"))->SetValue("Material", "Leather");
  Checked(Find("Frame shape"))->SetValue("Format", "Exact");
  Checked(Find("Assembly instructions"))->SetValue("Format", "PDF");
  Checked(Find("Assembly instructions"))->SetValue("Pages", "12");

  Lock(Find("Frame"), "alice");
  Lock(Find("Saddle"), "bob");
  Connect("alice");
}

}  // namespace kov::standin
