// The sample data formats that BASS's byte counts refer to: 16-bit integer,
// with the float flag 32-bit float, with the 8-bit flag 8-bit unsigned
// (128 is silence); interleaved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bass/bass_types.h"

namespace hostbass {

struct SampleFormat {
  uint32_t rate;
  uint32_t channels;
  bool isFloat;
  bool is8Bit = false;

  uint32_t BytesPerFrame() const { return channels * (isFloat ? 4u : is8Bit ? 1u : 2u); }
};

// The format that a channel's or sample's flags ask for; 8-bit wins over
// float when both are given.
inline SampleFormat SampleFormatOf(uint32_t rate, uint32_t channels, DWORD flags) {
  const bool is8Bit = (flags & BASS_SAMPLE_8BITS) != 0;
  return {rate, channels, !is8Bit && (flags & BASS_SAMPLE_FLOAT) != 0, is8Bit};
}

// `frames` frames from bytes in `format` to floats, and back (clipped).
void BytesToFloats(const SampleFormat& format, const void* bytes, size_t frames, float* out);
void FloatsToBytes(const SampleFormat& format, const float* in, size_t frames, void* bytes);

} // namespace hostbass
