// The fixture of the tests of what a call carries (the journal's details and
// the rules aimed at them): four parts of the embedded default, and the mask a
// read is passed for a type.
#ifndef KOV_TESTS_CALL_DETAILS_TEST_H
#define KOV_TESTS_CALL_DETAILS_TEST_H

#include "KOVPLMComponentAgent.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"
#include "KOVStandInTest.h"

namespace kov::testsupport {

// The mask of kind for type, as the journal shows it passed to a read.
inline kov::standin::PassedMask MaskOf(const char* type, short kind) {
  return kov::standin::PassedMask{kov::standin::Repo().TypeIdOf(type).Code(), kind};
}

class CallDetails : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    bicycle = Repo().Find("Bicycle");
    frame = Repo().Find("Frame");
    saddle = Repo().Find("Saddle");
    shape = Repo().Find("Frame shape");
  }

 public:
  KOVIPLMComponent* bicycle = nullptr;
  KOVIPLMComponent* frame = nullptr;
  KOVIPLMComponent* saddle = nullptr;
  KOVIPLMComponent* shape = nullptr;
};

}  // namespace kov::testsupport

#endif  // KOV_TESTS_CALL_DETAILS_TEST_H
