/// \file
/// The selection agent of the navigator's interactive commands. A command
/// places a KOVPLMComponentAgent in its dialog to let the user pick PLM
/// components: the agent accepts picked components, navigation occurrences
/// and (unless the application's "ProductSelectCH" selection header is
/// checked when the agent is built) search objects. Everything about taking
/// the picks is the platform's path-element agent's; the agent adds only the
/// accepted element types and GetSelectedComponents, which turns what was
/// picked into PLM components for the command.
///
/// The rules of statuses, out parameters, lists, references and errors that
/// every operation of the library keeps are stated in KOVPLMQELNavServices.h.
#ifndef KOV_PLM_COMPONENT_AGENT_H
#define KOV_PLM_COMPONENT_AGENT_H

#include "KOVDialog.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavAppsCmnExport.h"
#include "KOVStrings.h"
#include "KOVSystem.h"

/// A selection agent that accepts PLM components, navigation occurrences and,
/// depending on the "ProductSelectCH" header, search objects, and gives the
/// command the PLM components of what the user picked.
///
/// The agent holds nothing of its own: its name, behaviour flags, element
/// types and picked values are held by KOVPathElementAgent. The command that
/// makes an agent deletes it when it is done with it.
class ExportedByKOVPLMQELNavAppsCmn KOVPLMComponentAgent : public KOVPathElementAgent {
 public:
  /// \name Identity towards the platform's registry
  /// The class registers with the registry, under KOVPathElementAgent, at
  /// the first of these queries made of it (CreateItself() aside, which asks
  /// nothing of the registry), and never again; later queries read the
  /// cached meta-class.
  /// @{

  /// The class identifier that the registry gave the class.
  static const GUID& ClassId();
  /// "KOVPLMComponentAgent", as the registry holds it.
  static const char* ClassName();
  /// The same as ClassName(), whatever object it is asked of.
  const char* IsA() const override;
  /// The class's meta-class; lends, the registry owns it.
  static KOVMetaClass* MetaObject();
  /// The same as MetaObject(), whatever object it is asked of.
  KOVMetaClass* GetMetaObject() const override;
  /// What the class's meta-class answers for className, unchanged.
  int IsAKindOf(const char* className) const override;
  /// Always null: agents are made by their commands, never by the registry.
  static KOVBaseUnknown* CreateItself();
  /// @}

  /// An agent named name with the given behaviour flags (both passed to the
  /// base unchanged), accepting, in this order, KOVIPLMComponent,
  /// KOVIPLMNavOccurrence and, unless the "ProductSelectCH" header is a
  /// selection-type header that is checked at this moment, KOVISearchObject.
  /// A missing header, or one of another kind, counts as unchecked. The
  /// header is read only here, neither kept nor released: a later change of
  /// its state does not affect the agent.
  KOVPLMComponentAgent(const KOVString& name, KOVAgentBehaviour behaviour);
  /// An agent is one object of its command's dialog: never copied.
  KOVPLMComponentAgent(const KOVPLMComponentAgent&) = delete;
  KOVPLMComponentAgent& operator=(const KOVPLMComponentAgent&) = delete;
  /// Destroys the base part, and does nothing else.
  ~KOVPLMComponentAgent() override;

  /// Appends to components the component of the single picked object or,
  /// when there is none, one component per picked path of the set, in the
  /// set's order: the component of the object nearest the path's leaf that
  /// gives one (the objects nearer the root are then not looked at).
  ///
  /// What component a picked object, or an object of a path, gives: the
  /// first of these interfaces that the object offers decides, even when its
  /// reading ends in nothing.
  ///  - KOVIPLMComponent: the object itself.
  ///  - KOVIPLMNavOccurrence: the component of its first related object or,
  ///    only when it has none, of its second; nothing when that object offers
  ///    no component.
  ///  - KOVIPLMNavRepOccurrence: the same; but when that component is an
  ///    aggregated representation of a 3D part and keepAggregatedRep is 0,
  ///    what the last reading below finds for the picked object instead, or
  ///    nothing.
  ///  - None of these: the owner component of the component object that the
  ///    object's search object searched, or nothing.
  ///
  /// The list is only appended to: what it held stays in front and nothing
  /// is compared, so a component picked twice comes twice. Each appended
  /// component carries a reference that the caller releases.
  /// keepAggregatedRep non-zero keeps a picked aggregated representation of
  /// a 3D part as it is; 0 replaces it by what the picked object's search
  /// object finds, or by nothing.
  ///
  /// \returns S_OK for a picked object that gives a component, and for any
  /// set of paths, even one that gives nothing; E_FAIL, appending nothing,
  /// for a picked object that gives none (the set is then not looked at) or
  /// when nothing was picked. Entries of the set that are null or not paths
  /// are passed over. Changes nothing in the agent but the paths' father
  /// cursors; each call appends afresh. Everything the platform lends the
  /// agent (the picked object, the set, the paths and their objects) is
  /// neither kept nor released.
  HRESULT GetSelectedComponents(KOVListPtrKOVIPLMComponent& components, unsigned char keepAggregatedRep);

 private:
  // Null at load; set by the first identity query and kept until unload.
  static KOVMetaClass* meta_object;
};

#endif  // KOV_PLM_COMPONENT_AGENT_H
