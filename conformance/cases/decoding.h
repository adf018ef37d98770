// What the cases of syncs, slides, samples, effects, 3D, music and channel
// states judge by: decoding channels of signals made here, read at once, so
// that no case waits for the output to play.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bass/bass.h"

namespace conformance {

inline constexpr DWORD kCaseRate = 44100;

// A decoding push stream of float frames: `frames` of `chans` channels at
// `value`, then its end unless `more` is to come.
inline DWORD PushedStream(size_t frames, DWORD chans = 2, float value = 0.5f, bool more = false,
                          DWORD flags = 0, DWORD rate = kCaseRate) {
  const DWORD stream = BASS_StreamCreate(
      rate, chans, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE | flags, STREAMPROC_PUSH, nullptr);
  if (stream == 0) return 0;
  std::vector<float> data(frames * chans, value);
  BASS_StreamPutData(stream, data.data(),
                     static_cast<DWORD>(data.size() * sizeof(float)) |
                         (more ? 0 : BASS_STREAMPROC_END));
  return stream;
}

// The next `frames` frames of a decoding channel as floats; fewer at its end.
inline std::vector<float> Decoded(DWORD handle, size_t frames, DWORD chans = 2) {
  std::vector<float> data(frames * chans);
  const DWORD got = BASS_ChannelGetData(
      handle, data.data(), static_cast<DWORD>(data.size() * sizeof(float)) | BASS_DATA_FLOAT);
  data.resize(got == 0xFFFFFFFF ? 0 : got / sizeof(float));
  return data;
}

// The largest magnitude among `data[from, to)`.
inline float Peak(const std::vector<float>& data, size_t from = 0, size_t to = SIZE_MAX) {
  float peak = 0;
  for (size_t i = from; i < data.size() && i < to; ++i)
    peak = std::fmax(peak, std::fabs(data[i]));
  return peak;
}

// A stream procedure of 16-bit stereo: a saw of 100 frames, its frame count
// kept in the int that `user` points to.
inline DWORD SawProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* phase = static_cast<int*>(user);
  auto* out = static_cast<int16_t*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i, ++*phase)
    out[2 * i] = out[2 * i + 1] = static_cast<int16_t>((*phase % 100) * 100);
  return length;
}

// The error of a call that `failed`, 0 for one that did not.
inline int ErrorOf(bool failed) { return failed ? BASS_ErrorGetCode() : 0; }

// Frames of a float stereo channel in `ms`.
inline size_t Frames(double ms, DWORD rate = kCaseRate) {
  return static_cast<size_t>(ms * rate / 1000 + 0.5);
}

// What syncs were called, in order: each sync's tag and its data.
struct SyncLog {
  struct Call {
    int tag;
    DWORD data;
    QWORD position; // the channel's byte position then
  };
  std::vector<Call> calls;
};

// A sync's user pointer: the log and the tag the sync is known by.
struct SyncTag {
  SyncLog* log;
  int tag;
};

// The calls as "tag:data" (or "tag@frame" with `frameBytes`), comma-separated.
inline std::string Listed(const SyncLog& log, QWORD frameBytes = 0) {
  std::string seen;
  for (const auto& call : log.calls) {
    char item[48];
    if (frameBytes != 0)
      snprintf(item, sizeof item, "%s%d@%llu", seen.empty() ? "" : ", ", call.tag,
               static_cast<unsigned long long>(call.position / frameBytes));
    else
      snprintf(item, sizeof item, "%s%d:%u", seen.empty() ? "" : ", ", call.tag, call.data);
    seen += item;
  }
  return seen;
}

inline void LogSync(HSYNC, DWORD channel, DWORD data, void* user) {
  auto* tag = static_cast<SyncTag*>(user);
  tag->log->calls.push_back({tag->tag, data, BASS_ChannelGetPosition(channel, BASS_POS_BYTE)});
}

} // namespace conformance
