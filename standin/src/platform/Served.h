// An operation whose work reads the seam's verdict (what it gives to its
// journal entry, a scripted status, a rule's object to give), entered and run
// in one. Beside Run (kit/Seam.h), which serves operations that answer a
// status and add nothing to their entry.
#ifndef KOV_STANDIN_PLATFORM_SERVED_H
#define KOV_STANDIN_PLATFORM_SERVED_H

#include "kit/Seam.h"

namespace kov::standin::internal {

// Serve's path while the calls are observed: work(v) with the seam's
// verdict. Out of line, so that the unobserved path holds the work alone.
template <class Work>
[[gnu::noinline, gnu::cold]] HRESULT ServeObserved(Op op, const void* subject, long long value, Work work) {
  return work(EnterObserved(op, subject, value, nullptr));
}

// Enter followed by work(v), where work reads the verdict v as an operation
// reads Enter's: while nothing observes the calls, work runs on the verdict
// Enter gives then, Verdict{}, which the compiler folds into the work (no
// verdict built, no entry tested); otherwise exactly as Enter, then work.
template <class Work>
HRESULT Serve(Op op, const void* subject, long long value, Work work) {
  if (!kov::platform_detail::observed) return work(Verdict{});
  return ServeObserved(op, subject, value, work);
}

}  // namespace kov::standin::internal

#endif  // KOV_STANDIN_PLATFORM_SERVED_H
