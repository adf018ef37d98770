// Encoded bytes decoded by libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Opus,
// MP3), read through its virtual I/O from any ByteSource.
#pragma once

#include <memory>
#include <string>

#include "sources/byte_source.h"
#include "sources/pcm_source.h"

namespace hostbass {

// What BASS_ChannelGetInfo and BASS_ChannelGetTags tell of a decoded file.
struct DecodedFormat {
  uint32_t ctype;   // BASS's channel type
  uint32_t origres; // bits per sample of the encoding, 0 when compressed
  // The file's text tags as "KEY=value" texts, each ended by a zero, the
  // list by a second zero: Vorbis comment names and RIFF INFO names.
  std::string vorbisTags;
  std::string riffTags;
};

class Decoder : public PcmSource {
public:
  const DecodedFormat& Format() const { return format_; }

protected:
  DecodedFormat format_{};
};

// Null when libsndfile does not know the bytes as audio; `emptyAudio` tells
// a known format without any frame apart from one it cannot read.
std::unique_ptr<Decoder> OpenDecoder(std::unique_ptr<ByteSource> bytes, bool& emptyAudio);

} // namespace hostbass
