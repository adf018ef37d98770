/*
 * Turns interleaved samples into FFT bins, one pass per output set: pick a channel or average
 * them, take away the mean, window, transform, scale, store. FftPoints reads the size from the
 * flags and ConfigFor finds the calling thread's kissfft configuration for it. Spectrum expects a
 * length for which FftPoints is not 0.
 */
#include "mixer/spectrum.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>

namespace hostbass {
namespace {

constexpr DWORD kSizeMask = 0xF;
constexpr size_t kSizes = 8;
constexpr double kPi = 3.14159265358979323846;

// A configuration holds the transform's scratch space, so a thread may not
// share it: each thread keeps one per size, made on its first use.
kiss_fftr_cfg ConfigFor(size_t points) {
  struct Configs {
    kiss_fftr_cfg bySize[kSizes] = {};
    ~Configs() {
      for (kiss_fftr_cfg config : bySize)
        kiss_fftr_free(config);
    }
  };
  thread_local Configs configs;
  size_t index = 0;
  // Sizes double from 256, so 1024 points give index 2; more than 32768 would index past the
  // array.
  while ((size_t(256) << index) < points)
    ++index;
  kiss_fftr_cfg& config = configs.bySize[index];
  if (config == nullptr) config = kiss_fftr_alloc(static_cast<int>(points), 0, nullptr, nullptr);
  return config;
}

} // namespace

size_t FftPoints(DWORD length) {
  if ((length & BASS_DATA_FFT256) == 0 || (length & kSizeMask) >= kSizes) return 0;
  return size_t(256) << (length & kSizeMask);
}

std::vector<float> Spectrum(const float* data, size_t frames, size_t channels, DWORD length) {
  const size_t points = FftPoints(length);
  const bool individual = (length & BASS_DATA_FFT_INDIVIDUAL) != 0 && channels > 1;
  const bool complex = (length & BASS_DATA_FFT_COMPLEX) != 0;
  const size_t sets = individual ? channels : 1;
  // At 256 points: 128 magnitudes, 129 with Nyquist, or 256 complex pairs.
  const size_t bins = complex ? points : points / 2 + ((length & BASS_DATA_FFT_NYQUIST) != 0);
  const size_t per = complex ? 2 : 1;
  // A full-scale sine on a bin's centre comes out of the transform as points / 2, which this
  // brings to 1.
  const float scale = 2.0f / static_cast<float>(points);
  frames = std::min(frames, points);

  std::vector<float> out(bins * sets * per);
  std::vector<float> in(points);
  std::vector<kiss_fft_cpx> result(points / 2 + 1);
  kiss_fftr_cfg config = ConfigFor(points);
  for (size_t set = 0; set < sets; ++set) {
    std::fill(in.begin(), in.end(), 0.0f);
    for (size_t f = 0; f < frames; ++f) {
      if (individual) {
        in[f] = data[f * channels + set];
      } else {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c)
          sum += data[f * channels + c];
        in[f] = sum / static_cast<float>(channels);
      }
    }
    // Averaged over the frames given, not the padding, so that the zeros after them stay zero.
    if ((length & BASS_DATA_FFT_REMOVEDC) != 0 && frames > 0) {
      double mean = 0;
      for (size_t f = 0; f < frames; ++f)
        mean += in[f];
      mean /= static_cast<double>(frames);
      for (size_t f = 0; f < frames; ++f)
        in[f] -= static_cast<float>(mean);
    }
    if ((length & BASS_DATA_FFT_NOWINDOW) == 0)
      for (size_t n = 0; n < points; ++n)
        in[n] *= static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * n / (points - 1)));
    kiss_fftr(config, in.data(), result.data());
    for (size_t k = 0; k < bins; ++k) {
      // The second half of a real signal's transform mirrors the first.
      const size_t source = k <= points / 2 ? k : points - k;
      const float re = result[source].r * scale;
      // The mirrored half is the conjugate: at 256 points, k = 200 reads bin 56 with its imaginary
      // part negated.
      const float im = (k <= points / 2 ? 1 : -1) * result[source].i * scale;
      // Sets lie side by side within a bin.
      float* slot = &out[(k * sets + set) * per];
      if (complex) {
        slot[0] = re;
        slot[1] = im;
      } else {
        slot[0] = std::sqrt(re * re + im * im);
      }
    }
  }
  return out;
}

} // namespace hostbass
