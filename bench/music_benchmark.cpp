// The host BASS's tracker music: decoding and rendering the test module
// (looped, a minute of audio) as a multiple of real time, beside libopenmpt
// rendering the same bytes itself at the same settings (the floor). Played
// through the mixer, the output is the "No sound" device rendered on demand
// (no sink, as OpenAL's loopback), so what the play costs beyond decoding is
// the mixer's; its share is printed. Each figure is the median of rounds
// that alternate between the cases.
//   music_benchmark [ROUNDS]
#include <libopenmpt/libopenmpt.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"
#include "material/module.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr double kAudioSeconds = 60;
constexpr size_t kFrames = static_cast<size_t>(kAudioSeconds * kRate);
constexpr size_t kBlock = 1024;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Audio seconds over wall seconds for `render`, which loads and renders
// kFrames frames.
template <class Render> double Speed(Render render) {
  const auto start = std::chrono::steady_clock::now();
  render();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return kAudioSeconds / wall;
}

void Libopenmpt(const std::string& bytes) {
  openmpt_module* mod = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, nullptr);
  openmpt_module_ctl_set_text(mod, "play.at_end", "continue");
  openmpt_module_ctl_set_boolean(mod, "render.resampler.emulate_amiga", 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  std::vector<float> out(2 * kBlock);
  for (size_t done = 0; done < kFrames;)
    done += openmpt_module_read_interleaved_float_stereo(mod, kRate, kBlock, out.data());
  openmpt_module_destroy(mod);
}

void Decoded(const std::string& bytes) {
  DWORD music = BASS_MusicLoad(1, bytes.data(), 0, static_cast<DWORD>(bytes.size()),
                               BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP, 0);
  std::vector<float> out(2 * kBlock);
  for (size_t done = 0; done < kFrames;)
    done += BASS_ChannelGetData(music, out.data(), (2 * kBlock * 4) | BASS_DATA_FLOAT) / 8;
  BASS_MusicFree(music);
}

void Played(const std::string& bytes) {
  DWORD music =
      BASS_MusicLoad(1, bytes.data(), 0, static_cast<DWORD>(bytes.size()), BASS_SAMPLE_LOOP, 0);
  BASS_ChannelPlay(music, 0);
  for (size_t done = 0; done < kFrames;)
    done += BassHost_RenderDevice(0, nullptr, kBlock);
  BASS_MusicFree(music);
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 5;
  mkdir(BENCH_WORK_DIR, 0755);
  // A file named: nothing renders "No sound" but these calls.
  setenv("SONARCH_BASS_OUTPUT", "/dev/null", 1);
  if (!BASS_Init(0, kRate, 0, nullptr, nullptr)) {
    fprintf(stderr, "music_benchmark: BASS_Init failed with %d\n", BASS_ErrorGetCode());
    return 1;
  }
  const std::string bytes = TestModule();
  std::vector<double> floor, decoded, played;
  for (int r = 0; r < rounds; ++r) {
    floor.push_back(Speed([&] { Libopenmpt(bytes); }));
    decoded.push_back(Speed([&] { Decoded(bytes); }));
    played.push_back(Speed([&] { Played(bytes); }));
  }
  printf("the test module (4 channels), %g s of audio at %u Hz, as a multiple of real time\n"
         "(median of %d rounds):\n",
         kAudioSeconds, kRate, rounds);
  printf("  libopenmpt itself                  %8.0f x\n", Median(floor));
  printf("  MusicLoad, decoding channel        %8.0f x  (%.0f%% of libopenmpt's)\n",
         Median(decoded), 100 * Median(decoded) / Median(floor));
  printf("  MusicLoad, played into the mixer   %8.0f x  (%.0f%% of libopenmpt's; the mixer's share "
         "of the time %.0f%%)\n",
         Median(played), 100 * Median(played) / Median(floor),
         100 * (1 - Median(played) / Median(decoded)));
  BASS_Free();
  return 0;
}
