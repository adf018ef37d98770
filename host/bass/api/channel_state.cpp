// Attributes, slides, flags, information, levels, sample data and spectra,
// tags and syncs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "api/locked_channel.h"
#include "api/music.h"
#include "api/playback_buffer.h"
#include "api/source_attributes.h"
#include "conventions.h"
#include "mixer/spectrum.h"

namespace hostbass {
namespace {

// Reads and changes one channel per call, holding its lock through a LockedChannel from the handle
// lookup to the return. Attribute and tag calls ask the tracker music helpers first and go on to
// the general channel only when those have no answer. Level calls first make sure there is audio
// to measure, decoding it if need be, then take levels per channel and fold them into the sides
// asked for. Data calls work in float frames and convert to the caller's format last.
constexpr float kMaxLevelSeconds = 1;
constexpr float kFixedOne = 16777216.0f; // 8.24 fixed point
// Caps a user attribute at 1 MiB, so that a wrong size cannot make the channel copy and keep an
// unbounded block.
constexpr DWORD kMaxUserData = 1 << 20;
constexpr DWORD kLevelFlags =
    BASS_LEVEL_MONO | BASS_LEVEL_STEREO | BASS_LEVEL_RMS | BASS_LEVEL_VOLPAN | BASS_LEVEL_NOREMOVE;

// Peaks above full scale are cut to 1 first, so 1.4 gives the same word as 1.0. ChannelGetLevel
// packs two of these words into one DWORD, so a value must not outgrow its 16 bits.
DWORD LevelWord(float level) {
  return static_cast<DWORD>(std::lrint(std::min(level, 1.0f) * float(kLevelFull)));
}

// A level per channel into the levels BASS_LEVEL_ flags ask for: one
// (MONO), two (STEREO: even channels left, odd right) or one per channel.
size_t Combine(const float* levels, size_t chans, DWORD flags, float* out) {
  const bool rms = (flags & BASS_LEVEL_RMS) != 0;
  // MONO wins when both MONO and STEREO are set. The result is also the number of floats written
  // to out.
  const size_t sides = (flags & BASS_LEVEL_MONO) != 0     ? 1
                       : (flags & BASS_LEVEL_STEREO) != 0 ? 2
                                                          : chans;
  for (size_t side = 0; side < sides; ++side) {
    float value = 0;
    size_t n = 0;
    for (size_t c = 0; c < chans; ++c) {
      // The chans > 1 test lets a mono channel through for both sides, so its one level comes out
      // as left and right alike.
      if (sides == 2 && chans > 1 && c % 2 != side) continue;
      // With one output per channel, a side takes only its own channel. With MONO over several
      // channels neither skip applies, and all of them are folded together.
      if (sides == chans && c != side) continue;
      // RMS levels are squared and averaged before the root: 0.6 and 0.8 give sqrt((0.36 + 0.64) /
      // 2), about 0.71. Peaks just keep the larger, 0.8.
      value = rms ? value + levels[c] * levels[c] : std::max(value, levels[c]);
      ++n;
    }
    out[side] = rms && n > 0 ? std::sqrt(value / static_cast<float>(n)) : value;
  }
  return sides;
}

// Peak or RMS levels of each of `chans` channels over `frames` frames.
void LevelsOf(const float* data, size_t frames, size_t chans, bool rms, float* levels) {
  std::fill_n(levels, chans, 0.0f);
  for (size_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < chans; ++c) {
      const float v = data[f * chans + c];
      levels[c] = rms ? levels[c] + v * v : std::max(levels[c], std::fabs(v));
    }
  if (rms && frames > 0)
    for (size_t c = 0; c < chans; ++c)
      levels[c] = std::sqrt(levels[c] / static_cast<float>(frames));
}

// The levels of the frames a level looks at: those heard, or for a
// decoding channel those decoded now (or only looked at, with NOREMOVE).
// False, with the error set, when there are none.
bool LevelData(LockedChannel& channel, size_t frames, bool keep, bool rms, float* levels) {
  std::vector<float> data(frames * channel->Format().channels);
  size_t got;
  if (channel->Decoding()) {
    got = keep ? channel->Peek(channel.Lock(), data.data(), frames)
               : channel->Decode(channel.Lock(), data.data(), frames);
    if (got == 0) return Fail(BASS_ERROR_ENDED, false);
  } else {
    if (channel->State() != BASS_ACTIVE_PLAYING && channel->State() != BASS_ACTIVE_STALLED)
      return Fail(BASS_ERROR_NOPLAY, false);
    got = channel->Heard(channel.Lock(), data.data(), frames);
  }
  LevelsOf(data.data(), got, channel->Format().channels, rms, levels);
  return true;
}

} // namespace

BOOL Api::ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  // No attribute takes an infinity or NaN: one would reach every sample mixed.
  if (!std::isfinite(value)) return Fail(BASS_ERROR_ILLPARAM, 0);
  if (std::optional<BOOL> done = SetMusicAttribute(*channel, attrib, value)) {
    if (*done) channel->StopSlide(attrib);
    return *done;
  }
  if (std::optional<BOOL> done = SetSourceAttribute(*channel, attrib, value)) return *done;
  if (!Channel::KnownAttribute(attrib)) return Fail(BASS_ERROR_ILLTYPE, 0);
  return channel->SetAttribute(attrib, value) ? 1 : Fail(BASS_ERROR_ILLPARAM, 0);
}

