#include "net/audio_clock.h"

#include <mpg123.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace hostbass {

class AudioClock::Parser {
public:
  virtual ~Parser() = default;
  // Parses the bytes from `offset` on, adding a mark wherever audio ends.
  virtual void Feed(const char* data, size_t size, uint64_t offset, std::deque<Mark>& marks) = 0;
};

namespace {

// Frame headers through libmpg123's frame-by-frame reading, fed in small
// pieces so that a mark is never far behind the frame it counts.
class Mp3Parser final : public AudioClock::Parser {
public:
  Mp3Parser() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    handle_ = mpg123_new(nullptr, nullptr);
    if (handle_ == nullptr) return;
    // As the decoder does: frames count with garbage between them too.
    mpg123_param(handle_, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD, 0);
    mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0);
    if (mpg123_open_feed(handle_) != MPG123_OK) {
      mpg123_delete(handle_);
      handle_ = nullptr;
    }
  }
  ~Mp3Parser() override { mpg123_delete(handle_); }

  void Feed(const char* data, size_t size, uint64_t offset,
            std::deque<AudioClock::Mark>& marks) override {
    constexpr size_t kPiece = 1024;
    while (handle_ != nullptr && size > 0) {
      const size_t n = std::min(size, kPiece);
      if (mpg123_feed(handle_, reinterpret_cast<const unsigned char*>(data), n) != MPG123_OK)
        return;
      data += n;
      size -= n;
      offset += n;
      bool counted = false;
      for (;;) {
        const int result = mpg123_framebyframe_next(handle_);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        mpg123_frameinfo2 info{};
        const int samples = mpg123_spf(handle_);
        if (mpg123_info2(handle_, &info) != MPG123_OK || info.rate <= 0 || samples <= 0) continue;
        ms_ += samples * 1000.0 / double(info.rate);
        counted = true;
      }
      if (counted) marks.push_back({offset, ms_});
    }
  }

private:
  mpg123_handle* handle_ = nullptr;
  double ms_ = 0;
};

// Pages through libogg; each link's rate from its first header (Vorbis's
// through libvorbis, Opus's granules are always at 48 kHz). A link's time
// counts from its first page of audio, for a listener who joins a station
// in the middle of a song gets granules that do not start at 0.
class OggParser final : public AudioClock::Parser {
  // The most samples a packet decodes to: half of Vorbis's longest block,
  // and less than Opus's 120 ms, with room.
  static constexpr ogg_int64_t kMostPerPacket = 8192;

public:
  OggParser() { ogg_sync_init(&sync_); }
  ~OggParser() override { ogg_sync_clear(&sync_); }

  void Feed(const char* data, size_t size, uint64_t, std::deque<AudioClock::Mark>& marks) override {
    char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(size));
    if (buffer == nullptr) return;
    memcpy(buffer, data, size);
    ogg_sync_wrote(&sync_, static_cast<long>(size));
    for (;;) {
      ogg_page page;
      const long n = ogg_sync_pageseek(&sync_, &page);
      if (n == 0) return;
      parsed_ += static_cast<uint64_t>(n < 0 ? -n : n);
      if (n > 0 && Page(page)) marks.push_back({parsed_, ms_});
    }
  }

private:
  // Whether the page ends audio of a known time.
  bool Page(ogg_page& page) {
    const int serial = ogg_page_serialno(&page);
    if (ogg_page_bos(&page)) {
      base_ = ms_;
      serial_ = serial;
      rate_ = LinkRate(page);
      first_ = -1;
      return false;
    }
    const ogg_int64_t granule = ogg_page_granulepos(&page);
    if (serial != serial_ || rate_ == 0 || granule < 0) return false;
    if (first_ < 0) {
      // Granule 0: a header page. The first page of audio counts from 0
      // when its packets can hold all the granule says (its song starts
      // here), else from itself.
      if (granule == 0) return false;
      first_ = granule <= ogg_int64_t(ogg_page_packets(&page)) * kMostPerPacket ? 0 : granule;
    }
    if (granule < first_) return false;
    ms_ = base_ + double(granule - first_) * 1000.0 / double(rate_);
    return true;
  }

  static uint32_t LinkRate(ogg_page& page) {
    ogg_stream_state stream;
    if (ogg_stream_init(&stream, ogg_page_serialno(&page)) != 0) return 0;
    uint32_t rate = 0;
    ogg_packet packet;
    if (ogg_stream_pagein(&stream, &page) == 0 && ogg_stream_packetout(&stream, &packet) == 1) {
      if (packet.bytes >= 8 && memcmp(packet.packet, "OpusHead", 8) == 0) {
        rate = 48000;
      } else if (vorbis_synthesis_idheader(&packet) == 1) {
        vorbis_info info;
        vorbis_comment comment;
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        if (vorbis_synthesis_headerin(&info, &comment, &packet) == 0 && info.rate > 0)
          rate = static_cast<uint32_t>(info.rate);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
      }
    }
    ogg_stream_clear(&stream);
    return rate;
  }

  ogg_sync_state sync_;
  uint64_t parsed_ = 0;
  int serial_ = 0;
  uint32_t rate_ = 0;
  ogg_int64_t first_ = -1;
  double base_ = 0; // the links before this one
  double ms_ = 0;
};

} // namespace

AudioClock::AudioClock() { marks_.push_back({0, 0}); }
AudioClock::~AudioClock() = default;

void AudioClock::Feed(const char* data, size_t size) {
  if (!decided_) {
    // The first four bytes tell the format: Ogg's capture pattern, an
    // ID3v2 tag or an MPEG audio frame's sync bits.
    const size_t n = std::min(size, sizeof head_ - headSize_);
    memcpy(head_ + headSize_, data, n);
    headSize_ += n;
    data += n;
    size -= n;
    if (headSize_ < sizeof head_) return;
    decided_ = true;
    if (memcmp(head_, "OggS", 4) == 0)
      parser_ = std::make_unique<OggParser>();
    else if (memcmp(head_, "ID3", 3) == 0 || (head_[0] == 0xFF && (head_[1] & 0xE0) == 0xE0))
      parser_ = std::make_unique<Mp3Parser>();
    if (parser_ != nullptr)
      parser_->Feed(reinterpret_cast<const char*>(head_), sizeof head_, 0, marks_);
    fed_ = sizeof head_;
  }
  if (parser_ != nullptr && size > 0) parser_->Feed(data, size, fed_, marks_);
  fed_ += size;
}

std::optional<uint64_t> AudioClock::MsAfter(uint64_t offset) const {
  if (parser_ == nullptr || marks_.size() < 2) return std::nullopt;
  auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                [](uint64_t at, const Mark& mark) { return at < mark.offset; });
  const double from = after == marks_.begin() ? marks_.front().ms : std::prev(after)->ms;
  return static_cast<uint64_t>(std::max(0.0, marks_.back().ms - from));
}

void AudioClock::Forget(uint64_t offset) {
  while (marks_.size() > 2 && marks_[1].offset <= offset)
    marks_.pop_front();
}

} // namespace hostbass
