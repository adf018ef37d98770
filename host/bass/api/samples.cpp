// Samples made in memory, their data and defaults, and the channels that
// play them: at most `max` at once, a stopped one or, with an override
// flag, a playing one giving its place to a new one.
#include "api/samples.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "api/api.h"
#include "api/locked_channel.h"
#include "conventions.h"
#include "mixer/devices.h"

namespace hostbass {
namespace {

// One SampleGetChannel at a time, so that `max` and `mingap` hold.
std::mutex channelMaking;

// The flags a sample keeps, those BASS_SampleSetInfo may change, and those
// its channels are made with.
constexpr DWORD kSampleFlags = BASS_SAMPLE_8BITS | BASS_SAMPLE_MONO | BASS_SAMPLE_LOOP |
                               BASS_SAMPLE_3D | BASS_SAMPLE_SOFTWARE | BASS_SAMPLE_MUTEMAX |
                               BASS_SAMPLE_FX | BASS_SAMPLE_FLOAT | kSampleOverMask;
constexpr DWORD kChangeableFlags = BASS_SAMPLE_LOOP | BASS_SAMPLE_MUTEMAX | kSampleOverMask;
constexpr DWORD kChannelFlags = BASS_SAMPLE_8BITS | BASS_SAMPLE_MONO | BASS_SAMPLE_LOOP |
                                BASS_SAMPLE_FLOAT | BASS_SAMPLE_3D | BASS_SAMPLE_FX;
constexpr DWORD kMaxChannels = 8;
// The most values a sample may hold, 2 GiB of floats: more than any device
// this runs on gives one allocation.
constexpr size_t kMaxSampleValues = size_t(1) << 29;

// A sample's data in its flags' format: one channel, so that a frame is a
// value.
SampleFormat FormatOf(DWORD flags) { return SampleFormatOf(0, 1, flags); }

// Bytes of one value of a sample's data: 8-bit unsigned, 16-bit or float.
uint32_t ValueBytes(DWORD flags) { return FormatOf(flags).BytesPerFrame(); }

void ToFloats(DWORD flags, const void* bytes, size_t count, float* out) {
  BytesToFloats(FormatOf(flags), bytes, count, out);
}

void FromFloats(DWORD flags, const float* in, size_t count, void* bytes) {
  FloatsToBytes(FormatOf(flags), in, count, bytes);
}

bool ValidDefaults(const BASS_SAMPLE& info) {
  return info.freq >= kMinChannelRate && info.freq <= kMaxChannelRate && info.volume >= 0 &&
         info.volume <= 1 && info.pan >= -1 && info.pan <= 1 && info.max >= 1 &&
         info.max <= kMaxSampleChannels && std::isfinite(info.mindist) &&
         std::isfinite(info.maxdist) && std::isfinite(info.outvol);
}

// How much a playing channel deserves its place less than the others, by
// the sample's override: the quietest (OVER_VOL), the one that has played
// longest (OVER_POS), or the farthest from the listener (OVER_DIST, where
// channels without 3D are all at the listener).
double Override(Channel& channel, DWORD over, const Listener3d& listener) {
  switch (over) {
  case BASS_SAMPLE_OVER_VOL:
    return -channel.Attribute(BASS_ATTRIB_VOL);
  case BASS_SAMPLE_OVER_POS:
    return static_cast<double>(channel.Position());
  default:
    return channel.Is3d() ? Distance(listener, channel.Pending3d()) : 0;
  }
}

// The handle that the next channel of a sample takes: a new one while the
// sample has fewer than `max`; else, unless only a new one will do, that
// of a stopped channel, or with an override flag that of the playing one
// that deserves its place least (the earliest made among equals), which is
// made anew under it. Nothing when there is no room.
std::optional<DWORD> Place(ChannelTable& table, const Sample& sample, DWORD handle, bool onlyNew) {
  std::vector<std::shared_ptr<Channel>> channels = table.OfSample(handle);
  if (channels.size() < sample.info.max) return table.NewHandle();
  if (onlyNew) return std::nullopt;
  const DWORD over = sample.info.flags & kSampleOverMask;
  Listener3d listener;
  {
    Mixer& mixer = DeviceMixer(sample.device);
    std::lock_guard lock(mixer.Mutex3d());
    listener = mixer.Pending3d();
  }
  std::shared_ptr<Channel> leaving;
  double most = 0;
  for (const auto& channel : channels) {
    std::lock_guard lock(channel->mutex);
    if (channel->State() == BASS_ACTIVE_STOPPED) {
      leaving = channel;
      break;
    }
    if (over == 0) continue;
    const double score = Override(*channel, over, listener);
    if (leaving == nullptr || score > most) {
      leaving = channel;
      most = score;
    }
  }
  if (leaving == nullptr) return std::nullopt;
  return leaving->Handle();
}

} // namespace

Sample NewSample(std::shared_ptr<SampleData> data, DWORD max, DWORD flags, DWORD origres) {
  if ((flags & BASS_SAMPLE_MONO) != 0 && data->channels > 1) {
    const size_t frames = data->floats.size() / data->channels;
    for (size_t f = 0; f < frames; ++f) {
      float sum = 0;
      for (size_t c = 0; c < data->channels; ++c)
        sum += data->floats[f * data->channels + c];
      data->floats[f] = sum / static_cast<float>(data->channels);
    }
    data->floats.resize(frames);
    data->channels = 1;
  }
  Sample sample;
  sample.info = BASS_SAMPLE{};
  sample.info.freq = data->rate;
  sample.info.volume = 1;
  sample.info.flags = flags & kSampleFlags;
  sample.info.length = static_cast<DWORD>(data->floats.size() * ValueBytes(flags));
  sample.info.max = max;
  sample.info.origres = origres;
  sample.info.chans = data->channels;
  sample.info.mode3d = BASS_3DMODE_NORMAL;
  sample.info.mindist = 1;
  sample.info.maxdist = 1e9f;
  sample.info.iangle = sample.info.oangle = 360;
  sample.info.outvol = 1;
  sample.channel.ctype = BASS_CTYPE_SAMPLE;
  sample.channel.origres = origres;
  sample.data = std::move(data);
  return sample;
}

DWORD Api::SampleCreate(DWORD length, DWORD freq, DWORD chans, DWORD max, DWORD flags) {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0u);
  if (max == 0 || max > kMaxSampleChannels) return Fail(BASS_ERROR_ILLPARAM, 0u);
  if (freq < kMinChannelRate || freq > kMaxChannelRate) return Fail(BASS_ERROR_FREQ, 0u);
  if (chans == 0 || chans > kMaxChannels) return Fail(BASS_ERROR_FORMAT, 0u);
  const size_t frames = length / (chans * ValueBytes(flags));
  if (frames == 0) return Fail(BASS_ERROR_ILLPARAM, 0u);
  // Checked before allocating: the data is kept as floats.
  if (frames * chans > kMaxSampleValues) return Fail(BASS_ERROR_MEM, 0u);
  auto data = std::make_shared<SampleData>();
  data->rate = freq;
  data->channels = chans;
  data->floats.assign(frames * chans, 0.0f);
  return TheMixer().Table().InsertSample(
      NewSample(std::move(data), max, flags & ~BASS_SAMPLE_MONO, 8 * ValueBytes(flags)));
}

