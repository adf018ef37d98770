// The body of one download as far as it is held: all of it, or a bounded
// window ahead of the reader that lets go of what the reader and the
// download callback are done with. A bounded window is full at its bound in
// bytes or, while the stream tells its time (AudioClock), in audio time.
// Also the pace that a restricted rate holds the body to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/audio_clock.h"

namespace hostbass {

// While the stream tells its audio time, the buffer is bounded by that time;
// its bytes only guard against a stream whose time does not advance, at
// this many times the bound in bytes at the first guess of the rate.
inline constexpr uint64_t kTimedByteSlack = 4;

class BodyWindow {
public:
  explicit BodyWindow(bool bounded) : bounded_(bounded) {}

  // The next bytes of the body; only the download's thread stores, so the
  // bytes held stay put for it between its own calls.
  void Store(const char* data, size_t size);
  // Copies up to `size` bytes from `offset`: 0 outside what is held.
  size_t CopyAt(uint64_t offset, void* buffer, size_t size) const;
  // The bytes held from `offset` (at least Kept()) to Arrived().
  const char* At(uint64_t offset) const { return data_.data() + (offset - base_); }
  // The whole body, when nothing of it has been let go.
  std::optional<std::string> Whole() const;

  // Bytes of the body so far, and the first offset still held.
  uint64_t Arrived() const { return base_ + data_.size(); }
  uint64_t Kept() const { return base_; }
  bool Bounded() const { return bounded_; }
  void MakeBounded() { bounded_ = true; }

  // The bounds of a bounded window: milliseconds of audio while the stream
  // tells its time (0: none), else bytes.
  void SetCapacity(uint64_t bytes, uint64_t ms);
  // At least `bytes` are held.
  void HoldAtLeast(uint64_t bytes);
  // The reader is at `offset`: a bounded window may let go of what is before.
  void Consumed(uint64_t offset) { consumed_ = offset; }
  // Bounded and holding all it may ahead of the reader.
  bool Full() const;
  // Lets go of what is before the reader and before `delivered` (what the
  // download callback has been handed): a bounded window only.
  void Compact(uint64_t delivered);
  // Milliseconds of audio from `offset` to the end of what is held; nothing
  // when the stream does not tell its time.
  std::optional<uint64_t> MsAfter(uint64_t offset) const { return clock_.MsAfter(offset); }
  // Where the reader is, within what is held.
  uint64_t ReaderAt() const;

  // From now on no more than `bytesPerSecond` on average; 0: no limit.
  void LimitRate(uint64_t bytesPerSecond);
  bool Limited() const { return maxSpeed_ > 0; }
  uint64_t RateLimit() const { return maxSpeed_; }
  // The bytes a second of audio in what is held, while the stream tells its
  // time and holds enough of it to say.
  std::optional<uint64_t> MeasuredByteRate() const;
  // More has come since the rate was limited than the limit allows.
  bool RateHeld() const;

private:
  uint64_t Unread() const { return Arrived() - ReaderAt(); }

  std::vector<char> data_; // the body from base_ on
  uint64_t base_ = 0;
  uint64_t consumed_ = 0;
  bool bounded_;
  // Until the stream's creator has sized it, a bounded window holds this
  // much ahead of what the decoder has read while it recognises the format.
  uint64_t capacity_ = 64 * 1024;
  uint64_t capacityMs_ = 0;
  AudioClock clock_;
  uint64_t maxSpeed_ = 0; // bytes a second since limitStart_
  std::chrono::steady_clock::time_point limitStart_;
  uint64_t limitBase_ = 0;
};

} // namespace hostbass
