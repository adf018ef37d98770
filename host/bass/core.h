// What the parts of the host BASS share: the calling thread's last error,
// the options set with BASS_SetConfig and BASS_SetConfigPtr, and the making
// of a stream channel from encoded bytes.
#pragma once

#include <memory>
#include <string>

#include "bass/bass_types.h"
#include "sources/byte_source.h"

namespace hostbass {

// BASS_ErrorGetCode's answer on this thread from now on.
void SetError(int code);

// The value of a BASS_SetConfig option, or of a BASS_SetConfigPtr option
// (null when unset). A text set by pointer is the caller's, as in BASS.
DWORD ConfigValue(DWORD option);
const void* ConfigPointer(DWORD option);

// A stream channel that decodes `source` with the stream flags of
// BASS_StreamCreateFile or BASS_StreamCreateURL; `name` is what
// BASS_CHANNELINFO's filename shows. 0, with the error set, when the
// bytes hold no audio the decoder knows, or BASS is not initialised.
DWORD CreateDecodedStream(std::unique_ptr<ByteSource> source, DWORD flags, std::string name);
// Frees a stream made by CreateDecodedStream that is not to be handed out.
void FreeStream(DWORD handle);

} // namespace hostbass
