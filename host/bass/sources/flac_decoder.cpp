// A native FLAC download still arriving, through libFLAC's stream decoder.
// libFLAC's own seek searches by reading, which a download cannot do
// without waiting; here a seek goes to a byte offset (the seek table's, or
// one in proportion to the length, a little short) and decodes forward:
// each frame's header tells its first sample, so the decoder knows where
// it landed, skips to the target's frame, or lands again further back.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <vector>

#include "conventions.h"
#include "sources/flac_frames.h"
#include "sources/stream_decoder.h"

namespace hostbass {
namespace {

// Room for a frame when the stream info gives no largest size.
constexpr uint64_t kFrameRoom = 64 * 1024;
// Tries at landing before the target, each further back.
constexpr int kMaxLandings = 8;

class FlacDecoder final : public StreamDecoder {
public:
  explicit FlacDecoder(std::unique_ptr<ByteSource> bytes) : StreamDecoder(std::move(bytes)) {}
  ~FlacDecoder() override {
    if (flac_ != nullptr) FLAC__stream_decoder_delete(flac_);
  }

  bool Open() {
    flac_ = FLAC__stream_decoder_new();
    if (flac_ == nullptr) return false;
    FLAC__stream_decoder_set_metadata_respond_all(flac_);
    if (FLAC__stream_decoder_init_stream(flac_, &FlacDecoder::OnRead, nullptr, nullptr, nullptr,
                                         nullptr, &FlacDecoder::OnWrite, &FlacDecoder::OnMetadata,
                                         &FlacDecoder::OnError,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return false;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(flac_) || rate_ == 0 || channels_ == 0)
      return false;
    format_.ctype = BASS_CTYPE_STREAM;
    format_.vorbisTags = comments_;
    bytes_->KnowByteRate(rate_ * channels_ * bitsPerSample_ / 8);
    opening_ = false;
    return true;
  }

  std::optional<uint64_t> Frames() const override {
    if (total_ == 0) return std::nullopt;
    return total_;
  }

  bool Seek(uint64_t frame) override {
    const std::optional<uint64_t> length = bytes_->Length();
    if (!length || total_ == 0 || frame > total_ || *length <= audioStart_) return false;
    uint64_t offset = audioStart_;
    if (const auto point = std::find_if(
            seekPoints_.rbegin(), seekPoints_.rend(),
            [&](const FLAC__StreamMetadata_SeekPoint& p) { return p.sample_number <= frame; });
        point != seekPoints_.rend()) {
      offset += point->stream_offset;
    } else {
      const uint64_t span = *length - audioStart_;
      const uint64_t guess = static_cast<uint64_t>(double(frame) / double(total_) * double(span));
      offset += guess > frameRoom_ ? guess - frameRoom_ : 0;
    }
    if (!Land(std::min(offset, *length - 1))) return false;
    target_ = frame;
    landings_ = 0;
    return true;
  }

private:
  bool Land(uint64_t offset) {
    if (!bytes_->Seek(offset)) return false;
    FLAC__stream_decoder_flush(flac_);
    Flush();
    landedAt_ = offset;
    starved_ = false;
    return true;
  }

  static FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                              size_t* bytes, void* self) {
    auto* decoder = static_cast<FlacDecoder*>(self);
    *bytes = decoder->ReadBytes(buffer, *bytes);
    // A read that finds nothing yet ends libFLAC's stream; DecodeMore
    // flushes it and goes on from the next frame once more bytes come.
    if (*bytes == 0 && !decoder->bytes_->AtEnd()) decoder->starved_ = true;
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*,
                                                const FLAC__Frame* frame,
                                                const FLAC__int32* const planes[], void* self) {
    static_cast<FlacDecoder*>(self)->Take(*frame, planes);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  void Take(const FLAC__Frame& frame, const FLAC__int32* const planes[]) {
    const uint64_t first = frame.header.number.sample_number;
    const size_t frames = frame.header.blocksize;
    size_t skip = 0;
    if (target_) {
      if (first > *target_) {
        // Landed past the target: again, further back by the overshoot's
        // bytes and a frame's room more each time.
        const uint64_t span = bytes_->Length().value_or(audioStart_) - audioStart_;
        const uint64_t over =
            static_cast<uint64_t>(double(first - *target_) / double(total_) * double(span));
        const uint64_t back = (over + frameRoom_) << landings_;
        relandAt_ = landedAt_ > audioStart_ + back ? landedAt_ - back : audioStart_;
        return;
      }
      if (first + frames <= *target_) return;
      skip = static_cast<size_t>(*target_ - first);
      target_.reset();
    }
    std::vector<const float*> pointers;
    FloatPlanes(frame, planes, skip, floats_, pointers);
    Deliver(pointers.data(), frames - skip, frame.header.sample_rate, frame.header.channels);
    wrote_ = true;
  }

  static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                         void* self) {
    static_cast<FlacDecoder*>(self)->Know(*metadata);
  }

