// A playing channel's playback buffer: the data decoded ahead of what is
// heard, which BASS_DATA_AVAILABLE and BASS_POS_DECODE look at.
#pragma once

#include "api/locked_channel.h"

namespace hostbass {

// Tops up the buffer of a channel that plays (or is paused): to
// BASS_CONFIG_BUFFER's ms, or its BUFFER attribute's seconds when less,
// once an update period's worth of it has played, as BASS's update does;
// none with NOBUFFER. It is filled when looked at, as no one else sees it.
void FillPlaybackBuffer(LockedChannel& channel);

} // namespace hostbass
