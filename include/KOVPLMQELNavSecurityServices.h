// Static security services: the connected user, and the lock status of PLM
// components seen from that user.
#ifndef KOV_PLM_QELNAV_SECURITY_SERVICES_H
#define KOV_PLM_QELNAV_SECURITY_SERVICES_H

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavAppsCmnExport.h"
#include "KOVStrings.h"
#include "KOVSystem.h"

class ExportedByKOVPLMQELNavAppsCmn KOVPLMQELNavSecurityServices : public KOVBaseUnknown {
 public:
  // ---- Identity towards the platform's registry ----
  // The class registers at the first of these queries, and never again.

  // The class identifier the registry gave the class.
  static const GUID& ClassId();
  // "KOVPLMQELNavSecurityServices".
  static const char* ClassName();
  // The same as ClassName(), whatever object it is asked of.
  const char* IsA() const override;
  // The class's meta-class; lends, the registry owns it.
  static KOVMetaClass* MetaObject();
  // The same as MetaObject().
  KOVMetaClass* GetMetaObject() const override;
  // What the class's meta-class answers for className.
  int IsAKindOf(const char* className) const override;
  // Always null: the class is never instantiated.
  static KOVBaseUnknown* CreateItself();

  KOVPLMQELNavSecurityServices(const KOVPLMQELNavSecurityServices& other);
  KOVPLMQELNavSecurityServices& operator=(const KOVPLMQELNavSecurityServices& other);

  // Lock statuses, one per component.
  static const int KOVUnlocked;         // 0: not locked
  static const int KOVLockHeldByUser;   // 1: locked by the connected user
  static const int KOVLockHeldByOther;  // 2: locked by somebody else

  // Fills user with the connected user's identifier, as the platform's
  // connection services give it, and returns their status unchanged.
  static HRESULT GetCurrentUser(KOVUnicodeString& user);
  // Empties statuses, then asks the platform once for the locks of all the
  // components. On success statuses holds one status per component, in order,
  // and owners the lock holder at each locked component's position; the lock
  // query's status is returned unchanged. A component is held by the user
  // only when the connected user is known and is its holder.
  static HRESULT GetLockStatus(const KOVListPtrKOVIPLMComponent& components, KOVRawCollint& statuses,
                               KOVListValKOVUnicodeString& owners);

 private:
  KOVPLMQELNavSecurityServices();
  ~KOVPLMQELNavSecurityServices() override;

  static KOVMetaClass* meta_object;
};

#endif  // KOV_PLM_QELNAV_SECURITY_SERVICES_H
