// An application's own test of its command, written against the installed
// test kit as a user of the package writes it: the fixture gives a fresh
// stand-in with the journal on, a rule scripts a platform failure, and the
// assertions cover the result, the platform calls made and the references
// left held; the failure-point sweep, from the package's static library,
// fails each platform call of the command in turn.
#include <gtest/gtest.h>

#include "KOVFailurePointsTest.h"
#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVSeam.h"
#include "KOVStandInTest.h"

namespace {

using kov::standin::Op;

// The components the agent handed out, each released on every way out, a
// raise too. The destructor reads the list's storage: no platform call that
// can raise runs there.
class Picked {
 public:
  Picked() = default;
  Picked(const Picked&) = delete;
  Picked& operator=(const Picked&) = delete;
  ~Picked() {
    for (void* component : list.Storage()) static_cast<KOVIPLMComponent*>(component)->Release();
  }
  KOVListPtrKOVIPLMComponent list{0};
};

// The application's command: the lock status of what the user picked, or -1
// when there is none.
HRESULT LockStatusOfPick(KOVBaseUnknown* pick, int& status) {
  KOVPLMComponentAgent agent(KOVString("LockOfPick"), KOVAgentDefault);
  agent.SetValue(pick);
  Picked picked;
  HRESULT hr = agent.GetSelectedComponents(picked.list, 0);
  if (FAILED(hr)) return hr;
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  hr = KOVPLMQELNavSecurityServices::GetLockStatus(picked.list, statuses, owners);
  if (SUCCEEDED(hr) && statuses.Size() == 1) status = statuses[1];
  return hr;
}

class LockStatusOfPickTest : public kov::testkit::StandInTest {};

TEST_F(LockStatusOfPickTest, TheFrameIsLockedByTheConnectedUserAndTheSaddleByAnother) {
  int frame = -1;
  int saddle = -1;
  EXPECT_EQ(LockStatusOfPick(Repo().Find("Frame"), frame), S_OK);
  EXPECT_EQ(LockStatusOfPick(Repo().Find("Saddle"), saddle), S_OK);
  EXPECT_EQ(frame, KOVPLMQELNavSecurityServices::KOVLockHeldByUser);
  EXPECT_EQ(saddle, KOVPLMQELNavSecurityServices::KOVLockHeldByOther);
  EXPECT_EQ(Calls(Op::GetLockInfo), 2u);
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(LockStatusOfPickTest, AFailingLockServiceComesBackUnchanged) {
  kov::standin::When(Op::GetLockInfo).Return(E_ACCESSDENIED);
  int status = -1;
  EXPECT_EQ(LockStatusOfPick(Repo().Find("Frame"), status), E_ACCESSDENIED);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Calls(Op::GetLockInfo), 1u);
  EXPECT_EQ(HeldReferences(), 0);
}

TEST_F(LockStatusOfPickTest, PassesEveryPlatformFailureOnAndLeavesNothingHeld) {
  const kov::testkit::SweepReport report =
      kov::testkit::SweepFailurePoints([] { return kov::standin::Repo().Find("Frame"); },
                                       [](KOVIPLMComponent* frame) {
                                         int status = -1;
                                         return LockStatusOfPick(frame, status);
                                       },
                                       [](kov::testkit::SweepRun&, KOVIPLMComponent*) {});
  EXPECT_GT(report.points.size(), 0u);
  EXPECT_TRUE(kov::testkit::NoFindings(report));
}

// What a test suite built under the address sanitizer is for: a read of
// freed memory in the application's own code ends the test with the
// sanitizer's report. Disabled: the consumer tests run it on purpose, in
// the sanitized build alone, and expect it to be caught.
TEST(SanitizerCatches, DISABLED_AReadOfFreedMemory) {
  auto* picked = new int(7);
  volatile int* stale = picked;
  delete picked;
  EXPECT_EQ(*stale, 7);
}

}  // namespace
