// Reverb of the Waves kind: the dry signal and the reverberation of the
// input, its decay time in ms and the high frequencies' share of it.
#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

class Reverb final : public EffectOf<BASS_DX8_REVERB> {
public:
  Reverb(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels, {0, 0, 1000, 0.001f}), core_(rate, channels) {
    Apply();
  }

  void Process(float* data, size_t frames) override {
    for (size_t f = 0; f < frames; ++f) {
      for (size_t c = 0; c < channels_; ++c) {
        float& x = data[f * channels_ + c];
        x = x + core_.Run(c, x * inGain_) * mix_;
      }
    }
  }
  void Reset() override { core_.Reset(); }

private:
  bool Valid(const BASS_DX8_REVERB& p) const override {
    return fx::InRange(p.fInGain, -96, 0) && fx::InRange(p.fReverbMix, -96, 0) &&
           fx::InRange(p.fReverbTime, 0.001, 3000) && fx::InRange(p.fHighFreqRTRatio, 0.001, 0.999);
  }
  void Apply() override {
    inGain_ = fx::DbToGain(params_.fInGain);
    mix_ = fx::DbToGain(params_.fReverbMix);
    core_.Tune(params_.fReverbTime / 1000, 1 - params_.fHighFreqRTRatio, 1);
  }

  fx::ReverbCore core_;
  float inGain_ = 1, mix_ = 1;
};

} // namespace

std::unique_ptr<Effect> MakeReverb(uint32_t rate, uint32_t channels) {
  return std::make_unique<Reverb>(rate, channels);
}

} // namespace hostbass
