// MP3 through libmpg123's feed interface: it takes the bytes as they come,
// skips ID3 tags at the start, plays free-format frames and finds the next
// frame after garbage.
#include <mpg123.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "conventions.h"
#include "sources/stream_decoder.h"

namespace hostbass {
namespace {

// What a stream may hold before its first frame (tags, garbage) at most.
constexpr size_t kMaxProbe = 1u << 20;
constexpr size_t kFeed = 4096;
// 128 kbit/s, for a stream that does not say its bit rate.
constexpr uint32_t kDefaultByteRate = 16000;

// A frame's format: garbage between frames holds false frame headers, so
// a format counts only once this many frames in a row have it.
constexpr int kConfirmFrames = 3;

struct FrameFormat {
  long rate = 0;
  int channels = 0;
  int layer = 0;
  bool operator==(const FrameFormat&) const = default;
};

class Mp3Decoder final : public StreamDecoder {
public:
  explicit Mp3Decoder(std::unique_ptr<ByteSource> bytes) : StreamDecoder(std::move(bytes)) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    handle_ = mpg123_new(nullptr, nullptr);
  }
  ~Mp3Decoder() override { mpg123_delete(handle_); }

  bool Open() {
    if (handle_ == nullptr) return false;
    // Without read-ahead, a frame is taken without checking that the next
    // one follows it at once, so frames with garbage between them play.
    // A stream of known length seeks by the byte offset that libmpg123
    // guesses from its Xing table or its bit rate.
    mpg123_param(handle_, MPG123_FLAGS,
                 MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_STORE_RAW_ID3 | MPG123_FUZZY, 0);
    mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0); // search on through any garbage
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(handle_) != MPG123_OK) return false;
    const std::optional<uint64_t> length = bytes_->Length();
    if (length) mpg123_set_filesize(handle_, static_cast<off_t>(*length));
    // The format that the first frames share is the channel's; their audio
    // is kept for it. False headers in garbage come between them, of any
    // format, so the frames of each format are counted whether in a row or
    // not.
    size_t fed = 0;
    std::vector<Candidate> candidates;
    const Candidate* chosen = nullptr;
    while (chosen == nullptr) {
      float* audio = nullptr;
      size_t frames = 0;
      FrameFormat found;
      const int result = NextFrame(audio, frames, found);
      if (result == MPG123_OK) {
        auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const Candidate& c) { return c.format == found; });
        if (candidate == candidates.end())
          candidate = candidates.insert(candidates.end(), Candidate{found, 0, {}, 0});
        candidate->audio.insert(candidate->audio.end(), audio,
                                audio + frames * size_t(found.channels));
        candidate->frames += frames;
        if (++candidate->count == kConfirmFrames) chosen = &*candidate;
        continue;
      }
      if (result != MPG123_NEED_MORE || fed >= kMaxProbe) return false;
      // A stream shorter than the frames asked for has the format that most
      // of its frames have.
      if (!Feed()) {
        if (candidates.empty()) return false;
        chosen = &*std::max_element(
            candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.count < b.count; });
        break;
      }
      fed += kFeed;
    }
    const FrameFormat format = chosen->format;
    rate_ = static_cast<uint32_t>(format.rate);
    channels_ = static_cast<uint32_t>(format.channels);
    frameFormat_ = format;
    format_.ctype = format.layer == 1   ? BASS_CTYPE_STREAM_MP1
                    : format.layer == 2 ? BASS_CTYPE_STREAM_MP2
                                        : BASS_CTYPE_STREAM_MP3;
    mpg123_frameinfo info{};
    uint32_t byteRate = kDefaultByteRate;
    if (mpg123_info(handle_, &info) == MPG123_OK && info.bitrate > 0)
      byteRate = static_cast<uint32_t>(info.bitrate) * 125;
    bytes_->KnowByteRate(byteRate);
    KeepId3v2();
    DeliverInterleaved(chosen->audio.data(), chosen->frames, rate_, channels_);
    KnowLength();
    opening_ = false;
    return true;
  }

  std::optional<uint64_t> Frames() const override { return frames_; }
  // Where libmpg123 says the frame's bytes begin, on a new connection when
  // they have not arrived (NET_SEEK); the stream stalls until they come.
  bool Seek(uint64_t frame) override {
    if (!frames_) KnowLength();
    if (!frames_) return false;
    const off_t now = mpg123_tell(handle_);
    off_t input = 0;
    if (mpg123_feedseek(handle_, static_cast<off_t>(frame), SEEK_SET, &input) < 0) return false;
    if (input >= 0 && bytes_->Seek(static_cast<uint64_t>(input))) {
      Flush();
      return true;
    }
    // Put back where it was, as far as the bytes still go.
    if (now >= 0 && mpg123_feedseek(handle_, now, SEEK_SET, &input) >= 0 && input >= 0)
      bytes_->Seek(static_cast<uint64_t>(input));
    return false;
  }

