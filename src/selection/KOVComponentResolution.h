// The one rule that turns what a user picked (a component, a navigation
// occurrence, a representation occurrence, or an object reached only through
// the search-object interface) into the PLM component it stands for.
//
// Internal to the selection code: not exported from the library. Both
// operations keep nothing between calls, report nothing and throw nothing of
// their own; a platform error raised on the way passes through after every
// reference obtained so far has been released.
#ifndef KOV_COMPONENT_RESOLUTION_H
#define KOV_COMPONENT_RESOLUTION_H

#include "KOVObjectModel.h"
#include "KOVPLMIdentity.h"

namespace kov {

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
KOVIPLMComponent* ResolveComponent(KOVBaseUnknown* object, unsigned char keepAggregatedRep);

// The owner component of the component object that object's search-object
// interface searched for, or null: when object offers no search-object
// interface, when the search gives no component object (a failure or a
// success without an object), when the component object has no owner, or when
// the owner offers no component. Same reference conventions as
// ResolveComponent.
KOVIPLMComponent* ComponentFromSearchObject(KOVBaseUnknown* object);

}  // namespace kov

#endif  // KOV_COMPONENT_RESOLUTION_H
