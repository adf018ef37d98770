// The host BASS's cost: mixing 32 and 256 playing streams, per second of
// audio, plain and with a reverb and a parametric EQ on each, against
// rendering with none playing and against SDL2_mixer doing the same plain
// mix into its disk driver, as a ratio; the memory an idle open stream
// takes; and decode-and-render throughput of each test file as a multiple
// of real time. Output is rendered on demand into a WAV file, so the figures
// hold the sink's cost too, as SDL's hold its disk driver's. Each figure is
// the median of rounds that alternate between the cases.
// Then the cases that mods meet, at a 48 kHz output: 44.1 and 22.05 kHz
// sources, stereo and mono, 3D still and moving (Doppler), and plain 48 kHz,
// for 1, 32, 256 and 1024 streams, against OpenAL Soft with its linear and
// its 11th-order sinc resampler and against SDL2_mixer. Each engine renders
// in a fresh process, in pairs one after the other; a ratio is the host's
// time over the peer's, as the min, median and max of the pairs. Where
// valgrind is installed, instructions of the render of 32 streams too.
//   mixer_benchmark [ROUNDS]
//   mixer_benchmark --case CASE STREAMS SECONDS ENGINE   (one run, as a child)
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"
#include "mix_case.h"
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

const MixCase kCases[] = {
    {"44.1k stereo", 44100, 2, false, false},
    {"44.1k mono", 44100, 1, false, false},
    {"22.05k stereo", 22050, 2, false, false},
    {"22.05k mono", 22050, 1, false, false},
    {"48k stereo", 48000, 2, false, false},
    {"3D still", 48000, 1, true, false},
    {"3D Doppler", 48000, 1, true, true},
    {"3D 44.1k", 44100, 1, true, false},
    {"samples 44.1k", 44100, 2, false, false, true},
};

// Engines by name: the host at a BASS_ATTRIB_SRC quality, OpenAL Soft with a
// resampler, SDL2_mixer.
MixResult RunEngine(const MixCase& c, int streams, double seconds, const std::string& engine) {
  if (engine == "host-linear") return HostMix(c, streams, seconds, 0);
  if (engine == "host-sinc") return HostMix(c, streams, seconds, 1);
  if (engine == "openal-linear") return OpenAlMix(c, streams, seconds, "Linear");
  if (engine == "openal-bsinc12") return OpenAlMix(c, streams, seconds, "11th order Sinc");
  if (engine == "sdl") return SdlMix(c, streams, seconds);
  if (engine == "faudio") return FaudioMix(c, streams, seconds);
  return {};
}

std::string self;

// One engine's run in a fresh process; `valgrind` counts its instructions
// instead, into `seconds`.
MixResult Child(const MixCase& c, int streams, double seconds, const char* engine,
                bool valgrind = false) {
  char command[512];
  snprintf(command, sizeof command, "%s%s --case '%s' %d %g %s%s",
           valgrind ? "valgrind --tool=callgrind --collect-atstart=no "
                      "--callgrind-out-file=/dev/null "
                    : "",
           self.c_str(), c.name, streams, seconds, engine, valgrind ? " 2>&1" : " 2>/dev/null");
  MixResult r;
  FILE* p = popen(command, "r");
  if (p == nullptr) return r;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    double a, b, m;
    unsigned long long ir;
    const char* collected = strstr(line, "Collected : ");
    if (valgrind && collected != nullptr && sscanf(collected, "Collected : %llu", &ir) == 1)
      r.seconds = static_cast<double>(ir);
    else if (!valgrind && sscanf(line, "%lf %lf %lf", &a, &b, &m) == 3)
      r = {a, b, m};
  }
  pclose(p);
  return r;
}

struct Pair {
  const char* host;
  const char* peer;
  const char* label;
};

// Audio rendered per run: enough to measure, few enough to wait for.
double AudioFor(int streams) {
  return streams <= 1 ? 20 : streams <= 32 ? 4 : streams <= 256 ? 1.5 : streams <= 1024 ? 2 : 1;
}

// Every engine's run on the same one core, the last this process may use:
// a run that moves between cores, or pairs on cores of their own, measure
// the machine more than the engines.
void PinToOneCore() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      return;
    }
}

