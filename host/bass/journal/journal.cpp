#include "journal/journal.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace hostbass::journal {
namespace {

std::mutex mutex;
BassStubCall calls[kCapacity];
size_t count = 0;
size_t generation = 0;

std::atomic<Clock> clock{nullptr};

void Now(uint64_t& frames, uint32_t& rate) {
  frames = 0;
  rate = 0;
  if (Clock now = clock.load()) now(frames, rate);
}

} // namespace

void SetClock(Clock now) { clock = now; }

void Called(const char* kind, uint32_t handle, uint32_t channel) {
  static const auto listener = reinterpret_cast<decltype(&KivoHost_OnBassCallback)>(
      dlsym(RTLD_DEFAULT, "KivoHost_OnBassCallback"));
  if (listener == nullptr) return;
  BassStubCallback callback{kind, handle, channel, 0, 0};
  Now(callback.frames, callback.rate);
  listener(&callback);
}

size_t Tick() {
  static const auto tick = reinterpret_cast<size_t (*)()>(dlsym(RTLD_DEFAULT, "KivoStub_Tick"));
  return tick != nullptr ? tick() : 0;
}

void Entry::Begin(int row, const char* name, int argCount, const uint64_t* args) {
  call_.index = row;
  call_.name = name;
  call_.argCount = std::min(argCount, 8);
  std::copy_n(args, call_.argCount, call_.args);
  std::lock_guard lock(mutex);
  // Taken under the lock, so that ticks are read in the same order as slots are given out.
  call_.tick = Tick();
  generation_ = generation;
  if (count == kCapacity) return;
  slot_ = count++;
  calls[slot_] = call_;
}

void Entry::Answer(uint64_t result, int error) {
  call_.result = result;
  call_.error = error;
  Now(call_.frames, call_.rate);
  bool kept = slot_ != kCapacity;
  {
    std::lock_guard lock(mutex);
    if (kept && generation_ == generation) {
      calls[slot_].result = result;
      calls[slot_].error = error;
      calls[slot_].frames = call_.frames;
      calls[slot_].rate = call_.rate;
    }
  }
  // Outside the lock: the listener may call BASS itself.
  static const auto listener =
      reinterpret_cast<decltype(&KivoHost_OnBassCall)>(dlsym(RTLD_DEFAULT, "KivoHost_OnBassCall"));
  if (listener != nullptr) listener(&call_, kept);
}

size_t Count() {
  std::lock_guard lock(mutex);
  return count;
}

const BassStubCall* Get(size_t i) {
  std::lock_guard lock(mutex);
  return i < count ? &calls[i] : nullptr;
}

void Reset() {
  std::lock_guard lock(mutex);
  count = 0;
  ++generation;
}

} // namespace hostbass::journal
