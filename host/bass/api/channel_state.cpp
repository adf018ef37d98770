// Attributes, slides, information, level, sample data, tags and syncs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/api.h"
#include "api/bass_structs.h"
#include "api/locked_channel.h"
#include "bass_values.h"

namespace hostbass {
namespace {

bool KnownAttribute(DWORD attrib) {
  return attrib == kAttribFreq || attrib == kAttribVolume || attrib == kAttribPan;
}

DWORD LevelWord(float level) {
  return static_cast<DWORD>(std::lrint(std::min(level, 1.0f) * float(kLevelFull)));
}

} // namespace

BOOL Api::ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(kErrorIllegalType, 0);
  return channel->SetAttribute(attrib, value) ? 1 : Fail(kErrorIllegalParameter, 0);
}

BOOL Api::ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(kErrorIllegalType, 0);
  if (value == nullptr) return Fail(kErrorIllegalParameter, 0);
  *value = channel->Attribute(attrib);
  return 1;
}

BOOL Api::ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(kErrorIllegalType, 0);
  // The target must be a value the attribute may take.
  float now = channel->Attribute(attrib);
  if (!channel->SetAttribute(attrib, value)) return Fail(kErrorIllegalParameter, 0);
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
  if (info == nullptr) return Fail(kErrorIllegalParameter, 0);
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
    if (channel->Decode(data.data(), frames) == 0) return Fail(kErrorEnded, kFailedDword);
  } else if (channel->State() != kActivePlaying && channel->State() != kActiveStalled) {
    return Fail(kErrorNotPlaying, kFailedDword);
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
  if ((length & kDataFft) != 0) return Fail(kErrorNotAvailable, kFailedDword);
  SampleFormat format = channel->Format();
  format.isFloat = format.isFloat || (length & kDataFloat) != 0;
  const size_t frames = (length & ~kDataFloat) / format.BytesPerFrame();
  if (buffer == nullptr && frames > 0) return Fail(kErrorIllegalParameter, kFailedDword);
  std::vector<float> data(frames * format.channels);
  size_t got;
  if (channel->Decoding()) {
    if (channel->State() == kActiveStopped) return Fail(kErrorEnded, kFailedDword);
    got = channel->Decode(data.data(), frames);
  } else {
    if (channel->State() == kActiveStopped) return Fail(kErrorNotPlaying, kFailedDword);
    got = channel->Recent(data.data(), frames);
  }
  FloatsToBytes(format, data.data(), got, buffer);
  return static_cast<DWORD>(got * format.BytesPerFrame());
}

const char* Api::ChannelGetTags(DWORD handle, DWORD tags) {
  LockedChannel channel(handle);
  if (!channel) return nullptr;
  const ChannelInfo& info = channel->Info();
  const bool wav = (info.ctype & kCtypeFamilyMask) == kCtypeStreamWav;
  const std::string* list = tags == kTagOgg               ? &info.vorbisTags
                            : tags == kTagRiffInfo && wav ? &info.riffTags
                                                          : nullptr;
  if (list == nullptr || list->empty()) return Fail(kErrorNotAvailable, nullptr);
  return list->data();
}

DWORD Api::ChannelSetSync(DWORD handle, DWORD type, QWORD param, BassSyncProc proc, void* user) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  DWORD kind = type & kSyncTypeMask;
  if (kind != kSyncPosition && kind != kSyncEnd) return Fail(kErrorNotAvailable, 0u);
  if (proc == nullptr) return Fail(kErrorIllegalParameter, 0u);
  uint64_t frame = kind == kSyncPosition ? param / channel->Format().BytesPerFrame() : 0;
  return channel->AddSync(type, frame, proc, user);
}

BOOL Api::ChannelRemoveSync(DWORD handle, DWORD sync) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  return channel->RemoveSync(sync) ? 1 : Fail(kErrorHandle, 0);
}

} // namespace hostbass
