// The BASS entry table: one exported function pointer per row of the table,
// named like the BASS function, null until start-up resolves it. The public
// header declares the exported names.
#pragma once

#include "bass/bass.h"
#include "kit/export.h"

namespace sonarch {

// The same entries under hidden names, for the library's own code: a read
// goes straight to the variable, not through the global offset table, and so
// never lands on a same-named symbol of another module. Same storage as the
// exported names.
namespace bassEntry {
#define BASS_FUNCTION(R, name, params, args)                                                       \
  extern __attribute__((visibility("hidden"))) BASS_##name##_t name;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  extern __attribute__((visibility("hidden"))) BASS_##name##_t name;
#include "bass/bass_functions.def"
} // namespace bassEntry

// Answers the address of the BASS function `name` (with its BASS_ prefix), or
// null when it is missing.
using BassLookup = void* (*)(void* context, const char* name);

// Fills every entry, in table order, with what `lookup` answers for its name.
void ResolveBass(BassLookup lookup, void* context);

} // namespace sonarch
