// Decoders for streams that arrive as they play: each link of a chained
// stream may have its own rate and channels, converted here to the first
// link's, which the channel keeps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sources/decoder.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace hostbass {

class StreamDecoder : public Decoder {
public:
  ~StreamDecoder() override;

  uint32_t Rate() const override { return rate_; }
  uint32_t Channels() const override { return channels_; }
  size_t Read(float* out, size_t frames) override;
  bool Ended() const override { return ended_; }
  std::optional<uint64_t> Frames() const override { return std::nullopt; }
  bool Seek(uint64_t) override { return false; }

  // The bytes, handed back when the decoder did not open.
  std::unique_ptr<ByteSource> GiveBack() { return std::move(bytes_); }

protected:
  explicit StreamDecoder(std::unique_ptr<ByteSource> bytes) : Decoder(std::move(bytes)) {}

  // Decodes what the bytes there now allow, appending interleaved frames of
  // the link's `rate` and `channels` to `out` via Deliver; false when
  // nothing more can be decoded for now (or ever, once the bytes are at
  // their end).
  virtual bool DecodeMore() = 0;
  // Takes `frames` decoded frames of one link, given as one pointer per
  // channel or interleaved.
  void Deliver(const float* const* planes, size_t frames, uint32_t rate, uint32_t channels);
  void DeliverInterleaved(const float* in, size_t frames, uint32_t rate, uint32_t channels);
  // Reads for the decoding library: blocking while opening, never after.
  size_t ReadBytes(void* buffer, size_t size);
  // Seeks for the decoding library as fseek does (SEEK_SET, SEEK_CUR,
  // SEEK_END): 0, or -1 when the bytes cannot go there.
  int SeekBytes(int64_t offset, int whence);

  // Forgets decoded frames not yet read, after a seek.
  void Flush();

  uint32_t rate_ = 0;
  uint32_t channels_ = 0;
  bool opening_ = true;
  bool ended_ = false;

private:
  void Convert(uint32_t rate);
  void DrainResampler();

  std::vector<float> remixed_; // one link's frames in the channel's channels
  std::vector<float> ready_;   // frames waiting to be read
  size_t readyPos_ = 0;
  bool started_ = false; // read from once the bytes were first ready
  SRC_STATE* resampler_ = nullptr;
  uint32_t resampledFrom_ = 0;
};

// A `D` on `bytes` when it opens; else null, with the bytes given back.
template <class D> std::unique_ptr<Decoder> OpenAs(std::unique_ptr<ByteSource>& bytes) {
  auto decoder = std::make_unique<D>(std::move(bytes));
  if (decoder->Open()) return decoder;
  bytes = decoder->GiveBack();
  return nullptr;
}

// Vorbis comments (libvorbis's and libopusfile's structures name their
// fields alike) as the NUL-separated list of BASS_TAG_OGG.
template <class Comments> std::string CommentList(const Comments* comments) {
  std::string list;
  if (comments == nullptr) return list;
  for (int i = 0; i < comments->comments; ++i) {
    list.append(comments->user_comments[i], static_cast<size_t>(comments->comment_lengths[i]));
    list += '\0';
  }
  if (!list.empty()) list += '\0';
  return list;
}

std::unique_ptr<Decoder> OpenMp3Decoder(std::unique_ptr<ByteSource>& bytes);
// Seekable, with a length, when the bytes are all there (a file); else as a
// stream.
std::unique_ptr<Decoder> OpenVorbisDecoder(std::unique_ptr<ByteSource>& bytes);
std::unique_ptr<Decoder> OpenOpusDecoder(std::unique_ptr<ByteSource>& bytes);
// A native FLAC download of known length still arriving.
std::unique_ptr<Decoder> OpenFlacDecoder(std::unique_ptr<ByteSource>& bytes);
// Always as a stream, chained or not.
std::unique_ptr<Decoder> OpenOggFlacDecoder(std::unique_ptr<ByteSource>& bytes);

} // namespace hostbass
