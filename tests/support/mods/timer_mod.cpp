// A mod that plays a tone from a timer thread of its own, 500 ms after its
// OnModLoad, as mods play sounds on a game's events. TIMER_MOD_CLOCK picks
// the clock the thread waits on: "wall" (the default) sleeps 500 ms of the
// wall clock; "bass" waits on BASS's own clock, a sync at 500 ms of a
// silent stream that plays from OnModLoad, which holds BASS until the
// thread has played. The tone: 440 Hz at half scale for 300 ms.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "bass/bass.h"
#include "kit/mod_info.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.test.timer", "Timer mod", "1.0", "Tavrix");
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

constexpr int kRate = 44100;
std::thread timer;
std::mutex mutex;
std::condition_variable changed;
bool due = false, played = false;
HSTREAM tone = 0;
int toneFrames = 0, silentFrames = 0;

DWORD CALLBACK Tone(HSTREAM, void* buffer, DWORD length, void*) {
  auto* out = static_cast<float*>(buffer);
  DWORD frames = length / (2 * sizeof(float)), made = 0;
  for (; made < frames && toneFrames < kRate * 3 / 10; ++made, ++toneFrames)
    out[2 * made] = out[2 * made + 1] =
        0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * toneFrames / kRate));
  const DWORD bytes = made * 2 * sizeof(float);
  return toneFrames < kRate * 3 / 10 ? bytes : bytes | BASS_STREAMPROC_END;
}

DWORD CALLBACK Silence(HSTREAM, void* buffer, DWORD length, void*) {
  DWORD frames = std::min<DWORD>(length / (2 * sizeof(float)), kRate * 7 / 10 - silentFrames);
  memset(buffer, 0, frames * 2 * sizeof(float));
  silentFrames += static_cast<int>(frames);
  const DWORD bytes = frames * 2 * sizeof(float);
  return silentFrames < kRate * 7 / 10 ? bytes : bytes | BASS_STREAMPROC_END;
}

// On the thread that renders: BASS goes on once the timer has played.
void CALLBACK AtHalfASecond(HSYNC, DWORD, DWORD, void*) {
  std::unique_lock lock(mutex);
  due = true;
  changed.notify_all();
  changed.wait(lock, [] { return played; });
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }
MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModLoad() {
  const char* clock = getenv("TIMER_MOD_CLOCK");
  const bool onBass = clock != nullptr && strcmp(clock, "bass") == 0;
  tone = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, Tone, nullptr);
  if (onBass) {
    HSTREAM silent = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, Silence, nullptr);
    BASS_ChannelSetSync(silent, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(silent, 0.5),
                        AtHalfASecond, nullptr);
    BASS_ChannelPlay(silent, FALSE);
  }
  timer = std::thread([onBass] {
    if (onBass) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [] { return due; });
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    BASS_ChannelSetAttribute(tone, BASS_ATTRIB_VOL, 1.0f);
    std::printf("timer: playing the tone: %s\n", BASS_ChannelPlay(tone, FALSE) ? "yes" : "no");
    std::fflush(stdout);
    std::lock_guard lock(mutex);
    played = true;
    changed.notify_all();
  });
}

// A run that ended before the sync lets the timer go all the same.
MOD_EXPORT void OnModUnload() {
  {
    std::lock_guard lock(mutex);
    due = true;
    changed.notify_all();
  }
  if (timer.joinable()) timer.join();
}
