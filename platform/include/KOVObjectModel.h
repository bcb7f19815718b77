/// \file
/// The platform's object model: status codes, class and interface
/// identifiers, the reference-counted base of every platform object, its
/// handles and the platform error that a handle reached while empty raises.
///
/// Reference rules, which every operation of the platform follows and whose
/// effect each declaration states: an out pointer filled by a successful call
/// holds a new reference that the receiver gives back with Release; a pointer
/// that is "lent" carries no reference and must not be released.
///
/// This is one of the platform's interface headers (platform/include): the
/// library is written against them alone, and a build against the real
/// platform replaces them with the platform's own.
#ifndef KOV_OBJECT_MODEL_H
#define KOV_OBJECT_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

/// Status of a platform operation: non-negative is success, negative failure.
using HRESULT = std::int32_t;
/// A reference count.
using ULONG = std::uint32_t;

/// \name Status codes
/// @{
inline constexpr HRESULT S_OK = 0;     ///< success
inline constexpr HRESULT S_FALSE = 1;  ///< success, with something to note (a partial answer)
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001U);       ///< not implemented
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002U);   ///< the interface is not offered
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003U);       ///< a null pointer where one is needed
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004U);         ///< the operation was abandoned
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005U);          ///< unspecified failure
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFU);    ///< an unexpected failure
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005U);  ///< refused
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000EU);   ///< out of memory
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057U);    ///< an argument out of range
/// @}

/// True for any non-negative status, S_FALSE included.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
/// True for any negative status.
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

/// A 128-bit class or interface identifier.
struct GUID {
  std::uint32_t Data1;    ///< The first 32 bits, as one number.
  std::uint16_t Data2;    ///< The next 16 bits.
  std::uint16_t Data3;    ///< The 16 bits after those.
  std::uint8_t Data4[8];  ///< The last 64 bits, byte by byte.
};
/// An interface identifier.
using IID = GUID;
/// A class identifier.
using CLSID = GUID;

/// True when all 128 bits are equal.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
/// True when any bit differs.
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

class KOVMetaClass;
namespace kov::standin::internal {
struct Access;
}

/// The platform error. Raised by the platform, never by the library; it
/// passes through the library to the application that called it.
class KOVError : public std::exception {
 public:
  /// An error that says message.
  explicit KOVError(std::string message);
  /// The message; valid as long as the error.
  const char* what() const noexcept override;

 private:
  std::string _message;
};

/// The error raised when an empty handle is reached through.
class KOVNullVarError : public KOVError {
 public:
  /// An error that says a null handle was reached.
  KOVNullVarError();
};

/// Raises KOVNullVarError. Never returns.
[[noreturn]] void ThrowErrorNullVar();

/// The identifier of KOVBaseUnknown, which every platform object offers.
extern const IID IID_KOVBaseUnknown;

/// Base of every platform object and interface. An object starts with one
/// reference, owned by whoever created it; the last Release deletes it.
class KOVBaseUnknown {
 public:
  /// An object with one reference, its creator's.
  KOVBaseUnknown();
  /// A copy is a new object with a reference count of its own (one).
  KOVBaseUnknown(const KOVBaseUnknown& other);
  /// Leaves the reference count of both objects as it was.
  KOVBaseUnknown& operator=(const KOVBaseUnknown& other);

