// A channel found by its handle and held locked for one call.
#pragma once

#include <memory>
#include <mutex>

#include "conventions.h"
#include "core.h"
#include "mixer/mixer.h"

namespace hostbass {

class LockedChannel {
public:
  // Sets the invalid-handle error when `handle` is no channel.
  explicit LockedChannel(DWORD handle) : channel_(TheMixer().Table().Find(handle)) {
    if (channel_ != nullptr) lock_ = std::unique_lock(channel_->mutex);
    if (channel_ == nullptr || channel_->Freed()) {
      channel_.reset();
      SetError(BASS_ERROR_HANDLE);
    }
  }

  explicit operator bool() const { return channel_ != nullptr; }
  Channel* operator->() const { return channel_.get(); }
  Channel& operator*() const { return *channel_; }

private:
  std::shared_ptr<Channel> channel_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// BASS's way of failing: the error set, the failure value answered.
template <class R> R Fail(int code, R value) {
  SetError(code);
  return value;
}

} // namespace hostbass
