// The stand-in's picked objects, which the repository makes for a test
// (Repository::NewNavOccurrence and the like, KOVStandIn.h): navigation and
// representation occurrences, search objects and component objects, paths,
// sets and command headers.
#include "KOVDialog.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "kit/Give.h"
#include "kit/Seam.h"
#include "repository/ClassIdentity.h"
#include "repository/Facets.h"
#include "repository/Store.h"

// The interfaces the picked objects implement.
KOV_PLATFORM_META_OF(KOVIPLMNavOccurrence)
KOV_PLATFORM_META_OF(KOVIPLMNavRepOccurrence)
KOV_PLATFORM_META_OF(KOVISearchObject)
KOV_PLATFORM_META_OF(KOVIOmbComponentObject)

namespace kov::standin::internal {
namespace {

// An occurrence's request for one of its related objects, journaled as op
// about the occurrence: gives related to the caller as a new reference, or
// E_FAIL when there is none.
HRESULT GiveRelated(Op op, const KOVBaseUnknown* occurrence, KOVBaseUnknown* related, KOVBaseUnknown*& out) {
  // The verdict is read in a fixed order: an object to give instead of related goes out through
  // GiveTo, a verdict without work returns its status with out untouched, and only then is related
  // looked at.
  const Verdict v = Enter(op, occurrence);
  if (v.give != nullptr) return kov::standin::internal::GiveTo(v, op, occurrence, out);
  if (!v.work) return v.status;
  if (related == nullptr) return E_FAIL;
  // Recorded before its reference is taken: the object is given again.
  if (v.journaled) Gave(op, occurrence, related);
  // The caller gets a reference of its own to release, since the occurrence keeps only a bare
  // pointer and has none to hand over.
  related->AddRef();
  out = related;
  return v.Status(S_OK);
}

// Both related objects are fixed at construction, and either may be null, in which case its getter
// answers E_FAIL.
class NavOccurrence final : public StandIn<KOVIPLMNavOccurrence> {
 public:
  // Stores the pointers without AddRef, so both objects must outlive every call to the getters.
  // Objects the repository made earlier do, as it gives back what it keeps in reverse order.
  NavOccurrence(KOVBaseUnknown* first, KOVBaseUnknown* second) : StandIn(Class()), _first(first), _second(second) {}
  HRESULT GetLabel(KOVUnicodeString& label) override {
    label = KOVUnicodeString("occurrence");
    return S_OK;
  }
  // Fails on every call and leaves the parent argument unwritten; it does not go through Enter as
  // the related getters do.
  HRESULT GetParentOccurrence(KOVIPLMNavOccurrence*& /*parent*/) override { return E_FAIL; }
  HRESULT GetFirstRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::NavOccGetFirstRelated, this, _first, related);
  }
  HRESULT GetSecondRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::NavOccGetSecondRelated, this, _second, related);
  }

 private:
  static const StandInClass& Class() {
    // A function-local static, so the class is registered once, when the first occurrence is
    // constructed, and every later one shares the same record.
    static const StandInClass cls{
        RegisterClass("KOVStandInNavOccurrence", meta::OfKOVIPLMNavOccurrence(), sizeof(NavOccurrence)),
        &IID_KOVIPLMNavOccurrence};
    return cls;
  }
  KOVBaseUnknown* _first;
  KOVBaseUnknown* _second;
};

// Answers through GiveRelated as NavOccurrence does, under Ops of its own, so that a journal or
// verdict can tell the two kinds of occurrence apart.
class RepOccurrence final : public StandIn<KOVIPLMNavRepOccurrence> {
 public:
  RepOccurrence(KOVBaseUnknown* first, KOVBaseUnknown* second) : StandIn(Class()), _first(first), _second(second) {}
  HRESULT GetLabel(KOVUnicodeString& label) override {
    label = KOVUnicodeString("representation occurrence");
    return S_OK;
  }
  HRESULT GetFirstRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::RepOccGetFirstRelated, this, _first, related);
  }
  HRESULT GetSecondRelated(KOVBaseUnknown*& related) override {
    return GiveRelated(Op::RepOccGetSecondRelated, this, _second, related);
  }

 private:
  static const StandInClass& Class() {
    static const StandInClass cls{
        RegisterClass("KOVStandInNavRepOccurrence", meta::OfKOVIPLMNavRepOccurrence(), sizeof(RepOccurrence)),
        &IID_KOVIPLMNavRepOccurrence};
    return cls;
  }
  KOVBaseUnknown* _first;
  KOVBaseUnknown* _second;
};

