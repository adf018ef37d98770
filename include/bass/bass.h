/* BASS 2.4 for mods, in C or C++: its types, numbers and structures, and
 * the 86 BASS functions as libSonarch64.so exports them.
 *
 * Each BASS_ name is a pointer variable of libSonarch64.so that holds the
 * address of BASS's function once Sonarch has started; it is called as the
 * function is:
 *
 *   HSTREAM stream = BASS_StreamCreateFile(FALSE, path, 0, 0, 0);
 *   BASS_ChannelPlay(stream, FALSE);
 *
 * Link the mod with libSonarch64.so (CMake: Sonarch::Sonarch) and declare a
 * dependency on "net.tavrix.sonarch", so that the loader starts Sonarch
 * first. Before that, and when BASS failed to load, every entry is null.
 * Never declare a BASS function yourself: the symbols are variables, and a
 * call through a function declaration jumps into the variable. */
#ifndef SONARCH_BASS_H
#define SONARCH_BASS_H

#include "bass_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BASS_FUNCTION(R, name, params, args)                                                       \
  extern __attribute__((visibility("default"))) BASS_##name##_t BASS_##name;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  BASS_FUNCTION(R, name, bassParams, bassArgs)
#include "bass_functions.def"

#ifdef __cplusplus
}
#endif

#endif