  void Know(const FLAC__StreamMetadata& metadata) {
    // The frames start after "fLaC" and every block with its 4-byte header.
    audioStart_ += (audioStart_ == 0 ? 4 : 0) + 4 + metadata.length;
    if (metadata.type == FLAC__METADATA_TYPE_STREAMINFO) {
      const FLAC__StreamMetadata_StreamInfo& info = metadata.data.stream_info;
      rate_ = info.sample_rate;
      channels_ = info.channels;
      bitsPerSample_ = info.bits_per_sample;
      total_ = info.total_samples;
      if (info.max_framesize > 0) frameRoom_ = 2 * uint64_t(info.max_framesize);
    } else if (metadata.type == FLAC__METADATA_TYPE_SEEKTABLE) {
      const FLAC__StreamMetadata_SeekTable& table = metadata.data.seek_table;
      for (uint32_t i = 0; i < table.num_points; ++i)
        if (table.points[i].sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER)
          seekPoints_.push_back(table.points[i]);
    } else if (metadata.type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      comments_ = OggTagsOf(metadata.data.vorbis_comment);
    }
  }

  static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  // Reads never wait: a frame starts only when the bytes there hold one
  // whole, or at their end.
  bool DecodeMore() override {
    for (;;) {
      if (FLAC__stream_decoder_get_state(flac_) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        if (!starved_) return false;
        FLAC__stream_decoder_flush(flac_);
        starved_ = false;
      }
      if (!bytes_->AtEnd() && !bytes_->Ready(frameRoom_)) return false;
      wrote_ = false;
      relandAt_.reset();
      if (!FLAC__stream_decoder_process_single(flac_)) return false;
      if (relandAt_) {
        if (++landings_ > kMaxLandings || !Land(*relandAt_)) return false;
        continue;
      }
      if (wrote_) return true;
    }
  }

  std::optional<std::string> LiveTag(uint32_t type) const override {
    if (type != BASS_TAG_OGG || comments_.empty()) return std::nullopt;
    return comments_;
  }

  FLAC__StreamDecoder* flac_ = nullptr;
  uint32_t bitsPerSample_ = 16;
  uint64_t total_ = 0;      // frames, by the stream info; 0 when it does not say
  uint64_t audioStart_ = 0; // where the first frame starts
  uint64_t frameRoom_ = kFrameRoom;
  std::vector<FLAC__StreamMetadata_SeekPoint> seekPoints_;
  std::optional<uint64_t> target_; // the frame a seek goes to, until reached
  std::optional<uint64_t> relandAt_;
  uint64_t landedAt_ = 0;
  int landings_ = 0;
  bool starved_ = false;
  bool wrote_ = false;
  std::vector<std::vector<float>> floats_;
  std::string comments_;
};

} // namespace

std::unique_ptr<Decoder> OpenFlacDecoder(std::unique_ptr<ByteSource>& bytes) {
  return OpenAs<FlacDecoder>(bytes);
}

} // namespace hostbass
