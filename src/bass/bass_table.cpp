// The BASS entry table: 86 zero-initialised exported pointers, each with a
// hidden alias for the library's own reads, and their resolution.
#include "bass/bass_table.h"

extern "C" {
#define BASS_FUNCTION(R, name, params, args) SONARCH_EXPORT BASS_##name##_t BASS_##name = nullptr;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  SONARCH_EXPORT BASS_##name##_t BASS_##name = nullptr;
#include "bass/bass_functions.def"
}

namespace sonarch {

namespace bassEntry {
#define BASS_FUNCTION(R, name, params, args)                                                       \
  extern BASS_##name##_t name __attribute__((alias("BASS_" #name)));
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  extern BASS_##name##_t name __attribute__((alias("BASS_" #name)));
#include "bass/bass_functions.def"
} // namespace bassEntry

void ResolveBass(BassLookup lookup, void* context) {
#define BASS_FUNCTION(R, name, params, args)                                                       \
  bassEntry::name = reinterpret_cast<BASS_##name##_t>(lookup(context, "BASS_" #name));
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  BASS_FUNCTION(R, name, params, args)
#include "bass/bass_functions.def"
}

} // namespace sonarch
