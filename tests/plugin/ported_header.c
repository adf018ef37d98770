/* A mod ported from BASS's own SDK: bass.h found by -I include/bass alone,
 * with the Windows names that such mods use. */
#include "bass.h"

_Static_assert(sizeof(WORD) == 2 && sizeof(BYTE) == 1, "Windows' sizes");
/* The fields at the offsets of a WAV file's format chunk. */
_Static_assert(offsetof(WAVEFORMATEX, wFormatTag) == 0 && offsetof(WAVEFORMATEX, nChannels) == 2 &&
                   offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 &&
                   offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8 &&
                   offsetof(WAVEFORMATEX, nBlockAlign) == 12 &&
                   offsetof(WAVEFORMATEX, wBitsPerSample) == 14 &&
                   offsetof(WAVEFORMATEX, cbSize) == 16 && sizeof(WAVEFORMATEX) == 18,
               "the format chunk's layout");
_Static_assert(BASS_DX8_PHASE_NEG_180 == 0 && BASS_DX8_PHASE_NEG_90 == 1 &&
                   BASS_DX8_PHASE_ZERO == 2 && BASS_DX8_PHASE_90 == 3 && BASS_DX8_PHASE_180 == 4,
               "DirectX 8's phases");

/* As ported code reads the format of a WAV stream. */
WORD ported_channels(HSTREAM stream) {
  const WAVEFORMATEX* format =
      (const WAVEFORMATEX*)BASS_ChannelGetTags(stream, BASS_TAG_WAVEFORMAT);
  return format != NULL ? format->nChannels : 0;
}
