// Ogg Opus through libopusfile: a stream is read without seeking, so that a
// chained stream plays on across its links; a file is read seekable, with
// its length.
#include <opusfile.h>

#include "conventions.h"
#include "sources/stream_decoder.h"

namespace hostbass {
namespace {

constexpr uint32_t kOpusRate = 48000; // libopusfile always decodes at 48 kHz
// Room for 5760 frames of 8 channels, 46080 floats: 5760 frames are 120 ms at 48 kHz, the longest
// an Opus packet can be.
constexpr int kDecodeFloats = 5760 * 8;
// In bytes a second, so 128 kbit/s; stands in when op_bitrate has no positive answer.
constexpr uint32_t kDefaultByteRate = 16000;

class OpusDecoder final : public StreamDecoder {
public:
  explicit OpusDecoder(std::unique_ptr<ByteSource> bytes) : StreamDecoder(std::move(bytes)) {}
  // op_free takes null, as after an open that failed. No close callback was given, so it leaves
  // alone the bytes that GiveBack may have handed on.
  ~OpusDecoder() override { op_free(file_); }

  bool Open() {
    // All there (a file, or a download already ended): seekable.
    seekable_ = bytes_->Available() == UINT64_MAX && bytes_->Length().has_value();
    // With seek and tell left null, libopusfile takes the source as unseekable and reads it
    // straight through.
    OpusFileCallbacks callbacks{&OpusDecoder::ReadCallback, nullptr, nullptr, nullptr};
    if (seekable_) {
      callbacks.seek = &OpusDecoder::SeekCallback;
      callbacks.tell = &OpusDecoder::TellCallback;
    }
    int error = 0;
    file_ = op_open_callbacks(this, &callbacks, nullptr, 0, &error);
    if (file_ == nullptr) return false;
    const int channels = op_channel_count(file_, -1);
    if (channels <= 0) return false;
    rate_ = kOpusRate;
    channels_ = static_cast<uint32_t>(channels);
    format_.ctype = BASS_CTYPE_STREAM_OGG;
    comments_ = CommentList(op_tags(file_, -1));
    format_.vorbisTags = comments_;
    const opus_int32 bitrate = op_bitrate(file_, -1);
    bytes_->KnowByteRate(bitrate > 0 ? static_cast<uint32_t>(bitrate / 8) : kDefaultByteRate);
    // Kept now, so that the first DecodeMore does not take the first link for a new one.
    serial_ = op_serialno(file_, -1);
    // ReadBytes no longer blocks from here on; the headers had to be read with opening_ still
    // true.
    opening_ = false;
    if (seekable_) {
      const ogg_int64_t total = op_pcm_total(file_, -1);
      if (total > 0) frames_ = static_cast<uint64_t>(total);
    }
    return true;
  }

  std::optional<uint64_t> Frames() const override { return frames_; }
  bool Seek(uint64_t frame) override {
    // Both sides count frames at 48 kHz, so the number needs no conversion. When the seek fails,
    // frames already decoded stay to be read.
    if (!seekable_ || op_pcm_seek(file_, static_cast<ogg_int64_t>(frame)) != 0) return false;
    Flush();
    return true;
  }

private:
  static int ReadCallback(void* self, unsigned char* buffer, int size) {
    auto* decoder = static_cast<OpusDecoder*>(self);
    return static_cast<int>(decoder->ReadBytes(buffer, static_cast<size_t>(size)));
  }

  static int SeekCallback(void* self, opus_int64 offset, int whence) {
    return static_cast<OpusDecoder*>(self)->SeekBytes(offset, whence);
  }
  static opus_int64 TellCallback(void* self) {
    return static_cast<opus_int64>(static_cast<OpusDecoder*>(self)->bytes_->Tell());
  }

  bool DecodeMore() override {
    for (;;) {
      int link = 0;
      const int frames = op_read_float(file_, pcm_, kDecodeFloats, &link);
      // A hole is a gap in the data, not an end: the next call goes on after it.
      if (frames == OP_HOLE) continue;
      // 0 is the end and a negative number an error; Read decides by AtEnd whether the stream is
      // over or only waiting.
      if (frames <= 0) return false;
      // An unseekable stream numbers every link 0: its serial number tells.
      if (const opus_uint32 serial = op_serialno(file_, -1); serial != serial_) {
        serial_ = serial;
        comments_ = CommentList(op_tags(file_, -1));
        events_ |= kEventLink;
      }
      // Asked anew for each block, since a later link may differ; DeliverInterleaved brings it to
      // channels_.
      const int channels = op_channel_count(file_, -1);
      if (channels <= 0) return false;
      DeliverInterleaved(pcm_, static_cast<size_t>(frames), kOpusRate,
                         static_cast<uint32_t>(channels));
      return true;
    }
  }

  std::optional<std::string> LiveTag(uint32_t type) const override {
    if (type != BASS_TAG_OGG || comments_.empty()) return std::nullopt;
    return comments_;
  }

  OggOpusFile* file_ = nullptr;
  bool seekable_ = false;
  std::optional<uint64_t> frames_;
  opus_uint32 serial_ = 0;
  std::string comments_;
  float pcm_[kDecodeFloats];
};

} // namespace

std::unique_ptr<Decoder> OpenOpusDecoder(std::unique_ptr<ByteSource>& bytes) {
  return OpenAs<OpusDecoder>(bytes);
}

} // namespace hostbass
