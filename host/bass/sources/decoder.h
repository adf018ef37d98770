// Encoded bytes decoded into sample data: files (WAV, AIFF, FLAC, MP3) by
// libsndfile, streams that arrive without an end by decoders made for them
// (MP3 by libmpg123, chained Ogg Vorbis by libvorbisfile, Opus by
// libopusfile, chained Ogg FLAC by libFLAC), Ogg Vorbis files by
// libvorbisfile too.
#pragma once

#include <map>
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
  // Blocks by BASS_TAG_ type: ID3, ID3V2 and APE of an MP3 file, the
  // WAVEFORMAT of a WAV file.
  std::map<uint32_t, std::string> blocks;
};

class Decoder : public PcmSource {
public:
  const DecodedFormat& Format() const { return format_; }
  // Tag blocks found in the file besides the decoder's own.
  void KeepBlocks(std::map<uint32_t, std::string> blocks) { format_.blocks.merge(blocks); }

  uint32_t TakeEvents() override;
  const char* Tags(uint32_t type) override;
  std::optional<uint64_t> FilePosition(uint32_t mode) const override {
    return bytes_->FilePosition(mode);
  }
  DownloadControl* Control() override { return bytes_->Control(); }

protected:
  explicit Decoder(std::unique_ptr<ByteSource> bytes) : bytes_(std::move(bytes)) {}
  // A tag that changes as the stream plays (a chained Ogg stream's current
  // comments), before those of the bytes' origin.
  virtual std::optional<std::string> LiveTag(uint32_t) const { return std::nullopt; }

  std::unique_ptr<ByteSource> bytes_;
  DecodedFormat format_{};
  uint32_t events_ = 0; // the decoder's own kEvent bits

private:
  std::map<uint32_t, std::string> tagCopies_;
};

// A download counts as behind while fewer bytes are ready than a decoder
// may take at once.
inline constexpr uint64_t kMinReady = 16 * 1024;

// Null when no decoder knows the bytes as audio; `emptyAudio` tells a known
// format without any frame apart from one it cannot read.
std::unique_ptr<Decoder> OpenDecoder(std::unique_ptr<ByteSource> bytes, bool& emptyAudio);

} // namespace hostbass
