// The failure-point sweep (KOVFailurePoints.h) as a GoogleTest assertion:
//   EXPECT_TRUE(kov::testkit::NoFindings(report));
// fails the test with the report: its summary line, then each group of
// findings alike on a line of its own, ending with the rule that reproduces
// it. Namespace: kov::testkit, as the sweep's.
#ifndef KOV_FAILURE_POINTS_TEST_H
#define KOV_FAILURE_POINTS_TEST_H

#include <gtest/gtest.h>

#include "KOVFailurePoints.h"

namespace kov::testkit {

/// Success when the sweep found nothing; otherwise a failure whose message
/// is the report (its summary line, then each group of findings alike), for
/// EXPECT_TRUE and ASSERT_TRUE.
inline ::testing::AssertionResult NoFindings(const SweepReport& report) {
  if (report.Clean()) return ::testing::AssertionSuccess() << report;
  return ::testing::AssertionFailure() << report;
}

}  // namespace kov::testkit

#endif  // KOV_FAILURE_POINTS_TEST_H
