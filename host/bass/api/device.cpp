// The output device, and the control that renders it on demand.
#include "api/api.h"
#include "api/bass_structs.h"
#include "api/locked_channel.h"
#include "bass_host.h"
#include "bass_values.h"

namespace hostbass {
namespace {

BOOL Result(int error) { return error == kErrorNone ? 1 : Fail(error, 0); }

} // namespace

BOOL Api::Init(int device, DWORD freq, DWORD flags, void*, const void*) {
  return Result(TheMixer().Init(device, freq, flags));
}

BOOL Api::Free() { return Result(TheMixer().Free()); }
BOOL Api::Start() { return Result(TheMixer().Start()); }
BOOL Api::Stop() { return Result(TheMixer().Stop()); }
BOOL Api::Pause() { return Result(TheMixer().Pause()); }

DWORD Api::GetDevice() {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(kErrorInit, kFailedDword);
  return static_cast<DWORD>(mixer.Device());
}

// Device 0 is no sound; device 1, the default, is the host's output: the
// WAV file that SONARCH_BASS_OUTPUT names, the sound card, or none.
BOOL Api::GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
  if (device > kDeviceFirst) return Fail(kErrorDevice, 0);
  if (info == nullptr) return Fail(kErrorIllegalParameter, 0);
  Mixer& mixer = TheMixer();
  bool initialised = mixer.Initialized() && mixer.Device() == static_cast<int>(device);
  const char* file = OutputSetting();
  info->name = device == kDeviceNoSound ? "No sound"
               : file != nullptr        ? "WAV file"
               : CardSetting()          ? "Sound card"
                                        : "No output";
  info->driver = device == kDeviceNoSound ? ""
                 : file != nullptr        ? file
                 : CardSetting()          ? "SDL2"
                                          : "";
  info->flags = kDeviceFlagEnabled | (device == kDeviceFirst ? kDeviceFlagDefault : 0) |
                (initialised ? kDeviceFlagInit : 0);
  return 1;
}

BOOL Api::GetInfo(BASS_INFO* info) {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(kErrorInit, 0);
  if (info == nullptr) return Fail(kErrorIllegalParameter, 0);
  *info = BASS_INFO{};
  info->initflags = mixer.InitFlags();
  info->speakers = 2;
  info->freq = mixer.Rate();
  return 1;
}

BOOL Api::SetVolume(float volume) {
  if (!TheMixer().Initialized()) return Fail(kErrorInit, 0);
  if (!(volume >= 0 && volume <= 1)) return Fail(kErrorIllegalParameter, 0);
  TheMixer().SetVolume(volume);
  return 1;
}

float Api::GetVolume() {
  if (!TheMixer().Initialized()) return Fail(kErrorInit, -1.0f);
  return TheMixer().Volume();
}

} // namespace hostbass

extern "C" __attribute__((visibility("default"))) size_t BassHost_Render(float* out,
                                                                         size_t frames) {
  return hostbass::TheMixer().Render(out, frames);
}

namespace {

// Channels that the mixer plays whose state passes `counted`.
template <class Counted> size_t CountPlayed(Counted counted) {
  size_t n = 0;
  for (const auto& channel : hostbass::TheMixer().Table().Played()) {
    std::lock_guard lock(channel->mutex);
    if (!channel->Freed() && counted(channel->State())) ++n;
  }
  return n;
}

} // namespace

extern "C" __attribute__((visibility("default"))) size_t BassHost_PlayingCount() {
  return CountPlayed([](DWORD state) {
    return state == hostbass::kActivePlaying || state == hostbass::kActiveStalled;
  });
}

extern "C" __attribute__((visibility("default"))) size_t BassHost_StalledCount() {
  return CountPlayed([](DWORD state) { return state == hostbass::kActiveStalled; });
}
