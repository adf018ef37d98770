// Attributes, slides, information, level, sample data, tags and syncs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/api.h"
#include "api/locked_channel.h"
#include "conventions.h"

namespace hostbass {
namespace {

bool KnownAttribute(DWORD attrib) {
  return attrib == BASS_ATTRIB_FREQ || attrib == BASS_ATTRIB_VOL || attrib == BASS_ATTRIB_PAN;
}

DWORD LevelWord(float level) {
  return static_cast<DWORD>(std::lrint(std::min(level, 1.0f) * float(kLevelFull)));
}

} // namespace

BOOL Api::ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(BASS_ERROR_ILLTYPE, 0);
  return channel->SetAttribute(attrib, value) ? 1 : Fail(BASS_ERROR_ILLPARAM, 0);
}

BOOL Api::ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(BASS_ERROR_ILLTYPE, 0);
  if (value == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  *value = channel->Attribute(attrib);
  return 1;
}

BOOL Api::ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(BASS_ERROR_ILLTYPE, 0);
  // The target must be a value the attribute may take.
  float now = channel->Attribute(attrib);
  if (!channel->SetAttribute(attrib, value)) return Fail(BASS_ERROR_ILLPARAM, 0);
  channel->SetAttribute(attrib, now);
  channel->Slide(attrib, value, uint64_t(time) * TheMixer().Rate() / 1000);
  return 1;
}

BOOL Api::ChannelIsSliding(DWORD handle, DWORD attrib) {
  LockedChannel channel(handle);
  return channel && channel->Sliding(attrib) ? 1 : 0;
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
  info->filename = about.name.empty() ? nullptr : about.name.c_str();
  return 1;
}

// The peaks of the latest 20 ms: played, or for a decoding channel decoded
// now.
DWORD Api::ChannelGetLevel(DWORD handle) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  const size_t frames = channel->Format().rate / 50;
  if (channel->Decoding()) {
    std::vector<float> data(frames * channel->Format().channels);
    if (channel->Decode(data.data(), frames) == 0) return Fail(BASS_ERROR_ENDED, kFailedDword);
  } else if (channel->State() != BASS_ACTIVE_PLAYING && channel->State() != BASS_ACTIVE_STALLED) {
    return Fail(BASS_ERROR_NOPLAY, kFailedDword);
  }
  float left, right;
  channel->Level(frames, left, right);
  return LevelWord(left) | LevelWord(right) << 16;
}

// A decoding channel's next data, or the data a playing channel played
// last; 16-bit or float as the channel is, or float when asked.
DWORD Api::ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  if ((length & BASS_DATA_FFT256) != 0) return Fail(BASS_ERROR_NOTAVAIL, kFailedDword);
  SampleFormat format = channel->Format();
  format.isFloat = format.isFloat || (length & BASS_DATA_FLOAT) != 0;
  const size_t frames = (length & ~BASS_DATA_FLOAT) / format.BytesPerFrame();
  if (buffer == nullptr && frames > 0) return Fail(BASS_ERROR_ILLPARAM, kFailedDword);
  std::vector<float> data(frames * format.channels);
  size_t got;
  if (channel->Decoding()) {
    if (channel->State() == BASS_ACTIVE_STOPPED) return Fail(BASS_ERROR_ENDED, kFailedDword);
    got = channel->Decode(data.data(), frames);
  } else {
    if (channel->State() == BASS_ACTIVE_STOPPED) return Fail(BASS_ERROR_NOPLAY, kFailedDword);
    got = channel->Recent(data.data(), frames);
  }
  FloatsToBytes(format, data.data(), got, buffer);
  return static_cast<DWORD>(got * format.BytesPerFrame());
}

const char* Api::ChannelGetTags(DWORD handle, DWORD tags) {
  LockedChannel channel(handle);
  if (!channel) return nullptr;
  if (const char* live = channel->Source().Tags(tags)) return live;
  const ChannelInfo& info = channel->Info();
  const bool wav = (info.ctype & BASS_CTYPE_STREAM_WAV) != 0;
  const std::string* list = tags == BASS_TAG_OGG                ? &info.vorbisTags
                            : tags == BASS_TAG_RIFF_INFO && wav ? &info.riffTags
                                                                : nullptr;
  if (list == nullptr || list->empty()) return Fail(BASS_ERROR_NOTAVAIL, nullptr);
  return list->data();
}

DWORD Api::ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  DWORD kind = type & kSyncTypeMask;
  if (kind != BASS_SYNC_POS && kind != BASS_SYNC_END && kind != BASS_SYNC_META &&
      kind != BASS_SYNC_OGG_CHANGE && kind != BASS_SYNC_STALL && kind != BASS_SYNC_DOWNLOAD)
    return Fail(BASS_ERROR_NOTAVAIL, 0u);
  if (proc == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0u);
  uint64_t frame = kind == BASS_SYNC_POS ? param / channel->Format().BytesPerFrame() : 0;
  return channel->AddSync(type, frame, proc, user);
}

BOOL Api::ChannelRemoveSync(DWORD handle, DWORD sync) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  return channel->RemoveSync(sync) ? 1 : Fail(BASS_ERROR_HANDLE, 0);
}

} // namespace hostbass
