// A channel found by its handle and held locked for one call; the syncs
// that the call fired are called once it lets the channel go.
#pragma once

#include <memory>
#include <mutex>

#include "conventions.h"
#include "core.h"
#include "mixer/devices.h"

namespace hostbass {

class LockedChannel {
public:
  // Sets the invalid-handle error when `handle` is no channel.
  explicit LockedChannel(DWORD handle) : channel_(TheMixer().Table().Find(handle)) {
    if (channel_ != nullptr) lock_ = Channel::Lock(channel_->mutex);
    if (channel_ == nullptr || channel_->Freed()) {
      if (channel_ != nullptr) lock_.unlock();
      channel_.reset();
      SetError(BASS_ERROR_HANDLE);
    }
  }
  ~LockedChannel() { Release(); }
  LockedChannel(const LockedChannel&) = delete;
  LockedChannel& operator=(const LockedChannel&) = delete;

  explicit operator bool() const { return channel_ != nullptr; }
  Channel* operator->() const { return channel_.get(); }
  Channel& operator*() const { return *channel_; }
  Channel::Lock& Lock() { return lock_; }

  // Lets the channel go now, calling the syncs fired meanwhile.
  void Release() {
    if (!lock_.owns_lock()) return;
    std::vector<FiredSync> fired = channel_->TakeFired();
    lock_.unlock();
    for (const FiredSync& sync : fired)
      sync.Call();
  }

private:
  std::shared_ptr<Channel> channel_;
  Channel::Lock lock_;
};

// BASS's way of failing: the error set, the failure value answered.
template <class R> R Fail(int code, R value) {
  SetError(code);
  return value;
}

} // namespace hostbass
