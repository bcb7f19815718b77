// The connected user, and the lock status of PLM components seen from that
// user.
#include "KOVPLMQELNavSecurityServices.h"

#include "KOVNavigatorServices.h"

const int KOVPLMQELNavSecurityServices::KOVUnlocked = 0;
const int KOVPLMQELNavSecurityServices::KOVLockHeldByUser = 1;
const int KOVPLMQELNavSecurityServices::KOVLockHeldByOther = 2;

namespace {

// Whether the lock query gave all that the statuses of count components are
// read from: a flag at every position 1 to count, and a holder entry at the
// position of every locked component. Reads no position outside flags or
// owners. Only the components past the end of owners need looking at: their
// flags must all be 0.
bool LockInfoCovers(int count, const KOVRawCollint& flags, const KOVListValKOVUnicodeString& owners) {
  if (flags.Size() < count) return false;
  for (int i = owners.Size() + 1; i <= count; ++i) {
    if (flags[i] != 0) return false;
  }
  return true;
}

}  // namespace

HRESULT KOVPLMQELNavSecurityServices::GetCurrentUser(KOVUnicodeString& user) {
  return KOVQELNavConnectionServices::GetCurrentUserId(user);
}

HRESULT KOVPLMQELNavSecurityServices::GetLockStatus(const KOVListPtrKOVIPLMComponent& components,
                                                    KOVRawCollint& statuses, KOVListValKOVUnicodeString& owners) {
  statuses.RemoveAll(KOVCollec::ReleaseAllocation);

  // A lock is the user's only when the connection services vouched for who
  // the user is: an identity that was never established, or is empty, would
  // match an empty holder and hand out somebody's component for editing.
  KOVUnicodeString user;
  const HRESULT userStatus = KOVQELNavConnectionServices::GetCurrentUserId(user);
  const bool userKnown = SUCCEEDED(userStatus) && user.IsNull() == 0;

  KOVRawCollint flags(0);
  const HRESULT hr = KOVQELNavGenericServices::GetLockInfo(components, flags, owners);
  if (FAILED(hr)) return hr;

  // Checked before the first status is appended, so that a lock service that
  // gave too little leaves no partial answer behind.
  const int count = components.Size();
  if (!LockInfoCovers(count, flags, owners)) return E_FAIL;

  for (int i = 1; i <= count; ++i) {
    int status = KOVUnlocked;
    if (flags[i] != 0) status = (userKnown && user.Compare(owners[i]) != 0) ? KOVLockHeldByUser : KOVLockHeldByOther;
    statuses.Append(status);
  }
  return hr;
}
