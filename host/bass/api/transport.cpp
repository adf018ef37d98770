// Transport, positions and lengths. Positions count bytes of the channel's
// own sample data: its rate and channels, 16-bit or 32-bit float.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/api.h"
#include "api/links.h"
#include "api/locked_channel.h"
#include "api/playback_buffer.h"
#include "conventions.h"
#include "mixer/devices.h"
#include "sources/music.h"

namespace hostbass {

BOOL Api::ChannelPlay(DWORD handle, BOOL restart) {
  {
    LockedChannel channel(handle);
    if (!channel) return 0;
    if (!channel->Decoding() && DeviceMixer(channel->Device()).Stopped())
      return Fail(BASS_ERROR_START, 0);
  }
  int error = OnLinked(handle, [&](Channel& channel, bool) { return channel.Play(restart != 0); });
  return error == BASS_OK ? 1 : Fail(error, 0);
}

BOOL Api::ChannelPause(DWORD handle) {
  int error = OnLinked(handle, [](Channel& channel, bool first) {
    if (channel.State() == BASS_ACTIVE_PAUSED) return first ? BASS_ERROR_ALREADY : BASS_OK;
    return channel.Pause();
  });
  return error == BASS_OK ? 1 : Fail(error, 0);
}

BOOL Api::ChannelStop(DWORD handle) {
  int error = OnLinked(handle, [](Channel& channel, bool) {
    channel.Stop();
    return BASS_OK;
  });
  return error == BASS_OK ? 1 : Fail(error, 0);
}

// A channel that would play while its device is paused (BASS_Pause) or has
// failed is paused with the device.
DWORD Api::ChannelIsActive(DWORD handle) {
  LockedChannel channel(handle);
  if (!channel) return BASS_ACTIVE_STOPPED;
  const DWORD state = channel->State();
  const bool plays = state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED;
  const Mixer& device = DeviceMixer(channel->Device());
  if (plays && !channel->Decoding() && (device.Paused() || device.Failed()))
    return BASS_ACTIVE_PAUSED_DEVICE;
  return state;
}

QWORD Api::ChannelGetLength(DWORD handle, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return kFailedPosition;
  if (Music* music = channel->Info().music; music != nullptr && mode == BASS_POS_MUSIC_ORDER)
    return music->Orders();
  if (mode == BASS_POS_OGG) {
    const uint32_t links = channel->Source().Links();
    return links > 0 ? links : Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  }
  std::optional<uint64_t> frames = channel->Length();
  if (mode != BASS_POS_BYTE || !frames) return Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  return *frames * channel->Format().BytesPerFrame();
}

QWORD Api::ChannelGetPosition(DWORD handle, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return kFailedPosition;
  if (Music* music = channel->Info().music; music != nullptr && mode == BASS_POS_MUSIC_ORDER)
    return music->OrderRow();
  if (mode == BASS_POS_OGG) {
    std::optional<uint32_t> link = channel->Source().LinkAt(channel->Position());
    return link ? *link : Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  }
  const uint64_t bytesPerFrame = channel->Format().BytesPerFrame();
  if (mode == BASS_POS_END) {
    std::optional<uint64_t> end = channel->End();
    return end ? *end * bytesPerFrame : Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  }
  if (mode == BASS_POS_LOOP) return channel->LoopStart() * bytesPerFrame;
  // With BASS_POS_DECODE, what has been decoded, ahead of what was played.
  const bool decoded = (mode & BASS_POS_DECODE) != 0;
  if ((mode & ~BASS_POS_DECODE) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  if (decoded) FillPlaybackBuffer(channel);
  return (channel->Position() + (decoded ? channel->Ahead() : 0)) * bytesPerFrame;
}

namespace {

// The flags a position may carry. FLUSH, RESET, INEXACT and SCAN ask for
// nothing more here: every seek is exact and drops what was buffered.
constexpr DWORD kPosFlags = BASS_POS_FLUSH | BASS_POS_RESET | BASS_POS_RELATIVE | BASS_POS_INEXACT |
                            BASS_POS_DECODETO | BASS_POS_SCAN;
constexpr size_t kDecodeToBlock = 4096; // frames

// BASS_POS_DECODETO: the frames up to `frame` decoded and dropped, as they
// would be played, DSP and syncs included.
bool DecodeTo(LockedChannel& channel, uint64_t frame) {
  std::vector<float> scratch(kDecodeToBlock * channel->Format().channels);
  while (channel->Position() < frame) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(kDecodeToBlock, frame - channel->Position()));
    if (channel->Decode(channel.Lock(), scratch.data(), want) == 0 || channel->Freed())
      return false;
  }
  return true;
}

} // namespace

