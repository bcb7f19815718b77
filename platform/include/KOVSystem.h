/// \file
/// The platform's meta-class registry and its trace facility.
#ifndef KOV_SYSTEM_H
#define KOV_SYSTEM_H

#include <string>

#include "KOVObjectModel.h"

/// What the registry knows of a class: its identifier, its name and its
/// parent. Meta-classes belong to the registry and live as long as the
/// process.
class KOVMetaClass {
 public:
  /// A meta-class with the values given; made by the registry alone (see
  /// fct_RetrieveMetaObject).
  KOVMetaClass(const GUID& id, std::string name, int classKind, const KOVMetaClass* parent, std::string extendedName,
               std::string framework, int size);
  KOVMetaClass(const KOVMetaClass&) = delete;
  KOVMetaClass& operator=(const KOVMetaClass&) = delete;
  ~KOVMetaClass() = default;

  /// The class identifier; stable for a class name across runs.
  const GUID& GetClassId() const { return _id; }
  /// The registered class name; valid as long as the process.
  const char* GetName() const { return _name.c_str(); }
  /// The parent's meta-class, null for a root; lends.
  const KOVMetaClass* GetParent() const { return _parent; }
  /// The class kind given at registration.
  int GetClassKind() const { return _classKind; }
  /// The extended class name given at registration ("" for none).
  const char* GetExtendedName() const { return _extendedName.c_str(); }
  /// The framework name given at registration ("" for none).
  const char* GetFramework() const { return _framework.c_str(); }
  /// The class size given at registration.
  int GetSize() const { return _size; }
  /// Non-zero when the class is the named class or derives from it, along
  /// the registered parents; 0 for a null name.
  int IsAKindOf(const char* className) const;

 private:
  friend struct kov::standin::internal::Access;
  GUID _id;
  std::string _name;
  int _classKind;
  const KOVMetaClass* _parent;
  std::string _extendedName;
  std::string _framework;
  int _size;
  // Static text of the class's name that lives as long as the process (what
  // the class's ClassName() gives), or null: a kind test asked by this
  // address needs no reading of the text.
  const char* _spelling = nullptr;
};

/// The registry's meta-class for the named class: registered by the first
/// call with the other values given, and the same object on every later call
/// for that name, whatever values those calls pass. Lends; never null.
KOVMetaClass* fct_RetrieveMetaObject(const char* className, int classKind, const KOVMetaClass* parent,
                                     const char* extendedName, const char* framework, int size);

/// Trace modes of a channel; what each one does is the trace facility's.
enum KOVTraMode : int { KOVTraModeDefault = 0, KOVTraModeActive = 1, KOVTraModeSilent = 2 };

/// A named trace channel. It stands registered with the trace facility from
/// construction to destruction.
class KOVTrace {
 public:
  /// Registers a channel called name with the values given (a null text
  /// counts as empty).
  KOVTrace(const char* name, const char* comment, KOVTraMode mode, const char* output, int size);
  KOVTrace(const KOVTrace&) = delete;
  KOVTrace& operator=(const KOVTrace&) = delete;
  /// Unregisters the channel.
  ~KOVTrace();

  /// The channel's name.
  const char* GetName() const { return _name.c_str(); }

 private:
  std::string _name;
};

#endif  // KOV_SYSTEM_H
