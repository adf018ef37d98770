// Attributes, slides, information, level, sample data, tags and syncs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/api.h"
#include "api/bass_structs.h"
#include "api/locked_channel.h"

namespace hostbass {
namespace {

constexpr DWORD kDataFloat = 0x40000000;
constexpr DWORD kDataFft = 0x80000000;
constexpr DWORD kTagOgg = 2;
constexpr DWORD kTagRiffInfo = 0x100;
constexpr DWORD kFailedLevel = static_cast<DWORD>(-1);

bool KnownAttribute(DWORD attrib) {
  return attrib == kAttribFreq || attrib == kAttribVolume || attrib == kAttribPan;
}

DWORD LevelWord(float level) {
  return static_cast<DWORD>(std::lrint(std::min(level, 1.0f) * 32768.0f));
}

} // namespace

BOOL Api::ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(19, 0);
  return channel->SetAttribute(attrib, value) ? 1 : Fail(20, 0);
}

BOOL Api::ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(19, 0);
  if (value == nullptr) return Fail(20, 0);
  *value = channel->Attribute(attrib);
  return 1;
}

BOOL Api::ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!KnownAttribute(attrib)) return Fail(19, 0);
  // The target must be a value the attribute may take.
  float now = channel->Attribute(attrib);
  if (!channel->SetAttribute(attrib, value)) return Fail(20, 0);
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
  if (info == nullptr) return Fail(20, 0);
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
  if (!channel) return kFailedLevel;
  const size_t frames = channel->Format().rate / 50;
  if (channel->Decoding()) {
    std::vector<float> data(frames * channel->Format().channels);
    if (channel->Decode(data.data(), frames) == 0) return Fail(45, kFailedLevel);
  } else if (channel->State() != 1 && channel->State() != 2) {
    return Fail(24, kFailedLevel);
  }
  float left, right;
  channel->Level(frames, left, right);
  return LevelWord(left) | LevelWord(right) << 16;
}

// A decoding channel's next data, or the data a playing channel played
// last; 16-bit or float as the channel is, or float when asked.
DWORD Api::ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  constexpr DWORD kFailed = static_cast<DWORD>(-1);
  LockedChannel channel(handle);
  if (!channel) return kFailed;
  if ((length & kDataFft) != 0) return Fail(37, kFailed);
  SampleFormat format = channel->Format();
  format.isFloat = format.isFloat || (length & kDataFloat) != 0;
  const size_t frames = (length & ~kDataFloat) / format.BytesPerFrame();
  if (buffer == nullptr && frames > 0) return Fail(20, kFailed);
  std::vector<float> data(frames * format.channels);
  size_t got;
  if (channel->Decoding()) {
    if (channel->State() == 0) return Fail(45, kFailed);
    got = channel->Decode(data.data(), frames);
  } else {
    if (channel->State() == 0) return Fail(24, kFailed);
    got = channel->Recent(data.data(), frames);
  }
  FloatsToBytes(format, data.data(), got, buffer);
  return static_cast<DWORD>(got * format.BytesPerFrame());
}

const char* Api::ChannelGetTags(DWORD handle, DWORD tags) {
  LockedChannel channel(handle);
  if (!channel) return nullptr;
  const ChannelInfo& info = channel->Info();
  const bool wav = (info.ctype & 0xF0000) == 0x50000;
  const std::string* list = tags == kTagOgg               ? &info.vorbisTags
                            : tags == kTagRiffInfo && wav ? &info.riffTags
                                                          : nullptr;
  if (list == nullptr || list->empty()) return Fail(37, nullptr);
  return list->data();
}

DWORD Api::ChannelSetSync(DWORD handle, DWORD type, QWORD param, BassSyncProc proc, void* user) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  DWORD kind = type & 0xFFFFFF;
  if (kind != kSyncPosition && kind != kSyncEnd) return Fail(37, 0u);
  if (proc == nullptr) return Fail(20, 0u);
  uint64_t frame = kind == kSyncPosition ? param / channel->Format().BytesPerFrame() : 0;
  return channel->AddSync(type, frame, proc, user);
}

BOOL Api::ChannelRemoveSync(DWORD handle, DWORD sync) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  return channel->RemoveSync(sync) ? 1 : Fail(5, 0);
}

} // namespace hostbass
