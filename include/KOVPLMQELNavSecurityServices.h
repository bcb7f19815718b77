/// \file
/// Static security services for the navigator's applications: the connected
/// user's identifier, and the lock status of PLM components seen from that
/// user (free, locked by the user, locked by somebody else) with the lock
/// holders. The class holds no state: every call asks the platform's
/// connection and lock services afresh.
///
/// The rules of statuses, out parameters, lists, references and errors that
/// every operation of the library keeps are stated in KOVPLMQELNavServices.h.
#ifndef KOV_PLM_QELNAV_SECURITY_SERVICES_H
#define KOV_PLM_QELNAV_SECURITY_SERVICES_H

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavAppsCmnExport.h"
#include "KOVStrings.h"
#include "KOVSystem.h"

/// Static operations that give the connected user and the lock status of
/// components. Never instantiated: its default constructor and destructor
/// are private and CreateItself() gives null.
class ExportedByKOVPLMQELNavAppsCmn KOVPLMQELNavSecurityServices : public KOVBaseUnknown {
 public:
  /// \name Identity towards the platform's registry
  /// The class registers with the registry, under KOVBaseUnknown, at the
  /// first of these queries made of it (CreateItself() aside, which asks
  /// nothing of the registry), and never again; later queries read the
  /// cached meta-class.
  /// @{

  /// The class identifier that the registry gave the class.
  static const GUID& ClassId();
  /// "KOVPLMQELNavSecurityServices", as the registry holds it.
  static const char* ClassName();
  /// The same as ClassName(), whatever object it is asked of.
  const char* IsA() const override;
  /// The class's meta-class; lends, the registry owns it.
  static KOVMetaClass* MetaObject();
  /// The same as MetaObject(), whatever object it is asked of.
  KOVMetaClass* GetMetaObject() const override;
  /// What the class's meta-class answers for className, unchanged.
  int IsAKindOf(const char* className) const override;
  /// Always null: the class is never instantiated.
  static KOVBaseUnknown* CreateItself();
  /// @}

  /// Builds the KOVBaseUnknown part from other's; there is nothing else.
  KOVPLMQELNavSecurityServices(const KOVPLMQELNavSecurityServices& other);
  /// Assigns the KOVBaseUnknown part; answers this object.
  KOVPLMQELNavSecurityServices& operator=(const KOVPLMQELNavSecurityServices& other);

  /// \name Lock statuses
  /// GetLockStatus gives one of these per component.
  /// @{
  static const int KOVUnlocked;         ///< 0: not locked
  static const int KOVLockHeldByUser;   ///< 1: locked by the connected user
  static const int KOVLockHeldByOther;  ///< 2: locked by somebody else
  /// @}

  /// Hands user to the platform's connection services for the connected
  /// user's identifier and returns their status unchanged, a failure
  /// included. user is not emptied first: it holds whatever the services
  /// left in it.
  static HRESULT GetCurrentUser(KOVUnicodeString& user);

  /// Gives the lock status of each of components seen from the connected
  /// user, and the lock holders.
  ///
  /// Empties statuses first, whatever follows. Then asks the platform once
  /// for the connected user and once for the locks of all the components,
  /// handing it owners as it stands: owners holds afterwards what the lock
  /// query left in it (after a success, the holder at each locked
  /// component's position), never emptied or changed here. An empty
  /// component list still makes the lock query. Nothing is the caller's to
  /// release.
  ///
  /// When the lock query succeeds, returns its status unchanged (any success
  /// as it came, whatever the connected-user query answered), with one
  /// status per component in statuses, in the order of components:
  ///  - KOVUnlocked when the component's flag is 0, whatever its holder entry
  ///    (which is not read);
  ///  - KOVLockHeldByUser when it is locked, the connected-user query
  ///    succeeded with a non-empty identifier, and that identifier is the
  ///    holder;
  ///  - KOVLockHeldByOther for any other lock, among them a lock whose holder
  ///    entry is empty and every lock when the user could not be established.
  ///
  /// Except: E_FAIL, with statuses empty, when the lock query succeeded but
  /// gave fewer flags than there are components, or no holder entry at a
  /// locked component's position; no position outside the lists it gave is
  /// read.
  ///
  /// When the lock query fails, returns its status unchanged, statuses
  /// empty. A platform error passes to the caller; statuses then keeps the
  /// statuses appended before it.
  static HRESULT GetLockStatus(const KOVListPtrKOVIPLMComponent& components, KOVRawCollint& statuses,
                               KOVListValKOVUnicodeString& owners);

 private:
  // Never called: the class only carries static operations.
  KOVPLMQELNavSecurityServices();
  ~KOVPLMQELNavSecurityServices() override;

  // Null at load; set by the first identity query and kept until unload.
  static KOVMetaClass* meta_object;
};

#endif  // KOV_PLM_QELNAV_SECURITY_SERVICES_H
