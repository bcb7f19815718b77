/// \file
/// The platform's lists and collections.
///
/// Pointer lists never own what they point to: building, copying, appending
/// to, emptying or destroying one adds no reference and drops none. Value
/// lists hold copies. Lists count their positions from 1 to Size(); a
/// position outside them raises KOVError instead of reading memory the list
/// does not own. (Sets of picked objects, KOVSO in KOVDialog.h, count from 0.)
#ifndef KOV_COLLECTIONS_H
#define KOV_COLLECTIONS_H

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "KOVObjectModel.h"
#include "KOVStrings.h"

/// The collections' shared definitions.
struct KOVCollec {
  /// What emptying a collection does with its storage; both forms empty it.
  enum MemoryHandling {
    KeepAllocation = 0,    ///< keeps the storage for later appends
    ReleaseAllocation = 1  ///< gives the storage back
  };
};

/// What the inline value-list operations below tell the platform, which
/// observes every call of its own. Not for applications.
namespace kov::platform_detail {
/// The value-list operation being made.
enum class ListCall : unsigned char { Size, At, Append, RemoveAll };
/// True while the platform observes its calls (a test records them or has
/// scripted some); kept up to date by the platform. Only then is a call told.
extern bool observed;
/// True while the platform registers its values one by one (the test kit's
/// held check); kept up to date by the platform. Only then do the inline
/// constructors and destructors of identifiers tell it of one.
extern bool tracked;
/// Tells the platform of a list operation, with its key value (a position,
/// the new position or pointer, the memory handling); may raise KOVError.
void EnterListObserved(ListCall call, const void* list, long long value);
/// Told first by each list operation: one test while nothing observes.
inline void EnterList(ListCall call, const void* list, long long value) {
  if (observed) EnterListObserved(call, list, value);
}
/// What the platform reads of a value list it registers: the type of its
/// values, and its size.
struct ValueListKind {
  const std::type_info* values;   ///< the type of the values held
  int (*size)(const void* list);  ///< the number of values list holds
};
/// A value list of that kind was built at list: counted, and registered
/// while the platform tracks its values.
void ValueListMade(const void* list, const ValueListKind& kind);
/// The value list at list ends.
void ValueListEnded(const void* list);
/// Raises KOVError for position, which lies outside 1..size.
[[noreturn]] void PositionError(int position, int size);
/// The value of items at position 1..items.size(); raises KOVError
/// elsewhere. The slot's address is compared with the storage's end: one
/// comparison, with no count of the values to work out first.
template <class T>
const T& ValueAt(const std::vector<T>& items, int position) {
  const std::uintptr_t at =
      reinterpret_cast<std::uintptr_t>(items.data()) + (static_cast<std::uintptr_t>(position) - 1) * sizeof(T);
  if (position < 1 || at >= reinterpret_cast<std::uintptr_t>(items.data() + items.size())) {
    PositionError(position, static_cast<int>(items.size()));
  }
  // The slot read is the address compared: measured, reading it by index
  // instead costs scans an instruction or more per element.
  return *reinterpret_cast<const T*>(at);  // NOLINT(performance-no-int-to-ptr): a slot inside the storage
}
}  // namespace kov::platform_detail

/// A list of untyped pointers; the base of every pointer list.
class KOVRawCollPV {
 public:
  /// An empty list; the capacity is a hint.
  explicit KOVRawCollPV(int initialCapacity = 0);
  /// Copies the pointers; adds no reference.
  KOVRawCollPV(const KOVRawCollPV& other);
  /// Copies the pointers in place of those held; adds and drops no reference.
  KOVRawCollPV& operator=(const KOVRawCollPV& other);
  /// Forgets the pointers; releases nothing.
  ~KOVRawCollPV();

  /// The number of pointers held, null ones included.
  int Size() const {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::Size, this, 0);
    return static_cast<int>(_items.size());
  }
  /// Adds p (null allowed) at the end; answers its position.
  int Append(void* p) {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::Append, this,
                                    static_cast<long long>(reinterpret_cast<std::uintptr_t>(p)));
    _items.push_back(p);
    return static_cast<int>(_items.size());
  }
  /// The pointer at position 1..Size(); raises KOVError elsewhere.
  void* Get(int position) const {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::At, this, position);
    return kov::platform_detail::ValueAt(_items, position);
  }
  /// Empties the list; releases nothing.
  void RemoveAll(KOVCollec::MemoryHandling handling = KOVCollec::ReleaseAllocation) {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::RemoveAll, this, handling);
    _items.clear();
    if (handling == KOVCollec::ReleaseAllocation) _items.shrink_to_fit();
  }

  /// The pointers, for the platform's own services: reading them is not
  /// observed. Applications use the operations above.
  const std::vector<void*>& Storage() const { return _items; }
  /// The same, writable.
  std::vector<void*>& Storage() { return _items; }

 private:
  std::vector<void*> _items;
};

