#include "sources/decoder.h"

#include <sndfile.h>

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "conventions.h"
#include "sources/file_tags.h"
#include "sources/pcm_frames.h"
#include "sources/sndfile_lock.h"
#include "sources/stream_decoder.h"

namespace hostbass {
namespace {

// A download counts as behind while fewer bytes are ready than a read of
// `frames` frames may take: at most 8 bytes a sample (PCM), and at least
// what libsndfile's codecs read at once (8 KB for FLAC, less for the
// others), so a Read never waits.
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

// WAVEFORMATEX for a WAV file's format: tag, channels, rate, bytes a
// second, block, bits and no extra bytes, little-endian.
std::string WaveFormat(const SF_INFO& info, uint32_t bits) {
  const bool isFloat = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                       (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
  const uint32_t block = static_cast<uint32_t>(info.channels) * bits / 8;
  const uint32_t fields[][2] = {{isFloat ? 3u : 1u, 2},
                                {static_cast<uint32_t>(info.channels), 2},
                                {static_cast<uint32_t>(info.samplerate), 4},
                                {static_cast<uint32_t>(info.samplerate) * block, 4},
                                {block, 2},
                                {bits, 2},
                                {0, 2}};
  std::string out;
  for (const auto& [value, size] : fields)
    for (uint32_t i = 0; i < size; ++i)
      out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

class SndfileDecoder final : public Decoder {
public:
  SndfileDecoder(std::unique_ptr<ByteSource> bytes, SNDFILE* file, const SF_INFO& info)
      : Decoder(std::move(bytes)), file_(file), info_(info) {
    format_.ctype = ChannelType(info.format);
    format_.origres = Resolution(info.format);
    format_.vorbisTags = TagList(file, false);
    format_.riffTags = TagList(file, true);
    // A known length over the duration is the rate, compressed or not.
    const uint32_t bits = format_.origres != 0 ? format_.origres : 16;
    if ((format_.ctype & BASS_CTYPE_STREAM_WAV) != 0)
      format_.blocks[BASS_TAG_WAVEFORMAT] = WaveFormat(info, bits);
    uint64_t byteRate = uint64_t(info.samplerate) * uint64_t(info.channels) * bits / 8;
    if (const std::optional<uint64_t> length = bytes_->Length();
        length && info.frames > 0 && info.frames != SF_COUNT_MAX)
      byteRate = std::max<uint64_t>(1, *length * uint64_t(info.samplerate) / uint64_t(info.frames));
    bytes_->KnowByteRate(static_cast<uint32_t>(std::min<uint64_t>(byteRate, UINT32_MAX)));
    // Frames that lie in memory as they play need libsndfile no more.
    frames_ = PcmFrames::Find(file_, info_, *bytes_);
    if (frames_) {
      sf_close(file_);
      file_ = nullptr;
      bytes_->Seek(frames_->Offset(0));
    }
  }
  ~SndfileDecoder() override {
    if (file_ != nullptr) sf_close(file_);
  }

  uint32_t Rate() const override { return static_cast<uint32_t>(info_.samplerate); }
  uint32_t Channels() const override { return static_cast<uint32_t>(info_.channels); }
  // Integer PCM only gives finite floats; compressed data is decoded in
  // floats.
  bool MayBeNonFinite() const override {
    const int sub = info_.format & SF_FORMAT_SUBMASK;
    return format_.origres == 0 || sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
  }

  size_t Read(float* out, size_t frames) override {
    if (ended_ || Behind(frames)) return 0;
    sf_count_t got;
    if (frames_) {
      got = static_cast<sf_count_t>(frames_->Read(out, frame_, frames));
      frame_ += static_cast<uint64_t>(got);
      bytes_->Seek(frames_->Offset(frame_));
    } else if ((info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
      // 16-bit samples as they are, turned into floats here in one pass that
      // vectorises (libsndfile's own conversion goes a sample at a time).
      // One buffer for all the thread's files, which stays in the cache.
      static thread_local std::vector<short> shorts;
      const size_t samples = frames * static_cast<size_t>(info_.channels);
      if (shorts.size() < samples) shorts.resize(samples);
      got = sf_readf_short(file_, shorts.data(), static_cast<sf_count_t>(frames));
      const size_t n = got > 0 ? static_cast<size_t>(got) * static_cast<size_t>(info_.channels) : 0;
      const short* __restrict in = shorts.data();
      for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    } else {
      got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    }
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
    if (frames_) {
      if (frame > frames_->Total()) return false;
      frame_ = frame;
      bytes_->Seek(frames_->Offset(frame_));
    } else if (!info_.seekable || !Reachable(frame) ||
               sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
      return false;
    }
    ended_ = false;
    return true;
  }
  const float* InPlace(uint64_t& frames) const override {
    const float* floats = frames_ ? frames_->Floats() : nullptr;
    frames = floats != nullptr ? frames_->Total() : 0;
    return floats;
  }

private:
  // FLAC, Ogg and MPEG are searched by reading: for a download still
  // arriving, a search that runs past what has arrived fails and leaves
  // libsndfile's decoder broken, so a frame whose bytes (by the average
  // rate, with room for the search) have not arrived is refused before it
  // starts. Other formats seek by their offset alone.
  bool Reachable(uint64_t frame) const {
    constexpr uint64_t kSearchRoom = 64 * 1024;
    const int type = info_.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_FLAC && type != SF_FORMAT_OGG && type != SF_FORMAT_MPEG) return true;
    const uint64_t ready = bytes_->Available();
    const std::optional<uint64_t> length = bytes_->Length();
    const std::optional<uint64_t> frames = Frames();
    if (ready == UINT64_MAX || !length || !frames || *frames == 0) return true;
    const uint64_t at = static_cast<uint64_t>(double(frame) / double(*frames) * double(*length));
    return at + kSearchRoom <= bytes_->Tell() + ready;
  }

  // A source that may block is behind unless enough is ready or all of it
  // is: its known length reached, or, for one of unknown length, Available
  // answering UINT64_MAX once nothing more is to come.
  bool Behind(size_t frames) const {
    uint64_t ready = bytes_->Available();
    if (ready == UINT64_MAX) return false;
    std::optional<uint64_t> length = bytes_->Length();
    if (length && bytes_->Tell() + ready >= *length) return false;
    return !bytes_->Ready(ReadyNeeded(frames, info_.channels));
  }

  SNDFILE* file_; // null once the frames are read where they lie
  SF_INFO info_;
  bool ended_ = false;
  std::optional<PcmFrames> frames_;
  uint64_t frame_ = 0; // the next of frames_
};

std::unique_ptr<Decoder> OpenSndfileDecoder(std::unique_ptr<ByteSource>& bytes, bool& emptyAudio) {
  SF_INFO info{};
  SNDFILE* file;
  {
    std::lock_guard lock(SndfileOpenMutex());
    file = sf_open_virtual(&kVio, SFM_READ, &info, bytes.get());
  }
  if (file == nullptr) return nullptr;
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames == 0) {
    emptyAudio = true;
    sf_close(file);
    return nullptr;
  }
  return std::make_unique<SndfileDecoder>(std::move(bytes), file, info);
}

enum class Kind { kMp3, kOgg, kFlac, kOther };

bool HintIs(const std::string& hint, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (strcasecmp(hint.c_str(), name) == 0) return true;
  return false;
}

Kind KindOfHint(const std::string& hint) {
  if (HintIs(hint,
             {"audio/mpeg", "audio/mp3", "audio/mpeg3", "audio/x-mpeg", ".mp3", ".mp2", ".mpga"}))
    return Kind::kMp3;
  if (HintIs(hint, {"application/ogg", "audio/ogg", "audio/x-ogg", "audio/vorbis", "audio/opus",
                    ".ogg", ".oga", ".opus"}))
    return Kind::kOgg;
  if (HintIs(hint, {"audio/flac", "audio/x-flac", ".flac"})) return Kind::kFlac;
  return Kind::kOther;
}

// The first bytes: Ogg's capture pattern, an ID3v2 tag or an MPEG audio
// frame's sync bits. The position is put back at the start.
Kind KindOfBytes(ByteSource& bytes) {
  unsigned char first[4] = {};
  size_t got = 0;
  while (got < sizeof first) {
    const size_t n = bytes.Read(first + got, sizeof first - got);
    if (n == 0) break;
    got += n;
  }
  bytes.Seek(0);
  if (got < sizeof first) return Kind::kOther;
  if (memcmp(first, "OggS", 4) == 0) return Kind::kOgg;
  if (memcmp(first, "fLaC", 4) == 0) return Kind::kFlac;
  if (memcmp(first, "ID3", 3) == 0 || (first[0] == 0xFF && (first[1] & 0xE0) == 0xE0))
    return Kind::kMp3;
  return Kind::kOther;
}

std::unique_ptr<Decoder> OpenKind(Kind kind, std::unique_ptr<ByteSource>& bytes) {
  if (kind == Kind::kMp3) return OpenMp3Decoder(bytes);
  if (kind == Kind::kFlac) return OpenFlacDecoder(bytes);
  if (kind != Kind::kOgg) return nullptr;
  if (std::unique_ptr<Decoder> vorbis = OpenVorbisDecoder(bytes)) return vorbis;
  if (!bytes->Seek(0)) return nullptr;
  if (std::unique_ptr<Decoder> opus = OpenOpusDecoder(bytes)) return opus;
  if (!bytes->Seek(0)) return nullptr;
  return OpenOggFlacDecoder(bytes);
}

} // namespace

uint32_t Decoder::TakeEvents() {
  const uint32_t events = events_ | bytes_->TakeEvents();
  events_ = 0;
  return events;
}

const char* Decoder::Tags(uint32_t type) {
  std::optional<std::string> tag = LiveTag(type);
  if (!tag) tag = bytes_->Tag(type);
  if (auto block = format_.blocks.find(type); !tag && block != format_.blocks.end())
    tag = block->second;
  if (!tag) return nullptr;
  std::string& copy = tagCopies_[type];
  // Kept while it stays the same, so that a pointer handed out stays good.
  if (copy != *tag) copy = std::move(*tag);
  return copy.c_str();
}

namespace {

// A stream without an end, and an MP3 still arriving, go to the decoders
// made for streams, chosen by the server's media type, then the address's
// extension, then the first bytes; so does Ogg, which libsndfile reads as
// one link only. Everything else, and whatever those refuse, to libsndfile.
std::unique_ptr<Decoder> OpenAnyDecoder(std::unique_ptr<ByteSource> bytes, bool& emptyAudio,
                                        std::map<uint32_t, std::string>& blocks) {
  emptyAudio = false;
  const Kind hinted = KindOfHint(bytes->TypeHint());
  const Kind found = KindOfBytes(*bytes);
  const bool endless = !bytes->Length();
  // A file's tags, read while it is still at its start; a stream has none.
  if (!endless && bytes->Available() == UINT64_MAX && (hinted == Kind::kMp3 || found == Kind::kMp3))
    blocks = ReadMp3Tags(*bytes);
  const Kind tries[] = {hinted, found != hinted ? found : Kind::kOther};
  // An MP3 still arriving goes to libmpg123's feed, which waits for bytes
  // without blocking and seeks by a guessed offset; a FLAC of known length
  // still arriving to libFLAC's stream decoder, which seeks so too.
  const bool allThere = bytes->Available() == UINT64_MAX;
  for (Kind kind : tries) {
    if (kind == Kind::kOther || (kind == Kind::kMp3 && allThere && !endless) ||
        (kind == Kind::kFlac && (allThere || endless)))
      continue;
    if (std::unique_ptr<Decoder> decoder = OpenKind(kind, bytes)) return decoder;
    if (!bytes->Seek(0)) return nullptr;
  }
  // libsndfile keeps memory of an Ogg file that it fails to open.
  if (found == Kind::kOgg) return nullptr;
  if (std::unique_ptr<Decoder> decoder = OpenSndfileDecoder(bytes, emptyAudio)) return decoder;
  if (emptyAudio || endless || (hinted != Kind::kMp3 && found != Kind::kMp3) || !bytes->Seek(0))
    return nullptr;
  return OpenMp3Decoder(bytes);
}

} // namespace

// The tag blocks found in the file go with the decoder that opened it.
std::unique_ptr<Decoder> OpenDecoder(std::unique_ptr<ByteSource> bytes, bool& emptyAudio) {
  std::map<uint32_t, std::string> blocks;
  std::unique_ptr<Decoder> decoder = OpenAnyDecoder(std::move(bytes), emptyAudio, blocks);
  if (decoder != nullptr) decoder->KeepBlocks(std::move(blocks));
  return decoder;
}

} // namespace hostbass
