#include "mixer/mixer.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "conventions.h"

namespace hostbass {

Mixer& TheMixer() {
  static Mixer* mixer = new Mixer; // never destroyed: channels may play until exit
  return *mixer;
}

int Mixer::Init(int device, DWORD rate, DWORD flags) {
  std::lock_guard lock(deviceMutex_);
  if (initialized_) return BASS_ERROR_ALREADY;
  if (device == kDeviceDefault) device = kDeviceFirst;
  if (device < kDeviceNoSound || device > kDeviceFirst) return BASS_ERROR_DEVICE;
  if (rate == 0) rate = 44100;
  if (rate < 1000 || rate > 384000) return BASS_ERROR_FREQ;
  int error = BASS_OK;
  std::unique_ptr<Sink> sink = OpenSink(device, rate, error);
  if (error != BASS_OK) return error;
  {
    std::lock_guard render(renderMutex_);
    sink_ = std::move(sink);
    device_ = device;
    rate_ = rate;
    flags_ = flags;
    volume_ = 1.0f;
    state_ = kRunning;
    initialized_ = true;
  }
  if (sink_ == nullptr) {
    clockQuit_ = false;
    clock_ = std::thread([this] { Clock(); });
  } else if (sink_->Pulls()) {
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
    table_.Clear();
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
  for (const auto& channel : table_.Played()) {
    std::lock_guard lock(channel->mutex);
    channel->Stop();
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
    if (!initialized_ || state_ != kRunning) return 0;
    std::vector<float> mix(frames * 2, 0.0f);
    played = table_.Played();
    for (const auto& channel : played) {
      std::lock_guard lock(channel->mutex);
      if (!channel->Freed()) channel->Mix(mix.data(), frames, rate_, later);
    }
    const float volume = volume_;
    if (volume != 1.0f)
      for (float& v : mix)
        v *= volume;
    if (sink_ != nullptr) sink_->Write(mix.data(), frames);
    if (out != nullptr) std::copy(mix.begin(), mix.end(), out);
  }
  for (const auto& channel : played) {
    std::unique_lock lock(channel->mutex);
    if (channel->WantsFree() && !channel->Freed()) {
      lock.unlock();
      table_.Free(channel->Handle());
    }
  }
  for (const FiredSync& sync : later)
    sync.proc(sync.sync, sync.channel, sync.data, sync.user);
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
