// How clean a resampled sine is, from kissfft's spectrum of 4800 frames
// (10 Hz bins at 48 kHz) under a Blackman-Harris window (its side lobes are
// at -92 dB): the tone's level, and the strongest component more than a few
// bins from it. The resampler's tests and the mixer benchmark measure by it.
#pragma once

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

// The magnitude of each bin, 1 for a sine of amplitude 1 on the bin.
struct ToneSpectrum {
  static constexpr size_t kN = 4800;
  double rate;
  std::vector<double> level;

  // `out` holds interleaved frames of `channels`; the window starts at
  // frame `from` of `channel`.
  ToneSpectrum(const std::vector<float>& out, size_t channels, size_t channel, size_t from,
               double rate_ = 48000)
      : rate(rate_), level(kN / 2 + 1) {
    std::vector<kiss_fft_scalar> x(kN);
    std::vector<kiss_fft_cpx> bins(kN / 2 + 1);
    double sum = 0;
    for (size_t n = 0; n < kN; ++n) {
      const double a = 2 * M_PI * static_cast<double>(n) / kN;
      const double window =
          0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
      x[n] = static_cast<kiss_fft_scalar>(window * out[(from + n) * channels + channel]);
      sum += window;
    }
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kN, 0, nullptr, nullptr);
    kiss_fftr(cfg, x.data(), bins.data());
    std::free(cfg);
    for (size_t k = 0; k <= kN / 2; ++k)
      level[k] = std::hypot(bins[k].r, bins[k].i) / (sum / 2);
  }

  double Bin(double hz) const { return hz * kN / rate; }
  // The tone's level in dB, the greatest of the bins beside its frequency.
  double ToneDb(double hz) const {
    const long at = std::lround(Bin(hz));
    double best = 0;
    for (long k = std::max(1L, at - 1); k <= std::min<long>(kN / 2, at + 1); ++k)
      best = std::max(best, level[static_cast<size_t>(k)]);
    return 20 * std::log10(best + 1e-30);
  }
  // The strongest component more than 6 bins from `hz` (all of the band
  // when `hz` lies past it), in dB.
  double WorstBesideDb(double hz) const {
    const double tone = Bin(hz);
    double worst = 0;
    for (size_t k = 1; k < kN / 2; ++k)
      if (std::abs(static_cast<double>(k) - tone) > 6) worst = std::max(worst, level[k]);
    return 20 * std::log10(worst + 1e-30);
  }
};

// The strongest component beside the tone, in dB against the tone.
inline double WorstBesideTone(const std::vector<float>& out, size_t channels, size_t channel,
                              size_t from, double hz, double rate = 48000) {
  const ToneSpectrum spectrum(out, channels, channel, from, rate);
  return spectrum.WorstBesideDb(hz) - spectrum.ToneDb(hz);
}
