#include "mixer/mixer.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "conventions.h"
#include "core.h"
#include "sources/user_streams.h"

namespace hostbass {
namespace {

void Call(const std::vector<FiredSync>& syncs) {
  for (const FiredSync& sync : syncs)
    sync.Call();
}

} // namespace

int Mixer::Init(DWORD rate, DWORD flags) {
  // A callback of the render that a Free or a REINIT waits for must not
  // wait for it.
  if (freeing_) return BASS_ERROR_BUSY;
  std::unique_lock lock(deviceMutex_);
  const bool reinit = (flags & BASS_DEVICE_REINIT) != 0;
  flags &= ~DWORD(BASS_DEVICE_REINIT);
  if (initialized_ && !reinit) return BASS_ERROR_ALREADY;
  if (rate == 0) rate = 44100;
  if (rate < 1000 || rate > 384000) return BASS_ERROR_FREQ;
  if (initialized_) {
    // Its syncs are called with the device let go, so that they may use it.
    std::vector<FiredSync> syncs;
    const int error = Reinit(rate, flags, syncs);
    lock.unlock();
    Call(syncs);
    return error;
  }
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
  }
  {
    std::lock_guard listener(listenerMutex_);
    listener_ = Listener3d{};
  }
  initialized_ = true;
  if (clocked) {
    clockQuit_ = std::make_shared<std::atomic<bool>>(false);
    clock_ = std::thread([this, quit = clockQuit_] { Clock(quit); });
  } else if (sink_ != nullptr && sink_->Pulls()) {
    sink_->Start([this](float* out, size_t frames) { return Render(out, frames); });
  }
  return BASS_OK;
}

// The sink opens anew only for a new rate: a WAV file then starts again at
// that rate, a block being mixed meanwhile at the old rate is not written,
// and the device's channels fire their DEV_FORMAT syncs.
int Mixer::Reinit(DWORD rate, DWORD flags, std::vector<FiredSync>& syncs) {
  const bool rateChanged = rate != rate_;
  if (rateChanged) {
    std::unique_ptr<Sink> old;
    bool insideRender;
    {
      freeing_ = true;
      std::unique_lock render(renderMutex_);
      WaitForRender(render);
      freeing_ = false;
      insideRender = rendering_;
      old = std::move(sink_);
      ++generation_;
    }
    // The old file is finished before the new one takes its name.
    Close(std::move(old), insideRender);
    int error = BASS_OK;
    std::unique_ptr<Sink> sink = OpenSink(device_, rate, error);
    std::lock_guard render(renderMutex_);
    if (error != BASS_OK) {
      failed_ = true;
      return error;
    }
    sink_ = std::move(sink);
    rate_ = rate;
    if (sink_ != nullptr && sink_->Pulls())
      sink_->Start([this](float* out, size_t frames) { return Render(out, frames); });
  }
  flags_ = flags;
  if (rateChanged)
    for (const auto& channel : table_.Played(device_)) {
      std::lock_guard lock(channel->mutex);
      if (channel->Freed()) continue;
      channel->DeviceFormatChanged();
      std::vector<FiredSync> fired = channel->TakeFired();
      syncs.insert(syncs.end(), fired.begin(), fired.end());
    }
  return BASS_OK;
}

void Mixer::Close(std::unique_ptr<Sink> sink, bool insideRender) {
  if (insideRender && sink != nullptr && sink->Pulls())
    std::thread([closing = std::move(sink)]() mutable { closing.reset(); }).detach();
  sink.reset();
}

size_t Mixer::BlockFrames() const {
  std::lock_guard render(renderMutex_);
  const size_t block = sink_ != nullptr ? sink_->BlockFrames() : 0;
  return block != 0 ? block : std::max<size_t>(1, rate_ / 100);
}

void Mixer::WaitForRender(std::unique_lock<std::mutex>& lock) {
  const auto self = std::this_thread::get_id();
  renderDone_.wait(lock, [&] { return !rendering_ || renderer_ == self; });
}

int Mixer::Free() {
  if (!initialized_) return BASS_ERROR_INIT;
  std::unique_lock device(deviceMutex_);
  if (!initialized_) return BASS_ERROR_INIT;
  freeing_ = true;
  initialized_ = false;
  const auto self = std::this_thread::get_id();
  if (clock_.joinable()) {
    {
      std::lock_guard wake(clockMutex_);
      *clockQuit_ = true;
    }
    clockWake_.notify_all();
    // Freed from a callback on the clock's own thread: it ends once back.
    if (clock_.get_id() == self)
      clock_.detach();
    else
      clock_.join();
  }
  std::unique_ptr<Sink> sink;
  bool insideRender;
  {
    std::unique_lock render(renderMutex_);
    WaitForRender(render);
    insideRender = rendering_;
    sink = std::move(sink_);
    ++generation_;
    state_ = kStopped;
  }
  std::vector<FiredSync> syncs = table_.ClearDevice(device_);
  Close(std::move(sink), insideRender);
  freeing_ = false;
  // The FREE syncs are called with the device let go, so that they may use
  // it, BASS_Init and BASS_Free included.
  device.unlock();
  Call(syncs);
  return BASS_OK;
}

