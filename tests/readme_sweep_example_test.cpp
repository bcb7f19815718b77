// The failure-point sweep example of the README's "Testing your own
// command": that section's application command, CountEditable, and its
// fixture, then the sweep of the command, as an application developer writes
// it.
//
// The command here gives back what it picked also when the platform raises:
// the sweep of the section's first version, which releases the picked
// components only on the way out by return, reports every run with a raise
// after the first component was picked (the components are left held).
#include <gtest/gtest.h>

#include <memory>

#include "KOVPLMComponentAgent.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVStandInTest.h"

using kov::standin::Op;

namespace {

// Gives back the picked components from position next on, moving next past
// each one given back: after a raise, a second call gives back the rest.
void GiveBack(const KOVListPtrKOVIPLMComponent& picked, int& next) {
  for (; next <= picked.Size(); ++next) picked[next]->Release();
}

// The application's command: how many of the picked components may the
// connected user edit (free, or locked by the user)? Gives back every
// component it obtained, on every way out, a platform error's too.
HRESULT CountEditable(KOVPLMComponentAgent& agent, int& editable) {
  KOVListPtrKOVIPLMComponent picked(0);
  int next = 1;  // the first picked component not given back
  try {
    HRESULT hr = agent.GetSelectedComponents(picked, 1);
    if (SUCCEEDED(hr)) {
      KOVRawCollint statuses(0);
      KOVListValKOVUnicodeString holders;
      hr = KOVPLMQELNavSecurityServices::GetLockStatus(picked, statuses, holders);
      for (int i = 1; SUCCEEDED(hr) && i <= statuses.Size(); ++i) {
        if (statuses[i] != KOVPLMQELNavSecurityServices::KOVLockHeldByOther) ++editable;
      }
    }
    GiveBack(picked, next);
    return hr;
  } catch (const KOVError&) {
    // The platform's error passes on once the rest is given back. Should
    // the list raise again, the first error is still the one passed on.
    try {
      GiveBack(picked, next);
    } catch (const KOVError&) {
      // dropped: the first error is the one that goes on
    }
    throw;
  }
}

}  // namespace

class CountEditableTest : public kov::testkit::StandInTest {
 protected:
  // What the user picked: three parts of the embedded bicycle, the frame
  // (locked by alice, the connected user), the saddle (locked by bob) and
  // the front wheel (free). Lent by the repository.
  static KOVSO* ThreeParts() {
    KOVIPLMComponent* bicycle = Repo().Find("Bicycle");
    return Repo().NewSet({Repo().NewPath({bicycle, Repo().Find("Frame")}),
                          Repo().NewPath({bicycle, Repo().Find("Saddle")}),
                          Repo().NewPath({bicycle, Repo().Find("Front wheel")})});
  }
};

// ---- The README's sweep example, from here on ----

#include "KOVFailurePointsTest.h"

// Every platform call CountEditable makes, failed in turn with every fault
// it can take: after each run nothing is held and a raised error has come out
// unchanged (the sweep checks both), a failed lock query comes back as it
// came, and a failure counts nothing. The picked list may be read again while
// an error passes, to give back the rest.
TEST_F(CountEditableTest, HandlesEveryFailureAtEveryCall) {
  struct Command {
    KOVPLMComponentAgent agent{KOVString("CountEditable"), KOVAgentMultiAcquisition};
    int editable = 0;
  };
  kov::testkit::SweepOptions options;
  options.mayFollowRaise = [](const kov::standin::Call&, const kov::standin::Call& later) {
    return later.op == Op::CollSize || later.op == Op::CollAt;
  };
  const kov::testkit::SweepReport report = kov::testkit::SweepFailurePoints(
      [] {  // each run's own agent and pick, on a freshly reset stand-in
        auto c = std::make_unique<Command>();
        c->agent.SetListOfValues(ThreeParts());
        return c;
      },
      [](auto& c) { return CountEditable(c->agent, c->editable); },
      [](kov::testkit::SweepRun& run, auto& c) {
        if (run.call.op == Op::GetLockInfo && FAILED(run.injected) && run.status != run.injected) {
          run.Fail("the lock query's failure did not come back");
        }
        if (FAILED(run.status) && c->editable != 0) run.Fail("counted although it failed");
      },
      options);
  EXPECT_TRUE(kov::testkit::NoFindings(report));
}
