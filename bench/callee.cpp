// A function in a library of its own, as BASS's functions are: the plain
// cross-library call that the bridge's calls are compared with.
#include "bass/bass_types.h"

extern "C" __attribute__((visibility("default"))) QWORD BenchChannelGetPosition(DWORD handle,
                                                                                DWORD mode) {
  return (QWORD(handle) << 32) | mode;
}
