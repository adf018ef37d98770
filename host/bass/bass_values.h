// The numbers of BASS 2.4's interface that the host BASS reads and answers,
// each named once.
#pragma once

#include <cstdint>

#include "bass/bass.h"

namespace hostbass {

// The version BASS_GetVersion answers: 2.4.17.0.
inline constexpr DWORD kVersion = 0x02041100;

// Error codes (BASS_ErrorGetCode).
inline constexpr int kErrorNone = 0;
inline constexpr int kErrorMemory = 1;
inline constexpr int kErrorFileOpen = 2;
inline constexpr int kErrorHandle = 5;
inline constexpr int kErrorPosition = 7;
inline constexpr int kErrorInit = 8;
inline constexpr int kErrorStart = 9;
inline constexpr int kErrorSsl = 10;
inline constexpr int kErrorAlready = 14;
inline constexpr int kErrorNoAudio = 17;
inline constexpr int kErrorNoChannel = 18;
inline constexpr int kErrorIllegalType = 19;
inline constexpr int kErrorIllegalParameter = 20;
inline constexpr int kErrorDevice = 23;
inline constexpr int kErrorNotPlaying = 24;
inline constexpr int kErrorFreq = 25;
inline constexpr int kErrorNoInternet = 32;
inline constexpr int kErrorCreate = 33;
inline constexpr int kErrorNotAvailable = 37;
inline constexpr int kErrorDecode = 38;
inline constexpr int kErrorTimeout = 40;
inline constexpr int kErrorFileFormat = 41;
inline constexpr int kErrorEnded = 45;

// What a function answering a DWORD, or a position or length, answers on
// failure.
inline constexpr DWORD kFailedDword = static_cast<DWORD>(-1);
inline constexpr QWORD kFailedPosition = static_cast<QWORD>(-1);

// Config options (BASS_SetConfig, BASS_SetConfigPtr) and the playlist
// option's values.
inline constexpr DWORD kConfigNetTimeout = 11; // milliseconds
inline constexpr DWORD kConfigUserAgent = 16;  // a pointer option
inline constexpr DWORD kConfigNetPlaylist = 21;
inline constexpr DWORD kConfigSslLibrary = 64; // a pointer option
inline constexpr DWORD kNetPlaylistNever = 0;
inline constexpr DWORD kNetPlaylistInFiles = 2; // also in BASS_StreamCreateFile

// Devices (BASS_Init, BASS_GetDeviceInfo) and BASS_DEVICEINFO's flags.
inline constexpr int kDeviceDefault = -1;
inline constexpr int kDeviceNoSound = 0;
inline constexpr int kDeviceFirst = 1; // the first real output device
inline constexpr DWORD kDeviceFlagEnabled = 1;
inline constexpr DWORD kDeviceFlagDefault = 2;
inline constexpr DWORD kDeviceFlagInit = 4;

// Flags for streams and samples.
inline constexpr DWORD kFlagMono = 0x2;
inline constexpr DWORD kFlagLoop = 0x4;
inline constexpr DWORD kFlagFloat = 0x100;
inline constexpr DWORD kFlagAutoFree = 0x40000;
inline constexpr DWORD kFlagDecode = 0x200000;
inline constexpr DWORD kFlagUnicode = 0x80000000; // file names are UTF-16

// BASS_StreamCreate's procedure values that are no procedure: a push
// stream, and the last of the device streams (-2 and -3).
inline constexpr uintptr_t kStreamProcPush = static_cast<uintptr_t>(-1);
inline constexpr uintptr_t kStreamProcDevice3d = static_cast<uintptr_t>(-3);
// The end of the data, added to a stream procedure's result or to
// BASS_StreamPutData's length.
inline constexpr DWORD kStreamEnd = 0x80000000;

// Channel types (BASS_CHANNELINFO's ctype); a WAV file's type is its family
// with the sample format in the low bits.
inline constexpr DWORD kCtypeSample = 1;
inline constexpr DWORD kCtypeStream = 0x10000;
inline constexpr DWORD kCtypeStreamOgg = 0x10002;
inline constexpr DWORD kCtypeStreamMp3 = 0x10005;
inline constexpr DWORD kCtypeStreamAiff = 0x10006;
inline constexpr DWORD kCtypeStreamWav = 0x50000;
inline constexpr DWORD kCtypeStreamWavPcm = 0x50001;
inline constexpr DWORD kCtypeStreamWavFloat = 0x50003;
inline constexpr DWORD kCtypeFamilyMask = 0xF0000;

// Channel states (BASS_ChannelIsActive).
inline constexpr DWORD kActiveStopped = 0;
inline constexpr DWORD kActivePlaying = 1;
inline constexpr DWORD kActiveStalled = 2; // a stream waiting for data
inline constexpr DWORD kActivePaused = 3;

// Attributes (BASS_ChannelSetAttribute and friends); BASS_ChannelIsSliding
// takes 0 for any of them.
inline constexpr DWORD kAttribAny = 0;
inline constexpr DWORD kAttribFreq = 1;
inline constexpr DWORD kAttribVolume = 2;
inline constexpr DWORD kAttribPan = 3;

// Position mode: bytes of the channel's decoded sample data.
inline constexpr DWORD kPosByte = 0;

// Sync types (BASS_ChannelSetSync) and the flags that may be added to them,
// above the type's own bits.
inline constexpr DWORD kSyncPosition = 0;
inline constexpr DWORD kSyncEnd = 2;
inline constexpr DWORD kSyncTypeMask = 0xFFFFFF;
inline constexpr DWORD kSyncMixTime = 0x40000000;
inline constexpr DWORD kSyncOneTime = 0x80000000;

// BASS_ChannelGetData's flags on the length.
inline constexpr DWORD kDataFloat = 0x40000000;
inline constexpr DWORD kDataFft = 0x80000000;

// BASS_ChannelGetTags's kinds.
inline constexpr DWORD kTagOgg = 2;
inline constexpr DWORD kTagRiffInfo = 0x100;

// BASS_ChannelGetLevel: each side's full level.
inline constexpr DWORD kLevelFull = 32768;

} // namespace hostbass
