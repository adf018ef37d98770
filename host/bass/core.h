// What the parts of the host BASS share: the calling thread's last error,
// the options set with BASS_SetConfig and BASS_SetConfigPtr (config/), the
// opening of encoded bytes and the making of a stream channel from them.
#pragma once

#include <memory>
#include <string>

#include "bass/bass_types.h"
#include "config/options.h"
#include "sources/byte_source.h"

namespace hostbass {

// Set while this thread renders a mix or holds the device's lock to free
// it: nothing there may wait for another thread (a download's thread is
// left to end by itself, and BASS_Free waits for it after letting go).
inline thread_local bool mustNotWait = false;

// BASS_ErrorGetCode's answer on this thread from now on.
void SetError(int code);

// The encoded bytes that BASS_StreamCreateFile, BASS_SampleLoad and
// BASS_MusicLoad name: a file (`flags` may hold BASS_UNICODE) or memory;
// `name` gets the file's name. Null with the error set. As in BASS, the
// offset applies to files only.
std::unique_ptr<ByteSource> OpenBytes(BOOL mem, const void* file, QWORD offset, QWORD length,
                                      DWORD flags, std::string& name);

// A stream channel that decodes `source` with the stream flags of
// BASS_StreamCreateFile or BASS_StreamCreateURL; `name` is what
// BASS_CHANNELINFO's filename shows. 0, with the error set, when the
// bytes hold no audio the decoder knows, or BASS is not initialised.
DWORD CreateDecodedStream(std::unique_ptr<ByteSource> source, DWORD flags, std::string name);
// Frees a stream made by CreateDecodedStream that is not to be handed out.
void FreeStream(DWORD handle);
// The download of stream `handle` ended: its DOWNLOAD syncs fire on the
// sync thread, read or not. Callable from any thread holding no lock.
void DownloadEnded(DWORD handle);

} // namespace hostbass
