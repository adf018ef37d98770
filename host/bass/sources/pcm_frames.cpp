#include "sources/pcm_frames.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace hostbass {
namespace {

// Frames compared with libsndfile's own decoding, at the start and the end.
constexpr uint64_t kChecked = 64;

} // namespace

std::optional<PcmFrames> PcmFrames::Find(SNDFILE* file, const SF_INFO& info, ByteSource& bytes) {
  static_assert(std::endian::native == std::endian::little, "the frames are read as they lie");
  const int sub = info.format & SF_FORMAT_SUBMASK;
  if ((sub != SF_FORMAT_PCM_16 && sub != SF_FORMAT_FLOAT) || !info.seekable || info.frames <= 0 ||
      info.frames == SF_COUNT_MAX || bytes.Available() != UINT64_MAX)
    return std::nullopt;
  const std::optional<uint64_t> length = bytes.Length();
  const unsigned char* data = length ? bytes.Map() : nullptr;
  if (data == nullptr || sf_seek(file, 0, SEEK_SET) != 0) return std::nullopt;
  const PcmFrames frames(data, bytes.Tell(), static_cast<uint64_t>(info.frames),
                         static_cast<uint32_t>(info.channels), sub == SF_FORMAT_FLOAT);
  if (frames.width_ == 0 ||
      frames.total_ > (*length - std::min(*length, frames.offset_)) / frames.width_)
    return std::nullopt;
  // The second frame lies one frame on, and what libsndfile decodes at the
  // start and at the end is what lies there.
  bool same = sf_seek(file, 1, SEEK_SET) == 1 && bytes.Tell() == frames.Offset(1);
  const uint64_t n = std::min(kChecked, frames.total_);
  std::vector<float> theirs(n * frames.channels_), ours(theirs.size());
  for (uint64_t at : {uint64_t{0}, frames.total_ - n}) {
    if (!same) break;
    same = sf_seek(file, static_cast<sf_count_t>(at), SEEK_SET) == static_cast<sf_count_t>(at) &&
           sf_readf_float(file, theirs.data(), static_cast<sf_count_t>(n)) ==
               static_cast<sf_count_t>(n) &&
           frames.Read(ours.data(), at, n) == n &&
           memcmp(theirs.data(), ours.data(), theirs.size() * sizeof(float)) == 0;
  }
  if (sf_seek(file, 0, SEEK_SET) != 0 || !same) return std::nullopt;
  return frames;
}

size_t PcmFrames::Read(float* out, uint64_t frame, size_t frames) const {
  const size_t n =
      static_cast<size_t>(std::min<uint64_t>(frames, total_ - std::min(frame, total_)));
  const unsigned char* from = data_ + Offset(frame);
  const size_t samples = n * channels_;
  if (isFloat_) {
    memcpy(out, from, samples * sizeof(float));
  } else {
    // One pass that vectorises; the bytes may lie at any alignment.
    for (size_t i = 0; i < samples; ++i) {
      int16_t value;
      memcpy(&value, from + 2 * i, sizeof value);
      out[i] = static_cast<float>(value) * (1.0f / 32768.0f);
    }
  }
  return n;
}

const float* PcmFrames::Floats() const {
  const unsigned char* first = data_ + offset_;
  if (!isFloat_ || reinterpret_cast<uintptr_t>(first) % alignof(float) != 0) return nullptr;
  return reinterpret_cast<const float*>(first);
}

} // namespace hostbass
