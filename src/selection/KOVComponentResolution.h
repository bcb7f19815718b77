// The one rule that turns what a user picked (a component, a navigation
// occurrence, a representation occurrence, or an object reached only through
// the search-object interface) into the PLM component it stands for.
//
// Internal to the selection code: not exported from the library. Both
// operations keep nothing between calls, report nothing and throw nothing of
// their own; a platform error raised on the way passes through after every
// reference obtained so far has been released.
//
// The cascade of queries and the search-object test are inline: a path walk
// runs them for every object it gives, and most objects of a path stand for
// no component. What follows a reading that decides is out of line, in
// KOVComponentResolution.cpp.
#ifndef KOV_COMPONENT_RESOLUTION_H
#define KOV_COMPONENT_RESOLUTION_H

#include "KOVDialog.h"
#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"
#include "frame/KOVOwned.h"

namespace kov {

namespace detail {

// The reading of an object as a navigation occurrence, from what the query
// that decided it gave: the component of the occurrence's first related
// object, or, only when it has no first related object, of its second's;
// null when the deciding one offers none, and when the query gave no
// occurrence. The guard is lent, and keeps the occurrence: the caller gives
// it back. The guard itself is taken, not the occurrence, so that the
// caller's code never reads it on the way of a reading that did not decide.
KOVIPLMComponent* ComponentOfNavOccurrence(const Owned<KOVIPLMNavOccurrence>& occurrence);

// As ComponentOfNavOccurrence, then the aggregated-representation rule; object
// is the one being resolved, whose search-object interface the rule falls back
// on. Both are lent.
KOVIPLMComponent* ComponentOfRepOccurrence(const Owned<KOVIPLMNavRepOccurrence>& occurrence, KOVBaseUnknown* object,
                                           unsigned char keepAggregatedRep);

// The owner component of the component object that searchObject searched for,
// or null. The search object is lent.
KOVIPLMComponent* ComponentOfSearchObject(KOVISearchObject& searchObject);

}  // namespace detail

// The owner component of the component object that object's search-object
// interface searched for, or null: when object offers no search-object
// interface, when the search gives no component object (a failure or a
// success without an object), when the component object has no owner, or when
// the owner offers no component. Same reference conventions as
// ResolveComponent.
inline KOVIPLMComponent* ComponentFromSearchObject(KOVBaseUnknown* object) {
  const KOVISearchObject_var searchObject(object);
  if (!searchObject) return nullptr;
  // The handle's reference goes last, after everything the search obtained.
  return detail::ComponentOfSearchObject(*searchObject);
}

// The component that object stands for, or null. The readings are tried in
// this order, and the first one whose interface object offers decides, even
// when it ends in null: the object as a component; as a navigation occurrence
// (its first related object's component, or, only when it has no first
// related object, its second's); as a representation occurrence (likewise,
// then the aggregated-representation rule); otherwise
// ComponentFromSearchObject(object). The rule: a representation's component
// that the platform calls an aggregated representation of a 3D part is
// released and replaced by ComponentFromSearchObject(object) when
// keepAggregatedRep is 0, and kept otherwise.
// object is lent and must not be null. The result carries one reference that
// the caller releases; every other reference obtained is released before
// returning.
inline KOVIPLMComponent* ResolveComponent(KOVBaseUnknown* object, unsigned char keepAggregatedRep) {
  // A status that says the object offers the interface decides the reading,
  // even if no object came with it: the result is then null. What a query
  // that failed handed back all the same goes back before the next reading,
  // where Reset tests the guard in place: after a failure that handed back
  // nothing, which is how queries fail, the guard is read once and no more.
  {
    Owned<KOVIPLMComponent> component;
    if (SUCCEEDED(Query(object, IID_KOVIPLMComponent, component))) return component.Detach();
    component.Reset();
  }
  {
    Owned<KOVIPLMNavOccurrence> occurrence;
    if (SUCCEEDED(Query(object, IID_KOVIPLMNavOccurrence, occurrence))) {
      return detail::ComponentOfNavOccurrence(occurrence);
    }
    occurrence.Reset();
  }
  {
    Owned<KOVIPLMNavRepOccurrence> repOccurrence;
    if (SUCCEEDED(Query(object, IID_KOVIPLMNavRepOccurrence, repOccurrence))) {
      return detail::ComponentOfRepOccurrence(repOccurrence, object, keepAggregatedRep);
    }
    repOccurrence.Reset();
  }
  return ComponentFromSearchObject(object);
}

}  // namespace kov

#endif  // KOV_COMPONENT_RESOLUTION_H
