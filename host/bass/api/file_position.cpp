// BASS_StreamGetFilePosition: what a stream's file or download holds.
#include "api/api.h"
#include "api/locked_channel.h"
#include "conventions.h"

namespace hostbass {

QWORD Api::StreamGetFilePosition(DWORD handle, DWORD mode) {
  LockedChannel channel(handle);
  if (!channel) return kFailedPosition;
  // Sample channels and musics are no streams.
  if (channel->Info().sample != 0 || channel->Info().music != nullptr)
    return Fail(BASS_ERROR_HANDLE, kFailedPosition);
  // A stream of the caller's own data reads no file.
  if (!channel->Source().FilePosition(BASS_FILEPOS_CURRENT))
    return Fail(BASS_ERROR_NOTFILE, kFailedPosition);
  const std::optional<uint64_t> position = channel->Source().FilePosition(mode);
  if (!position) return Fail(BASS_ERROR_NOTAVAIL, kFailedPosition);
  // A download without a length answers -1 for its size, as no failure.
  return *position;
}

} // namespace hostbass
