#include "sources/user_streams.h"

#include <algorithm>

#include "journal/journal.h"

namespace hostbass {

DWORD PushSource::Put(const void* bytes, DWORD length, bool end) {
  size_t frames = length / format_.BytesPerFrame();
  std::vector<float> floats(frames * format_.channels);
  if (frames > 0) BytesToFloats(format_, bytes, frames, floats.data());
  std::lock_guard lock(mutex_);
  // Read floats are dropped only once they fill half the queue, so an erase never moves more than
  // it frees: with 600 of 1000 read, 400 move.
  if (head_ > 0 && head_ * 2 >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(head_));
    head_ = 0;
  }
  queue_.insert(queue_.end(), floats.begin(), floats.end());
  end_ = end_ || end;
  return static_cast<DWORD>((queue_.size() - head_) / format_.channels * format_.BytesPerFrame());
}

void PushSource::Clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  head_ = 0;
  end_ = false;
}

size_t PushSource::Read(float* out, size_t frames) {
  std::lock_guard lock(mutex_);
  size_t n = std::min(frames * format_.channels, queue_.size() - head_);
  std::copy_n(queue_.begin() + static_cast<ptrdiff_t>(head_), n, out);
  head_ += n;
  return n / format_.channels;
}

bool PushSource::Ended() const {
  std::lock_guard lock(mutex_);
  return end_ && head_ == queue_.size();
}

size_t CallbackSource::Read(float* out, size_t frames) {
  if (ended_) return 0;
  bytes_.resize(frames * format_.BytesPerFrame());
  journal::Called("stream", handle_, handle_);
  DWORD result = proc_(handle_, bytes_.data(), static_cast<DWORD>(bytes_.size()), user_);
  ended_ = (result & BASS_STREAMPROC_END) != 0;
  size_t got =
      std::min<size_t>(result & ~BASS_STREAMPROC_END, bytes_.size()) / format_.BytesPerFrame();
  BytesToFloats(format_, bytes_.data(), got, out);
  return got;
}

bool CallbackSource::Seek(uint64_t frame) {
  // A procedure's data has no positions; only going back to the start works.
  if (frame != 0) return false;
  ended_ = false;
  return true;
}

size_t SampleSource::Read(float* out, size_t frames) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(frames, Total() - frame_));
  std::copy_n(data_->floats.begin() + static_cast<ptrdiff_t>(frame_ * data_->channels),
              n * data_->channels, out);
  frame_ += n;
  return n;
}

bool SampleSource::Seek(uint64_t frame) {
  if (frame > Total()) return false;
  frame_ = frame;
  return true;
}

} // namespace hostbass