void ModCases(int rounds) {
  const int counts[] = {1, 32, 256, 1024, 4096};
  const Pair pairs[] = {{"host-linear", "openal-linear", "linear / OpenAL linear"},
                        {"host-sinc", "openal-bsinc12", "sinc / OpenAL bsinc12"},
                        {"host-linear", "faudio", "linear / FAudio"},
                        {"host-sinc", "sdl", "sinc / SDL2_mixer"}};
  printf("\nthe cases mods meet, at a 48 kHz output: host time / peer time, min median max of "
         "%d fresh-process pairs, each run on the same one core, the engines' own calls timed "
         "(not the checksum)\n",
         rounds);
  printf("  (goals: at most 1.0x OpenAL and FAudio for streams, 0.8x OpenAL and 1.0x FAudio for "
         "the channels of one sample; SDL2_mixer converts a chunk's rate once at load and only "
         "mixes; checksum: host's mean |sample| / the peer's)\n");
  for (const MixCase& c : kCases) {
    double cheapest = 0, dearest = 0; // the host's sinc, per voice-second
    for (int n : counts) {
      for (const Pair& pair : pairs) {
        if ((c.placed || c.sample) && strcmp(pair.peer, "sdl") == 0) continue;
        std::vector<double> ratios, costs;
        MixResult host, peer;
        for (int r = 0; r < rounds; ++r) {
          host = Child(c, n, AudioFor(n), pair.host);
          peer = Child(c, n, AudioFor(n), pair.peer);
          if (host.seconds > 0 && peer.seconds > 0) {
            ratios.push_back(host.seconds / peer.seconds);
            costs.push_back(host.seconds / AudioFor(n) / n);
          }
        }
        if (ratios.empty()) {
          printf("  %-14s %4d  %-24s  (no figure)\n", c.name, n, pair.label);
          continue;
        }
        std::sort(ratios.begin(), ratios.end());
        const double cost = Median(costs);
        if (strcmp(pair.peer, "openal-bsinc12") == 0) {
          cheapest = cheapest == 0 ? cost : std::min(cheapest, cost);
          dearest = std::max(dearest, cost);
        }
        printf("  %-14s %4d  %-24s %7.2f %7.2f %7.2f   %.2f us per voice-second; checksum %.3f\n",
               c.name, n, pair.label, ratios.front(), Median(ratios), ratios.back(), cost * 1e6,
               host.checksum / peer.checksum);
      }
    }
    if (cheapest > 0)
      printf("  %-14s sinc's cost per voice-second from 1 to 4096 voices: dearest / cheapest "
             "%.2f (goal: at most 1.3)\n",
             c.name, dearest / cheapest);
  }
  printf("memory per playing voice, from before each engine was made, without the one copy of "
         "the sound they share (heap after the first block, the host's after four, per voice of 32 "
         "and of 1024; goals: a "
         "stream at most 0.5x OpenAL's source, a sample's channel at most 2 kB):\n");
  for (const MixCase& c : {kCases[0], kCases[3], kCases[6], kCases[8]}) {
    for (int n : {32, 1024}) {
      const MixResult host = Child(c, n, 0.1, "host-sinc");
      const MixResult openal = Child(c, n, 0.1, "openal-bsinc12");
      const MixResult faudio = Child(c, n, 0.1, "faudio");
      printf("  %-14s %4d  host %.2f kB (%.2fx OpenAL's); OpenAL Soft %.2f kB; FAudio %.2f kB\n",
             c.name, n, host.bytesPerStream / 1024, host.bytesPerStream / openal.bytesPerStream,
             openal.bytesPerStream / 1024, faudio.bytesPerStream / 1024);
    }
  }
  PrintResamplerFigures();
  if (system("valgrind --version >/dev/null 2>&1") != 0) return;
  printf("instructions of the render, 32 streams, per stream-second (callgrind):\n");
  const char* engines[] = {"host-linear", "host-sinc", "openal-linear", "openal-bsinc12", "faudio"};
  for (const MixCase& c : {kCases[0], kCases[1], kCases[4], kCases[6], kCases[8]}) {
    printf("  %-14s", c.name);
    for (const char* e : engines) {
      const double ir = Child(c, 32, 0.25, e, true).seconds;
      printf("  %s %.2fM", e, ir / 0.25 / 32 / 1e6);
    }
    printf("\n");
  }
}

} // namespace

int main(int argc, char** argv) {
  self = argv[0];
  mkdir(BENCH_WORK_DIR, 0755);
  if (argc == 6 && strcmp(argv[1], "--case") == 0) {
    PinToOneCore();
    for (const MixCase& c : kCases)
      if (c.name == std::string(argv[2])) {
        const MixResult r = RunEngine(c, atoi(argv[3]), atof(argv[4]), argv[5]);
        printf("%.9f %.9g %.1f\n", r.seconds, r.checksum, r.bytesPerStream);
        return r.seconds > 0 ? 0 : 1;
      }
    return 1;
  }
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
  ModCases(std::min(rounds, 5));
  return 0;
}
