#include "mixer/mixer.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "conventions.h"

namespace hostbass {

int Mixer::Init(DWORD rate, DWORD flags) {
  std::lock_guard lock(deviceMutex_);
  if (initialized_) return BASS_ERROR_ALREADY;
  if (rate == 0) rate = 44100;
  if (rate < 1000 || rate > 384000) return BASS_ERROR_FREQ;
  int error = BASS_OK;
  std::unique_ptr<Sink> sink = OpenSink(device_, rate, error);
  if (error != BASS_OK) return error;
  const bool clocked = sink == nullptr && OutputSetting() == nullptr;
  {
    std::lock_guard render(renderMutex_);
    sink_ = std::move(sink);
    onDemand_ = !clocked && (sink_ == nullptr || !sink_->Pulls());
    failed_ = false;
    rate_ = rate;
    flags_ = flags;
    volume_ = 1.0f;
    rendered_ = 0;
    state_ = kRunning;
    initialized_ = true;
  }
  if (clocked) {
    clockQuit_ = false;
    clock_ = std::thread([this] { Clock(); });
  } else if (sink_ != nullptr && sink_->Pulls()) {
    sink_->Start([this](float* out, size_t frames) { return Render(out, frames); });
  }
  return BASS_OK;
}

int Mixer::Free() {
  std::lock_guard lock(deviceMutex_);
  if (!initialized_) return BASS_ERROR_INIT;
  if (clock_.joinable()) {
    {
      std::lock_guard wake(clockMutex_);
      clockQuit_ = true;
    }
    clockWake_.notify_all();
    clock_.join();
  }
  std::unique_ptr<Sink> sink;
  {
    std::lock_guard render(renderMutex_);
    initialized_ = false;
    table_.ClearDevice(device_);
    sink = std::move(sink_);
    state_ = kStopped;
  }
  // Closed without the render lock: a sink that pulls waits for its pull.
  sink.reset();
  return BASS_OK;
}

int Mixer::Start() {
  if (!initialized_) return BASS_ERROR_INIT;
  state_ = kRunning;
  return BASS_OK;
}

int Mixer::Stop() {
  if (!initialized_) return BASS_ERROR_INIT;
  state_ = kStopped;
  for (const auto& channel : table_.Played(device_)) {
    std::lock_guard lock(channel->mutex);
    if (channel->Device() == device_) channel->Stop();
  }
  return BASS_OK;
}

int Mixer::Pause() {
  if (!initialized_) return BASS_ERROR_INIT;
  state_ = kPaused;
  return BASS_OK;
}

size_t Mixer::Render(float* out, size_t frames) {
  std::vector<FiredSync> later;
  std::vector<std::shared_ptr<Channel>> played;
  {
    std::lock_guard render(renderMutex_);
    if (!initialized_ || state_ != kRunning || failed_) return 0;
    CpuMeter::Timer timer(cpu_, frames, rate_);
    std::vector<float> mix(frames * 2, 0.0f);
    played = table_.Played(device_);
    // A channel moved to another device since is that one's to mix.
    for (const auto& channel : played) {
      std::lock_guard lock(channel->mutex);
      if (!channel->Freed() && channel->Device() == device_)
        channel->Mix(mix.data(), frames, rate_, later);
    }
    const float volume = volume_;
    if (volume != 1.0f)
      for (float& v : mix)
        v *= volume;
    if (sink_ != nullptr && !sink_->Write(mix.data(), frames)) {
      failed_ = true;
      for (const auto& channel : played) {
        std::lock_guard lock(channel->mutex);
        if (!channel->Freed() && channel->Device() == device_) channel->DeviceFailed(later);
      }
    }
    if (out != nullptr) std::copy(mix.begin(), mix.end(), out);
    rendered_ += frames;
  }
  for (const auto& channel : played) {
    std::unique_lock lock(channel->mutex);
    if (channel->WantsFree() && !channel->Freed()) {
      lock.unlock();
      table_.Free(channel->Handle());
    }
  }
  for (const FiredSync& sync : later)
    sync.proc(sync.sync, sync.channel, 0, sync.user);
  return frames;
}

// Real time without a file: a block every 10 ms, on the steady clock.
void Mixer::Clock() {
  using namespace std::chrono;
  const size_t block = std::max<size_t>(1, rate_ / 100);
  auto next = steady_clock::now();
  std::unique_lock lock(clockMutex_);
  while (!clockQuit_) {
    lock.unlock();
    Render(nullptr, block);
    lock.lock();
    next += milliseconds(10);
    clockWake_.wait_until(lock, next, [this] { return clockQuit_; });
  }
}

} // namespace hostbass
