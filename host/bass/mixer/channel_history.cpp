#include "mixer/channel_history.h"

#include <algorithm>

namespace hostbass {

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

size_t ChannelHistory::Recent(float* out, size_t frames) const {
  size_t n = std::min({frames, head_, frames_});
  for (size_t i = 0; i < n; ++i) {
    size_t slot = (head_ - n + i) % frames_;
    std::copy_n(ring_.begin() + static_cast<ptrdiff_t>(slot * chans_), chans_, out + i * chans_);
  }
  return n;
}

void ChannelHistory::Keep(size_t frames) {
  if (frames <= frames_ || frames_ >= kMostFrames) return;
  if (ring_.empty()) {
    frames_ = std::clamp(frames, first_, kMostFrames);
    ring_.assign(frames_ * chans_, 0.0f);
    return;
  }
  std::vector<float> kept(frames_ * chans_);
  const size_t n = Recent(kept.data(), frames_);
  frames_ = std::min(kMostFrames, frames);
  ring_.assign(frames_ * chans_, 0.0f);
  head_ = 0;
  Remember(kept.data(), n);
}

} // namespace hostbass
