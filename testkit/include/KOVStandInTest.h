// The GoogleTest fixture for testing an application command on the stand-in
// platform: a freshly reset stand-in with the journal recording, and the live
// gauges as they stood before the test, so that a test can assert what it left
// held.
#ifndef KOV_STAND_IN_TEST_H
#define KOV_STAND_IN_TEST_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace kov::testkit {

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    standin::TheJournal().Record(true);
    _baseline = standin::Live();
  }
  void TearDown() override { standin::ResetSeam(); }

  static standin::Repository& Repo() { return standin::Repo(); }
  static standin::Journal& Journal() { return standin::TheJournal(); }
  // Forgets the calls made so far, so that the journal holds only what follows.
  static void ForgetCalls() { standin::TheJournal().Clear(); }
  static std::size_t Calls(standin::Op op) { return standin::TheJournal().Count(op); }
  static std::size_t Calls(standin::Op op, const void* subject) { return standin::TheJournal().Count(op, subject); }

  // References held now beyond those held when the test began.
  long HeldReferences() const { return standin::Live().references - _baseline.references; }
  // Platform objects alive now beyond those alive when the test began.
  long LiveObjects() const { return standin::Live().objects - _baseline.objects; }
  long LiveIds() const { return standin::Live().plmIds - _baseline.plmIds; }
  long LiveTypeIds() const { return standin::Live().typeIds - _baseline.typeIds; }
  long LiveMasks() const { return standin::Live().masks - _baseline.masks; }
  long LiveLists() const { return standin::Live().lists - _baseline.lists; }

 private:
  standin::Gauges _baseline;
};

// Names each case of a table-driven test after its case's `name` text, with
// what gtest does not take in a name turned into '_'.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};

}  // namespace kov::testkit

#endif  // KOV_STAND_IN_TEST_H