// New data for new channels: those playing keep what they play.
BOOL Api::SampleSetData(DWORD handle, const void* buffer) {
  ChannelTable& table = TheMixer().Table();
  Sample sample;
  if (!table.FindSample(handle, sample)) return Fail(BASS_ERROR_HANDLE, 0);
  if (buffer == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  auto data = std::make_shared<SampleData>(*sample.data);
  ToFloats(sample.info.flags, buffer, data->floats.size(), data->floats.data());
  table.UpdateSample(handle, [&](Sample& s) { s.data = data; });
  return 1;
}

BOOL Api::SampleGetData(DWORD handle, void* buffer) {
  Sample sample;
  if (!TheMixer().Table().FindSample(handle, sample)) return Fail(BASS_ERROR_HANDLE, 0);
  if (buffer == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  FromFloats(sample.info.flags, sample.data->floats.data(), sample.data->floats.size(), buffer);
  return 1;
}

BOOL Api::SampleGetInfo(DWORD handle, BASS_SAMPLE* info) {
  Sample sample;
  if (!TheMixer().Table().FindSample(handle, sample)) return Fail(BASS_ERROR_HANDLE, 0);
  if (info == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  *info = sample.info;
  return 1;
}

// The defaults of channels made from now on; the length, resolution and
// channels are the data's, and of the flags only the loop, mute-at-max and
// override ones change.
BOOL Api::SampleSetInfo(DWORD handle, const BASS_SAMPLE* info) {
  if (info == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  Sample sample;
  if (!TheMixer().Table().FindSample(handle, sample)) return Fail(BASS_ERROR_HANDLE, 0);
  if (!ValidDefaults(*info)) return Fail(BASS_ERROR_ILLPARAM, 0);
  TheMixer().Table().UpdateSample(handle, [&](Sample& s) {
    const BASS_SAMPLE kept = s.info;
    s.info = *info;
    s.info.flags = (kept.flags & ~kChangeableFlags) | (info->flags & kChangeableFlags);
    s.info.length = kept.length;
    s.info.origres = kept.origres;
    s.info.chans = kept.chans;
  });
  return 1;
}

// A channel with the sample's defaults, on the sample's device; with
// BASS_SAMCHAN_STREAM a stream of its data, which is none of the sample's
// channels. Refused within `mingap` of the device's output time after the
// sample's latest channel.
DWORD Api::SampleGetChannel(DWORD handle, DWORD flags) {
  std::lock_guard making(channelMaking);
  ChannelTable& table = Channels();
  Sample sample;
  if (!table.FindSample(handle, sample)) return Fail(BASS_ERROR_HANDLE, 0u);
  Mixer& mixer = DeviceMixer(sample.device);
  const uint64_t now = mixer.Rendered();
  const uint64_t gap = uint64_t(sample.info.mingap) * mixer.Rate() / 1000;
  if (sample.lastChannel && now - *sample.lastChannel < gap) return Fail(BASS_ERROR_NOCHAN, 0u);
  const bool stream = (flags & BASS_SAMCHAN_STREAM) != 0;
  const std::optional<DWORD> channel =
      stream ? table.NewHandle() : Place(table, sample, handle, (flags & BASS_SAMCHAN_NEW) != 0);
  if (!channel) return Fail(BASS_ERROR_NOCHAN, 0u);
  ChannelInfo info = sample.channel;
  info.flags = sample.info.flags & kChannelFlags;
  if (stream) {
    info.ctype = BASS_CTYPE_STREAM;
    info.sample = 0;
  }
  auto made = std::make_shared<Channel>(*channel, std::make_unique<SampleSource>(sample.data),
                                        std::move(info));
  made->SetAttribute(BASS_ATTRIB_FREQ, static_cast<float>(sample.info.freq));
  made->SetAttribute(BASS_ATTRIB_VOL, sample.info.volume);
  made->SetAttribute(BASS_ATTRIB_PAN, sample.info.pan);
  made->SetDevice(sample.device);
  table.Insert(std::move(made));
  table.UpdateSample(handle, [&](Sample& s) { s.lastChannel = now; });
  return *channel;
}

DWORD Api::SampleGetChannels(DWORD handle, DWORD* channels) {
  Sample sample;
  if (!TheMixer().Table().FindSample(handle, sample)) return Fail(BASS_ERROR_HANDLE, kFailedDword);
  const std::vector<std::shared_ptr<Channel>> found = TheMixer().Table().OfSample(handle);
  if (channels != nullptr)
    for (size_t i = 0; i < found.size(); ++i)
      channels[i] = found[i]->Handle();
  return static_cast<DWORD>(found.size());
}

BOOL Api::SampleStop(DWORD handle) {
  Sample sample;
  if (!TheMixer().Table().FindSample(handle, sample)) return Fail(BASS_ERROR_HANDLE, 0);
  for (const auto& channel : TheMixer().Table().OfSample(handle)) {
    std::lock_guard lock(channel->mutex);
    channel->Stop();
  }
  return 1;
}

} // namespace hostbass
