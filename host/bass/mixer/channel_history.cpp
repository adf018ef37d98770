#include "mixer/channel_history.h"

#include <algorithm>
#include <cmath>

namespace hostbass {
namespace {

// Grown to when a longer level, the recent data or an FFT is asked for.
constexpr size_t kMaxHistoryFrames = 32768;

} // namespace

void ChannelHistory::Remember(const float* in, size_t frames) {
  if (ring_.empty()) return; // nothing has read it yet
  // Only the latest that fit, in at most two pieces around the ring's end.
  if (frames > frames_) {
    head_ += frames - frames_;
    in += (frames - frames_) * chans_;
    frames = frames_;
  }
  size_t slot = head_ % frames_;
  size_t first = std::min(frames, frames_ - slot);
  std::copy_n(in, first * chans_, ring_.begin() + static_cast<ptrdiff_t>(slot * chans_));
  std::copy_n(in + first * chans_, (frames - first) * chans_, ring_.begin());
  head_ += frames;
}

size_t ChannelHistory::Copy(float* out, size_t frames) const {
  size_t n = std::min({frames, head_, frames_});
  for (size_t i = 0; i < n; ++i) {
    size_t slot = (head_ - n + i) % frames_;
    std::copy_n(ring_.begin() + static_cast<ptrdiff_t>(slot * chans_), chans_, out + i * chans_);
  }
  return n;
}

void ChannelHistory::Keep(size_t frames) {
  if (frames <= frames_ || frames_ >= kMaxHistoryFrames) return;
  if (ring_.empty()) {
    frames_ = std::clamp(frames, first_, kMaxHistoryFrames);
    ring_.assign(frames_ * chans_, 0.0f);
    return;
  }
  std::vector<float> kept(frames_ * chans_);
  const size_t n = Copy(kept.data(), frames_);
  frames_ = std::min(kMaxHistoryFrames, frames);
  ring_.assign(frames_ * chans_, 0.0f);
  head_ = 0;
  Remember(kept.data(), n);
}

size_t ChannelHistory::Recent(float* out, size_t frames) {
  const size_t n = Copy(out, frames);
  Keep(frames); // keeps more from now on when asked for more than it keeps
  return n;
}

size_t ChannelHistory::Levels(size_t frames, bool rms, float* levels) {
  std::fill_n(levels, chans_, 0.0f);
  size_t n = std::min({frames, head_, frames_});
  for (size_t i = 0; i < n; ++i) {
    const float* frame = &ring_[(head_ - n + i) % frames_ * chans_];
    for (size_t c = 0; c < chans_; ++c)
      levels[c] = rms ? levels[c] + frame[c] * frame[c] : std::max(levels[c], std::fabs(frame[c]));
  }
  if (rms && n > 0)
    for (size_t c = 0; c < chans_; ++c)
      levels[c] = std::sqrt(levels[c] / static_cast<float>(n));
  Keep(frames);
  return n;
}

} // namespace hostbass
