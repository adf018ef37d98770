#include "net/body_window.h"

#include <algorithm>
#include <cstring>

namespace hostbass {

void BodyWindow::Store(const char* data, size_t size) {
  data_.insert(data_.end(), data, data + size);
  clock_.Feed(data, size);
}

size_t BodyWindow::CopyAt(uint64_t offset, void* buffer, size_t size) const {
  if (offset < base_ || offset >= Arrived()) return 0;
  const size_t n = std::min<uint64_t>(size, Arrived() - offset);
  memcpy(buffer, data_.data() + (offset - base_), n);
  return n;
}

std::optional<std::string> BodyWindow::Whole() const {
  if (base_ != 0) return std::nullopt;
  return std::string(data_.begin(), data_.end());
}

void BodyWindow::SetCapacity(uint64_t bytes, uint64_t ms) {
  capacity_ = bytes;
  capacityMs_ = ms;
}

void BodyWindow::HoldAtLeast(uint64_t bytes) { capacity_ = std::max(capacity_, bytes); }

uint64_t BodyWindow::ReaderAt() const { return std::max(base_, std::min(consumed_, Arrived())); }

bool BodyWindow::Full() const {
  if (!bounded_) return false;
  const std::optional<uint64_t> ms = clock_.MsAfter(ReaderAt());
  if (ms && capacityMs_ > 0) return *ms >= capacityMs_ || Unread() >= capacity_ * kTimedByteSlack;
  return Unread() >= capacity_;
}

void BodyWindow::Compact(uint64_t delivered) {
  if (!bounded_) return;
  const uint64_t keep = std::min(consumed_, delivered);
  if (keep <= base_) return;
  const uint64_t drop = std::min<uint64_t>(keep - base_, data_.size());
  // Moved only once a good share is dead, so that each byte moves a few
  // times at most.
  if (drop < data_.size() / 2 && drop < 64 * 1024) return;
  data_.erase(data_.begin(), data_.begin() + static_cast<ptrdiff_t>(drop));
  base_ += drop;
  clock_.Forget(base_);
}

std::optional<uint64_t> BodyWindow::MeasuredByteRate() const {
  // Less than this much audio says too little of a variable rate.
  constexpr uint64_t kLeastMs = 500;
  const std::optional<uint64_t> ms = clock_.MsAfter(base_);
  if (!ms || *ms < kLeastMs) return std::nullopt;
  return (Arrived() - base_) * 1000 / *ms;
}

void BodyWindow::LimitRate(uint64_t bytesPerSecond) {
  maxSpeed_ = bytesPerSecond;
  limitStart_ = std::chrono::steady_clock::now();
  limitBase_ = Arrived();
}

bool BodyWindow::RateHeld() const {
  if (maxSpeed_ == 0) return false;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - limitStart_).count();
  return double(Arrived() - limitBase_) >= double(maxSpeed_) * seconds;
}

} // namespace hostbass
