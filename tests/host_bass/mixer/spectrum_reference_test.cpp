// BASS_ChannelGetData's FFT against a direct transform in double precision:
// for every size, with and without the window, the bins of a sine between
// two bins' centres (so that it leaks into its neighbours) match within 1e-4,
// as magnitudes and as complex values.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "mixer/spectrum.h"

namespace hostbass {
namespace {

// Bin k of the transform of `in`, scaled as BASS scales it (2 / points).
std::complex<double> DirectBin(const std::vector<double>& in, size_t k) {
  std::complex<double> sum;
  const double step = -2 * M_PI * double(k) / double(in.size());
  for (size_t n = 0; n < in.size(); ++n)
    sum += in[n] * std::polar(1.0, step * double(n));
  return sum * (2.0 / double(in.size()));
}

TEST(SpectrumReference, BinsOfASineMatchADirectTransform) {
  struct Case {
    DWORD flags;
    bool window;
  };
  const Case cases[] = {{0, true}, {BASS_DATA_FFT_NOWINDOW, false}};
  for (DWORD size = 0; size < 8; ++size) {
    const size_t points = size_t(256) << size;
    const double bin = double(points) / 8 + 3.3;
    std::vector<float> mono(points);
    for (size_t n = 0; n < points; ++n)
      mono[n] = float(0.5 * std::sin(2 * M_PI * bin * double(n) / double(points)) + 0.1);
    // The bins about the sine, and some far from it, where only leakage lands.
    std::vector<size_t> bins = {0, 1, points / 4, points / 2 - 1};
    for (size_t k = size_t(bin) - 6; k <= size_t(bin) + 6; ++k)
      bins.push_back(k);
    for (const Case& c : cases) {
      std::vector<double> in(points);
      for (size_t n = 0; n < points; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(n) / double(points - 1));
        in[n] = mono[n] * (c.window ? hann : 1.0);
      }
      const DWORD length = (BASS_DATA_FFT256 + size) | c.flags;
      std::vector<float> magnitudes = Spectrum(mono.data(), points, 1, length);
      std::vector<float> complex = Spectrum(mono.data(), points, 1, length | BASS_DATA_FFT_COMPLEX);
      ASSERT_EQ(magnitudes.size(), points / 2);
      ASSERT_EQ(complex.size(), 2 * points);
      for (size_t k : bins) {
        const std::complex<double> expected = DirectBin(in, k);
        EXPECT_NEAR(magnitudes[k], std::abs(expected), 1e-4) << points << " bin " << k;
        EXPECT_NEAR(complex[2 * k], expected.real(), 1e-4) << points << " bin " << k;
        EXPECT_NEAR(complex[2 * k + 1], expected.imag(), 1e-4) << points << " bin " << k;
        // The upper half mirrors the lower one as its conjugate.
        const size_t mirror = (points - k) % points;
        EXPECT_NEAR(complex[2 * mirror], expected.real(), 1e-4) << points << " bin " << mirror;
        EXPECT_NEAR(complex[2 * mirror + 1], -expected.imag(), 1e-4) << points << " bin " << mirror;
      }
    }
  }
}

} // namespace
} // namespace hostbass
