/// \file
/// The dialog, command and selection framework: the agents an interactive
/// command places in its dialog, the sets of picked paths they hold, command
/// headers, and the interfaces through which picked objects are reached
/// (occurrences, search objects, component objects).
///
/// Every operation the library calls is observed by the platform. Those that
/// answer a status can be scripted to answer another (a failure does no
/// work); those that answer none (the agent's values, set and path access,
/// header lookup, IsChecked) can be made to raise, and otherwise do their
/// work.
#ifndef KOV_DIALOG_H
#define KOV_DIALOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVStrings.h"

class KOVMetaClass;

/// Behaviour flags of a dialog agent, combined with |; what each one does is
/// the dialog engine's.
using KOVAgentBehaviour = std::uint64_t;
inline constexpr KOVAgentBehaviour KOVAgentDefault = 0;                   ///< No flag.
inline constexpr KOVAgentBehaviour KOVAgentWithPrevaluation = 1ULL << 0;  ///< Prevaluation (bit 0).
inline constexpr KOVAgentBehaviour KOVAgentMultiAcquisition = 1ULL << 1;  ///< Multiple acquisition (bit 1).
inline constexpr KOVAgentBehaviour KOVAgentRepeat = 1ULL << 2;            ///< Repetition (bit 2).

/// Receives the dialog engine's notifications.
class KOVEventSubscriber : public KOVBaseUnknown {
 public:
  /// A subscriber to nothing yet.
  KOVEventSubscriber();
  // One object of the dialog engine, known by its address: never copied.
  KOVEventSubscriber(const KOVEventSubscriber&) = delete;
  KOVEventSubscriber& operator=(const KOVEventSubscriber&) = delete;
  ~KOVEventSubscriber() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVEventSubscriber".
  static const char* ClassName();
};

/// A command of the dialog engine.
class KOVCommand : public KOVEventSubscriber {
 public:
  /// A command named name.
  explicit KOVCommand(const KOVString& name);
  // One object of the dialog engine, known by its address: never copied.
  KOVCommand(const KOVCommand&) = delete;
  KOVCommand& operator=(const KOVCommand&) = delete;
  ~KOVCommand() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// The engine starts the command; the framework's commands do nothing and
  /// answer S_OK.
  virtual HRESULT Activate();
  /// The engine pauses the command; the framework's commands do nothing and
  /// answer S_OK.
  virtual HRESULT Desactivate();
  /// The engine cancels the command; the framework's commands do nothing and
  /// answer S_OK.
  virtual HRESULT Cancel();
  /// The command's name.
  const KOVString& GetName() const { return _name; }
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVCommand".
  static const char* ClassName();

 private:
  KOVString _name;
};

/// A command that talks with the user through the dialog.
class KOVDialogAgent : public KOVCommand {
 public:
  /// An agent named name with the behaviour flags given, kept as they are.
  KOVDialogAgent(const KOVString& name, KOVAgentBehaviour behaviour);
  // One object of the dialog engine, known by its address: never copied.
  KOVDialogAgent(const KOVDialogAgent&) = delete;
  KOVDialogAgent& operator=(const KOVDialogAgent&) = delete;
  ~KOVDialogAgent() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// Forgets what the agent acquired: no value, no set of values.
  virtual void InitializeAcquisition();
  /// The behaviour flags the agent was built with.
  KOVAgentBehaviour GetBehaviour() const { return _behaviour; }
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVDialogAgent".
  static const char* ClassName();

 private:
  KOVAgentBehaviour _behaviour;
};

/// An agent that acquires values; it accepts objects of a list of element types.
class KOVAcquisitionAgent : public KOVDialogAgent {
 public:
  /// An agent named name with the behaviour flags given, holding no value.
  KOVAcquisitionAgent(const KOVString& name, KOVAgentBehaviour behaviour);
  // One object of the dialog engine, known by its address: never copied.
  KOVAcquisitionAgent(const KOVAcquisitionAgent&) = delete;
  KOVAcquisitionAgent& operator=(const KOVAcquisitionAgent&) = delete;
  ~KOVAcquisitionAgent() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// Non-zero when the agent holds a value or a set of values.
  virtual int IsOutputSetCondition();
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVAcquisitionAgent".
  static const char* ClassName();
};

class KOVSO;

/// An agent that acquires picked objects, or sets of picked paths, of the
/// element types it accepts.
class KOVPathElementAgent : public KOVAcquisitionAgent {
 public:
  /// Accepts firstElementType (a class name; null counts as "") first;
  /// holds no value and no set of values.
  KOVPathElementAgent(const KOVString& name, const char* firstElementType, KOVAgentBehaviour behaviour);
  /// An agent's references to its values are its own: it cannot be copied.
  KOVPathElementAgent(const KOVPathElementAgent&) = delete;
  KOVPathElementAgent& operator=(const KOVPathElementAgent&) = delete;
  /// Gives back the agent's own references to its value and set of values.
  ~KOVPathElementAgent() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;

