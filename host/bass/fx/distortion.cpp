// Distortion: a low-pass before a soft clipper whose drive the edge sets,
// then a peak at the post-EQ's centre, the harmonics it adds emphasised.
#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

constexpr double kPostEqBoostDb = 6;

class Distortion final : public EffectOf<BASS_DX8_DISTORTION> {
public:
  Distortion(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels, {-18, 15, 2400, 2400, 8000}), pre_(channels), post_(channels) {
    Apply();
  }

  void Process(float* data, size_t frames) override {
    for (size_t f = 0; f < frames; ++f) {
      for (size_t c = 0; c < channels_; ++c) {
        float& x = data[f * channels_ + c];
        float shaped = std::tanh(drive_ * pre_.Run(c, x));
        x = post_.Run(c, shaped) * gain_;
      }
    }
  }
  void Reset() override {
    pre_.Reset();
    post_.Reset();
  }

private:
  bool Valid(const BASS_DX8_DISTORTION& p) const override {
    return fx::InRange(p.fGain, -60, 0) && fx::InRange(p.fEdge, 0, 100) &&
           fx::InRange(p.fPostEQCenterFrequency, 100, 8000) &&
           fx::InRange(p.fPostEQBandwidth, 100, 8000) &&
           fx::InRange(p.fPreLowpassCutoff, 100, 8000);
  }
  void Apply() override {
    drive_ = 1 + params_.fEdge / 2;
    gain_ = fx::DbToGain(params_.fGain);
    pre_.Lowpass(rate_, params_.fPreLowpassCutoff, 0.7071);
    // The bandwidth in Hz around the centre, as octaves.
    double centre = params_.fPostEQCenterFrequency, half = params_.fPostEQBandwidth / 2;
    double octaves = std::log2((centre + half) / std::max(centre - half, centre / 8));
    post_.Peaking(rate_, std::min(centre, rate_ * 0.45), octaves, kPostEqBoostDb);
  }

  fx::Biquad pre_, post_;
  float drive_ = 1, gain_ = 1;
};

} // namespace

std::unique_ptr<Effect> MakeDistortion(uint32_t rate, uint32_t channels) {
  return std::make_unique<Distortion>(rate, channels);
}

} // namespace hostbass
