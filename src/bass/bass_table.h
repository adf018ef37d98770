// The BASS entry table: one exported function pointer per row of the table,
// named like the BASS function, null until start-up resolves it.
#pragma once

#include "bass/bass.h"
#include "kit/export.h"

extern "C" {
#define BASS_FUNCTION(R, name, params, args) extern SONARCH_EXPORT BASS_##name##_t BASS_##name;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  extern SONARCH_EXPORT BASS_##name##_t BASS_##name;
#include "bass/bass_functions.def"
}

namespace sonarch {

// Answers the address of the BASS function `name` (with its BASS_ prefix), or
// null when it is missing.
using BassLookup = void* (*)(void* context, const char* name);

// Fills every entry, in table order, with what `lookup` answers for its name.
void ResolveBass(BassLookup lookup, void* context);

} // namespace sonarch