BOOL Api::ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  const DWORD flags = mode & ~kPosModeMask;
  if ((flags & ~kPosFlags) != 0) return Fail(BASS_ERROR_ILLPARAM, 0);
  // BASS_MUSIC_POSRESET and _POSRESETEX ask for nothing more: a music
  // starts afresh at its row, as libopenmpt seeks.
  const DWORD kind = mode & kPosModeMask & ~(BASS_MUSIC_POSRESET | BASS_MUSIC_POSRESETEX);
  if (Music* music = channel->Info().music; music != nullptr && kind == BASS_POS_MUSIC_ORDER) {
    if (!music->SetOrderRow(static_cast<DWORD>(pos & 0xFFFF),
                            static_cast<DWORD>(pos >> 16 & 0xFFFF)))
      return Fail(BASS_ERROR_POSITION, 0);
    channel->SetPosition(music->Frame());
    return 1;
  }
  // A BLOCK internet stream keeps no whole file to go to a place in: it
  // moves only forward, decoding (DECODETO).
  const bool block =
      (channel->Info().flags & BASS_STREAM_BLOCK) != 0 && channel->Source().Control() != nullptr;
  if (block &&
      (kind == BASS_POS_OGG || (kind == BASS_POS_BYTE && (flags & BASS_POS_DECODETO) == 0)))
    return Fail(BASS_ERROR_NOTAVAIL, 0);
  if (kind == BASS_POS_OGG) {
    if (channel->Source().Links() == 0) return Fail(BASS_ERROR_NOTAVAIL, 0);
    std::optional<uint64_t> start = channel->Source().LinkStart(static_cast<uint32_t>(pos));
    if (!start || !channel->SetPosition(*start)) return Fail(BASS_ERROR_POSITION, 0);
    return 1;
  }
  const uint64_t bytesPerFrame = channel->Format().BytesPerFrame();
  if (kind == BASS_POS_END)
    return channel->SetEnd(pos / bytesPerFrame) ? 1 : Fail(BASS_ERROR_POSITION, 0);
  if (kind == BASS_POS_LOOP)
    return channel->SetLoopStart(pos / bytesPerFrame) ? 1 : Fail(BASS_ERROR_POSITION, 0);
  if (kind != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, 0);
  const uint64_t now = channel->Position();
  uint64_t frame = pos / bytesPerFrame;
  if ((flags & BASS_POS_RELATIVE) != 0) {
    // A step back comes as a negative number in the QWORD.
    const auto step = static_cast<int64_t>(pos) / static_cast<int64_t>(bytesPerFrame);
    if (step < 0 && uint64_t(-step) > now) return Fail(BASS_ERROR_POSITION, 0);
    frame = now + static_cast<uint64_t>(step);
  }
  if ((flags & BASS_POS_DECODETO) != 0) {
    if (!channel->Decoding()) return Fail(BASS_ERROR_NOTAVAIL, 0);
    std::optional<uint64_t> length = channel->Length();
    if (frame < now || (length && frame > *length)) return Fail(BASS_ERROR_POSITION, 0);
    return DecodeTo(channel, frame) ? 1 : Fail(BASS_ERROR_POSITION, 0);
  }
  if (!channel->SetPosition(frame)) return Fail(BASS_ERROR_POSITION, 0);
  return 1;
}

double Api::ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  LockedChannel channel(handle);
  if (!channel) return -1;
  const SampleFormat& format = channel->Format();
  return static_cast<double>(pos) / (double(format.rate) * format.BytesPerFrame());
}

QWORD Api::ChannelSeconds2Bytes(DWORD handle, double pos) {
  LockedChannel channel(handle);
  if (!channel) return kFailedPosition;
  const SampleFormat& format = channel->Format();
  const double bytes = std::floor(pos * format.rate) * format.BytesPerFrame();
  // Beyond a QWORD (or NaN) there is no answer; all ones is the failure.
  if (!(pos >= 0 && bytes < 0x1p64)) return Fail(BASS_ERROR_ILLPARAM, kFailedPosition);
  return static_cast<QWORD>(bytes);
}

} // namespace hostbass
