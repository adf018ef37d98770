// BASS_ChannelGetData's FFT of a channel's data, by kissfft's single-precision
// real transform (Debian's libkissfft-dev).
#pragma once

#include <cstddef>
#include <vector>

#include "bass/bass_types.h"

namespace hostbass {

// The points of a BASS_DATA_FFT... length, 256 to 32768; 0 when it names
// no FFT size.
size_t FftPoints(DWORD length);

// The FFT of `frames` interleaved frames of `channels` (zeros past them up
// to the length's points), as the length's flags ask: magnitudes of the
// first half of the bins (with the Nyquist bin for FFT_NYQUIST), or the
// full complex result for FFT_COMPLEX; per channel and interleaved with
// FFT_INDIVIDUAL, else of the channels' mean. A Hann window unless
// FFT_NOWINDOW; the mean taken away first with FFT_REMOVEDC. A full-scale
// sine on a bin's centre measures 1 without the window.
std::vector<float> Spectrum(const float* data, size_t frames, size_t channels, DWORD length);

} // namespace hostbass
