/// \file
/// Static navigator data services over PLM components: their types, attribute
/// masks and attribute-read objects, and locating objects by PLM identity.
///
/// Every operation is static and keeps nothing between calls; every call asks
/// the platform afresh.
///
/// The rules that every operation of the library keeps, this class's, the
/// agent's (KOVPLMComponentAgent.h) and the security services'
/// (KOVPLMQELNavSecurityServices.h):
///  - A status is an HRESULT: non-negative is success, negative failure. An
///    operation that chains platform calls returns the status of the last
///    call made, unchanged: a failure ends the chain at once, and a success
///    other than S_OK (such as S_FALSE) is passed on as it came. The
///    library's only status of its own is E_FAIL (0x80004005).
///  - Out pointers are written only by the platform call they are handed to,
///    or when the operation has something to give, so callers set them to
///    null before a call and test them after.
///  - Out lists are appended to, never emptied (the one exception: the
///    statuses of KOVPLMQELNavSecurityServices::GetLockStatus). Component
///    lists taken by value are the operation's own copies: the caller's list
///    never changes.
///  - Every reference the library obtains is released before the call
///    returns, unless it is handed to the caller. Pointer lists never hold
///    references.
///  - The library throws nothing of its own. A platform error (KOVError;
///    among them KOVNullVarError, which a platform handle reached while empty
///    raises) passes to the caller once the call's temporaries are released.
#ifndef KOV_PLM_QELNAV_SERVICES_H
#define KOV_PLM_QELNAV_SERVICES_H

#include "KOVCollections.h"
#include "KOVNavigatorServices.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavAppsCmnExport.h"
#include "KOVStrings.h"
#include "KOVSystem.h"

/// Static operations over PLM components: types, masks, read access, and
/// location by identity. Never instantiated: its default constructor and
/// destructor are private and CreateItself() gives null.
class ExportedByKOVPLMQELNavAppsCmn KOVPLMQELNavServices : public KOVBaseUnknown {
 public:
  /// \name Identity towards the platform's registry
  /// The class registers with the registry, under KOVBaseUnknown, at the
  /// first of these queries made of it (CreateItself() aside, which asks
  /// nothing of the registry), and never again; later queries read the
  /// cached meta-class.
  /// @{

  /// The class identifier that the registry gave the class.
  static const GUID& ClassId();
  /// "KOVPLMQELNavServices", as the registry holds it.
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
  KOVPLMQELNavServices(const KOVPLMQELNavServices& other);
  /// Assigns the KOVBaseUnknown part; answers this object.
  KOVPLMQELNavServices& operator=(const KOVPLMQELNavServices& other);

  /// \name PLM types
  /// The type chain: the platform's identifier of the component, then its
  /// type identifier, then (for GetPLMType) the metadata's type.
  /// @{

  /// Fills typeId with component's PLM type identifier: the platform's
  /// identifier of the component, then its type. The component is not tested
  /// for null: a null one goes to the platform like any other, and its status
  /// comes back. Returns the status of the last platform call made, as it
  /// came. typeId is written only by the platform's type call: when the
  /// identifier cannot be obtained, typeId is as the caller left it; when the
  /// type call fails, as the platform left it.
  static HRESULT GetPLMTypeId(KOVIPLMComponent* component, KOVPLMTypeId& typeId);
  /// Sets type to component's PLM type: identifier, type identifier, then the
  /// metadata's type. On success type holds a reference that the caller
  /// releases; two calls give two references. Returns the status of the last
  /// platform call made, as it came. type is written only by the platform's
  /// lookup: when the identifier or the type identifier cannot be obtained,
  /// the lookup is not made and type is as the caller left it; when the
  /// lookup fails, or succeeds with no type, type is as the lookup left it.
  static HRESULT GetPLMType(KOVIPLMComponent* component, KOVPLMType*& type);

  /// @}

  /// \name Attribute masks and read access
  /// @{

