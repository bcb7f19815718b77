// Probe's static operations, away from its vtable.
#include "Probe.h"

PROBE_ANSWER Probe::Answer() { return 42; }

#ifndef PROBE_WITHOUT_TWIN
int Probe::Twin() { return 2; }
#endif

#ifdef PROBE_WITH_ADDITION
int Probe::Added() { return 3; }
#endif

PROBE_LOOSE probe_free::Loose() { return 4; }
