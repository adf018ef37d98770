#include "mixer/channel_gain.h"

#include <algorithm>

namespace hostbass {
namespace {

// Adds `frames` frames of `chans` channels to the stereo `mix`: one channel
// to both sides, else the first two each to its own. The gains move
// linearly from (left0, right0) to (left1, right1) across `span` frames.
void AddToMix(float* __restrict mix, const float* __restrict in, size_t chans, size_t frames,
              size_t span, float left0, float right0, float left1, float right1) {
  const size_t second = chans > 1 ? 1 : 0;
  const bool steady = left0 == left1 && right0 == right1;
  const float stepL = steady ? 0 : (left1 - left0) / static_cast<float>(span);
  const float stepR = steady ? 0 : (right1 - right0) / static_cast<float>(span);
  if (steady && chans == 1) {
    for (size_t f = 0; f < frames; ++f) {
      mix[2 * f] += in[f] * left1;
      mix[2 * f + 1] += in[f] * right1;
    }
  } else if (steady && chans == 2) {
    for (size_t f = 0; f < frames; ++f) {
      mix[2 * f] += in[2 * f] * left1;
      mix[2 * f + 1] += in[2 * f + 1] * right1;
    }
  } else {
    for (size_t f = 0; f < frames; ++f) {
      const float k = steady ? 0 : static_cast<float>(f + 1);
      mix[2 * f] += in[f * chans] * (left0 + stepL * k);
      mix[2 * f + 1] += in[f * chans + second] * (right0 + stepR * k);
    }
  }
}

} // namespace

void ChannelGain::Apply3d(const Listener3d& listener, bool muteAtMax) {
  placement_ = Place(listener, pending3d_);
  // BASS_SAMPLE_MUTEMAX: silent from the maximum distance on.
  if (muteAtMax && pending3d_.mode != BASS_3DMODE_OFF &&
      Distance(listener, pending3d_) >= pending3d_.maxDistance)
    placement_.left = placement_.right = 0;
  placed_ = true;
}

void ChannelGain::Add(float* mix, float* in, size_t chans, size_t frames, size_t span, float global,
                      Level from, Level to) const {
  float left0 = global * from.volume * std::min(1.0f, 1.0f - from.pan);
  float right0 = global * from.volume * std::min(1.0f, 1.0f + from.pan);
  float left1 = global * to.volume * std::min(1.0f, 1.0f - to.pan);
  float right1 = global * to.volume * std::min(1.0f, 1.0f + to.pan);
  size_t stride = chans;
  if (placed_) {
    if (chans > 1) {
      for (size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (size_t c = 0; c < chans; ++c)
          sum += in[f * chans + c];
        in[f] = sum / static_cast<float>(chans);
      }
      stride = 1;
    }
    left0 *= placement_.left, left1 *= placement_.left;
    right0 *= placement_.right, right1 *= placement_.right;
  }
  AddToMix(mix, in, stride, frames, span, left0, right0, left1, right1);
}

} // namespace hostbass
