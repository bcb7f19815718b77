// The fixture of the seam's own tests (the rules and the journal): two parts
// of the embedded default to aim rules at, and the one call they script.
#ifndef KOV_TESTS_SEAM_RULES_TEST_H
#define KOV_TESTS_SEAM_RULES_TEST_H

#include "KOVPLMIdentity.h"
#include "KOVStandInTest.h"

namespace kov::testsupport {

// The status of GetPLMID for component: the one call the rules script.
inline HRESULT IdStatus(KOVIPLMComponent* component) {
  KOVPLMID id;
  return KOVQELNavPLMServices::GetPLMID(component, id, true, false);
}

class SeamRules : public kov::testkit::StandInTest {
 protected:
  KOVIPLMComponent* frame = Repo().Find("Frame");
  KOVIPLMComponent* saddle = Repo().Find("Saddle");
};

}  // namespace kov::testsupport

#endif  // KOV_TESTS_SEAM_RULES_TEST_H