  /// Adds an accepted element type after those already there.
  void AddElementType(const char* className);
  /// The accepted element types, in the order they were added.
  const std::vector<std::string>& GetElementTypes() const { return _elementTypes; }

  /// The single picked object, or null; lends.
  virtual KOVBaseUnknown* GetElementValue();
  /// The set of picked paths, or null; lends.
  virtual KOVSO* GetListOfValues();
  /// The dialog engine gives the agent a picked object (null: none), in place
  /// of the one it held. The agent keeps a reference of its own to it (not
  /// counted as held) and leaves its set of values as it was: an agent may
  /// hold both.
  virtual void SetValue(KOVBaseUnknown* value);
  /// The dialog engine gives the agent a set of picked paths (null: none), in
  /// place of the one it held; likewise, the single value stays as it was.
  virtual void SetListOfValues(KOVSO* values);
  /// Forgets the value and the set of values, giving back the agent's
  /// references to them.
  void InitializeAcquisition() override;
  /// Non-zero when the agent holds a value or a set of values.
  int IsOutputSetCondition() override;

  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVPathElementAgent".
  static const char* ClassName();

 private:
  std::vector<std::string> _elementTypes;
  KOVBaseUnknown* _value = nullptr;  // with a reference the agent keeps
  KOVSO* _values = nullptr;          // likewise
};

/// A set of objects, addressed from 0 to GetSize() - 1. Holds one reference to
/// each of its entries (null entries are allowed).
class KOVSO : public KOVBaseUnknown {
 public:
  /// An empty set.
  KOVSO();
  /// A set's references are its own: copying one would give them back twice.
  KOVSO(const KOVSO&) = delete;
  KOVSO& operator=(const KOVSO&) = delete;
  /// Gives back the set's references to its entries.
  ~KOVSO() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// The number of entries, null ones included.
  int GetSize() const;
  /// The entry at position 0..GetSize() - 1, possibly null; lends. Raises
  /// KOVError elsewhere.
  KOVBaseUnknown* operator[](int position) const;
  /// Adds entry at the end (null allowed), with a reference of the set's own.
  void AddElement(KOVBaseUnknown* entry);
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVSO".
  static const char* ClassName();

 private:
  std::vector<KOVBaseUnknown*> _entries;
};

/// A picked path: the objects from the root of what was picked down to the
/// picked leaf. Holds one reference to each of them.
class KOVPathElement : public KOVBaseUnknown {
 public:
  /// The path of rootToLeaf (no null entry).
  explicit KOVPathElement(const std::vector<KOVBaseUnknown*>& rootToLeaf);
  /// A path's references are its own: copying one would give them back twice.
  KOVPathElement(const KOVPathElement&) = delete;
  KOVPathElement& operator=(const KOVPathElement&) = delete;
  /// Gives back the path's references to its objects.
  ~KOVPathElement() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// Places the father cursor at the leaf end: the next NextFatherElement
  /// gives the leaf itself.
  void InitToLeafElement();
  /// The object at the cursor, moving it one step towards the root; null once
  /// the root has been given. Lends.
  KOVBaseUnknown* NextFatherElement();
  /// The number of objects on the path.
  int GetSize() const { return static_cast<int>(_objects.size()); }
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVPathElement".
  static const char* ClassName();

 private:
  std::vector<KOVBaseUnknown*> _objects;  // root first
  int _cursor = -1;                       // next position to give; -1: none
};

/// A command header of the application: an entry of its menus and toolbars,
/// registered in the list of headers under its identifier while it lives.
class KOVCommandHeader : public KOVBaseUnknown {
 public:
  /// A header registered under identifier until it is destroyed.
  explicit KOVCommandHeader(const KOVString& identifier);
  /// The header stands in the list of headers from construction on; a copy
  /// would not, so none is made.
  KOVCommandHeader(const KOVCommandHeader&) = delete;
  KOVCommandHeader& operator=(const KOVCommandHeader&) = delete;
  /// Takes the header out of the list of headers.
  ~KOVCommandHeader() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// The identifier the header is registered under.
  const KOVString& GetIdentifier() const { return _identifier; }
  /// The header registered under identifier (the first one registered, when
  /// there are several), or null; lends. A non-zero create would ask for a
  /// missing header to be made; this platform makes none and answers null.
  static KOVCommandHeader* GetHeaderFromList(const KOVString& identifier, unsigned char create);
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVCommandHeader".
  static const char* ClassName();

