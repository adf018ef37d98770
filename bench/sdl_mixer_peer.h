// The peer the host BASS's mixer is measured against: SDL2_mixer (Debian's
// libsdl2-mixer-dev) playing the same file on as many channels, mixing
// 32-bit float stereo into SDL's disk driver as fast as it goes.
#pragma once

#include <string>

// Wall seconds for SDL2_mixer to mix `audioSeconds` of `streams` looping
// channels of the WAV file at `path`, in blocks of `block` frames; negative
// when SDL cannot start.
double SdlMixCost(const std::string& path, int streams, double audioSeconds, int block);
