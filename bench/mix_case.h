// One case of mixing as mods meet it, rendered by one engine in a fresh
// process: N looping voices of a generated 16-bit sine at a source rate,
// mono or stereo, plain or placed in 3D (still, or moving for Doppler),
// streams or the channels of one sample, mixed into 48 kHz float stereo.
// Each engine answers the seconds its own calls took (the 3D updates and
// the renders, not the checksum), a checksum of what it rendered, and the
// heap each playing voice took, counted from before the engine was made
// and without the one copy of the sound that all voices share.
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
  int channels;        // 1 or 2
  bool placed;         // in 3D
  bool moving;         // in 3D, at 0.5 m/s
  bool sample = false; // the host plays the channels of one sample, not streams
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
MixResult FaudioMix(const MixCase& c, int streams, double audioSeconds);

// A conversion of the resampler's figures: a float sine at `inRate`, mono,
// played at `pitch` times its rate into `outRate`.
struct Conversion {
  int inRate, outRate;
  float pitch;
};
inline constexpr size_t kPurityFrames = 16000, kPurityFrom = 9600;
// The sine of `hz` and amplitude 0.5, a second of it.
std::vector<float> PuritySine(const Conversion& c, double hz);
// The first kPurityFrames frames of the sine played (interleaved; the
// first channel is measured); empty when the engine cannot.
std::vector<float> HostPlays(const Conversion& c, const std::vector<float>& sine, int quality);
std::vector<float> OpenAlPlays(const Conversion& c, const std::vector<float>& sine,
                               const char* resampler);
// The resampler figures: each engine over stepped tones, beside libsoxr.
void PrintResamplerFigures();
