// The component agent's life: all that an agent holds is its base's.
#include "KOVPLMComponentAgent.h"

KOVPLMComponentAgent::~KOVPLMComponentAgent() = default;