void Mixer::TakeOver() {
  if (!initialized_ || onDemand_) return;
  std::thread clock;
  {
    std::lock_guard device(deviceMutex_);
    if (!initialized_ || onDemand_ || !clock_.joinable()) return;
    {
      std::lock_guard wake(clockMutex_);
      *clockQuit_ = true;
    }
    clockWake_.notify_all();
    clock = std::move(clock_);
    onDemand_ = true;
  }
  // Waited for with the device let go, so that a callback of its last
  // render may call Init or Free; asked for from such a callback, the
  // thread ends once back.
  if (clock.get_id() == std::this_thread::get_id())
    clock.detach();
  else
    clock.join();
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

void Mixer::Apply3d() {
  Listener3d listener;
  {
    std::lock_guard lock(listenerMutex_);
    listener = listener_;
  }
  for (const auto& channel : table_.All()) {
    std::lock_guard lock(channel->mutex);
    if (channel->Is3d() && channel->Device() == device_) channel->Apply3d(listener);
  }
}

void Mixer::BetweenRenders(const std::function<void()>& work) {
  std::unique_lock lock(renderMutex_);
  WaitForRender(lock);
  work();
}

// The chains of the playing device streams of `kind`, on `mix` in place.
void Mixer::RunDeviceStreams(const std::vector<std::shared_ptr<Channel>>& streams,
                             ChannelInfo::DeviceMix kind, float* mix, size_t frames) {
  // Most blocks have none: no buffer made and cleared for them.
  if (streams.empty()) return;
  std::vector<float> processed(frames * 2);
  for (const auto& stream : streams) {
    Channel::Lock lock(stream->mutex);
    if (stream->Info().deviceMix != kind || stream->Freed() || stream->Held() ||
        stream->Device() != device_ || stream->State() != BASS_ACTIVE_PLAYING)
      continue;
    stream->Push()->Clear();
    stream->Push()->Put(mix, static_cast<DWORD>(frames * 2 * sizeof(float)), false);
    const size_t got = stream->Decode(lock, processed.data(), frames);
    std::copy_n(processed.begin(), got * 2, mix);
  }
}

size_t Mixer::Render(float* out, size_t frames) {
  // Set until the last local goes: the channels played may be freed here.
  struct Rendering {
    const bool was = std::exchange(mustNotWait, true);
    ~Rendering() { mustNotWait = was; }
  } rendering;
  uint64_t generation;
  {
    std::unique_lock lock(renderMutex_);
    if (rendering_ && renderer_ == std::this_thread::get_id()) return 0;
    renderDone_.wait(lock, [this] { return !rendering_; });
    if (!initialized_ || state_ != kRunning || failed_) return 0;
    rendering_ = true;
    renderer_ = std::this_thread::get_id();
    generation = generation_;
  }
  std::vector<FiredSync> later;
  std::vector<float> mix(frames * 2, 0.0f);
  const std::vector<std::shared_ptr<Channel>> played = table_.Played(device_);
  const uint32_t rate = rate_;
  {
    CpuMeter::Timer timer(cpu_, frames, rate);
    using DeviceMix = ChannelInfo::DeviceMix;
    std::vector<std::shared_ptr<Channel>> deviceStreams;
    bool split3d = false;
    for (const auto& channel : played) {
      if (channel->Info().deviceMix == DeviceMix::kNone) continue;
      deviceStreams.push_back(channel);
      split3d = split3d || channel->Info().deviceMix == DeviceMix::k3d;
    }
    // The 3D channels apart, while a device stream wants their mix.
    std::vector<float> mix3d(split3d ? frames * 2 : 0, 0.0f);
    // A channel moved to another device since is that one's to mix.
    auto since = std::chrono::steady_clock::now();
    for (const auto& channel : played) {
      Channel::Lock lock(channel->mutex);
      if (channel->Freed() || channel->Held() || channel->Device() != device_ ||
          channel->Info().deviceMix != DeviceMix::kNone)
        continue;
      const bool is3d = split3d && (channel->Info().flags & BASS_SAMPLE_3D) != 0;
      channel->Mix(lock, is3d ? mix3d.data() : mix.data(), frames, rate, later, since);
    }
    if (split3d) {
      RunDeviceStreams(deviceStreams, DeviceMix::k3d, mix3d.data(), frames);
      for (size_t i = 0; i < mix.size(); ++i)
        mix[i] += mix3d[i];
    }
    RunDeviceStreams(deviceStreams, DeviceMix::kAll, mix.data(), frames);
    const float volume = volume_;
    if (volume != 1.0f)
      for (float& v : mix)
        v *= volume;
  }
  bool wrote = true;
  {
    std::lock_guard lock(renderMutex_);
    if (generation == generation_ && sink_ != nullptr) wrote = sink_->Write(mix.data(), frames);
    if (!wrote) failed_ = true;
    rendering_ = false;
    renderer_ = {};
  }
  renderDone_.notify_all();
  if (!wrote) {
    for (const auto& channel : played) {
      std::lock_guard lock(channel->mutex);
      if (!channel->Freed() && channel->Device() == device_) channel->DeviceFailed(later);
      std::vector<FiredSync> fired = channel->TakeFired();
      later.insert(later.end(), fired.begin(), fired.end());
    }
  }
  if (out != nullptr) std::copy(mix.begin(), mix.end(), out);
  rendered_ += frames;
  for (const auto& channel : played) {
    bool free;
    {
      std::lock_guard lock(channel->mutex);
      free = channel->WantsFree() && !channel->Freed();
    }
    if (free) table_.Free(channel->Handle());
  }
  Call(later);
  return frames;
}

// Real time without a file: a block every 10 ms, on the steady clock, at
// the rate of the moment (BASS_DEVICE_REINIT changes it).
void Mixer::Clock(std::shared_ptr<std::atomic<bool>> quit) {
  using namespace std::chrono;
  auto next = steady_clock::now();
  std::unique_lock lock(clockMutex_);
  while (!*quit) {
    lock.unlock();
    Render(nullptr, std::max<size_t>(1, rate_ / 100));
    lock.lock();
    next += milliseconds(10);
    clockWake_.wait_until(lock, next, [&] { return quit->load(); });
  }
}

} // namespace hostbass
