// Transport, positions and lengths. Positions count bytes of the channel's
// own sample data: its rate and channels, 16-bit or 32-bit float.
#include <cmath>

#include "api/api.h"
#include "api/locked_channel.h"
#include "bass_values.h"

namespace hostbass {

BOOL Api::ChannelPlay(DWORD handle, BOOL restart) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!channel->Decoding() && TheMixer().Stopped()) return Fail(kErrorStart, 0);
  int error = channel->Play(restart != 0);
  return error == kErrorNone ? 1 : Fail(error, 0);
}

BOOL Api::ChannelPause(DWORD handle) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (channel->State() == kActivePaused) return Fail(kErrorAlready, 0);
  int error = channel->Pause();
  return error == kErrorNone ? 1 : Fail(error, 0);
}

BOOL Api::ChannelStop(DWORD handle) {
  bool free = false;
  {
    LockedChannel channel(handle);
    if (!channel) return 0;
    channel->Stop();
    free = channel->WantsFree();
  }
  if (free) TheMixer().Table().Free(handle);
  return 1;
}

DWORD Api::ChannelIsActive(DWORD handle) {
  LockedChannel channel(handle);
  return channel ? channel->State() : kActiveStopped;
}

QWORD Api::ChannelGetLength(DWORD handle, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return kFailedPosition;
  std::optional<uint64_t> frames = channel->Length();
  if (mode != kPosByte || !frames) return Fail(kErrorNotAvailable, kFailedPosition);
  return *frames * channel->Format().BytesPerFrame();
}

QWORD Api::ChannelGetPosition(DWORD handle, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return kFailedPosition;
  if (mode != kPosByte) return Fail(kErrorNotAvailable, kFailedPosition);
  return channel->Position() * channel->Format().BytesPerFrame();
}

BOOL Api::ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (mode != kPosByte) return Fail(kErrorNotAvailable, 0);
  if (!channel->SetPosition(pos / channel->Format().BytesPerFrame()))
    return Fail(kErrorPosition, 0);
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
  if (!(pos >= 0)) return Fail(kErrorIllegalParameter, kFailedPosition);
  const SampleFormat& format = channel->Format();
  return static_cast<QWORD>(std::floor(pos * format.rate)) * format.BytesPerFrame();
}

} // namespace hostbass
