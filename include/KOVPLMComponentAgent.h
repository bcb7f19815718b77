// The selection agent of the navigator's interactive commands: it accepts
// picked PLM components, navigation occurrences and (unless the
// "ProductSelectCH" selection header is checked) search objects, and turns
// what the user picked into PLM components.
#ifndef KOV_PLM_COMPONENT_AGENT_H
#define KOV_PLM_COMPONENT_AGENT_H

#include "KOVDialog.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "KOVPLMQELNavAppsCmnExport.h"
#include "KOVStrings.h"
#include "KOVSystem.h"

class ExportedByKOVPLMQELNavAppsCmn KOVPLMComponentAgent : public KOVPathElementAgent {
 public:
  // ---- Identity towards the platform's registry ----
  // The class registers at the first of these queries, and never again.

  // The class identifier the registry gave the class.
  static const GUID& ClassId();
  // "KOVPLMComponentAgent".
  static const char* ClassName();
  // The same as ClassName(), whatever object it is asked of.
  const char* IsA() const override;
  // The class's meta-class; lends, the registry owns it.
  static KOVMetaClass* MetaObject();
  // The same as MetaObject().
  KOVMetaClass* GetMetaObject() const override;
  // What the class's meta-class answers for className.
  int IsAKindOf(const char* className) const override;
  // Always null: agents are made by their commands.
  static KOVBaseUnknown* CreateItself();

  // An agent named name with the given behaviour flags (both passed to the
  // base unchanged), accepting, in this order, KOVIPLMComponent,
  // KOVIPLMNavOccurrence and, unless the "ProductSelectCH" header is a
  // selection-type header that is checked at this moment, KOVISearchObject.
  // The header is read only here: a later change of its state does not
  // affect the agent.
  KOVPLMComponentAgent(const KOVString& name, KOVAgentBehaviour behaviour);
  // An agent is one object of its command's dialog: never copied.
  KOVPLMComponentAgent(const KOVPLMComponentAgent&) = delete;
  KOVPLMComponentAgent& operator=(const KOVPLMComponentAgent&) = delete;
  // Destroys the base part, and does nothing else.
  ~KOVPLMComponentAgent() override;

  // Appends to components the component of the single picked object or,
  // when there is none, one component per picked path of the set, in the
  // set's order: the component of the object nearest the path's leaf that
  // gives one. The list is only appended to: what it held stays in front and
  // nothing is compared, so a component picked twice comes twice. Each
  // appended component carries a reference that the caller releases.
  // keepAggregatedRep non-zero keeps a picked aggregated representation of a
  // 3D part as it is; 0 replaces it by what its search object finds.
  // S_OK for a picked object that gives a component, and for any set of
  // paths, even one that gives nothing; E_FAIL, appending nothing, for a
  // picked object that gives none (the set is then not looked at) or when
  // nothing was picked. Entries of the set that are null or not paths are
  // passed over. Changes nothing in the agent but the paths' father cursors.
  HRESULT GetSelectedComponents(KOVListPtrKOVIPLMComponent& components, unsigned char keepAggregatedRep);

 private:
  static KOVMetaClass* meta_object;
};

#endif  // KOV_PLM_COMPONENT_AGENT_H
