/// \file
/// The navigator's data-access services: attribute masks, attribute-read
/// objects, descriptors, change stamps, locks and the connected user.
#ifndef KOV_NAVIGATOR_SERVICES_H
#define KOV_NAVIGATOR_SERVICES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KOVCollections.h"
#include "KOVPLMIdentity.h"

/// Mask kinds: which attributes of a type a mask asks for. Each kind asks for
/// those of the kinds before it too. Other values are refused (E_INVALIDARG).
namespace KOVQELNavMaskKind {
inline constexpr short Identification = 0;  ///< Name, Revision
inline constexpr short Display = 1;         ///< and Description, Owner, Maturity
inline constexpr short Full = 2;            ///< and the type's own attributes
}  // namespace KOVQELNavMaskKind

/// The attributes to read for one PLM type. A value: copies share the
/// attribute names, which no mask changes.
class KOVQELNavInfoAttrMask {
 public:
  /// A mask of type typeId and kind asking for attributes, in that order.
  KOVQELNavInfoAttrMask(const KOVPLMTypeId& typeId, short kind, std::vector<std::string> attributes);
  /// The same, sharing attributes, which is not null.
  KOVQELNavInfoAttrMask(const KOVPLMTypeId& typeId, short kind,
                        std::shared_ptr<const std::vector<std::string>> attributes);
  /// A copy of other, sharing its attribute names.
  KOVQELNavInfoAttrMask(const KOVQELNavInfoAttrMask& other);
  /// Takes other's type, kind and attribute names, sharing the names.
  KOVQELNavInfoAttrMask& operator=(const KOVQELNavInfoAttrMask& other) = default;
  ~KOVQELNavInfoAttrMask();

  /// The type the mask is for.
  const KOVPLMTypeId& GetTypeId() const { return _typeId; }
  /// The mask kind it was built for.
  short GetKind() const { return _kind; }
  /// The number of attributes asked for.
  int Size() const { return static_cast<int>(_attributes->size()); }
  /// The attribute names, in the type's order.
  const std::vector<std::string>& Attributes() const { return *_attributes; }

 private:
  KOVPLMTypeId _typeId;
  short _kind;
  std::shared_ptr<const std::vector<std::string>> _attributes;
};

/// Masks; each entry is a copy.
using KOVListValKOVQELNavInfoAttrMask = KOVListVal<KOVQELNavInfoAttrMask>;

/// A component's change stamp: it moves on whenever the component changes.
class KOVPLMCEStamp {
 public:
  /// The stamp of nothing: serial and revision 0.
  KOVPLMCEStamp() = default;
  /// The stamp of object serial at revision.
  KOVPLMCEStamp(std::uint32_t serial, std::uint64_t revision) : _serial(serial), _revision(revision) {}
  /// The repository's serial number of the stamped object.
  std::uint32_t Serial() const { return _serial; }
  /// How many times the object has changed, counting its creation as 1.
  std::uint64_t Revision() const { return _revision; }
  /// True for the same object at the same revision.
  bool operator==(const KOVPLMCEStamp& o) const { return _serial == o._serial && _revision == o._revision; }
  /// True for another object, or the same at another revision.
  bool operator!=(const KOVPLMCEStamp& o) const { return !(*this == o); }

 private:
  std::uint32_t _serial = 0;
  std::uint64_t _revision = 0;
};
/// Change stamps; each entry is a copy.
using KOVListValKOVPLMCEStamp = KOVListVal<KOVPLMCEStamp>;

/// The identifier of KOVIQELNavObjAttrRead.
extern const IID IID_KOVIQELNavObjAttrRead;
/// The identifier of KOVIQELNavObjDesc.
extern const IID IID_KOVIQELNavObjDesc;

/// The attribute values read for one component under one mask. Answers
/// QueryInterface(IID_KOVIPLMComponent) with its component (a read object
/// of nothing offers none).
class KOVIQELNavObjAttrRead : public KOVBaseUnknown {
 public:
  /// Fills value with the attribute's value as read. E_INVALIDARG when the
  /// attribute was not read (not in the mask, or a null name), which leaves
  /// value as it was.
  virtual HRESULT GetValue(const char* attribute, KOVUnicodeString& value) = 0;
  /// The number of attributes read.
  virtual int GetAttributeCount() const = 0;
  /// The interface's meta-class; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVIQELNavObjAttrRead".
  static const char* ClassName();
};
/// Read objects; the list never owns them.
using KOVListPtrKOVIQELNavObjAttrRead = KOVListPtr<KOVIQELNavObjAttrRead>;

/// The description of a PLM object, as the navigator lists it.
class KOVIQELNavObjDesc : public KOVBaseUnknown {
 public:
  /// Fills id with the described object's identifier (left empty for a
  /// descriptor of nothing).
  virtual HRESULT GetIdentifier(KOVPLMID& id) = 0;
  /// The interface's meta-class; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVIQELNavObjDesc".
  static const char* ClassName();
};
/// Descriptors; the list never owns them.
using KOVListPtrKOVIQELNavObjDesc = KOVListPtr<KOVIQELNavObjDesc>;

/// Mask building.
class KOVQELNavToolbox {
 public:
  /// Sets mask to a new heap mask of type's attributes for kind; the caller
  /// deletes it. E_POINTER for a null type, E_INVALIDARG for an unknown kind;
  /// both leave mask as it was.
  static HRESULT BuildQELNavMask(KOVPLMType* type, short kind, KOVQELNavInfoAttrMask*& mask);
};

/// Reading and lock information.
class KOVQELNavGenericServices {
 public:
  /// Appends to readObjects, for each component in order, the objects read
  /// for it under the first mask of its type (no attribute when none): new
  /// references, which the caller releases. A null component, or one the
  /// repository does not hold, gives none and makes the status S_FALSE.
  /// readObjects is not emptied first.
  static HRESULT GetPLMInfo(const KOVListPtrKOVIPLMComponent& components, const KOVListValKOVQELNavInfoAttrMask& masks,
                            KOVListPtrKOVIQELNavObjAttrRead& readObjects);
  /// The same, also appending each read component's change stamp to stamps.
  static HRESULT GetPLMInfo(const KOVListPtrKOVIPLMComponent& components, const KOVListValKOVQELNavInfoAttrMask& masks,
                            KOVListPtrKOVIQELNavObjAttrRead& readObjects, KOVListValKOVPLMCEStamp& stamps);
  /// Empties flags and owners, then gives one entry to each per component,
  /// at the component's position: flag 0 and an empty owner when not locked,
  /// 1 and the lock holder's identifier when locked (see Repository::Lock and
  /// SetLockEntry in KOVStandIn.h for entries that disagree, and
  /// LimitLockInfo for a service that gives fewer entries). A null
  /// component, or one the repository does not hold, is not locked.
  static HRESULT GetLockInfo(const KOVListPtrKOVIPLMComponent& components, KOVRawCollint& flags,
                             KOVListValKOVUnicodeString& owners);
};

/// The connection.
class KOVQELNavConnectionServices {
 public:
  /// Sets user to the connected user's identifier. E_FAIL when nobody is
  /// connected, which leaves user as it was.
  static HRESULT GetCurrentUserId(KOVUnicodeString& user);
};

#endif  // KOV_NAVIGATOR_SERVICES_H
