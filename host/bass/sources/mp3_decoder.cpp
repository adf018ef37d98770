// MP3 through libmpg123's feed interface: it takes the bytes as they come,
// skips ID3 tags at the start, plays free-format frames and finds the next
// frame after garbage.
#include <mpg123.h>

#include <mutex>

#include "conventions.h"
#include "sources/stream_decoder.h"

namespace hostbass {
namespace {

// What a stream may hold before its first frame (tags, garbage) at most.
constexpr size_t kMaxProbe = 1u << 20;
constexpr size_t kFeed = 4096;
// 128 kbit/s, for a stream that does not say its bit rate.
constexpr uint32_t kDefaultByteRate = 16000;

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
    mpg123_param(handle_, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0); // search on through any garbage
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(handle_) != MPG123_OK) return false;
    // The first frame's format is the channel's.
    size_t fed = 0;
    for (;;) {
      unsigned char* audio = nullptr;
      size_t size = 0;
      off_t frame = 0;
      const int result = mpg123_decode_frame(handle_, &frame, &audio, &size);
      if (result == MPG123_NEW_FORMAT) break;
      if (result != MPG123_NEED_MORE || fed >= kMaxProbe || !Feed()) return false;
      fed += kFeed;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels <= 0)
      return false;
    rate_ = static_cast<uint32_t>(rate);
    channels_ = static_cast<uint32_t>(channels);
    format_.ctype = BASS_CTYPE_STREAM_MP3;
    mpg123_frameinfo info{};
    uint32_t byteRate = kDefaultByteRate;
    if (mpg123_info(handle_, &info) == MPG123_OK) {
      if (info.layer == 1) format_.ctype = BASS_CTYPE_STREAM_MP1;
      if (info.layer == 2) format_.ctype = BASS_CTYPE_STREAM_MP2;
      if (info.bitrate > 0) byteRate = static_cast<uint32_t>(info.bitrate) * 125;
    }
    bytes_->KnowByteRate(byteRate);
    opening_ = false;
    return true;
  }

private:
  bool Feed() {
    unsigned char buffer[kFeed];
    const size_t n = ReadBytes(buffer, sizeof buffer);
    return n > 0 && mpg123_feed(handle_, buffer, n) == MPG123_OK;
  }

  bool DecodeMore() override {
    for (;;) {
      unsigned char* audio = nullptr;
      size_t size = 0;
      off_t frame = 0;
      const int result = mpg123_decode_frame(handle_, &frame, &audio, &size);
      if (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle_, &rate, &channels, &encoding);
        const size_t frames = size / sizeof(float) / size_t(channels > 0 ? channels : 1);
        if (frames == 0) continue;
        DeliverInterleaved(reinterpret_cast<const float*>(audio), frames,
                           static_cast<uint32_t>(rate), static_cast<uint32_t>(channels));
        return true;
      }
      if (result != MPG123_NEED_MORE) return false;
      if (!Feed()) return false;
    }
  }

  mpg123_handle* handle_ = nullptr;
};

} // namespace

std::unique_ptr<Decoder> OpenMp3Decoder(std::unique_ptr<ByteSource>& bytes) {
  return OpenAs<Mp3Decoder>(bytes);
}

} // namespace hostbass