/// A typed pointer list over KOVRawCollPV.
template <class T>
class KOVListPtr : public KOVRawCollPV {
 public:
  /// An empty list; the capacity is a hint.
  explicit KOVListPtr(int initialCapacity = 0) : KOVRawCollPV(initialCapacity) {}
  /// Adds p at the end (adding no reference); answers its position.
  int Append(T* p) { return KOVRawCollPV::Append(const_cast<void*>(static_cast<const void*>(p))); }
  /// The pointer at position 1..Size(), possibly null; lends. Raises KOVError
  /// elsewhere.
  T* operator[](int position) const { return static_cast<T*>(Get(position)); }
};

/// A list of values, each a copy.
template <class T>
class KOVListVal {
 public:
  /// An empty list; the capacity is a hint.
  explicit KOVListVal(int initialCapacity = 0) {
    if (initialCapacity > 0) _items.reserve(static_cast<std::size_t>(initialCapacity));
    kov::platform_detail::ValueListMade(this, kKind);
  }
  /// Copies every value.
  KOVListVal(const KOVListVal& other) : _items(other._items) { kov::platform_detail::ValueListMade(this, kKind); }
  /// Copies every value in place of those held.
  KOVListVal& operator=(const KOVListVal& other) = default;
  /// Destroys the values.
  ~KOVListVal() { kov::platform_detail::ValueListEnded(this); }

  /// The number of values held.
  int Size() const {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::Size, this, 0);
    return static_cast<int>(_items.size());
  }
  /// Stores a copy of value at the end; answers its position.
  int Append(const T& value) {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::Append, this,
                                    static_cast<long long>(_items.size()) + 1);
    _items.push_back(value);
    return static_cast<int>(_items.size());
  }
  /// The value at position 1..Size(); raises KOVError elsewhere.
  const T& operator[](int position) const { return At(position); }
  /// The same, writable.
  T& operator[](int position) { return const_cast<T&>(At(position)); }
  /// Empties the list, destroying the values.
  void RemoveAll(KOVCollec::MemoryHandling handling = KOVCollec::ReleaseAllocation) {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::RemoveAll, this, handling);
    _items.clear();
    if (handling == KOVCollec::ReleaseAllocation) _items.shrink_to_fit();
  }

  /// The values, for the platform's own services: reading them is not
  /// observed. Applications use the operations above.
  const std::vector<T>& Storage() const { return _items; }
  /// The same, writable.
  std::vector<T>& Storage() { return _items; }

 protected:
  /// The value at position 1..Size(); raises KOVError elsewhere.
  const T& At(int position) const {
    kov::platform_detail::EnterList(kov::platform_detail::ListCall::At, this, position);
    return kov::platform_detail::ValueAt(_items, position);
  }

 private:
  // What the platform reads of a list of T that it registers.
  static int SizeOf(const void* list) { return static_cast<int>(static_cast<const KOVListVal*>(list)->_items.size()); }
  static constexpr kov::platform_detail::ValueListKind kKind{&typeid(T), &KOVListVal::SizeOf};

  std::vector<T> _items;
};

/// A value array, read by position with GetR.
template <class T>
class KOVOmxBaseArray : public KOVListVal<T> {
 public:
  using KOVListVal<T>::KOVListVal;
  /// The value at position 1..Size(); raises KOVError elsewhere.
  const T& GetR(int position) const { return this->At(position); }
};

/// Integers.
using KOVRawCollint = KOVListVal<int>;
/// Unicode strings.
using KOVListValKOVUnicodeString = KOVListVal<KOVUnicodeString>;
/// Handles; each holds its own reference, given back with the handle.
using KOVListValKOVBaseUnknown_var = KOVListVal<KOVBaseUnknown_var>;

#endif  // KOV_COLLECTIONS_H
