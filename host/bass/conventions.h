// What BASS answers and takes without a name in its header: the failure
// value of a DWORD or a position, device numbers, the playlist option's
// levels, and the host BASS's own version.
#pragma once

#include "bass/bass_types.h"

namespace hostbass {

// The version BASS_GetVersion answers: 2.4.17.0.
inline constexpr DWORD kVersion = 0x02041100;

inline constexpr DWORD kFailedDword = static_cast<DWORD>(-1);
inline constexpr QWORD kFailedPosition = static_cast<QWORD>(-1);

// BASS_Init's devices: -1 the default, 0 "No sound", 1 the WAV file that
// SONARCH_BASS_OUTPUT names, 2 the sound card.
inline constexpr int kDeviceDefault = -1;
inline constexpr int kDeviceNoSound = 0;
inline constexpr int kDeviceWavFile = 1;
inline constexpr int kDeviceCard = 2;
inline constexpr int kDeviceCount = 3;

// The rates a channel plays at (BASS_ATTRIB_FREQ, a sample's rate), which
// BASS_GetInfo's minrate and maxrate tell.
inline constexpr DWORD kMinChannelRate = 100;
inline constexpr DWORD kMaxChannelRate = 1000000;
inline constexpr bool IsChannelRate(QWORD rate) {
  return rate >= kMinChannelRate && rate <= kMaxChannelRate;
}

// BASS_CONFIG_NET_PLAYLIST: never follow playlists; also in files.
inline constexpr DWORD kNetPlaylistNever = 0;
inline constexpr DWORD kNetPlaylistInFiles = 2;

// A sample's override when all its channels play: BASS_SAMPLE_OVER_VOL,
// _POS or _DIST.
inline constexpr DWORD kSampleOverMask = 0x30000;

// A position's mode, below the BASS_POS_ flags.
inline constexpr DWORD kPosModeMask = 0xFFFFFF;

// A sync's type, below the BASS_SYNC_ flags.
inline constexpr DWORD kSyncTypeMask = 0xFFFFFF;

// BASS_ChannelIsSliding's attribute for any of them.
inline constexpr DWORD kAttribAny = 0;

// BASS_ChannelGetLevel: each side's full level.
inline constexpr DWORD kLevelFull = 32768;

} // namespace hostbass
