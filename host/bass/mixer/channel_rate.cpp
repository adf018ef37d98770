#include "mixer/channel_rate.h"

namespace hostbass {

void ChannelRate::Leave(std::vector<float>& ahead, size_t& aheadPos) {
  if (!resampling_) return;
  inPlace_ = false;
  resampling_ = false;
  added_ = 0;
  std::vector<float> held(resampler_->Unplayed() * channels_);
  const size_t n = resampler_->TakeUnplayed(held.data(), held.size() / channels_);
  held.resize(n * channels_);
  held.insert(held.end(), ahead.begin() + static_cast<ptrdiff_t>(aheadPos), ahead.end());
  ahead = std::move(held);
  aheadPos = 0;
}

} // namespace hostbass
