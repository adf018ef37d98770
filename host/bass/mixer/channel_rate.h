// A channel's rate conversion: its frames at the output's rate, `step`
// source frames to each, through a resampler made when first needed, which
// the pulled frames go into without a copy between. At a step of 1 the
// channel pulls straight from its source; what the resampler took in at
// another step is never lost then: it plays first, as it is (Leave).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "mixer/resampler.h"

namespace hostbass {

class ChannelRate {
public:
  explicit ChannelRate(size_t channels) : channels_(channels) {}

  bool Resampling() const { return resampling_; }
  // Source frames taken in and not yet played.
  size_t Unplayed() const { return resampling_ ? resampler_->Unplayed() : 0; }
  // All taken in has been played, to the end of the input.
  bool Drained() const { return !resampling_ || resampler_->Drained(); }
  // Forgets what is held, after a seek.
  void Reset() {
    if (resampler_ != nullptr) resampler_->Reset();
  }

  // Up to `frames` frames into `out` at `step` (not 1) and `quality`.
  // `pull(space, n)` gives up to `n` frames of the channel's format at
  // `space`, or nothing when the channel was freed or moved meanwhile (what
  // it pulled is then stale); `ended()` tells that the source has no more.
  template <class Pull, class Ended>
  size_t Produce(float* out, size_t frames, double step, int quality, Pull&& pull, Ended&& ended);
  // Stops resampling, if it was: what the resampler holds goes to the front
  // of what `ahead` holds from `aheadPos` on.
  void Leave(std::vector<float>& ahead, size_t& aheadPos);

private:
  static constexpr size_t kPullFrames = 512; // frames pulled at once for the resampler

  const size_t channels_;
  std::unique_ptr<Resampler> resampler_;
  bool resampling_ = false;
};

template <class Pull, class Ended>
size_t ChannelRate::Produce(float* out, size_t frames, double step, int quality, Pull&& pull,
                            Ended&& ended) {
  if (resampler_ == nullptr) resampler_ = std::make_unique<Resampler>(channels_, quality);
  if (resampler_->Quality() != quality) resampler_->SetQuality(quality);
  resampling_ = true;
  size_t made = 0;
  for (;;) {
    made += resampler_->Render(out + made * channels_, frames - made, step);
    if (made == frames || resampler_->Drained()) break;
    if (ended()) {
      resampler_->EndOfInput();
      continue;
    }
    size_t room = 0;
    float* space = resampler_->Space(room);
    const std::optional<size_t> got = pull(space, std::min(room, kPullFrames));
    if (!got) break;
    resampler_->Added(*got);
    if (*got == 0 && !ended()) break; // behind
  }
  return made;
}

} // namespace hostbass