BOOL Api::ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (std::optional<BOOL> done = GetMusicAttribute(*channel, attrib, value)) return *done;
  if (std::optional<BOOL> done = GetSourceAttribute(*channel, attrib, value)) return *done;
  if (!Channel::KnownAttribute(attrib)) return Fail(BASS_ERROR_ILLTYPE, 0);
  if (value == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  *value = channel->Attribute(attrib);
  return 1;
}

// The user attribute takes any bytes; the others a float.
BOOL Api::ChannelSetAttributeEx(DWORD handle, DWORD attrib, void* value, DWORD size) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (attrib == BASS_ATTRIB_USER) {
    if ((value == nullptr && size != 0) || size > kMaxUserData) return Fail(BASS_ERROR_ILLPARAM, 0);
    const auto* bytes = static_cast<const unsigned char*>(value);
    channel->UserData().assign(bytes, bytes + size);
    return 1;
  }
  if (std::optional<BOOL> done = SetSourceAttributeEx(*channel, attrib, value, size)) return *done;
  if (!Channel::KnownAttribute(attrib)) return Fail(BASS_ERROR_ILLTYPE, 0);
  if (value == nullptr || size != sizeof(float)) return Fail(BASS_ERROR_ILLPARAM, 0);
  float number;
  std::memcpy(&number, value, sizeof number);
  if (!std::isfinite(number)) return Fail(BASS_ERROR_ILLPARAM, 0);
  return channel->SetAttribute(attrib, number) ? 1 : Fail(BASS_ERROR_ILLPARAM, 0);
}

// Answers the attribute's size; with a null value only that.
DWORD Api::ChannelGetAttributeEx(DWORD handle, DWORD attrib, void* value, DWORD size) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (attrib == BASS_ATTRIB_USER) {
    const std::vector<unsigned char>& data = channel->UserData();
    if (value == nullptr) return static_cast<DWORD>(data.size());
    if (size < data.size()) return Fail(BASS_ERROR_ILLPARAM, 0u);
    std::copy(data.begin(), data.end(), static_cast<unsigned char*>(value));
    return static_cast<DWORD>(data.size());
  }
  if (std::optional<DWORD> got = GetSourceAttributeEx(*channel, attrib, value, size)) return *got;
  if (!Channel::KnownAttribute(attrib)) return Fail(BASS_ERROR_ILLTYPE, 0u);
  if (value == nullptr) return sizeof(float);
  if (size < sizeof(float)) return Fail(BASS_ERROR_ILLPARAM, 0u);
  float number = channel->Attribute(attrib);
  std::memcpy(value, &number, sizeof number);
  return sizeof(float);
}

