// An application's program over the library, built from outside its source
// tree: it makes the navigator's selection agent, hands it the user's pick,
// resolves the pick into a PLM component and asks that component's lock
// status. It answers 0 only when every step gives what the embedded
// repository holds (the frame, locked by the connected user) and nothing is
// left held.
#include <cstdio>
#include <string>

#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavAppsCmnVersion.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

static_assert(__cplusplus >= 201703L, "the package's C++17 requirement reaches the programs that use it");

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  if (std::string(KOVPLMQELNavAppsCmn_VERSION_STRING) != KOV_EXPECTED_VERSION) {
    return Fail("the version header does not carry the package's version");
  }

  // What the user picked in the 3D view; lent by the repository.
  KOVIPLMComponent* frame = kov::standin::Repo().Find("Frame");
  if (frame == nullptr) return Fail("the embedded repository holds no frame");

  // The command's agent, and the pick the dialog engine hands it.
  auto* agent = new KOVPLMComponentAgent(KOVString("PickComponent"), KOVAgentDefault);
  agent->SetValue(frame);
  KOVListPtrKOVIPLMComponent picked(0);
  HRESULT hr = agent->GetSelectedComponents(picked, 0);
  // Each component appended carries a reference that the program releases.
  const bool resolved = hr == S_OK && picked.Size() == 1 && KOVPLMQELNavServices::Locate(picked, frame) == 1;

  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  const HRESULT lockHr = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, owners);
  const bool locked =
      lockHr == S_OK && statuses.Size() == 1 && statuses[1] == KOVPLMQELNavSecurityServices::KOVLockHeldByUser;

  for (int i = 1; i <= picked.Size(); ++i) picked[i]->Release();
  delete agent;

  if (!resolved) return Fail("the pick did not resolve into the frame");
  if (!locked) return Fail("the frame's lock is not the connected user's");
  if (kov::standin::Live().references != 0) return Fail("platform references are still held");
  std::printf("KOVPLMQELNavAppsCmn %s: the picked frame resolved and is locked by its user (%s)\n",
              KOVPLMQELNavAppsCmn_VERSION_STRING, owners[1].ConvertToChar());
  return 0;
}
