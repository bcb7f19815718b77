// A test run inside a test, as GoogleTest runs one, for the tests of the
// fixture itself: the fixture built first (members a derived one makes
// before the baseline), then SetUp, the body and TearDown with the checks
// after the test, every failure they report caught rather than failing the
// outer test.
#ifndef KOV_INNER_TEST_H
#define KOV_INNER_TEST_H

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KOVStandInTest.h"

namespace kov::testsupport {

// One failure an inner test reported.
struct Failure {
  std::string message;
  std::string file;  // empty when GoogleTest gave none
  int line = 0;
  bool nonfatal = false;
};

// The fixture of an inner test; Self is the derived fixture, which the body
// is given.
template <class Self>
class InnerTest : public testkit::StandInTest {
 public:
  using StandInTest::AllowHeldAfterTest;
  using StandInTest::Repo;

  // SetUp, body, TearDown, as GoogleTest runs a test.
  void Run(const std::function<void(Self&)>& body) {
    SetUp();
    body(static_cast<Self&>(*this));
    TearDown();
  }

 private:
  void TestBody() override {}
};

// An inner test's fixture with nothing of its own.
class PlainInner : public InnerTest<PlainInner> {};

// Makes an Inner and runs body in it; answers what its making, its body and
// the checks after it reported, in order.
template <class Inner>
std::vector<Failure> RunInside(const std::function<void(Inner&)>& body) {
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    Inner inner;
    inner.Run(body);
  }
  std::vector<Failure> reported;
  for (int i = 0; i < failures.size(); ++i) {
    const ::testing::TestPartResult& r = failures.GetTestPartResult(i);
    reported.push_back(
        Failure{r.message(), r.file_name() != nullptr ? r.file_name() : "", r.line_number(), r.nonfatally_failed()});
  }
  return reported;
}

}  // namespace kov::testsupport

#endif  // KOV_INNER_TEST_H
