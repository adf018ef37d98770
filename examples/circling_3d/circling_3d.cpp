// An example mod in 3D: a tone that circles the listener twice, heard to
// the left and the right as it goes round and higher as it comes nearer
// (Doppler). The listener stands off the circle's centre, so that the
// source comes and goes. A sync every twentieth of a second of the tone
// moves the source along its circle and applies the change, so the motion
// follows the sound itself, however fast it is rendered.
#include <cmath>

#include "bass/bass.h"
#include "kit/logger.h"
#include "kit/mod_info.h"

#define MOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ModInfo info("net.tavrix.example.circling3d", "Example Circling 3D", "1.0", "Tavrix");
const ModDependency dependencies[] = {{"net.tavrix.sonarch", "1.1"}, {"", ""}};

Logger modLog;

constexpr int kRate = 44100;
constexpr double kTone = 440; // Hz
constexpr double kLap = 4;    // seconds a lap takes
constexpr int kLaps = 2;
constexpr double kRadius = 5;  // metres
constexpr double kCentreZ = 2; // the circle's centre, ahead of the listener
constexpr int kStepsPerSecond = 20;
constexpr double kPi = 3.14159265358979;

DWORD framesMade;

// A mono tone for the laps' time.
DWORD CALLBACK MakeTone(HSTREAM, void* buffer, DWORD length, void*) {
  auto* out = static_cast<float*>(buffer);
  const DWORD total = static_cast<DWORD>(kRate * kLap * kLaps);
  DWORD made = 0;
  for (; made < length / sizeof(float) && framesMade < total; ++made, ++framesMade)
    out[made] = static_cast<float>(0.5 * std::sin(2 * kPi * kTone * framesMade / kRate));
  const DWORD bytes = made * sizeof(float);
  return framesMade < total ? bytes : bytes | BASS_STREAMPROC_END;
}

// The source at `seconds` into its laps: on the circle, moving along it.
void CALLBACK Move(HSYNC, DWORD stream, DWORD, void* user) {
  const int step = static_cast<int>(reinterpret_cast<intptr_t>(user));
  const double angle = 2 * kPi * step / (kStepsPerSecond * kLap); // 0 ahead, then right
  const double speed = 2 * kPi * kRadius / kLap;
  BASS_3DVECTOR position{static_cast<float>(kRadius * std::sin(angle)), 0,
                         static_cast<float>(kCentreZ + kRadius * std::cos(angle))};
  BASS_3DVECTOR velocity{static_cast<float>(speed * std::cos(angle)), 0,
                         static_cast<float>(-speed * std::sin(angle))};
  BASS_ChannelSet3DPosition(stream, &position, nullptr, &velocity);
  BASS_Apply3D();
  if (step % (kStepsPerSecond / 2) == 0)
    modLog.Info("%.1f s: the source at x %+.1f, z %+.1f (%s)",
                static_cast<double>(step) / kStepsPerSecond, position.x, position.z,
                position.x > 0.5    ? "right"
                : position.x < -0.5 ? "left"
                                    : "ahead or behind");
}

} // namespace

MOD_EXPORT ModInfo* __GetModInfo() { return &info; }
MOD_EXPORT const ModDependency* __GetDepsList() { return dependencies; }

MOD_EXPORT void OnModLoad() {
  modLog.SetTag("ExampleCircling3D");
  if (BASS_GetInfo == nullptr) {
    modLog.Error("no BASS: is Sonarch installed?");
    return;
  }
  // Sonarch starts BASS without 3D: re-initialise the device with it,
  // keeping every other mod's channels.
  BASS_INFO device;
  if (BASS_GetInfo(&device) && (device.initflags & BASS_DEVICE_3D) == 0 &&
      !BASS_Init(-1, device.freq, device.initflags | BASS_DEVICE_3D | BASS_DEVICE_REINIT, nullptr,
                 nullptr)) {
    modLog.Error("no 3D: error %d", BASS_ErrorGetCode());
    return;
  }
  // Doppler five times as strong as in air, to hear it well.
  BASS_Set3DFactors(-1, -1, 5);
  const HSTREAM stream =
      BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT | BASS_SAMPLE_3D, MakeTone, nullptr);
  if (stream == 0) {
    modLog.Error("no stream: error %d", BASS_ErrorGetCode());
    return;
  }
  for (int step = 1; step < kStepsPerSecond * kLap * kLaps; ++step) {
    const QWORD at = BASS_ChannelSeconds2Bytes(stream, static_cast<double>(step) / kStepsPerSecond);
    BASS_ChannelSetSync(stream, BASS_SYNC_POS, at, Move, reinterpret_cast<void*>(intptr_t{step}));
  }
  Move(0, stream, 0, nullptr);
  if (BASS_ChannelPlay(stream, FALSE))
    modLog.Info("circling the listener %d times, %.0f s a lap", kLaps, kLap);
  else
    modLog.Error("no play: error %d", BASS_ErrorGetCode());
}
