// Static navigator data services over PLM components: their types, attribute
// masks and attribute-read objects, and locating objects by PLM identity.
//
// Every operation is static and keeps nothing between calls; every call asks
// the platform afresh. Operations that chain platform calls return the status
// of the last call made, unchanged: a failure ends the chain at once, and a
// success other than S_OK is passed on as it came. Out pointers are written
// only by the platform call they are handed to, so callers set them to null
// before a call and test them after. Component lists taken by value are the
// operation's own copies: the caller's list never changes. A platform handle
// reached while empty raises the platform's KOVNullVarError, which passes to
// the caller once the call's temporaries are destroyed.
#ifndef KOV_PLM_QELNAV_SERVICES_H
#define KOV_PLM_QELNAV_SERVICES_H

#include "KOVCollections.h"
#include "KOVNavigatorServices.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavAppsCmnExport.h"
#include "KOVStrings.h"
#include "KOVSystem.h"

class ExportedByKOVPLMQELNavAppsCmn KOVPLMQELNavServices : public KOVBaseUnknown {
 public:
  // ---- Identity towards the platform's registry ----
  // The class registers at the first of these queries, and never again.

  // The class identifier the registry gave the class.
  static const GUID& ClassId();
  // "KOVPLMQELNavServices".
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

  KOVPLMQELNavServices(const KOVPLMQELNavServices& other);
  KOVPLMQELNavServices& operator=(const KOVPLMQELNavServices& other);

  // ---- PLM types ----

  // Fills typeId with component's PLM type identifier: the platform's
  // identifier of the component, then its type. The component is not tested
  // for null. typeId is written only by the platform's type call.
  static HRESULT GetPLMTypeId(KOVIPLMComponent* component, KOVPLMTypeId& typeId);
  // Sets type to component's PLM type: identifier, type identifier, then the
  // metadata's type. On success type holds a reference that the caller
  // releases; type is written only by the platform's lookup.
  static HRESULT GetPLMType(KOVIPLMComponent* component, KOVPLMType*& type);

  // ---- Attribute masks and read access ----

  // Appends to masks one mask per component that gives one, in the order of
  // the components (no gap for those that give none), after what masks
  // already holds. Each component's type comes from the chain of GetPLMType
  // and its mask from the platform's builder with maskKind unchanged; two
  // components of one type get two masks. Always runs to the end of the list.
  // Returns the status of the last platform call made for the last component,
  // so a failure although earlier masks were appended, or a success although
  // none was; S_OK for an empty list.
  static HRESULT BuildQELNavMask(KOVListPtrKOVIPLMComponent components, short maskKind,
                                 KOVListValKOVQELNavInfoAttrMask& masks);
  // Sets readObject to the attribute-read object of component under the mask
  // of its type and maskKind, a reference that the caller releases. E_FAIL for
  // a null component, with no platform call. Otherwise the status of the list
  // form for the one component; readObject is written only when that status
  // is a success and the read gave an object. Should the read give more than
  // one object for the component, only the first is handed on: the others
  // are released before the call returns.
  static HRESULT GetAttrReadAccess(KOVIPLMComponent* component, short maskKind, KOVIQELNavObjAttrRead*& readObject);
  // Builds the masks of the components (as BuildQELNavMask, into a list of
  // its own); when that fails its status is returned and no read is made.
  // Otherwise one read for all the components, those that gave no mask too,
  // which appends to readObjects their attribute-read objects (references
  // the caller releases); the read's status is returned. readObjects is
  // neither emptied first nor looked at after.
  static HRESULT GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                                   KOVListPtrKOVIQELNavObjAttrRead& readObjects);
  // The same, the read also appending the components' change stamps to
  // stamps; stamps is untouched when mask building fails.
  static HRESULT GetAttrReadAccess(KOVListPtrKOVIPLMComponent components, short maskKind,
                                   KOVListPtrKOVIQELNavObjAttrRead& readObjects, KOVListValKOVPLMCEStamp& stamps);

  // ---- Locating by PLM identity ----
  // Each Locate gives the 1-based position of the first element with the
  // searched object's identity; lists are never changed and every reference
  // obtained is released.

  // In a component list, by a handle's component. Raises KOVNullVarError for
  // an empty handle; -1 when its object offers no component; 0 when not found.
  static int Locate(const KOVListPtrKOVIPLMComponent& list, const KOVBaseUnknown_var& searched);
  // In a component list, by component (null: an empty identity is searched).
  // 0 when not found or the list is empty.
  static int Locate(const KOVListPtrKOVIPLMComponent& list, const KOVIPLMComponent* searched);
  // In an attribute-read list, by the component searched offers: the position
  // in list of the first element whose component matches. 0 when not found,
  // for an empty list, a null searched object or one that offers no component.
  static int Locate(const KOVListPtrKOVIQELNavObjAttrRead& list, KOVIQELNavObjAttrRead* searched);
  // In a descriptor list, by descriptor. -1 for an empty list or when not
  // found; 0 for a null searched descriptor. Null elements are skipped.
  static int Locate(const KOVListPtrKOVIQELNavObjDesc& list, KOVIQELNavObjDesc*& searched);
  // In a handle list, by a handle's component. 0 for an empty list (the
  // handle is not looked at), when its object offers no component, or when
  // not found. Raises KOVNullVarError for an empty searched handle and for an
  // empty element handle that the scan reaches.
  static int Locate(const KOVListValKOVBaseUnknown_var& list, KOVBaseUnknown_var searched);
  // In an identifier array, by a handle's component. Raises KOVNullVarError
  // for an empty handle; -1 when its object offers no component; 0 when not found.
  static int Locate(const KOVListValKOVPLMID& list, const KOVBaseUnknown_var& searched);
  // In an identifier array, by component. 0 when not found or the array is empty.
  static int Locate(const KOVListValKOVPLMID& list, const KOVIPLMComponent* searched);

  // 1 when the two descriptors describe the same PLM object, 0 when not, -1
  // when either is null.
  static int SameIDs(KOVIQELNavObjDesc*& first, KOVIQELNavObjDesc*& second);
  // 1 when the platform says the two identifiers are the same identity, else 0.
  static int SameIDs(const KOVPLMID& first, const KOVPLMID& second);

 private:
  KOVPLMQELNavServices();
  ~KOVPLMQELNavServices() override;

  static KOVMetaClass* meta_object;
  static const KOVString MSGFILE;
};

#endif  // KOV_PLM_QELNAV_SERVICES_H
