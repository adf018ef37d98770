// The output device, and the control that renders it on demand.
#include "api/api.h"
#include "api/bass_structs.h"
#include "api/locked_channel.h"
#include "bass_host.h"

namespace hostbass {
namespace {

BOOL Result(int error) { return error == 0 ? 1 : Fail(error, 0); }

constexpr DWORD kDeviceEnabled = 1, kDeviceDefault = 2, kDeviceInit = 4;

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
  if (!mixer.Initialized()) return Fail(8, static_cast<DWORD>(-1));
  return static_cast<DWORD>(mixer.Device());
}

// Device 0 is no sound; device 1, the default, is the host's output: the
// WAV file that SONARCH_BASS_OUTPUT names, or none.
BOOL Api::GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
  if (device > 1) return Fail(23, 0);
  if (info == nullptr) return Fail(20, 0);
  Mixer& mixer = TheMixer();
  bool initialised = mixer.Initialized() && mixer.Device() == static_cast<int>(device);
  const char* file = OutputSetting();
  info->name = device == 0 ? "No sound" : file != nullptr ? "WAV file" : "No output";
  info->driver = device == 1 && file != nullptr ? file : "";
  info->flags =
      kDeviceEnabled | (device == 1 ? kDeviceDefault : 0) | (initialised ? kDeviceInit : 0);
  return 1;
}

BOOL Api::GetInfo(BASS_INFO* info) {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(8, 0);
  if (info == nullptr) return Fail(20, 0);
  *info = BASS_INFO{};
  info->initflags = mixer.InitFlags();
  info->speakers = 2;
  info->freq = mixer.Rate();
  return 1;
}

BOOL Api::SetVolume(float volume) {
  if (!TheMixer().Initialized()) return Fail(8, 0);
  if (!(volume >= 0 && volume <= 1)) return Fail(20, 0);
  TheMixer().SetVolume(volume);
  return 1;
}

float Api::GetVolume() {
  if (!TheMixer().Initialized()) return Fail(8, -1.0f);
  return TheMixer().Volume();
}

} // namespace hostbass

extern "C" __attribute__((visibility("default"))) size_t BassHost_Render(float* out,
                                                                         size_t frames) {
  return hostbass::TheMixer().Render(out, frames);
}

extern "C" __attribute__((visibility("default"))) size_t BassHost_PlayingCount() {
  size_t playing = 0;
  for (const auto& channel : hostbass::TheMixer().Table().Played()) {
    std::lock_guard lock(channel->mutex);
    DWORD state = channel->State();
    if (!channel->Freed() && (state == 1 || state == 2)) ++playing;
  }
  return playing;
}