// Offers no searched interface itself: each query is answered from the facets of the object given
// at construction, which it holds without a reference.
class SearchObject final : public StandIn<KOVISearchObject> {
 public:
  explicit SearchObject(KOVBaseUnknown* searched) : StandIn(Class()), _searched(searched) {}
  HRESULT QuerySearchedObject(const IID& iid, void** out) override {
    // The interface's name is passed as a callable, so this line builds no string itself.
    const Verdict v = EnterNamed(Op::QuerySearchedObject, this, 0, [&iid] { return InterfaceName(iid); });
    if (v.give != nullptr) return GiveInterface(v, Op::QuerySearchedObject, this, iid, out);
    if (!v.work) return v.status;
    // Tested after the verdict, so a verdict without work returns its own status even when out is
    // null.
    if (out == nullptr) return E_POINTER;
    // The cast gives null both for a null _searched and for an object that has no Facets, so both
    // end in E_NOINTERFACE, as does an interface the facets do not offer.
    auto* facets = dynamic_cast<Facets*>(_searched);
    KOVBaseUnknown* target = facets != nullptr ? facets->Offered(iid) : nullptr;
    if (target == nullptr) return E_NOINTERFACE;
    if (v.journaled) Gave(Op::QuerySearchedObject, this, target);
    // As with any interface query, the caller receives a reference it must release.
    target->AddRef();
    *out = target;
    return v.Status(S_OK);
  }

 private:
  static const StandInClass& Class() {
    static const StandInClass cls{
        RegisterClass("KOVStandInSearchObject", meta::OfKOVISearchObject(), sizeof(SearchObject)),
        &IID_KOVISearchObject};
    return cls;
  }
  KOVBaseUnknown* _searched;
};

// Hands out its owner through a handle instead of a raw pointer, so reference counting here
// differs from GiveRelated.
class ComponentObject final : public StandIn<KOVIOmbComponentObject> {
 public:
  explicit ComponentObject(KOVBaseUnknown* owner) : StandIn(Class()), _owner(owner) {}
  HRESULT GetOwnerComponent(KOVBaseUnknown_var& owner) override {
    const Verdict v = Enter(Op::GetOwnerComponent, this);
    // The given object is checked and recorded before the handle is assigned, and the verdict's
    // own status is returned with it.
    if (v.give != nullptr) {
      CheckGive(v, Op::GetOwnerComponent);
      Gave(Op::GetOwnerComponent, this, v.give);
      owner = KOVBaseUnknown_var(v.give);  // the handle adds the caller's reference
      return v.status;
    }
    if (!v.work) return v.status;
    if (_owner == nullptr) return E_FAIL;
    if (v.journaled) Gave(Op::GetOwnerComponent, this, _owner);
    // No AddRef here: the handle takes the caller's reference, and a second one would never be
    // released.
    owner = KOVBaseUnknown_var(_owner);
    return v.Status(S_OK);
  }

 private:
  static const StandInClass& Class() {
    static const StandInClass cls{
        RegisterClass("KOVStandInComponentObject", meta::OfKOVIOmbComponentObject(), sizeof(ComponentObject)),
        &IID_KOVIOmbComponentObject};
    return cls;
  }
  KOVBaseUnknown* _owner;
};

}  // namespace
}  // namespace kov::standin::internal

namespace kov::standin {

using internal::Keep;
using internal::Unobserved;

// The guard stays alive until Keep has returned, so it covers both the making of the object and
// its entry in the store. The result is lent: Keep took over the creator's reference, so the
// caller releases only references it adds.
KOVIPLMNavOccurrence* Repository::NewNavOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated) {
  const Unobserved quiet;
  return Keep(new internal::NavOccurrence(firstRelated, secondRelated));
}

KOVIPLMNavRepOccurrence* Repository::NewRepOccurrence(KOVBaseUnknown* firstRelated, KOVBaseUnknown* secondRelated) {
  const Unobserved quiet;
  return Keep(new internal::RepOccurrence(firstRelated, secondRelated));
}

// A null searched is accepted; queries that reach the ordinary work then answer E_NOINTERFACE.
KOVISearchObject* Repository::NewSearchObject(KOVBaseUnknown* searched) {
  const Unobserved quiet;
  return Keep(new internal::SearchObject(searched));
}

// A null owner is accepted too, and makes GetOwnerComponent answer E_FAIL unless a verdict decides
// otherwise.
KOVIOmbComponentObject* Repository::NewComponentObject(KOVBaseUnknown* owner) {
  const Unobserved quiet;
  return Keep(new internal::ComponentObject(owner));
}

KOVPathElement* Repository::NewPath(const std::vector<KOVBaseUnknown*>& rootToLeaf) {
  const Unobserved quiet;
  return Keep(new KOVPathElement(rootToLeaf));
}

KOVSO* Repository::NewSet(const std::vector<KOVBaseUnknown*>& entries) {
  const Unobserved quiet;
  // Kept before it is filled, so the store already owns the set should adding an element raise.
  KOVSO* set = Keep(new KOVSO());
  // Entries are added in the order given, with neither nulls nor duplicates filtered out here.
  for (KOVBaseUnknown* e : entries) set->AddElement(e);
  return set;
}

KOVCommandHeader* Repository::NewHeader(const char* identifier) {
  const Unobserved quiet;
  return Keep(new KOVCommandHeader(KOVString(identifier)));
}

// The header's constructor takes the state as a number, 1 for checked and 0 for not.
KOVAfrSelectionTypeHeader* Repository::NewSelectionHeader(const char* identifier, bool checked) {
  const Unobserved quiet;
  return Keep(new KOVAfrSelectionTypeHeader(KOVString(identifier), checked ? 1 : 0));
}

}  // namespace kov::standin
