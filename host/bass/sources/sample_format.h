// The sample data formats that BASS's byte counts refer to: 16-bit integer
// or, with the float flag, 32-bit float, interleaved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostbass {

struct SampleFormat {
  uint32_t rate;
  uint32_t channels;
  bool isFloat;

  uint32_t BytesPerFrame() const { return channels * (isFloat ? 4u : 2u); }
};

// `frames` frames from bytes in `format` to floats, and back (clipped).
void BytesToFloats(const SampleFormat& format, const void* bytes, size_t frames, float* out);
void FloatsToBytes(const SampleFormat& format, const float* in, size_t frames, void* bytes);

} // namespace hostbass
