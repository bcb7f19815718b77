// What the library holds from its load to its unload, and its marker export.
//
// Both module-level objects are defined in this one file, the constant first:
// objects of one file are built in the order of their definitions and
// destroyed in the reverse order, so load builds MSGFILE and then the trace
// channel, and unload removes the channel before MSGFILE goes.
#include "KOVPLMQELNavAppsCmnExport.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSystem.h"

const KOVString KOVPLMQELNavServices::MSGFILE("KOVPLMQELNavServices");

namespace {
// Stands registered with the platform's trace facility while the library is
// loaded; nothing writes to it.
KOVTrace theModuleTrace("KOVPLMQELNavServices", "Traces for Document Model ", KOVTraModeDefault, "STDERR", 1024);
}  // namespace

// The library's marker, exported under exactly this name: always 1.
extern "C" ExportedByKOVPLMQELNavAppsCmn int VANTORIX_ZUB2_INTERNAL_KOVPLMQELNavAppsCmn();
int VANTORIX_ZUB2_INTERNAL_KOVPLMQELNavAppsCmn() { return 1; }
