// BASS 2.4 declarations as this library uses them: value types, callback
// types, the structures (only ever passed by pointer) and one function
// pointer type per BASS function, spelled as BASS itself takes it.
#pragma once

typedef int BOOL;            // BASS's 4-byte truth value: 0 or 1, never a C++ bool
typedef unsigned int DWORD;  // 32-bit values and every handle
typedef unsigned long QWORD; // 64-bit byte positions and lengths

struct BASS_3DVECTOR;
struct BASS_CHANNELINFO;
struct BASS_DEVICEINFO;
struct BASS_INFO;
struct BASS_SAMPLE;

typedef void (*BassDspProc)(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);
typedef void (*BassSyncProc)(DWORD handle, DWORD channel, DWORD data, void* user);
typedef DWORD (*BassStreamProc)(DWORD handle, void* buffer, DWORD length, void* user);
typedef void (*BassDownloadProc)(const void* buffer, DWORD length, void* user);

// BASS_ChannelPlay_t and so on: the type of each entry of the table.
#define BASS_FUNCTION(R, name, params, args) typedef R(*BASS_##name##_t) params;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  typedef R(*BASS_##name##_t) bassParams;
#include "bass/bass_functions.def"

// The number of BASS functions in the table.
#define BASS_FUNCTION(R, name, params, args) +1
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) +1
inline constexpr int kBassFunctionCount = 0
#include "bass/bass_functions.def"
    ;
static_assert(kBassFunctionCount == 86);