 private:
  KOVString _identifier;
};

/// A command header with a check state, which chooses what selections take.
class KOVAfrSelectionTypeHeader : public KOVCommandHeader {
 public:
  /// A selection-type header registered under identifier, checked when
  /// checked is non-zero.
  KOVAfrSelectionTypeHeader(const KOVString& identifier, unsigned char checked);
  // The header stands in the list of headers from construction on; a copy
  // would not, so none is made.
  KOVAfrSelectionTypeHeader(const KOVAfrSelectionTypeHeader&) = delete;
  KOVAfrSelectionTypeHeader& operator=(const KOVAfrSelectionTypeHeader&) = delete;
  ~KOVAfrSelectionTypeHeader() override;
  /// The object's meta-class (lent) and its class name.
  KOVMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  /// Non-zero when the header is checked.
  virtual unsigned char IsChecked();
  /// Checks the header (non-zero) or unchecks it (0), as the user does.
  void SetChecked(unsigned char checked) { _checked = checked; }
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVAfrSelectionTypeHeader".
  static const char* ClassName();

 private:
  unsigned char _checked;
};

/// The identifier of KOVIPLMNavOccurrence.
extern const IID IID_KOVIPLMNavOccurrence;
/// The identifier of KOVIPLMNavRepOccurrence.
extern const IID IID_KOVIPLMNavRepOccurrence;
/// The identifier of KOVISearchObject.
extern const IID IID_KOVISearchObject;
/// The identifier of KOVIOmbComponentObject.
extern const IID IID_KOVIOmbComponentObject;

/// An occurrence of the navigator's product tree.
class KOVIPLMNavOccurrence : public KOVBaseUnknown {
 public:
  /// The occurrence's label as the tree shows it.
  virtual HRESULT GetLabel(KOVUnicodeString& label) = 0;
  /// The occurrence above this one in the tree, as a new reference, or left
  /// as it was at the root.
  virtual HRESULT GetParentOccurrence(KOVIPLMNavOccurrence*& parent) = 0;
  /// The occurrence's first related object (its instance), as a new
  /// reference, or left as it was when it has none.
  virtual HRESULT GetFirstRelated(KOVBaseUnknown*& related) = 0;
  /// The occurrence's second related object (its reference), as a new
  /// reference, or left as it was when it has none.
  virtual HRESULT GetSecondRelated(KOVBaseUnknown*& related) = 0;
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVIPLMNavOccurrence".
  static const char* ClassName();
};

/// An occurrence of a representation in the navigator's product tree.
class KOVIPLMNavRepOccurrence : public KOVBaseUnknown {
 public:
  /// The occurrence's label as the tree shows it.
  virtual HRESULT GetLabel(KOVUnicodeString& label) = 0;
  /// The first related object (the representation instance), as a new
  /// reference, or left as it was when there is none.
  virtual HRESULT GetFirstRelated(KOVBaseUnknown*& related) = 0;
  /// The second related object (the representation), as a new reference, or
  /// left as it was when there is none.
  virtual HRESULT GetSecondRelated(KOVBaseUnknown*& related) = 0;
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVIPLMNavRepOccurrence".
  static const char* ClassName();
};

/// An object found by a search, standing for the object searched for.
class KOVISearchObject : public KOVBaseUnknown {
 public:
  /// On success *out holds a new reference of the searched object's interface
  /// iid; E_NOINTERFACE when it offers none, leaving *out as it was.
  virtual HRESULT QuerySearchedObject(const IID& iid, void** out) = 0;
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVISearchObject".
  static const char* ClassName();
};
/// A handle on a search object: built from any object, it holds that
/// object's search-object interface, or nothing.
using KOVISearchObject_var = KOVVar<KOVISearchObject>;

/// An object of the object model that belongs to a component.
class KOVIOmbComponentObject : public KOVBaseUnknown {
 public:
  /// Fills owner with the owning component (the handle holds the reference),
  /// or leaves it as it was when there is none.
  virtual HRESULT GetOwnerComponent(KOVBaseUnknown_var& owner) = 0;
  /// The class's meta-class, registered at the first use; lends.
  static KOVMetaClass* MetaObject();
  /// "KOVIOmbComponentObject".
  static const char* ClassName();
};

/// The rules that decide how commands treat what is picked.
class KOVPLMCommandBehaviourManager {
 public:
  /// S_OK when component is an aggregated representation of a 3D part, E_FAIL
  /// when it is not (a null component included). The variable is left as it
  /// was; reason, when not null, receives why.
  static HRESULT IsAggregatedRepOf3DPart(KOVIPLMComponent*& component, KOVString* reason);
};

#endif  // KOV_DIALOG_H
