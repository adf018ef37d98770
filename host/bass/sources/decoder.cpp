#include "sources/decoder.h"

#include <sndfile.h>

#include <algorithm>

#include "conventions.h"

namespace hostbass {
namespace {

// A download counts as behind while fewer bytes are ready than a read of
// `frames` frames may take: at most 8 bytes a sample (PCM), and at least
// what libsndfile's codecs read at once (8 KB for FLAC, less for the
// others), so a Read never waits.
constexpr uint64_t kMinReady = 16 * 1024;
uint64_t ReadyNeeded(size_t frames, int channels) {
  return std::max<uint64_t>(kMinReady, uint64_t(frames) * uint64_t(channels) * 8);
}

sf_count_t VioLength(void* user) {
  auto* bytes = static_cast<ByteSource*>(user);
  // Unknown (still arriving): as long as can be, so no header is cut short.
  return static_cast<sf_count_t>(
      std::min<uint64_t>(bytes->Length().value_or(INT64_MAX / 2), INT64_MAX));
}

// Sizes in a file's header are as large as it says (an RF64 data size may
// be near INT64_MAX): a target outside 0..INT64_MAX is refused, not summed
// past the range.
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
  auto* bytes = static_cast<ByteSource*>(user);
  sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(bytes->Tell())
                    : whence == SEEK_END ? VioLength(user)
                                         : 0;
  sf_count_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
      !bytes->Seek(static_cast<uint64_t>(target)))
    return -1;
  return static_cast<sf_count_t>(bytes->Tell());
}

// libsndfile takes a short read for the end, so read until full or ended.
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
  auto* bytes = static_cast<ByteSource*>(user);
  sf_count_t done = 0;
  while (done < count) {
    size_t got = bytes->Read(static_cast<char*>(ptr) + done, static_cast<size_t>(count - done));
    if (got == 0) break;
    done += static_cast<sf_count_t>(got);
  }
  return done;
}

sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t VioTell(void* user) {
  return static_cast<sf_count_t>(static_cast<ByteSource*>(user)->Tell());
}

SF_VIRTUAL_IO kVio = {VioLength, VioSeek, VioRead, VioWrite, VioTell};

// BASS's channel types for the formats BASS itself reads; others are plain
// streams.
uint32_t ChannelType(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
  case SF_FORMAT_WAV:
  case SF_FORMAT_WAVEX:
  case SF_FORMAT_RF64:
    return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ? BASS_CTYPE_STREAM_WAV_FLOAT
                                                           : BASS_CTYPE_STREAM_WAV_PCM;
  case SF_FORMAT_AIFF:
    return BASS_CTYPE_STREAM_AIFF;
  case SF_FORMAT_OGG:
    return BASS_CTYPE_STREAM_OGG;
  case SF_FORMAT_MPEG:
    return BASS_CTYPE_STREAM_MP3;
  default:
    return BASS_CTYPE_STREAM;
  }
}

uint32_t Resolution(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
  case SF_FORMAT_PCM_S8:
  case SF_FORMAT_PCM_U8:
    return 8;
  case SF_FORMAT_PCM_16:
    return 16;
  case SF_FORMAT_PCM_24:
    return 24;
  case SF_FORMAT_PCM_32:
  case SF_FORMAT_FLOAT:
    return 32;
  case SF_FORMAT_DOUBLE:
    return 64;
  default:
    return 0;
  }
}

std::string TagList(SNDFILE* file, bool riff) {
  static const struct {
    int type;
    const char* vorbis;
    const char* riff;
  } kTags[] = {
      {SF_STR_TITLE, "TITLE", "INAM"},
      {SF_STR_ARTIST, "ARTIST", "IART"},
      {SF_STR_ALBUM, "ALBUM", "IPRD"},
      {SF_STR_DATE, "DATE", "ICRD"},
      {SF_STR_COMMENT, "COMMENT", "ICMT"},
      {SF_STR_GENRE, "GENRE", "IGNR"},
      {SF_STR_COPYRIGHT, "COPYRIGHT", "ICOP"},
      {SF_STR_SOFTWARE, "ENCODER", "ISFT"},
      {SF_STR_TRACKNUMBER, "TRACKNUMBER", "ITRK"},
  };
  std::string list;
  for (const auto& tag : kTags) {
    const char* value = sf_get_string(file, tag.type);
    if (value == nullptr) continue;
    list += riff ? tag.riff : tag.vorbis;
    list += '=';
    list += value;
    list += '\0';
  }
  if (!list.empty()) list += '\0';
  return list;
}

class SndfileDecoder final : public Decoder {
public:
  SndfileDecoder(std::unique_ptr<ByteSource> bytes, SNDFILE* file, const SF_INFO& info)
      : bytes_(std::move(bytes)), file_(file), info_(info) {
    format_.ctype = ChannelType(info.format);
    format_.origres = Resolution(info.format);
    format_.vorbisTags = TagList(file, false);
    format_.riffTags = TagList(file, true);
  }
  ~SndfileDecoder() override { sf_close(file_); }

  uint32_t Rate() const override { return static_cast<uint32_t>(info_.samplerate); }
  uint32_t Channels() const override { return static_cast<uint32_t>(info_.channels); }

  size_t Read(float* out, size_t frames) override {
    if (ended_ || Behind(frames)) return 0;
    sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    // The bytes are read until full or ended, so a short read is the end.
    if (got < static_cast<sf_count_t>(frames)) ended_ = true;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
  bool Ended() const override { return ended_; }
  std::optional<uint64_t> Frames() const override {
    if (!bytes_->Length() || info_.frames <= 0 || info_.frames == SF_COUNT_MAX) return std::nullopt;
    return static_cast<uint64_t>(info_.frames);
  }
  bool Seek(uint64_t frame) override {
    if (!info_.seekable || sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0)
      return false;
    ended_ = false;
    return true;
  }

private:
  // A source that may block is behind unless enough is ready or all of it
  // is: its known length reached, or, for one of unknown length, Available
  // answering UINT64_MAX once nothing more is to come.
  bool Behind(size_t frames) const {
    uint64_t ready = bytes_->Available();
    if (ready == UINT64_MAX || ready >= ReadyNeeded(frames, info_.channels)) return false;
    std::optional<uint64_t> length = bytes_->Length();
    return !length || bytes_->Tell() + ready < *length;
  }

  std::unique_ptr<ByteSource> bytes_;
  SNDFILE* file_;
  SF_INFO info_;
  bool ended_ = false;
};

} // namespace

std::unique_ptr<Decoder> OpenDecoder(std::unique_ptr<ByteSource> bytes, bool& emptyAudio) {
  emptyAudio = false;
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&kVio, SFM_READ, &info, bytes.get());
  if (file == nullptr) return nullptr;
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames == 0) {
    emptyAudio = true;
    sf_close(file);
    return nullptr;
  }
  return std::make_unique<SndfileDecoder>(std::move(bytes), file, info);
}

} // namespace hostbass