BOOL Api::ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!std::isfinite(value)) return Fail(BASS_ERROR_ILLPARAM, 0);
  // Slide counts in seconds, so 250 ms becomes 0.25. It answers an error code, which is passed on
  // as it is.
  const int error = channel->Slide(attrib, value, time / 1000.0);
  return error == BASS_OK ? 1 : Fail(error, 0);
}

BOOL Api::ChannelIsSliding(DWORD handle, DWORD attrib) {
  LockedChannel channel(handle);
  return channel && channel->Sliding(attrib) ? 1 : 0;
}

DWORD Api::ChannelFlags(DWORD handle, DWORD flags, DWORD mask) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  const DWORD before = channel->Info().flags;
  const DWORD after = channel->SetFlags(flags, mask);
  // RESTRATE turned on or off holds a download to NET_RESTRATE, or lets it go.
  if (DownloadControl* control = channel->Source().Control();
      control != nullptr && ((before ^ after) & BASS_STREAM_RESTRATE) != 0) {
    if ((after & BASS_STREAM_RESTRATE) != 0)
      control->RestrictRate(ConfigValue(BASS_CONFIG_NET_RESTRATE));
    else
      control->LiftRate();
  }
  return after;
}

BOOL Api::ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (info == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  const ChannelInfo& about = channel->Info();
  const SampleFormat& format = channel->Format();
  info->freq = format.rate;
  info->chans = format.channels;
  info->flags = about.flags;
  info->ctype = about.ctype;
  info->origres = about.origres;
  info->plugin = 0;
  info->sample = about.sample;
  // Points into the channel's own string, so it is good only as long as the channel lives; a
  // channel without a name gives null.
  info->filename = about.name.empty() ? nullptr : about.name.c_str();
  return 1;
}

// The peaks of the latest 20 ms: heard, or for a decoding channel decoded
// now.
DWORD Api::ChannelGetLevel(DWORD handle) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  const size_t frames = channel->Format().rate / 50;
  std::vector<float> levels(channel->Format().channels);
  if (!LevelData(channel, frames, false, false, levels.data())) return kFailedDword;
  float sides[2];
  Combine(levels.data(), levels.size(), BASS_LEVEL_STEREO, sides);
  return LevelWord(sides[0]) | LevelWord(sides[1]) << 16;
}

BOOL Api::ChannelGetLevelEx(DWORD handle, float* levels, float length, DWORD flags) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (levels == nullptr || !(length > 0 && length <= kMaxLevelSeconds) ||
      (flags & ~kLevelFlags) != 0)
    return Fail(BASS_ERROR_ILLPARAM, 0);
  const size_t frames = std::max<size_t>(1, std::lrint(length * channel->Format().rate));
  const size_t chans = channel->Format().channels;
  std::vector<float> each(chans);
  if (!LevelData(channel, frames, (flags & BASS_LEVEL_NOREMOVE) != 0, (flags & BASS_LEVEL_RMS) != 0,
                 each.data()))
    return 0;
  if ((flags & BASS_LEVEL_VOLPAN) != 0) {
    const float volume = channel->Attribute(BASS_ATTRIB_VOL),
                pan = channel->Attribute(BASS_ATTRIB_PAN);
    for (size_t c = 0; c < chans; ++c) {
      const bool left = chans == 1 || c % 2 == 0, right = chans == 1 || c % 2 == 1;
      float side = chans == 1 ? 1 : left ? std::min(1.0f, 1 - pan) : std::min(1.0f, 1 + pan);
      each[c] *= volume * (left && right ? 1 : side);
    }
  }
  Combine(each.data(), chans, flags, levels);
  return 1;
}

