/// \file
/// PLM identity: identifiers, type identifiers, types, components and the
/// platform's identification and metadata services.
#ifndef KOV_PLM_IDENTITY_H
#define KOV_PLM_IDENTITY_H

#include <cstdint>

#include "KOVCollections.h"
#include "KOVObjectModel.h"
#include "KOVStrings.h"

class KOVIAdpPLMIdentificator;
class KOVMetaClass;

namespace kov::platform_detail {
/// What the inline constructors and destructor of KOVPLMID keep and read, in
/// one object: a loop that makes and ends identifiers around its platform
/// calls reaches both through one address, which it can keep in a register.
/// Kept up to date by the platform. Not for applications.
struct IdentifierHooks {
  long* alive;   ///< the platform's count of the identifiers alive; never null
  bool tracked;  ///< the platform registers each identifier (kov::platform_detail::tracked)
};
/// The hooks of every KOVPLMID.
extern IdentifierHooks identifierHooks;
/// The count *identifierHooks.alive, for programs built against headers
/// that counted through it.
extern long& identifiersAlive;
/// Registers the identifier made at id; called only while tracked is set.
void IdentifierMade(const void* id);
/// Forgets the identifier at id, which ends; called only while tracked is set.
void IdentifierEnded(const void* id);
}  // namespace kov::platform_detail

/// The identifier of a PLM type. A value; empty when default-built.
class KOVPLMTypeId {
 public:
  /// An empty type identifier.
  KOVPLMTypeId();
  /// A copy of other.
  KOVPLMTypeId(const KOVPLMTypeId& other);
  /// Takes other's value.
  KOVPLMTypeId& operator=(const KOVPLMTypeId& other) = default;
  ~KOVPLMTypeId();

  /// True for an empty type identifier.
  bool IsNull() const { return _code == 0; }
  /// True when both name the same type (or both are empty).
  bool operator==(const KOVPLMTypeId& other) const { return _code == other._code; }
  /// True when they name different types, or one of them is empty.
  bool operator!=(const KOVPLMTypeId& other) const { return _code != other._code; }

  /// The repository's code for the type; 0 when empty.
  std::uint32_t Code() const { return _code; }
  /// The type identifier of that repository code (empty for 0).
  static KOVPLMTypeId FromCode(std::uint32_t code);

 private:
  // KOVPLMID::GetType writes the code in place: no temporary to count.
  friend class KOVPLMID;
  std::uint32_t _code = 0;
};

/// The identifier of a PLM object. A value, free of heap storage; empty when
/// default-built. An empty identifier stands for nothing: it has the same
/// identity as no identifier, not even another empty one.
class KOVPLMID {
 public:
  /// An empty identifier.
  KOVPLMID() { Made(); }
  /// A copy of other.
  KOVPLMID(const KOVPLMID& other) : _serial(other._serial), _typeCode(other._typeCode) { Made(); }
  /// Takes other's value; the count of identifiers alive is unchanged, and
  /// so is the identifier's registration.
  KOVPLMID& operator=(const KOVPLMID& other) = default;
  ~KOVPLMID() {
    kov::platform_detail::IdentifierHooks& hooks = kov::platform_detail::identifierHooks;
    --*hooks.alive;
    if (hooks.tracked) kov::platform_detail::IdentifierEnded(this);
  }

  /// Fills typeId with the identified object's type. E_FAIL for an empty
  /// identifier, which leaves typeId as it was.
  HRESULT GetType(KOVPLMTypeId& typeId) const;
  /// Writes 1 into result when the two identifiers name the same object, 0
  /// otherwise (always 0 when either is empty). mode is the comparison depth;
  /// every mode compares the whole identity.
  HRESULT IsEqual(const KOVPLMID& other, int mode, unsigned char& result) const {
    if (kov::platform_detail::observed) {
      // The observed path gets a copy of the byte and hands it back: the
      // caller's own byte never has its address taken, so that an inlined
      // comparison stays in registers and its callers branch on it directly.
      unsigned char observedResult = result;
      const HRESULT hr = IsEqualObserved(other, mode, observedResult);
      result = observedResult;
      return hr;
    }
    result = SameAs(other);
    return S_OK;
  }
  /// Fills id from an adaptor identificator. E_POINTER for a null one (or one
  /// the platform did not make), which leaves id as it was.
  static HRESULT GetPLMIDFromAdpIdentificator(KOVIAdpPLMIdentificator* identificator, KOVPLMID& id);

