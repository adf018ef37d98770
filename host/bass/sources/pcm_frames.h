// The frames of a plain PCM file (16-bit integers or 32-bit floats, little-
// endian, one after another) where they lie in memory: a block of the
// caller's or a file mapped. libsndfile reads the header; where the frames
// begin is where its own seek to the first frame goes, checked against
// what it decodes there. Such a file plays with no decoder: 16-bit frames
// become floats as they are read, float frames are read in place.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sources/byte_source.h"

namespace hostbass {

class PcmFrames {
public:
  // Nothing when the file's frames do not lie so in `bytes`. Leaves
  // `file` at its first frame.
  static std::optional<PcmFrames> Find(SNDFILE* file, const SF_INFO& info, ByteSource& bytes);

  uint64_t Total() const { return total_; }
  // Up to `frames` frames from `frame` on, as floats.
  size_t Read(float* out, uint64_t frame, size_t frames) const;
  // All frames as floats, when they are stored so and aligned for them.
  const float* Floats() const;
  // The byte offset of a frame in the bytes.
  uint64_t Offset(uint64_t frame) const { return offset_ + frame * width_; }

private:
  PcmFrames(const unsigned char* data, uint64_t offset, uint64_t total, uint32_t channels,
            bool isFloat)
      : data_(data), offset_(offset), total_(total), channels_(channels),
        width_(channels * (isFloat ? 4u : 2u)), isFloat_(isFloat) {}

  const unsigned char* data_; // the bytes, from their start
  uint64_t offset_;           // of the first frame
  uint64_t total_;            // frames
  uint32_t channels_;
  uint32_t width_; // bytes a frame
  bool isFloat_;
};

} // namespace hostbass
