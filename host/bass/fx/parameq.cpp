// Parametric EQ: one peaking biquad, its bandwidth in semitones.
#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

class ParamEq final : public EffectOf<BASS_DX8_PARAMEQ> {
public:
  ParamEq(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels, {std::min(8000.0f, rate / 3.0f), 12, 0}), filter_(channels) {
    Apply();
  }

  void Process(float* data, size_t frames) override {
    if (params_.fGain == 0) return;
    for (size_t f = 0; f < frames; ++f)
      for (size_t c = 0; c < channels_; ++c)
        data[f * channels_ + c] = filter_.Run(c, data[f * channels_ + c]);
  }
  void Reset() override { filter_.Reset(); }

private:
  // The centre may not pass a third of the channel's rate.
  bool Valid(const BASS_DX8_PARAMEQ& p) const override {
    return fx::InRange(p.fCenter, 80, 16000) && p.fCenter <= rate_ / 3.0f &&
           fx::InRange(p.fBandwidth, 1, 36) && fx::InRange(p.fGain, -15, 15);
  }
  void Apply() override {
    filter_.Peaking(rate_, params_.fCenter, params_.fBandwidth / 12, params_.fGain);
  }

  fx::Biquad filter_;
};

} // namespace

std::unique_ptr<Effect> MakeParamEq(uint32_t rate, uint32_t channels) {
  return std::make_unique<ParamEq>(rate, channels);
}

} // namespace hostbass
