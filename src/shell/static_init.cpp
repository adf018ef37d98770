// The library's process-wide state that needs code to start, in the order it
// must start (one translation unit, so the order is the order of definition).
#include "kit/mod_info.h"
#include "shell/identity.h"

// Zero-initialised storage, filled by the constructor as the first step.
static ModInfo modinfoRecord(kModId, kModName, kModVersion, kModAuthor);

extern "C" {
SONARCH_EXPORT ModInfo* modinfo = &modinfoRecord;
}
