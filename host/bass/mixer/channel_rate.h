// A channel's rate conversion: its frames at the output's rate, `step`
// source frames to each, through a resampler made when first needed, which
// the pulled frames go into without a copy between. A source whose frames
// lie in memory (a sample's) is read there in place (ProduceInPlace) while
// the window lies within frames taken in a row since the last jump in
// position and before the next thing the channel must stop at (its end, a
// position sync); there the resampler holds what the window reaches,
// copied, and pulls on. At a step of 1 the channel pulls straight from its source; what
// the resampler took in at another step is never lost then: it plays first,
// as it is (Leave).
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
  // Source frames taken in and not yet played, `pulled` being the frames
  // the channel took from its source.
  size_t Unplayed(uint64_t pulled) const {
    if (inPlace_) return static_cast<size_t>(pulled - (at_ >> 32));
    return resampling_ ? resampler_->Unplayed() : 0;
  }
  // All taken in has been played, to the end of the input.
  bool Drained() const { return !resampling_ || (!inPlace_ && resampler_->Drained()); }
  // Forgets what is held, after a seek.
  void Reset() {
    inPlace_ = false;
    added_ = 0;
    if (resampler_ != nullptr) resampler_->Reset();
  }

  // Reading in place: up to `frames` frames into `out` from `data` (`total`
  // frames), where the channel took `pulled` frames from its source, the
  // latest `contiguous` of them in a row (since a seek or a loop), and must
  // stop pulling at `front`. Fewer (none) where the window leaves that; the
  // channel then pulls on as usual. `took(from, to)` is told of the frames
  // the window takes in beyond `pulled`, which moves on.
  template <class Took>
  size_t ProduceInPlace(float* out, size_t frames, double step, int quality, const float* data,
                        uint64_t total, uint64_t& pulled, uint64_t contiguous, uint64_t front,
                        Took&& took);
  bool InPlace() const { return inPlace_; }
  // Back from reading in place: the resampler holds the frames from its
  // window's back to `pulled`, the next to come from the source.
  void StopInPlace(uint64_t pulled) {
    if (!inPlace_) return;
    inPlace_ = false;
    added_ = kAll;
    resampler_->Hold(data_, at_, pulled);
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
  // Frames pulled at once for the resampler: few enough that what each voice
  // touches in a block stays in the cache when thousands play.
  static constexpr size_t kPullFrames = 256;
  static constexpr size_t kEdgeFrames = 64; // the same, around what is read in place
  static constexpr uint64_t kAll = UINT64_MAX / 4;

  // Makes the resampler, holding `stage` input frames besides its window,
  // or sets its quality.
  void Prepare(int quality, size_t stage) {
    if (resampler_ == nullptr) resampler_ = std::make_unique<Resampler>(channels_, quality, stage);
    if (resampler_->Quality() != quality) resampler_->SetQuality(quality);
    resampling_ = true;
  }

  const size_t channels_;
  std::unique_ptr<Resampler> resampler_;
  bool resampling_ = false;
  bool inPlace_ = false;
  const float* data_ = nullptr; // read in place
  uint64_t at_ = 0;             // where in data_, 32 bits of fraction
  // Frames the resampler took in since it last started from silence (kAll
  // when it holds only frames), which its window may reach back over.
  uint64_t added_ = 0;
};

template <class Took>
size_t ChannelRate::ProduceInPlace(float* out, size_t frames, double step, int quality,
                                   const float* data, uint64_t total, uint64_t& pulled,
                                   uint64_t contiguous, uint64_t front, Took&& took) {
  // Its own buffer serves only around the edges of what is read in place.
  Prepare(quality, kEdgeFrames);
  if (!inPlace_) {
    // Where the resampler would go on, and whether what its window reaches
    // back to came in a row to there (before a jump, it may lie "before"
    // the source's start in this count).
    const uint64_t at = resampler_->InputPosition(pulled);
    if (static_cast<int64_t>(at) < 0 ||
        (at >> 32) + std::min(contiguous, added_) < pulled + resampler_->Back())
      return 0;
    inPlace_ = true;
    data_ = data;
    at_ = at;
    resampler_->Release();
  }
  front = std::min(front, total);
  const size_t made = resampler_->RenderOver(data, at_, front, out, frames, step);
  const uint64_t reached = std::min<uint64_t>(front, (at_ >> 32) + resampler_->Reaches(step) + 1);
  if (reached > pulled) {
    took(pulled, reached);
    pulled = reached;
  }
  return made;
}

template <class Pull, class Ended>
size_t ChannelRate::Produce(float* out, size_t frames, double step, int quality, Pull&& pull,
                            Ended&& ended) {
  Prepare(quality, kPullFrames);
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
    added_ += *got;
    if (*got == 0 && !ended()) break; // behind
  }
  return made;
}

} // namespace hostbass
