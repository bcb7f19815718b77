// The file that emits Probe's vtable.
#include "Probe.h"

Probe::~Probe() = default;

int Probe::Kind() const { return 1; }
