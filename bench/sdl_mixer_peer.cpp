#include "sdl_mixer_peer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

constexpr int kBytesPerFrame = 8; // float stereo

std::atomic<long> mixedFrames{0};
double mixedSum = 0; // written by SDL's thread only while it mixes

void CountMixed(void*, Uint8* stream, int bytes) {
  const float* v = reinterpret_cast<const float*>(stream);
  for (int i = 0; i < bytes / 4; ++i)
    mixedSum += std::fabs(v[i]);
  mixedFrames += bytes / kBytesPerFrame;
}

} // namespace

double SdlMixCost(const std::string& path, int streams, double audioSeconds, int block, int rate,
                  double* checksum) {
  // The disk driver writes each block to a file, with no wait between them.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", BENCH_WORK_DIR "/sdl_mixer_peer.raw", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return -1;
  if (Mix_OpenAudio(rate, AUDIO_F32SYS, 2, block) != 0) {
    SDL_Quit();
    return -1;
  }
  Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
  if (chunk == nullptr) {
    Mix_CloseAudio();
    SDL_Quit();
    return -1;
  }
  Mix_AllocateChannels(streams);
  // A volume above 0 on each, which SDL would skip.
  Mix_Volume(-1, std::max(1, MIX_MAX_VOLUME / std::max(1, streams)));
  Mix_SetPostMix(CountMixed, nullptr);
  SDL_PauseAudio(1);
  for (int i = 0; i < streams; ++i)
    Mix_PlayChannel(i, chunk, -1);
  mixedFrames = 0;
  mixedSum = 0;
  const long target = static_cast<long>(audioSeconds * rate);
  auto start = std::chrono::steady_clock::now();
  SDL_PauseAudio(0);
  while (mixedFrames < target)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The share of the last block past the target is not counted.
  wall *= static_cast<double>(target) / static_cast<double>(mixedFrames.load());
  SDL_PauseAudio(1);
  if (checksum != nullptr) *checksum = mixedSum / (2.0 * static_cast<double>(mixedFrames.load()));
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  Mix_FreeChunk(chunk);
  Mix_CloseAudio();
  SDL_Quit();
  return wall;
}

MixResult SdlMix(const MixCase& c, int streams, double audioSeconds) {
  const std::string path = BENCH_WORK_DIR "/sdl_case.wav";
  std::ofstream(path, std::ios::binary) << CaseWav(c);
  MixResult r;
  r.seconds = SdlMixCost(path, streams, audioSeconds, kCaseBlock, kOutRate, &r.checksum);
  return r;
}
