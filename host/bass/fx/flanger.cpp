// Flanger: a short delay of a few ms swept deeply, with strong feedback.
#include "fx/effect.h"
#include "fx/modulated_delay.h"

namespace hostbass {
namespace {

constexpr double kMaxDelayMs = 4;

class Flanger final : public EffectOf<BASS_DX8_FLANGER> {
public:
  Flanger(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels, {50, 100, -50, 0.25f, 1, 2, 2}),
        delay_(rate, channels, 2 * kMaxDelayMs) {
    Apply();
  }

  void Process(float* data, size_t frames) override { delay_.Process(data, frames); }
  void Reset() override { delay_.Reset(); }

private:
  bool Valid(const BASS_DX8_FLANGER& p) const override {
    return fx::InRange(p.fWetDryMix, 0, 100) && fx::InRange(p.fDepth, 0, 100) &&
           fx::InRange(p.fFeedback, -99, 99) && fx::InRange(p.fFrequency, 0, 10) &&
           p.lWaveform <= 1 && fx::InRange(p.fDelay, 0, kMaxDelayMs) && p.lPhase <= 4;
  }
  void Apply() override { delay_.Tune(params_); }

  fx::ModulatedDelay delay_;
};

} // namespace

std::unique_ptr<Effect> MakeFlanger(uint32_t rate, uint32_t channels) {
  return std::make_unique<Flanger>(rate, channels);
}

} // namespace hostbass
