// The output device, and the control that renders it on demand.
#include "api/api.h"
#include "api/locked_channel.h"
#include "bass_host.h"
#include "conventions.h"
#include "net/url_stream.h"

namespace hostbass {
namespace {

BOOL Result(int error) { return error == BASS_OK ? 1 : Fail(error, 0); }

} // namespace

BOOL Api::Init(int device, DWORD freq, DWORD flags, void*, const void*) {
  return Result(TheMixer().Init(device, freq, flags));
}

BOOL Api::Free() {
  CancelOpenings();
  return Result(TheMixer().Free());
}
BOOL Api::Start() { return Result(TheMixer().Start()); }
BOOL Api::Stop() { return Result(TheMixer().Stop()); }
BOOL Api::Pause() { return Result(TheMixer().Pause()); }

DWORD Api::GetDevice() {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(BASS_ERROR_INIT, kFailedDword);
  return static_cast<DWORD>(mixer.Device());
}

// Device 0 is no sound; device 1, the default, is the host's output: the
// WAV file that SONARCH_BASS_OUTPUT names, the sound card, or none.
BOOL Api::GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
  if (device > kDeviceFirst) return Fail(BASS_ERROR_DEVICE, 0);
  if (info == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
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
  info->flags = BASS_DEVICE_ENABLED | (device == kDeviceFirst ? BASS_DEVICE_DEFAULT : 0) |
                (initialised ? BASS_DEVICE_INIT : 0);
  return 1;
}

BOOL Api::GetInfo(BASS_INFO* info) {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(BASS_ERROR_INIT, 0);
  if (info == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  *info = BASS_INFO{};
  info->initflags = mixer.InitFlags();
  info->speakers = 2;
  info->freq = mixer.Rate();
  return 1;
}

BOOL Api::SetVolume(float volume) {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, 0);
  if (!(volume >= 0 && volume <= 1)) return Fail(BASS_ERROR_ILLPARAM, 0);
  TheMixer().SetVolume(volume);
  return 1;
}

float Api::GetVolume() {
  if (!TheMixer().Initialized()) return Fail(BASS_ERROR_INIT, -1.0f);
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
  return CountPlayed(
      [](DWORD state) { return state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED; });
}

extern "C" __attribute__((visibility("default"))) size_t BassHost_StalledCount() {
  return CountPlayed([](DWORD state) { return state == BASS_ACTIVE_STALLED; });
}