private:
  // libmpg123's length of a stream of known length, once the frames read
  // let it tell one: at the open, else at the first seek.
  void KnowLength() {
    if (const off_t total = mpg123_length(handle_); bytes_->Length() && total > 0)
      frames_ = static_cast<uint64_t>(total);
  }

  // The frames of one format met while opening.
  struct Candidate {
    FrameFormat format;
    int count = 0;
    std::vector<float> audio;
    size_t frames = 0;
  };

  // The ID3v2 tag at the stream's head, whole as it came.
  void KeepId3v2() {
    unsigned char* v1 = nullptr;
    unsigned char* v2 = nullptr;
    size_t v1Size = 0, v2Size = 0;
    if (mpg123_id3_raw(handle_, &v1, &v1Size, &v2, &v2Size) != MPG123_OK || v2 == nullptr ||
        v2Size == 0)
      return;
    id3v2_.assign(reinterpret_cast<const char*>(v2), v2Size);
  }

  std::optional<std::string> LiveTag(uint32_t type) const override {
    if (type != BASS_TAG_ID3V2 || id3v2_.empty()) return std::nullopt;
    return id3v2_;
  }

  bool Feed() {
    unsigned char buffer[kFeed];
    const size_t n = ReadBytes(buffer, sizeof buffer);
    return n > 0 && mpg123_feed(handle_, buffer, n) == MPG123_OK;
  }

  // The next decoded frame and its format: MPG123_OK, or libmpg123's
  // answer when there is none.
  int NextFrame(float*& audio, size_t& frames, FrameFormat& found) {
    for (;;) {
      unsigned char* data = nullptr;
      size_t size = 0;
      off_t frame = 0;
      const int result = mpg123_decode_frame(handle_, &frame, &data, &size);
      if (result == MPG123_NEW_FORMAT) continue;
      if (result != MPG123_OK) return result;
      int encoding = 0;
      mpg123_getformat(handle_, &found.rate, &found.channels, &encoding);
      mpg123_frameinfo info{};
      if (mpg123_info(handle_, &info) == MPG123_OK) found.layer = info.layer;
      if (found.channels <= 0 || found.rate <= 0) continue;
      frames = size / sizeof(float) / size_t(found.channels);
      if (frames == 0) continue;
      audio = reinterpret_cast<float*>(data);
      return MPG123_OK;
    }
  }

  // Frames of another format than the channel's are false ones in garbage,
  // unless enough come in a row: then the station changed its format.
  bool DecodeMore() override {
    for (;;) {
      float* audio = nullptr;
      size_t frames = 0;
      FrameFormat found;
      const int result = NextFrame(audio, frames, found);
      if (result == MPG123_OK) {
        if (!(found == frameFormat_)) {
          otherInARow_ = found == other_ ? otherInARow_ + 1 : 1;
          other_ = found;
          if (otherInARow_ < kConfirmFrames) continue;
          frameFormat_ = found;
        }
        otherInARow_ = 0;
        DeliverInterleaved(audio, frames, static_cast<uint32_t>(found.rate),
                           static_cast<uint32_t>(found.channels));
        return true;
      }
      if (result != MPG123_NEED_MORE) return false;
      if (!Feed()) return false;
    }
  }

  mpg123_handle* handle_ = nullptr;
  FrameFormat frameFormat_;
  FrameFormat other_;
  int otherInARow_ = 0;
  std::string id3v2_;
  std::optional<uint64_t> frames_; // libmpg123's count, for a stream of known length
};

} // namespace

std::unique_ptr<Decoder> OpenMp3Decoder(std::unique_ptr<ByteSource>& bytes) {
  return OpenAs<Mp3Decoder>(bytes);
}

} // namespace hostbass
