// One case of mixing as mods meet it, rendered by one engine in a fresh
// process: N looping streams of a generated 16-bit sine at a source rate,
// mono or stereo, plain or placed in 3D (still, or moving for Doppler),
// mixed into 48 kHz float stereo. Each engine answers the wall seconds of
// the render, a checksum of what it rendered, and the heap each playing
// stream took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

// Under callgrind started with --collect-atstart=no, counts instructions
// between two calls: the render alone.
inline void ToggleCounting() {
#ifdef CALLGRIND_TOGGLE_COLLECT
  CALLGRIND_TOGGLE_COLLECT;
#endif
}

inline constexpr int kOutRate = 48000;
inline constexpr size_t kCaseBlock = 512;

struct MixCase {
  const char* name;
  int sourceRate;
  int channels; // 1 or 2
  bool placed;  // in 3D
  bool moving;  // in 3D, at 0.5 m/s
};

struct MixResult {
  double seconds = -1; // negative: the engine could not render the case
  double checksum = 0; // the mean absolute sample
  double bytesPerStream = 0;
};

// One second of the sine (441 Hz left, 1 kHz right) at the case's rate.
std::vector<int16_t> CaseSamples(const MixCase& c);
// The same as a WAV file's bytes.
std::string CaseWav(const MixCase& c);
// The heap in use now.
size_t HeapInUse();

// `quality` is BASS_ATTRIB_SRC's; `resampler` is OpenAL Soft's name for
// one of its resamplers.
MixResult HostMix(const MixCase& c, int streams, double audioSeconds, int quality);
MixResult OpenAlMix(const MixCase& c, int streams, double audioSeconds, const char* resampler);
MixResult SdlMix(const MixCase& c, int streams, double audioSeconds);

// A float sine of `hz` at 44.1 kHz, mono, played at 48 kHz: the strongest
// image or alias beside the tone, in dB (as the resampler's test measures).
double HostPurity(double hz, int quality);
double OpenAlPurity(double hz, const char* resampler);
// The sine and where the measure starts in what was rendered.
std::vector<float> PuritySine(double hz);
inline constexpr size_t kPurityFrames = 24000, kPurityFrom = 9600;