  /// True for an empty identifier.
  bool IsNull() const { return _serial == 0; }
  /// The repository's serial number of the object; 0 when empty.
  std::uint32_t Serial() const { return _serial; }
  /// The identifier of the repository's object serial, of type typeCode.
  static KOVPLMID Make(std::uint32_t serial, std::uint32_t typeCode);

 private:
  // Counts the identifier made now, and registers it while the platform
  // tracks its values: one test of a flag while it does not.
  void Made() {
    kov::platform_detail::IdentifierHooks& hooks = kov::platform_detail::identifierHooks;
    ++*hooks.alive;
    if (hooks.tracked) kov::platform_detail::IdentifierMade(this);
  }
  // IsEqual while the platform observes its calls (see KOVCollections.h).
  HRESULT IsEqualObserved(const KOVPLMID& other, int mode, unsigned char& result) const;
  unsigned char SameAs(const KOVPLMID& other) const { return (!IsNull() && _serial == other._serial) ? 1 : 0; }

  std::uint32_t _serial = 0;
  std::uint32_t _typeCode = 0;
};

/// A PLM type of the metadata. Reference counted: GetPLMTypeFromTypeId gives
/// a reference that the receiver releases.
class KOVPLMType : public KOVBaseUnknown {
 public:
  /// The type's name; valid as long as the type.
  virtual const char* GetName() const = 0;
  /// The type's identifier.
  virtual KOVPLMTypeId GetTypeId() const = 0;
  /// The interface's meta-class; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVPLMType".
  static const char* ClassName();
};

/// What an adaptor knows of an object's PLM identity; read with
/// KOVPLMID::GetPLMIDFromAdpIdentificator.
class KOVIAdpPLMIdentificator : public KOVBaseUnknown {
 public:
  /// The interface's meta-class; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVIAdpPLMIdentificator".
  static const char* ClassName();
};

/// The identifier of KOVIPLMComponent.
extern const IID IID_KOVIPLMComponent;
/// The identifier of KOVIAdpPLMIdentificator.
extern const IID IID_KOVIAdpPLMIdentificator;

/// A PLM component: the unit that nearly every navigator operation takes or
/// gives.
class KOVIPLMComponent : public KOVBaseUnknown {
 public:
  /// Sets identificator to a new reference (the caller releases it), or
  /// leaves it as it was when the component has no adaptor identificator
  /// (E_FAIL).
  virtual HRESULT GetAdpIdentificator(KOVIAdpPLMIdentificator*& identificator) = 0;
  /// The interface's meta-class; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVIPLMComponent".
  static const char* ClassName();
};

/// A list of components; never owns them.
using KOVListPtrKOVIPLMComponent = KOVListPtr<KOVIPLMComponent>;

/// An array of identifiers, read with GetR at positions 1 to Size().
using KOVListValKOVPLMID = KOVOmxBaseArray<KOVPLMID>;

/// The platform's PLM identification services.
class KOVQELNavPLMServices {
 public:
  /// Fills id with the component's identifier. E_POINTER for a null
  /// component and E_FAIL for one whose identity the repository cannot give;
  /// both leave id as it was. The flags choose how hard the platform looks
  /// (loaded objects only, then the adaptor); this repository holds
  /// everything.
  static HRESULT GetPLMID(KOVIPLMComponent* component, KOVPLMID& id, bool loadedOnly, bool viaAdaptor);
};

/// The platform's metadata services.
class KOVQELNavMetadataServices {
 public:
  /// Sets type to a new reference of the type (the caller releases it).
  /// E_INVALIDARG for an empty type identifier and E_FAIL for an unknown one;
  /// both leave type as it was.
  static HRESULT GetPLMTypeFromTypeId(KOVPLMTypeId typeId, KOVPLMType*& type);
};

#endif  // KOV_PLM_IDENTITY_H
