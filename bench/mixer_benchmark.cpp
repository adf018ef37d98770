// The host BASS's cost: mixing 32 and 256 playing streams, per second of
// audio, plain and with a reverb and a parametric EQ on each, against
// rendering with none playing and against SDL2_mixer doing the same plain
// mix into its disk driver, as a ratio; the memory an idle open stream
// takes; and decode-and-render throughput of each test file as a multiple
// of real time. Output is rendered on demand into a WAV file, so the figures
// hold the sink's cost too, as SDL's hold its disk driver's. Each figure is
// the median of rounds that alternate between the cases.
//   mixer_benchmark [ROUNDS]
#include <malloc.h>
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
#include "sdl_mixer_peer.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kLoop = 0x4;
constexpr size_t kBlock = 512; // SDL2_mixer's block too

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Wall seconds to render `audioSeconds` with `streams` looping streams,
// each with a reverb and an EQ when `effects`.
double MixCost(const std::string& bytes, int streams, double audioSeconds, bool effects = false) {
  std::vector<DWORD> handles;
  for (int i = 0; i < streams; ++i) {
    DWORD h = BASS_StreamCreateFile(1, bytes.data(), 0, bytes.size(), kLoop);
    BASS_ChannelSetAttribute(h, 2, 1.0f / streams);
    if (effects) {
      BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 0);
      DWORD eq = BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 1);
      BASS_DX8_PARAMEQ boost{1000, 12, 6};
      BASS_FXSetParameters(eq, &boost);
    }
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
  return wall * audioSeconds / (static_cast<double>(blocks * kBlock) / kRate);
}

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Bytes of heap each of `streams` open streams takes while none plays.
double IdleStreamBytes(const std::string& bytes, int streams) {
  const size_t before = HeapInUse();
  std::vector<DWORD> handles;
  for (int i = 0; i < streams; ++i)
    handles.push_back(BASS_StreamCreateFile(1, bytes.data(), 0, bytes.size(), 0));
  const size_t after = HeapInUse();
  for (DWORD h : handles)
    BASS_StreamFree(h);
  return static_cast<double>(after - before) / streams;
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

  const std::string wavPath = MATERIAL_DIR "/tone.wav";
  const int counts[] = {32, 256};
  constexpr double kEffectsAudio = 1.0;

  std::vector<double> idle, sdlIdle;
  std::vector<double> ours[2], effects[2], sdl[2], ratio[2], netRatio[2];
  std::vector<std::vector<double>> decoded(std::size(files));
  for (int r = 0; r < rounds; ++r) {
    const double mineIdle = MixCost(wav, 0, kAudio) / kAudio;
    const double peerIdle = SdlMixCost(wavPath, 0, kAudio, kBlock) / kAudio;
    idle.push_back(mineIdle);
    sdlIdle.push_back(peerIdle);
    for (int c = 0; c < 2; ++c) {
      double mine = MixCost(wav, counts[c], kAudio) / kAudio;
      double peer = SdlMixCost(wavPath, counts[c], kAudio, kBlock) / kAudio;
      ours[c].push_back(mine);
      sdl[c].push_back(peer);
      ratio[c].push_back(mine / peer);
      netRatio[c].push_back((mine - mineIdle) / (peer - peerIdle));
      effects[c].push_back(MixCost(wav, counts[c], kEffectsAudio, true) / kEffectsAudio);
    }
    for (size_t f = 0; f < std::size(files); ++f)
      decoded[f].push_back(Throughput(std::string(MATERIAL_DIR "/") + files[f]));
  }
  printf("mixing, per second of audio (median of %d rounds; SDL2_mixer into its disk driver):\n",
         rounds);
  printf("  no stream playing      %9.3f ms; SDL2_mixer %.3f ms\n", Median(idle) * 1e3,
         Median(sdlIdle) * 1e3);
  for (int c = 0; c < 2; ++c) {
    printf("  %3d streams, plain     %9.3f ms  (%.3f ms per stream); SDL2_mixer %.3f ms; "
           "ratio %.2f, %.2f without the cost of rendering nothing\n",
           counts[c], Median(ours[c]) * 1e3, (Median(ours[c]) - Median(idle)) * 1e3 / counts[c],
           Median(sdl[c]) * 1e3, Median(ratio[c]), Median(netRatio[c]));
    printf("  %3d streams, reverb+EQ %9.3f ms  (%.2fx the plain mix)\n", counts[c],
           Median(effects[c]) * 1e3, Median(effects[c]) / Median(ours[c]));
  }
  printf("memory of an idle open stream (16-bit stereo WAV in memory): %.1f kB\n",
         IdleStreamBytes(wav, 256) / 1024);
  printf("decode and render, as a multiple of real time:\n");
  for (size_t f = 0; f < std::size(files); ++f)
    printf("  %-14s %8.0f x\n", files[f], Median(decoded[f]));
  BASS_Free();
  return 0;
}