  /// Appends to masks one mask per component that gives one, in the order of
  /// the components (no gap for those that give none, so the i-th new mask
  /// need not be component i's), after what masks already holds. Each
  /// component's type comes from the chain of GetPLMType and its mask from the
  /// platform's builder with maskKind unchanged; two components of one type
  /// get two masks. Always runs to the end of the list. Nothing is the
  /// caller's to release, the masks being values: each component's type is
  /// released, and its mask object deleted, before the next component's turn.
  /// Returns the status of the last platform call made for the last component,
  /// so a failure although earlier masks were appended, or a success although
  /// none was; S_OK for an empty list.
  static HRESULT BuildQELNavMask(KOVListPtrKOVIPLMComponent components, short maskKind,
                                 KOVListValKOVQELNavInfoAttrMask& masks);
  /// Sets readObject to the attribute-read object of component under the mask
  /// of its type and maskKind, a reference that the caller releases. E_FAIL for
  /// a null component, with no platform call. Otherwise the status of the list
  /// form for the one component; readObject is written only when that status
  /// is a success and the read gave an object. Should the read give more than
  /// one object for the component, only the first is handed on: the others
  /// are released before the call returns.
  static HRESULT GetAttrReadAccess(KOVIPLMComponent* component, short maskKind, KOVIQELNavObjAttrRead*& readObject);
  /// Builds the masks of the components (as BuildQELNavMask, into a list of
  /// its own); when that fails its status is returned and no read is made.
  /// Otherwise one read for all the components, those that gave no mask too,
  /// which appends to readObjects their attribute-read objects (references
  /// the caller releases); the read's status is returned. readObjects is
  /// neither emptied first nor looked at after.
  static HRESULT GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                                   KOVListPtrKOVIQELNavObjAttrRead& readObjects);
  /// The same, the read also appending the components' change stamps to
  /// stamps; stamps is untouched when mask building fails.
  static HRESULT GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                                   KOVListPtrKOVIQELNavObjAttrRead& readObjects, KOVListValKOVPLMCEStamp& stamps);

  /// @}

  /// \name Locating by PLM identity
  /// Each Locate gives the 1-based position of the first element, in list
  /// order, whose PLM identity is the searched object's: with duplicates the
  /// lowest position wins, and the last position is examined. The searched
  /// identity is computed once, before the scan; the list's size is read
  /// once. Sameness is the platform's identifier comparison, nothing else.
  /// Lists are never changed, nothing is cached, and every reference obtained
  /// is released on every way out, the platform's errors included.
  ///
  /// A component's identity, where a form says so, is the platform's
  /// identifier of it or, when the platform cannot give one, the identifier
  /// of its adaptor identificator. "A handle's component" is what the
  /// handle's object answers for KOVIPLMComponent.
  ///
  /// Locate answers no status: when a platform call inside it fails (an
  /// identifier, an adaptor identificator, a descriptor's identifier or a
  /// comparison), that element, or the searched object, has no identity to
  /// match, and the answer is the one for "not found" (0, or -1 for the
  /// descriptor list); when the query of the searched handle's component
  /// fails, it is -1, as for a searched object that offers no component. A
  /// caller cannot tell such a failure from an absence. A raised error passes
  /// to the caller.
  /// @{

  /// In a component list, by a handle's component, whose identity is searched
  /// as in the component form below. Raises KOVNullVarError for an empty
  /// handle, before the list is looked at; -1 when the object offers no
  /// component (whatever the list); 0 for an empty list or when not found.
  static int Locate(const KOVListPtrKOVIPLMComponent& list, const KOVBaseUnknown_var& searched);
  /// In a component list, by component identity. A null searched component is
  /// searched as an empty identity, and a null element is compared as one; the
  /// platform's comparison decides what an empty identity meets. 0 for an
  /// empty list (nothing asked of searched) or when not found.
  static int Locate(const KOVListPtrKOVIPLMComponent& list, const KOVIPLMComponent* searched);
  /// In an attribute-read list, by the component identity of the component
  /// that searched offers, compared with those of the components the elements
  /// offer. The position is the element's own in list: a null element, or one
  /// that offers no component, is skipped and still counts. Every element is
  /// asked for its component before searched is. 0 for an empty list, a null
  /// searched object, one that offers no component, or when not found.
  static int Locate(const KOVListPtrKOVIQELNavObjAttrRead& list, KOVIQELNavObjAttrRead* searched);
  /// In a descriptor list, by the descriptors' identifiers. -1 for an empty
  /// list (whatever searched is) or when not found; else 0 for a null searched
  /// descriptor. Null elements are skipped and still count. searched is only
  /// read.
  static int Locate(const KOVListPtrKOVIQELNavObjDesc& list, KOVIQELNavObjDesc*& searched);
  /// In a handle list, by the platform's identifier of the handles'
  /// components (no adaptor is asked). 0 for an empty list, where searched is
  /// not looked at and may be empty; otherwise raises KOVNullVarError for an
  /// empty searched handle; 0 when its object offers no component. An element
  /// whose object offers no component is skipped and still counts; an empty
  /// element handle that the scan reaches raises KOVNullVarError. 0 when not
  /// found. The call holds its own copy of searched until it returns.
  static int Locate(const KOVListValKOVBaseUnknown_var& list, KOVBaseUnknown_var searched);
  /// In an identifier array, by a handle's component, whose identifier is
  /// obtained as in the component form below. Raises KOVNullVarError for an
  /// empty handle, before the array is looked at; -1 when the object offers no
  /// component (whatever the array); 0 for an empty array or when not found.
  static int Locate(const KOVListValKOVPLMID& list, const KOVBaseUnknown_var& searched);
  /// In an identifier array, by the platform's identifier of searched, asked
  /// as given, null included (no adaptor is asked); the identifier is compared
  /// as the platform left it. Positions are GetR's 1 to Size. 0 for an empty
  /// array (nothing asked of searched) or when not found.
  static int Locate(const KOVListValKOVPLMID& list, const KOVIPLMComponent* searched);

  /// 1 when the two descriptors' identifiers are the same PLM identity, 0 when
  /// not; -1 when either descriptor is null, with nothing asked of the other.
  /// Both are only read.
  static int SameIDs(KOVIQELNavObjDesc*& first, KOVIQELNavObjDesc*& second);
  /// 1 when the platform says the two identifiers are the same identity, else
  /// 0; the platform is asked even for an identifier and itself.
  static int SameIDs(const KOVPLMID& first, const KOVPLMID& second);
  /// @}

 private:
  // Never called: the class only carries static operations.
  KOVPLMQELNavServices();
  ~KOVPLMQELNavServices() override;

  // Null at load; set by the first identity query and kept until unload.
  static KOVMetaClass* meta_object;
  // "KOVPLMQELNavServices", from load to unload; read by no operation.
  static const KOVString MSGFILE;
};

#endif  // KOV_PLM_QELNAV_SERVICES_H
