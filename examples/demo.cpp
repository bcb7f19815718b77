// A navigator command's round trip over the embedded repository: the user
// picks parts of the bicycle, the command turns the picks into components,
// learns their types, reads their attributes, finds one again by identity and
// shows who may edit what.
#include <cstdio>
#include <string>

#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVStandIn.h"

namespace {

std::string Value(KOVIQELNavObjAttrRead* read, const char* attribute) {
  KOVUnicodeString value;
  if (FAILED(read->GetValue(attribute, value))) return "-";
  return value.Utf8();
}

const char* LockText(int status) {
  if (status == KOVPLMQELNavSecurityServices::KOVLockHeldByUser) return "locked by you";
  if (status == KOVPLMQELNavSecurityServices::KOVLockHeldByOther) return "locked by ";
  return "free";
}

}  // namespace

int main() {
  kov::standin::Repository& repo = kov::standin::Repo();

  // What the 3D view shows: the bicycle's occurrences of its parts.
  KOVIPLMComponent* bicycle = repo.Find("Bicycle");
  KOVIPLMComponent* frame = repo.Find("Frame");
  KOVIPLMComponent* saddle = repo.Find("Saddle");
  KOVIPLMComponent* wheel = repo.Find("Front wheel");
  KOVBaseUnknown* frameOccurrence = repo.NewNavOccurrence(nullptr, frame);
  KOVBaseUnknown* saddleOccurrence = repo.NewNavOccurrence(nullptr, saddle);
  KOVBaseUnknown* wheelOccurrence = repo.NewNavOccurrence(nullptr, wheel);

  // The command's agent, and what the user picked: three paths.
  KOVPLMComponentAgent* agent = new KOVPLMComponentAgent(KOVString("PickComponents"), KOVAgentMultiAcquisition);
  std::printf("The agent %s accepts:", agent->IsA());
  for (const std::string& type : agent->GetElementTypes()) std::printf(" %s", type.c_str());
  std::printf("\n");
  agent->SetListOfValues(
      repo.NewSet({repo.NewPath({bicycle, frameOccurrence}), repo.NewPath({bicycle, saddleOccurrence}),
                   repo.NewPath({bicycle, wheelOccurrence})}));

  KOVListPtrKOVIPLMComponent picked(0);
  HRESULT hr = agent->GetSelectedComponents(picked, 0);
  std::printf("Picked %d components (status 0x%08X)\n", picked.Size(), static_cast<unsigned>(hr));

  // Their types.
  for (int i = 1; i <= picked.Size(); ++i) {
    KOVPLMType* type = nullptr;
    hr = KOVPLMQELNavServices::GetPLMType(picked[i], type);
    if (SUCCEEDED(hr) && type != nullptr) {
      std::printf("  %d: a %s\n", i, type->GetName());
      type->Release();
    }
  }

  // Their attributes, under the display mask of each one's type.
  KOVListPtrKOVIQELNavObjAttrRead reads(0);
  KOVListValKOVPLMCEStamp stamps;
  hr = KOVPLMQELNavServices::GetAttrReadAccess(picked, KOVQELNavMaskKind::Display, reads, stamps);
  std::printf("Read %d attribute sets (status 0x%08X)\n", reads.Size(), static_cast<unsigned>(hr));
  for (int i = 1; i <= reads.Size(); ++i) {
    std::printf("  %-12s rev %s, %-10s owner %-6s stamp %llu\n", Value(reads[i], "Name").c_str(),
                Value(reads[i], "Revision").c_str(), Value(reads[i], "Maturity").c_str(),
                Value(reads[i], "Owner").c_str(), static_cast<unsigned long long>(stamps[i].Revision()));
  }

  // The saddle again, found by identity among the read objects.
  KOVIQELNavObjAttrRead* saddleRead = nullptr;
  if (SUCCEEDED(KOVPLMQELNavServices::GetAttrReadAccess(saddle, KOVQELNavMaskKind::Identification, saddleRead)) &&
      saddleRead != nullptr) {
    std::printf("The saddle stands at position %d of the picked components and %d of the read objects\n",
                KOVPLMQELNavServices::Locate(picked, saddle), KOVPLMQELNavServices::Locate(reads, saddleRead));
    saddleRead->Release();
  }

  // Who may edit what.
  KOVUnicodeString user;
  KOVPLMQELNavSecurityServices::GetCurrentUser(user);
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  hr = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, owners);
  std::printf("Locks seen by %s (status 0x%08X):\n", user.ConvertToChar(), static_cast<unsigned>(hr));
  for (int i = 1; SUCCEEDED(hr) && i <= statuses.Size(); ++i) {
    const int status = statuses[i];
    std::printf("  %d: %s%s\n", i, LockText(status),
                status == KOVPLMQELNavSecurityServices::KOVLockHeldByOther ? owners[i].ConvertToChar() : "");
  }

  // The command gives back every reference it received.
  for (int i = 1; i <= reads.Size(); ++i) reads[i]->Release();
  for (int i = 1; i <= picked.Size(); ++i) picked[i]->Release();
  delete agent;
  std::printf("References still held: %ld\n", kov::standin::Live().references);
  return kov::standin::Live().references == 0 ? 0 : 1;
}
