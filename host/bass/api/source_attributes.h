// The attributes that belong to what a stream decodes rather than to its
// channel: NET_RESUME and DOWNLOADPROC of an internet stream's download,
// SCANINFO of a file's length. Each answers nothing for another attribute;
// on a channel without such a source, it fails with BASS_ERROR_ILLTYPE.
#pragma once

#include <optional>

#include "mixer/channel.h"

namespace hostbass {

bool IsSourceAttribute(DWORD attrib);
// NET_RESUME alone has a float value; the others fail with ILLTYPE here.
std::optional<BOOL> SetSourceAttribute(Channel& channel, DWORD attrib, float value);
std::optional<BOOL> GetSourceAttribute(Channel& channel, DWORD attrib, float* value);
// NET_RESUME as a float's 4 bytes, DOWNLOADPROC as a pointer, SCANINFO as
// the bytes that GetSourceAttributeEx answered for the same file.
std::optional<BOOL> SetSourceAttributeEx(Channel& channel, DWORD attrib, const void* value,
                                         DWORD size);
// Answers the size, with a null value only that.
std::optional<DWORD> GetSourceAttributeEx(Channel& channel, DWORD attrib, void* value, DWORD size);

} // namespace hostbass
