// Internet streams of the host BASS: downloads over HTTP and HTTPS,
// playlists, and the SSL add-on that HTTPS needs.
#pragma once

#include "bass/bass_types.h"

namespace hostbass {

// BASS_StreamCreateURL with BASS's own parameter list; sets the error.
DWORD StreamCreateUrl(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);

// Makes the StreamCreateURL calls still connecting or prebuffering fail at
// once, for BASS_Free.
void CancelOpenings();

} // namespace hostbass
