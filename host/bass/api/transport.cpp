// Transport, positions and lengths. Positions count bytes of the channel's
// own sample data: its rate and channels, 16-bit or 32-bit float.
#include <cmath>

#include "api/api.h"
#include "api/links.h"
#include "api/locked_channel.h"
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
  std::optional<uint64_t> frames = channel->Length();
  if (mode != BASS_POS_BYTE || !frames) return Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  return *frames * channel->Format().BytesPerFrame();
}

QWORD Api::ChannelGetPosition(DWORD handle, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return kFailedPosition;
  if (Music* music = channel->Info().music; music != nullptr && mode == BASS_POS_MUSIC_ORDER)
    return music->OrderRow();
  if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  return channel->Position() * channel->Format().BytesPerFrame();
}

BOOL Api::ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  // The flags (BASS_POS_RESET and the rest, BASS_MUSIC_POSRESET) ask for
  // nothing more: a music starts afresh at its row, as libopenmpt seeks.
  const DWORD kind = mode & kPosModeMask & ~(BASS_MUSIC_POSRESET | BASS_MUSIC_POSRESETEX);
  if (Music* music = channel->Info().music; music != nullptr && kind == BASS_POS_MUSIC_ORDER) {
    if (!music->SetOrderRow(static_cast<DWORD>(pos & 0xFFFF),
                            static_cast<DWORD>(pos >> 16 & 0xFFFF)))
      return Fail(BASS_ERROR_POSITION, 0);
    channel->SetPosition(music->Frame());
    return 1;
  }
  if (kind != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, 0);
  if (!channel->SetPosition(pos / channel->Format().BytesPerFrame()))
    return Fail(BASS_ERROR_POSITION, 0);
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
  if (!(pos >= 0)) return Fail(BASS_ERROR_ILLPARAM, kFailedPosition);
  const SampleFormat& format = channel->Format();
  return static_cast<QWORD>(std::floor(pos * format.rate)) * format.BytesPerFrame();
}

} // namespace hostbass