namespace {

// A dummy stream's data: the caller's, in the stream's format, run through
// its chain in place.
DWORD DummyData(LockedChannel& channel, void* buffer, DWORD length) {
  const SampleFormat& format = channel->Format();
  // The float and fixed flags are only stripped, as data stays in the stream's own format. Bytes
  // short of a whole frame are left out: 1001 bytes of 16-bit stereo are 250 frames, or 1000
  // bytes.
  const size_t frames = (length & ~(BASS_DATA_FLOAT | BASS_DATA_FIXED)) / format.BytesPerFrame();
  if ((length & BASS_DATA_FFT256) != 0 || (buffer == nullptr && frames > 0))
    return Fail(BASS_ERROR_ILLPARAM, kFailedDword);
  const DWORD bytes = static_cast<DWORD>(frames * format.BytesPerFrame());
  // Cleared first so that nothing left from an earlier call is decoded ahead of this data. Decode
  // then pulls the data back through the chain, and the result overwrites the caller's buffer.
  channel->Push()->Clear();
  channel->Push()->Put(buffer, bytes, false);
  std::vector<float> data(frames * format.channels);
  const size_t got = channel->Decode(channel.Lock(), data.data(), frames);
  FloatsToBytes(format, data.data(), got, buffer);
  return static_cast<DWORD>(got * format.BytesPerFrame());
}

} // namespace

// A decoding channel's next data, or the data a playing channel is
// heard playing; 16-bit or float as the channel is, float when asked, 8.24 fixed
// point with FIXED; or their FFT.
DWORD Api::ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  if (channel->Info().ctype == BASS_CTYPE_STREAM_DUMMY) return DummyData(channel, buffer, length);
  // BASS_DATA_AVAILABLE: the data decoded ahead of what is heard (its
  // playback buffer, or for a decoding channel what was looked at with
  // NOREMOVE), in the format asked for.
  if ((length & ~(BASS_DATA_FLOAT | BASS_DATA_FIXED)) == 0) {
    if (!channel->Decoding() && channel->State() == BASS_ACTIVE_STOPPED)
      return Fail(BASS_ERROR_NOPLAY, kFailedDword);
    FillPlaybackBuffer(channel);
    SampleFormat asked = channel->Format();
    asked.isFloat = asked.isFloat || length != 0;
    return static_cast<DWORD>(channel->Ahead() * asked.BytesPerFrame());
  }
  const bool fft = (length & BASS_DATA_FFT256) != 0;
  const bool fixed = (length & BASS_DATA_FIXED) != 0;
  const bool asFloat = (length & BASS_DATA_FLOAT) != 0;
  SampleFormat format = channel->Format();
  size_t frames;
  if (fft) {
    frames = FftPoints(length & ~BASS_DATA_FIXED);
    if (frames == 0) return Fail(BASS_ERROR_ILLPARAM, kFailedDword);
  } else {
    format.isFloat = format.isFloat || asFloat || fixed;
    frames = (length & ~(BASS_DATA_FLOAT | BASS_DATA_FIXED)) / format.BytesPerFrame();
  }
  if (buffer == nullptr && frames > 0) return Fail(BASS_ERROR_ILLPARAM, kFailedDword);
  std::vector<float> data(frames * format.channels);
  size_t got;
  if (channel->Decoding()) {
    if (channel->State() == BASS_ACTIVE_STOPPED) return Fail(BASS_ERROR_ENDED, kFailedDword);
    got =
        channel->Decode(channel.Lock(), data.data(), fft ? frames : channel->WholeGranules(frames));
    if (fft && got == 0 && channel->State() == BASS_ACTIVE_STOPPED)
      return Fail(BASS_ERROR_ENDED, kFailedDword);
  } else {
    if (channel->State() == BASS_ACTIVE_STOPPED) return Fail(BASS_ERROR_NOPLAY, kFailedDword);
    got = channel->Heard(channel.Lock(), data.data(), frames);
  }
  std::vector<float> values;
  if (fft) {
    values = Spectrum(data.data(), got, format.channels, length & ~BASS_DATA_FIXED);
  } else if (fixed) {
    values.assign(data.begin(), data.begin() + static_cast<ptrdiff_t>(got * format.channels));
  } else {
    FloatsToBytes(format, data.data(), got, buffer);
    return static_cast<DWORD>(got * format.BytesPerFrame());
  }
  if (fixed) {
    auto* out = static_cast<int32_t*>(buffer);
    for (size_t i = 0; i < values.size(); ++i)
      out[i] = static_cast<int32_t>(std::lrint(std::clamp(values[i], -127.0f, 127.0f) * kFixedOne));
  } else {
    std::copy(values.begin(), values.end(), static_cast<float*>(buffer));
  }
  return static_cast<DWORD>(values.size() * sizeof(float));
}

