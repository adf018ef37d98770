// The host BASS's cost: mixing 32 playing streams, per second of audio,
// against rendering with none playing; and decode-and-render throughput of
// each test file as a multiple of real time. Output is rendered on demand
// into a WAV file, so the figures hold the sink's cost too. Each figure is
// the median of rounds that alternate between the cases.
//   mixer_benchmark [ROUNDS]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"

extern "C" {
#define BASS_FUNCTION(R, name, params, args) R BASS_##name params;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) R BASS_##name bassParams;
#include "bass/bass_functions.def"
}

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kLoop = 0x4;
constexpr size_t kBlock = 441;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Wall seconds to render `audioSeconds` with `streams` looping streams.
double MixCost(const std::string& bytes, int streams, double audioSeconds) {
  std::vector<DWORD> handles;
  for (int i = 0; i < streams; ++i) {
    DWORD h = BASS_StreamCreateFile(1, bytes.data(), 0, bytes.size(), kLoop);
    BASS_ChannelSetAttribute(h, 2, 1.0f / streams);
    BASS_ChannelPlay(h, 0);
    handles.push_back(h);
  }
  const size_t blocks = static_cast<size_t>(audioSeconds * kRate / kBlock);
  auto start = std::chrono::steady_clock::now();
  for (size_t b = 0; b < blocks; ++b)
    BassHost_Render(nullptr, kBlock);
  double wall = Seconds(std::chrono::steady_clock::now() - start);
  for (DWORD h : handles)
    BASS_StreamFree(h);
  return wall;
}

// Audio seconds over wall seconds for one file decoded and played to its end.
double Throughput(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  DWORD h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
  if (h == 0) return 0;
  BASS_ChannelPlay(h, 0);
  size_t frames = 0;
  while (BassHost_PlayingCount() > 0)
    frames += BassHost_Render(nullptr, kBlock);
  double wall = Seconds(std::chrono::steady_clock::now() - start);
  BASS_StreamFree(h);
  return static_cast<double>(frames) / kRate / wall;
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 5;
  mkdir(BENCH_WORK_DIR, 0755);
  setenv("SONARCH_BASS_OUTPUT", BENCH_WORK_DIR "/mixer_benchmark.wav", 1);
  if (!BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
    fprintf(stderr, "mixer_benchmark: BASS_Init failed with %d\n", BASS_ErrorGetCode());
    return 1;
  }
  std::ifstream in(MATERIAL_DIR "/tone.wav", std::ios::binary);
  const std::string wav(std::istreambuf_iterator<char>(in), {});
  const char* files[] = {"tone.wav", "tone48k.flac", "tone.ogg"};
  constexpr double kAudio = 10.0;

  std::vector<double> idle, mixed;
  std::vector<std::vector<double>> decoded(std::size(files));
  for (int r = 0; r < rounds; ++r) {
    idle.push_back(MixCost(wav, 0, kAudio) / kAudio);
    mixed.push_back(MixCost(wav, 32, kAudio) / kAudio);
    for (size_t f = 0; f < std::size(files); ++f)
      decoded[f].push_back(Throughput(std::string(MATERIAL_DIR "/") + files[f]));
  }
  printf("mixing, per second of audio (median of %d rounds):\n", rounds);
  printf("  no stream playing     %8.3f ms\n", Median(idle) * 1e3);
  printf("  32 streams playing    %8.3f ms  (%.2f%% of real time; %.3f ms per stream)\n",
         Median(mixed) * 1e3, Median(mixed) * 100, (Median(mixed) - Median(idle)) * 1e3 / 32);
  printf("decode and render, as a multiple of real time:\n");
  for (size_t f = 0; f < std::size(files); ++f)
    printf("  %-14s %8.0f x\n", files[f], Median(decoded[f]));
  BASS_Free();
  return 0;
}
