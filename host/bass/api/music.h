// The music's part of the channel calls, for the functions that every kind
// of channel shares. Each answers nullopt when the channel is no music or
// the attribute or tag is not a music's; otherwise the call's answer, with
// the error set on failure.
#pragma once

#include <optional>

#include "bass/bass_types.h"
#include "mixer/channel.h"

namespace hostbass {

std::optional<BOOL> SetMusicAttribute(const Channel& channel, DWORD attrib, float value);
std::optional<BOOL> GetMusicAttribute(const Channel& channel, DWORD attrib, float* value);
std::optional<const char*> MusicTag(const Channel& channel, DWORD tag);

} // namespace hostbass
