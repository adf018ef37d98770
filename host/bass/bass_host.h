// The host BASS library as its tests, benchmarks and kivo-host call it: the
// 86 BASS functions it exports, and the control of it: rendering its output
// on demand and reading the journal of the calls that reached it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bass/bass_types.h"
#include "bass_stub.h" // BassStubCall: one call as the recording stand-in keeps it

extern "C" {

#define BASS_FUNCTION(R, name, params, args) R BASS_##name params;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) R BASS_##name bassParams;
#include "bass/bass_functions.def"

// Renders the next `frames` frames of 32-bit float stereo at the rate given
// to BASS_Init, into the WAV file named by SONARCH_BASS_OUTPUT and into
// `out` (2 * frames floats) when given; syncs fire before it returns. With a
// file as output nothing else renders, so its content is exact. Answers the
// frames rendered: 0 before BASS_Init, after BASS_Stop or while paused.
// What renders is the calling thread's device (BASS_SetDevice), with every
// other device that renders on demand (the "No sound" one too while a file
// is named) advancing as far. A device that plays in real time by itself
// (device 0, or device 1 without a file) is taken over by the first call:
// from then on it renders only when asked, so the caller gets all its audio.
size_t BassHost_Render(float* out, size_t frames);
// The same for one device alone (0 "No sound", 1 the WAV file, 2 the card),
// taking it over likewise.
size_t BassHost_RenderDevice(int device, float* out, size_t frames);

// Channels that the mixer plays now (playing or stalled, not paused), and
// of those the stalled ones: streams waiting for data.
size_t BassHost_PlayingCount();
size_t BassHost_StalledCount();
// Of those, the live ones: internet streams without a length, still
// connected, which a server sends in real time.
size_t BassHost_LiveCount();

// The output's clock: the frames rendered by the calling thread's device
// (or, with none started, by the default one) and its rate.
void BassHost_Clock(uint64_t* frames, uint32_t* rate);

// Calls `visit` with every channel that exists: its handle, its state
// (BASS_ChannelIsActive's) and, while it plays, its level (as
// BASS_ChannelGetLevel's, 0 for a decoding channel). Neither is a call of
// BASS: neither is journaled.
typedef void (*BassHostChannelVisitor)(void* context, DWORD handle, DWORD state, DWORD level);
void BassHost_VisitChannels(BassHostChannelVisitor visit, void* context);

// Calls `tap` with the frames that the sound card plays, on its thread as it
// pulls them, just after they are rendered; null calls nothing.
typedef void (*BassHostCardTap)(const float* stereo, size_t frames);
void BassHost_TapCard(BassHostCardTap tap);

// The calls that reached BASS, in the order they started, with their
// arguments, answers and errors; the journal keeps the first 4096 since
// loading or the last reset. A record stays valid
// until the next reset.
size_t BassHost_CallCount();
const BassStubCall* BassHost_GetCall(size_t i);
void BassHost_ResetCalls();
}