const char* Api::ChannelGetTags(DWORD handle, DWORD tags) {
  LockedChannel channel(handle);
  if (!channel) return nullptr;
  if (std::optional<const char*> text = MusicTag(*channel, tags)) return *text;
  // Tags that the source holds now come before those stored in the channel's info.
  if (const char* live = channel->Source().Tags(tags)) return live;
  const ChannelInfo& info = channel->Info();
  const bool wav = (info.ctype & BASS_CTYPE_STREAM_WAV) != 0;
  // Vorbis comments are of formats that carry them (Ogg, FLAC, Opus), not
  // of what libsndfile read from an MP3's ID3 or a RIFF or AIFF file.
  const bool comments = !wav && info.ctype != BASS_CTYPE_STREAM_AIFF &&
                        (info.ctype < BASS_CTYPE_STREAM_MP1 || info.ctype > BASS_CTYPE_STREAM_MP3);
  const std::string* list = tags == BASS_TAG_OGG && comments    ? &info.vorbisTags
                            : tags == BASS_TAG_RIFF_INFO && wav ? &info.riffTags
                                                                : nullptr;
  if (list == nullptr || list->empty()) return Fail(BASS_ERROR_NOTAVAIL, nullptr);
  return list->data();
}

// The music syncs are a music's only; an unknown type, or a music sync on
// another channel, is an illegal type.
DWORD Api::ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  // Only the masked type is compared; AddSync gets the whole value, so bits outside the mask still
  // reach it.
  const DWORD kind = type & kSyncTypeMask;
  const bool music =
      kind == BASS_SYNC_MUSICPOS || kind == BASS_SYNC_MUSICINST || kind == BASS_SYNC_MUSICFX;
  const bool known =
      music || kind == BASS_SYNC_POS || kind == BASS_SYNC_END || kind == BASS_SYNC_SLIDE ||
      kind == BASS_SYNC_FREE || kind == BASS_SYNC_SETPOS || kind == BASS_SYNC_ATTRIB ||
      kind == BASS_SYNC_DEV_FAIL || kind == BASS_SYNC_DEV_FORMAT || kind == BASS_SYNC_META ||
      kind == BASS_SYNC_OGG_CHANGE || kind == BASS_SYNC_STALL || kind == BASS_SYNC_DOWNLOAD;
  if (!known || (music && channel->Info().music == nullptr)) return Fail(BASS_ERROR_ILLTYPE, 0u);
  if (proc == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0u);
  // The music syncs keep their parameter as it is: an order and row, an
  // instrument and note, or what MUSICFX passes.
  const QWORD at = kind == BASS_SYNC_POS               ? param / channel->Format().BytesPerFrame()
                   : kind == BASS_SYNC_ATTRIB || music ? param
                                                       : 0;
  return channel->AddSync(type, at, proc, user);
}

BOOL Api::ChannelRemoveSync(DWORD handle, DWORD sync) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  return channel->RemoveSync(sync) ? 1 : Fail(BASS_ERROR_HANDLE, 0);
}

} // namespace hostbass
