// What both libFLAC decoders (native FLAC downloads, FLAC in Ogg) make of
// libFLAC's callbacks: a frame's planes as floats, and the comments as
// BASS_TAG_OGG gives them.
#pragma once

#include <FLAC/stream_decoder.h>

#include <string>
#include <vector>

namespace hostbass {

// The frame's planes from frame `skip` on, scaled to floats in `floats`;
// `pointers` to each plane's first.
inline void FloatPlanes(const FLAC__Frame& frame, const FLAC__int32* const planes[], size_t skip,
                        std::vector<std::vector<float>>& floats,
                        std::vector<const float*>& pointers) {
  const uint32_t channels = frame.header.channels;
  const size_t frames = frame.header.blocksize;
  const float scale = 1.0f / float(1u << (frame.header.bits_per_sample - 1));
  floats.resize(channels);
  pointers.resize(channels);
  for (uint32_t c = 0; c < channels; ++c) {
    floats[c].resize(frames - skip);
    for (size_t f = skip; f < frames; ++f)
      floats[c][f - skip] = float(planes[c][f]) * scale;
    pointers[c] = floats[c].data();
  }
}

// Each comment ended by a null, and the list by another; empty for none.
inline std::string OggTagsOf(const FLAC__StreamMetadata_VorbisComment& comments) {
  std::string list;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    list.append(reinterpret_cast<const char*>(comments.comments[i].entry),
                comments.comments[i].length);
    list += '\0';
  }
  if (!list.empty()) list += '\0';
  return list;
}

} // namespace hostbass
