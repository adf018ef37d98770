// What a playing channel played last: a ring of its latest frames, which
// feeds BASS_ChannelGetLevel(Ex) and the data and FFT of
// BASS_ChannelGetData. A channel whose levels nobody reads keeps none: the
// ring is made at the first reading (which the channel answers from what it
// is about to play). It starts with what a level reading needs and grows
// to what is asked for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostbass {

class ChannelHistory {
public:
  // `rate` sets the size it is made at: a level reading's 20 ms.
  ChannelHistory(size_t channels, uint32_t rate) : chans_(channels), first_((rate + 49) / 50) {}

  // The most frames it keeps.
  static constexpr size_t kMostFrames = 32768;

  void Remember(const float* in, size_t frames);
  // The frames it holds now.
  size_t Held() const { return std::min(head_, frames_); }
  // The latest `frames` frames, oldest first; fewer when less has been.
  size_t Recent(float* out, size_t frames) const;
  // Keeps the latest `frames` from now on (up to the most it keeps).
  void Keep(size_t frames);

private:
  const size_t chans_;
  const size_t first_;      // frames kept before a read asks for more
  std::vector<float> ring_; // made at the first reading
  size_t frames_ = 0;       // its capacity in frames
  size_t head_ = 0;         // frames written in all
};

} // namespace hostbass
