// The peer the host BASS's mixer is measured against: SDL2_mixer (Debian's
// libsdl2-mixer-dev) playing the same file on as many channels, mixing
// 32-bit float stereo into SDL's disk driver as fast as it goes. SDL
// converts a chunk to the output's rate when it loads it, so its mix never
// resamples.
#pragma once

#include <string>

#include "mix_case.h"

// Wall seconds for SDL2_mixer to mix `audioSeconds` of `streams` looping
// channels of the WAV file at `path`, in blocks of `block` frames at `rate`;
// negative when SDL cannot start. With `checksum`, the mean absolute sample.
double SdlMixCost(const std::string& path, int streams, double audioSeconds, int block,
                  int rate = 44100, double* checksum = nullptr);
