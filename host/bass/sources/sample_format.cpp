/*
 * Converts between BASS's sample bytes and floats, sample by sample over frames times channels.
 * Float data is copied as it is in both directions, not clipped even beyond 1.
 */
#include "sources/sample_format.h"

#include <algorithm>
#include <cmath>

namespace hostbass {

void BytesToFloats(const SampleFormat& format, const void* bytes, size_t frames, float* out) {
  size_t n = frames * format.channels;
  if (format.isFloat) {
    std::copy_n(static_cast<const float*>(bytes), n, out);
    return;
  }
  if (format.is8Bit) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    // 128 gives 0, 0 gives -1 and 255 gives 0.9922.
    for (size_t i = 0; i < n; ++i)
      out[i] = (static_cast<float>(in[i]) - 128.0f) / 128.0f;
    return;
  }
  const auto* in = static_cast<const int16_t*>(bytes);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(in[i]) / 32768.0f;
}

void FloatsToBytes(const SampleFormat& format, const float* in, size_t frames, void* bytes) {
  size_t n = frames * format.channels;
  if (format.isFloat) {
    std::copy_n(in, n, static_cast<float*>(bytes));
    return;
  }
  if (format.is8Bit) {
    auto* out = static_cast<uint8_t*>(bytes);
    // 1.0 becomes 128 + 128 = 256, clamped to 255; -1.0 becomes 0.
    for (size_t i = 0; i < n; ++i)
      out[i] = static_cast<uint8_t>(std::clamp(std::lrint(in[i] * 128.0f) + 128, 0L, 255L));
    return;
  }
  auto* out = static_cast<int16_t*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    // 1.0 scales to 32768, one past what int16_t holds, so the clip must come before the cast.
    float v = std::lrint(in[i] * 32768.0f);
    out[i] = static_cast<int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
  }
}

} // namespace hostbass
