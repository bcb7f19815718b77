// Prints, one per line as "name = value", the values that the public headers
// of the library and of the platform's interface state: the lock statuses,
// the mask kinds, the status codes, the agent behaviour flags, the
// enumerators (those the inline list operations pass to the platform too),
// the interface identifiers and the class names. abidiff compares the types
// of these and not their values, so a release keeps them in
// abi/<version>/constants.txt (written by tools/abi-baseline from this
// program), and the test abi.constants compares a build's with them.
//
// Built over the installed headers alone (the library's and the platform's
// interface, never the test kit's), linked with the library and the platform.
#include <cinttypes>
#include <cstdio>

#include "KOVCollections.h"
#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVObjectModel.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSystem.h"

namespace {

void Print(const char* name, long long value) { std::printf("%s = %lld\n", name, value); }

void PrintStatus(const char* name, HRESULT value) {
  std::printf("%s = 0x%08" PRIX32 "\n", name, static_cast<std::uint32_t>(value));
}

void PrintText(const char* name, const char* text) { std::printf("%s = \"%s\"\n", name, text); }

void PrintGuid(const char* name, const GUID& id) {
  std::printf("%s = {%08" PRIX32 "-%04" PRIX16 "-%04" PRIX16 "-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", name, id.Data1,
              id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
              id.Data4[6], id.Data4[7]);
}

}  // namespace

// The names are written as the headers spell them: a line names what a
// reader looks up.
#define KOV_VALUE(name) Print(#name, static_cast<long long>(name))
#define KOV_STATUS(name) PrintStatus(#name, name)
#define KOV_GUID(name) PrintGuid(#name, name)

int main() {
  KOV_VALUE(KOVPLMQELNavSecurityServices::KOVUnlocked);
  KOV_VALUE(KOVPLMQELNavSecurityServices::KOVLockHeldByUser);
  KOV_VALUE(KOVPLMQELNavSecurityServices::KOVLockHeldByOther);
  PrintText("KOVPLMComponentAgent::ClassName()", KOVPLMComponentAgent::ClassName());
  PrintText("KOVPLMQELNavServices::ClassName()", KOVPLMQELNavServices::ClassName());
  PrintText("KOVPLMQELNavSecurityServices::ClassName()", KOVPLMQELNavSecurityServices::ClassName());

  KOV_VALUE(KOVQELNavMaskKind::Identification);
  KOV_VALUE(KOVQELNavMaskKind::Display);
  KOV_VALUE(KOVQELNavMaskKind::Full);

  KOV_STATUS(S_OK);
  KOV_STATUS(S_FALSE);
  KOV_STATUS(E_NOTIMPL);
  KOV_STATUS(E_NOINTERFACE);
  KOV_STATUS(E_POINTER);
  KOV_STATUS(E_ABORT);
  KOV_STATUS(E_FAIL);
  KOV_STATUS(E_UNEXPECTED);
  KOV_STATUS(E_ACCESSDENIED);
  KOV_STATUS(E_OUTOFMEMORY);
  KOV_STATUS(E_INVALIDARG);

  KOV_VALUE(KOVAgentDefault);
  KOV_VALUE(KOVAgentWithPrevaluation);
  KOV_VALUE(KOVAgentMultiAcquisition);
  KOV_VALUE(KOVAgentRepeat);

  KOV_VALUE(KOVCollec::KeepAllocation);
  KOV_VALUE(KOVCollec::ReleaseAllocation);
  // What the inline list operations compiled into a caller tell the platform.
  KOV_VALUE(kov::platform_detail::ListCall::Size);
  KOV_VALUE(kov::platform_detail::ListCall::At);
  KOV_VALUE(kov::platform_detail::ListCall::Append);
  KOV_VALUE(kov::platform_detail::ListCall::RemoveAll);
  KOV_VALUE(KOVTraModeDefault);
  KOV_VALUE(KOVTraModeActive);
  KOV_VALUE(KOVTraModeSilent);

  KOV_GUID(IID_KOVBaseUnknown);
  KOV_GUID(IID_KOVIPLMComponent);
  KOV_GUID(IID_KOVIAdpPLMIdentificator);
  KOV_GUID(IID_KOVIQELNavObjAttrRead);
  KOV_GUID(IID_KOVIQELNavObjDesc);
  KOV_GUID(IID_KOVIPLMNavOccurrence);
  KOV_GUID(IID_KOVIPLMNavRepOccurrence);
  KOV_GUID(IID_KOVISearchObject);
  KOV_GUID(IID_KOVIOmbComponentObject);
  return 0;
}
