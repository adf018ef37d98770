// The one "BASS" interface object, reachable through `bass` from load time on.
#pragma once

#include "bass/bass_interface.h"
#include "kit/export.h"

extern "C" {
extern SONARCH_EXPORT BASS* bass;
}
