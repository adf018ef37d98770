// The "BASS" interface as kivo-host hands it to the mods while it traces
// calls: an object of the interface's layout whose every operation marks
// the call as made through "BASS" on its thread and goes on to Sonarch's
// object, so that the trace tells "via BASS" from "via entry".
#pragma once

#include "bass/bass_interface.h"

// The object that stands for `real`; one per process, made on first use.
BASS* TracedBassInterface(BASS* real);

// Whether the call of row `row` (of bass_functions.def) that returned just
// now on this thread came through the object: true once per such call.
bool TakeCallViaBass(int row);
