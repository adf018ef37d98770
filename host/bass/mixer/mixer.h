// One output device: the rate given to BASS_Init, the sink, the master
// volume, the 3D listener and the mixer, which mixes the device's playing
// channels into 32-bit float stereo. With a WAV file as sink, or with none
// while a WAV file is named (SONARCH_BASS_OUTPUT), the output is rendered on
// demand (BassHost_Render), so that its content is exact; the sound card's
// thread pulls it; otherwise a mixer thread renders it in real time into
// nothing.
//
// No lock of the mixer is held while a render mixes, so that the callbacks
// it calls may use BASS, BASS_Free included: one render runs at a time, and
// a render asked for from inside one (by a callback) renders nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "mixer/channel_table.h"
#include "mixer/cpu_meter.h"
#include "mixer/space3d.h"
#include "sinks/sink.h"

namespace hostbass {

class Mixer {
public:
  Mixer(int device, ChannelTable& table) : device_(device), table_(table) {}

  // BASS_Init, BASS_Free and friends; each answers BASS's error code, 0 on
  // success. Init with BASS_DEVICE_REINIT on an initialised device takes
  // the new rate and flags and keeps its channels, samples, settings and
  // syncs; on one that is not, it is a plain Init.
  int Init(DWORD rate, DWORD flags);
  int Free();
  int Start();
  int Stop();
  int Pause();

  bool Initialized() const { return initialized_; }
  int Device() const { return device_; }
  DWORD Rate() const { return rate_; }
  DWORD InitFlags() const { return flags_; }
  bool Has3d() const { return initialized_ && (flags_ & BASS_DEVICE_3D) != 0; }
  bool Stopped() const { return state_ == kStopped; }
  bool Paused() const { return state_ == kPaused; }
  // Rendered only when asked (BassHost_Render).
  bool OnDemand() const { return initialized_ && onDemand_; }
  // A device that renders in real time by itself renders only when asked
  // from now on, so that whoever asks hears all of it.
  void TakeOver();
  // Its sink failed: nothing is rendered any more.
  bool Failed() const { return failed_; }
  // The frames mixed at once: the sound card's buffer, else the clock's
  // 10 ms block (which kivo-host renders too).
  size_t BlockFrames() const;
  float Volume() const { return volume_; }
  void SetVolume(float volume) { volume_ = volume; }

  // The listener as set, and applied to every 3D channel of the device by
  // Apply3d.
  Listener3d& Pending3d() { return listener_; }
  std::mutex& Mutex3d() { return listenerMutex_; }
  void Apply3d();

  // Mixes the next `frames` frames, hands them to the sink and copies them
  // to `out` when given; then calls the syncs that are not at mix time.
  // Answers the frames rendered: 0 unless initialised and started. A sink
  // that fails fires the DEV_FAIL syncs of the device's channels.
  size_t Render(float* out, size_t frames);
  // Runs `work` between renders, so that what it changes takes effect at
  // the same frame of the output.
  void BetweenRenders(const std::function<void()>& work);
  // The frames rendered since BASS_Init: the output's clock.
  uint64_t Rendered() const { return rendered_; }
  // BASS_GetCPU: mixing's share of the audio time it mixed, in percent.
  float Cpu() const { return cpu_.Percent(); }

  ChannelTable& Table() { return table_; }

private:
  enum State { kRunning, kPaused, kStopped };

  int Reinit(DWORD rate, DWORD flags, std::vector<FiredSync>& syncs);
  // Closes a sink taken out of the mixer; from inside a render, one that
  // pulls closes on a thread of its own, as it waits for its pull to end.
  static void Close(std::unique_ptr<Sink> sink, bool insideRender);
  void Clock(std::shared_ptr<std::atomic<bool>> quit);
  void RunDeviceStreams(const std::vector<std::shared_ptr<Channel>>& streams,
                        ChannelInfo::DeviceMix kind, float* mix, size_t frames);
  // Waits for a render under way, unless this thread is rendering.
  void WaitForRender(std::unique_lock<std::mutex>& lock);

  std::mutex deviceMutex_; // Init and Free
  std::atomic<bool> initialized_{false};
  std::atomic<bool> freeing_{false};
  const int device_;
  std::atomic<bool> onDemand_{false};
  std::atomic<bool> failed_{false};
  std::atomic<DWORD> rate_{0};
  std::atomic<DWORD> flags_{0};
  std::atomic<int> state_{kStopped};
  std::atomic<float> volume_{1.0f};
  std::atomic<uint64_t> rendered_{0};
  CpuMeter cpu_; // added to by one render at a time

  mutable std::mutex renderMutex_; // the sink and the render's owner
  std::condition_variable renderDone_;
  bool rendering_ = false;
  std::thread::id renderer_;
  uint64_t generation_ = 0; // moves on at each Free
  std::unique_ptr<Sink> sink_;

  std::thread clock_;
  std::shared_ptr<std::atomic<bool>> clockQuit_;
  std::mutex clockMutex_;
  std::condition_variable clockWake_;

  std::mutex listenerMutex_;
  Listener3d listener_;
  ChannelTable& table_;
};

} // namespace hostbass
