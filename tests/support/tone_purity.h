// How clean a resampled sine is: the strongest component more than a few
// bins from the tone, in dB against the tone, over 4800 frames at 48 kHz
// (10 Hz bins) under a Blackman-Harris window (its side lobes are at
// -92 dB). The resampler's test and the mixer benchmark measure by it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// `out` holds interleaved frames of `channels`; the window starts at frame
// `from` of `channel`.
inline double WorstBesideTone(const std::vector<float>& out, size_t channels, size_t channel,
                              size_t from, double hz, double rate = 48000) {
  constexpr size_t kN = 4800;
  std::vector<double> x(kN), cosine(kN), sine(kN);
  for (size_t n = 0; n < kN; ++n) {
    const double a = 2 * M_PI * static_cast<double>(n) / kN;
    const double window =
        0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    x[n] = window * out[(from + n) * channels + channel];
    cosine[n] = std::cos(a);
    sine[n] = std::sin(a);
  }
  const size_t tone = static_cast<size_t>(std::lround(hz * kN / rate));
  double toneLevel = 0, worst = 0;
  for (size_t k = 1; k < kN / 2; ++k) {
    double re = 0, im = 0;
    for (size_t n = 0; n < kN; ++n) {
      re += x[n] * cosine[(k * n) % kN];
      im -= x[n] * sine[(k * n) % kN];
    }
    const double level = std::hypot(re, im);
    if (k == tone)
      toneLevel = level;
    else if (k + 6 < tone || k > tone + 6)
      worst = std::max(worst, level);
  }
  return 20 * std::log10(worst / toneLevel);
}
