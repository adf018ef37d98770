// The output devices, the calling thread's choice of one, and the control
// that renders them on demand.
#include <utility>

#include "api/api.h"
#include "api/locked_channel.h"
#include "bass_host.h"
#include "conventions.h"
#include "mixer/devices.h"
#include "net/download.h"
#include "net/url_stream.h"
#include "sinks/sink.h"

namespace hostbass {
namespace {

BOOL Result(int error) { return error == BASS_OK ? 1 : Fail(error, 0); }

// Playing, or stalled waiting for data: what a mixer plays now. A device
// stream has no data of its own, so it counts as none.
bool Plays(const Channel& channel) {
  const DWORD state = channel.State();
  return channel.Info().deviceMix == ChannelInfo::DeviceMix::kNone &&
         (state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED);
}

} // namespace

// A device of BASS_Init's becomes the calling thread's.
BOOL Api::Init(int device, DWORD freq, DWORD flags, void*, const void*) {
  if (device == kDeviceDefault) device = DefaultDevice();
  // Asked for, the card plays or Init fails with the driver: never a silent
  // success.
  if (!DevicePresent(device))
    return Fail(device == kDeviceCard && CardSetting() ? BASS_ERROR_DRIVER : BASS_ERROR_DEVICE, 0);
  const int error = DeviceMixer(device).Init(freq, flags);
  if (error != BASS_OK) return Fail(error, 0);
  ChooseDevice(device);
  return 1;
}

BOOL Api::Free() {
  const int device = CurrentDevice();
  if (device < 0) return Fail(BASS_ERROR_INIT, 0);
  CancelOpenings();
  // The streams go while the device's lock is held: their downloads' threads
  // end by themselves, and are waited for once it is let go.
  const bool was = std::exchange(mustNotWait, true);
  const int error = DeviceMixer(device).Free();
  mustNotWait = was;
  Download::WaitForDetached();
  return Result(error);
}
BOOL Api::Start() { return Result(TheMixer().Start()); }
BOOL Api::Stop() { return Result(TheMixer().Stop()); }
BOOL Api::Pause() { return Result(TheMixer().Pause()); }

DWORD Api::GetDevice() {
  const int device = CurrentDevice();
  if (device < 0) return Fail(BASS_ERROR_INIT, kFailedDword);
  return static_cast<DWORD>(device);
}

BOOL Api::SetDevice(DWORD device) {
  if (!DevicePresent(static_cast<int>(device))) return Fail(BASS_ERROR_DEVICE, 0);
  if (!DeviceMixer(static_cast<int>(device)).Initialized()) return Fail(BASS_ERROR_INIT, 0);
  ChooseDevice(static_cast<int>(device));
  return 1;
}

// Device 0 is no sound; device 1 the WAV file that SONARCH_BASS_OUTPUT
// names (with none, it plays into nothing in real time); device 2, listed
// only when it is asked for (SONARCH_BASS_CARD) and SDL2 opens one, the
// sound card.
BOOL Api::GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
  if (!DevicePresent(static_cast<int>(device))) return Fail(BASS_ERROR_DEVICE, 0);
  if (info == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  const char* file = OutputSetting();
  info->name = device == kDeviceNoSound   ? "No sound"
               : device == kDeviceWavFile ? "WAV file"
                                          : "Sound card";
  info->driver = device == kDeviceCard                         ? "SDL2"
                 : device == kDeviceWavFile && file != nullptr ? file
                                                               : "";
  info->flags = BASS_DEVICE_ENABLED |
                (static_cast<int>(device) == DefaultDevice() ? BASS_DEVICE_DEFAULT : 0) |
                (DeviceMixer(static_cast<int>(device)).Initialized() ? BASS_DEVICE_INIT : 0);
  return 1;
}

// The channel carries on where it was, on the other device's mixer.
BOOL Api::ChannelSetDevice(DWORD handle, DWORD device) {
  LockedChannel channel(handle);
  if (!channel) return 0;
  if (!DevicePresent(static_cast<int>(device))) return Fail(BASS_ERROR_DEVICE, 0);
  if (!DeviceMixer(static_cast<int>(device)).Initialized()) return Fail(BASS_ERROR_INIT, 0);
  channel->SetDevice(static_cast<int>(device));
  return 1;
}

DWORD Api::ChannelGetDevice(DWORD handle) {
  LockedChannel channel(handle);
  if (!channel) return kFailedDword;
  return static_cast<DWORD>(channel->Device());
}

BOOL Api::GetInfo(BASS_INFO* info) {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(BASS_ERROR_INIT, 0);
  if (info == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0);
  // All mixing is in software: no hardware buffers, slots or EAX. A block
  // mixed is heard a block later, and no shorter buffer plays without gaps.
  *info = BASS_INFO{};
  info->minrate = kMinChannelRate;
  info->maxrate = kMaxChannelRate;
  const uint64_t rate = mixer.Rate();
  const auto blockMs = static_cast<DWORD>((mixer.BlockFrames() * 1000 + rate - 1) / rate);
  info->minbuf = blockMs;
  info->latency = blockMs;
  info->initflags = mixer.InitFlags();
  info->speakers = 2;
  info->freq = static_cast<DWORD>(rate);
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

float Api::GetCPU() { return TheMixer().Cpu(); }

// Stopped, paused, failed (BASS_ACTIVE_PAUSED_DEVICE), or started: active
// while a channel plays, else inactive (BASS_ACTIVE_STALLED).
DWORD Api::IsStarted() {
  Mixer& mixer = TheMixer();
  if (!mixer.Initialized()) return Fail(BASS_ERROR_INIT, DWORD(BASS_ACTIVE_STOPPED));
  if (mixer.Stopped()) return BASS_ACTIVE_STOPPED;
  if (mixer.Failed()) return BASS_ACTIVE_PAUSED_DEVICE;
  if (mixer.Paused()) return BASS_ACTIVE_PAUSED;
  for (const auto& channel : mixer.Table().Played(mixer.Device())) {
    std::lock_guard lock(channel->mutex);
    if (!channel->Freed() && Plays(*channel)) return BASS_ACTIVE_PLAYING;
  }
  return BASS_ACTIVE_STALLED;
}

} // namespace hostbass

// The calling thread's device into `out`, and every other device that
// renders on demand along with it.
extern "C" __attribute__((visibility("default"))) size_t BassHost_Render(float* out,
                                                                         size_t frames) {
  const int current = hostbass::CurrentDevice();
  hostbass::TheMixer().TakeOver();
  for (int device = 0; device < hostbass::kDeviceCount; ++device)
    if (device != current && hostbass::DeviceMixer(device).OnDemand())
      hostbass::DeviceMixer(device).Render(nullptr, frames);
  return hostbass::TheMixer().Render(out, frames);
}

extern "C" __attribute__((visibility("default"))) size_t
BassHost_RenderDevice(int device, float* out, size_t frames) {
  if (device < 0 || device >= hostbass::kDeviceCount) return 0;
  hostbass::DeviceMixer(device).TakeOver();
  return hostbass::DeviceMixer(device).Render(out, frames);
}

namespace {

// Channels that the mixer plays whose state passes `counted`.
template <class Counted> size_t CountPlayed(Counted counted) {
  size_t n = 0;
  for (const auto& channel : hostbass::TheMixer().Table().Played()) {
    std::lock_guard lock(channel->mutex);
    if (!channel->Freed() && counted(*channel)) ++n;
  }
  return n;
}

} // namespace

extern "C" __attribute__((visibility("default"))) size_t BassHost_PlayingCount() {
  return CountPlayed(hostbass::Plays);
}

extern "C" __attribute__((visibility("default"))) size_t BassHost_StalledCount() {
  return CountPlayed(
      [](const hostbass::Channel& channel) { return channel.State() == BASS_ACTIVE_STALLED; });
}

extern "C" __attribute__((visibility("default"))) size_t BassHost_LiveCount() {
  return CountPlayed([](const hostbass::Channel& channel) {
    const hostbass::PcmSource& source = channel.Source();
    return hostbass::Plays(channel) && source.FilePosition(BASS_FILEPOS_CONNECTED) == 1u &&
           source.FilePosition(BASS_FILEPOS_SIZE) == UINT64_MAX;
  });
}