  /// On success, *out holds a new reference of the asked interface; the
  /// caller releases it. On failure (E_NOINTERFACE, or E_POINTER for a null
  /// out) *out is left as it was.
  virtual HRESULT QueryInterface(const IID& iid, void** out);
  /// Adds one reference; answers the new count.
  virtual ULONG AddRef();
  /// Gives one reference back, deleting the object with the last one;
  /// answers the count left.
  virtual ULONG Release();
  /// Automation: the platform's objects answer E_NOTIMPL and touch no
  /// argument.
  virtual HRESULT GetTypeInfoCount(unsigned int* count);
  /// Automation: answers E_NOTIMPL and touches no argument.
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned long locale, void** info);
  /// Automation: answers E_NOTIMPL and touches no argument.
  virtual HRESULT GetIDsOfNames(const IID& iid, char** names, unsigned int count, unsigned long locale, long* ids);
  /// Automation: answers E_NOTIMPL and touches no argument.
  virtual HRESULT Invoke(long member, const IID& iid, unsigned long locale, unsigned short flags, void* params,
                         void* result, void* exception, unsigned int* argError);
  /// The interface of that name, as a new reference (the caller releases
  /// it), or null when the object does not offer it or the name is unknown.
  virtual KOVBaseUnknown* QueryInterface(const char* interfaceName);
  /// Frees the object; called by the last Release, or by delete.
  virtual ~KOVBaseUnknown();
  /// The meta-class of the object's class; lends, the registry owns it.
  virtual KOVMetaClass* GetMetaObject() const;
  /// The name of the object's class.
  virtual const char* IsA() const;
  /// Non-zero when the object's class is, or derives from, the named class;
  /// 0 for a null name.
  virtual int IsAKindOf(const char* className) const;
  /// The object that implements this one; lends. The platform's objects are
  /// their own implementation.
  virtual KOVBaseUnknown* GetImpl(int flag = 0) const;
  /// Ignored by the platform's objects, which are their own implementation.
  virtual void SetImpl(KOVBaseUnknown* impl);
  /// Non-zero when the object stands for nothing; the platform's objects
  /// answer 0.
  virtual int IsNull() const;
  /// Non-zero when other is the same object (not the same PLM identity).
  virtual int IsEqual(const KOVBaseUnknown* other) const;
  /// Moves the object between life-cycle states; the platform's objects
  /// answer E_NOTIMPL.
  virtual HRESULT ChangeComponentState(int from, int to, const KOVBaseUnknown* data = nullptr);

  /// The meta-class of KOVBaseUnknown itself, registered on first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVBaseUnknown".
  static const char* ClassName();

  /// Class-level allocation, used for every platform object and every
  /// object deleted through the virtual destructor.
  static void* operator new(std::size_t size);
  /// Gives back what operator new gave.
  static void operator delete(void* p) noexcept;

  /// The current reference count (for diagnostics).
  ULONG RefCount() const { return _refCount; }

 private:
  friend struct kov::standin::internal::Access;
  ULONG _refCount = 1;
};

/// A handle that holds one reference or none. Built from a pointer of another
/// interface it asks that object for T by name; built from a T it adds a
/// reference. Reaching through an empty handle raises KOVNullVarError.
template <class T>
class KOVVar {
 public:
  /// An empty handle.
  KOVVar() = default;
  /// Adds a reference to p (none when p is null).
  KOVVar(T* p) : _p(p) {  // NOLINT(google-explicit-constructor): handles convert
    if (_p != nullptr) _p->AddRef();
  }
  /// Holds o's interface T, or nothing when o is null or does not offer it.
  template <class U, class = std::enable_if_t<!std::is_base_of_v<T, U>>>
  KOVVar(U* o) {  // NOLINT(google-explicit-constructor)
    if (o != nullptr) _p = static_cast<T*>(o->QueryInterface(T::ClassName()));
  }
  /// Holds other's object with a reference of its own.
  KOVVar(const KOVVar& other) : KOVVar(other._p) {}
  /// Takes other's reference over; other is left empty.
  KOVVar(KOVVar&& other) noexcept : _p(other._p) { other._p = nullptr; }
  /// Holds other's object with a reference of its own, releasing the one it
  /// held.
  KOVVar& operator=(const KOVVar& other) {
    KOVVar copy(other);
    Swap(copy);
    return *this;
  }
  /// Takes other's reference over, releasing the one it held; other is left
  /// empty.
  KOVVar& operator=(KOVVar&& other) noexcept {
    KOVVar moved(static_cast<KOVVar&&>(other));
    Swap(moved);
    return *this;
  }
  /// Releases the reference held, if any.
  ~KOVVar() {
    if (_p != nullptr) _p->Release();
  }

  /// True when the handle holds no object.
  bool operator!() const { return _p == nullptr; }
  /// The object held; raises KOVNullVarError when there is none.
  T* operator->() const {
    if (_p == nullptr) ThrowErrorNullVar();
    return _p;
  }
  /// The object held, or null; lends.
  operator T*() const { return _p; }  // NOLINT(google-explicit-constructor)

 private:
  void Swap(KOVVar& other) noexcept {
    T* p = _p;
    _p = other._p;
    other._p = p;
  }
  T* _p = nullptr;
};

/// A handle on any platform object.
using KOVBaseUnknown_var = KOVVar<KOVBaseUnknown>;

#endif  // KOV_OBJECT_MODEL_H
