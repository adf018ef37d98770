// Chorus: a delay of some 16 ms swept slowly, thickening the sound.
#include "fx/effect.h"
#include "fx/modulated_delay.h"

namespace hostbass {
namespace {

constexpr double kMaxDelayMs = 20;

class Chorus final : public EffectOf<BASS_DX8_CHORUS> {
public:
  Chorus(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels, {50, 10, 25, 1.1f, 1, 16, 3}),
        delay_(rate, channels, 2 * kMaxDelayMs) {
    Apply();
  }

  void Process(float* data, size_t frames) override { delay_.Process(data, frames); }
  void Reset() override { delay_.Reset(); }

private:
  bool Valid(const BASS_DX8_CHORUS& p) const override {
    return fx::InRange(p.fWetDryMix, 0, 100) && fx::InRange(p.fDepth, 0, 100) &&
           fx::InRange(p.fFeedback, -99, 99) && fx::InRange(p.fFrequency, 0, 10) &&
           p.lWaveform <= 1 && fx::InRange(p.fDelay, 0, kMaxDelayMs) && p.lPhase <= 4;
  }
  void Apply() override { delay_.Tune(params_); }

  fx::ModulatedDelay delay_;
};

} // namespace

std::unique_ptr<Effect> MakeChorus(uint32_t rate, uint32_t channels) {
  return std::make_unique<Chorus>(rate, channels);
}

} // namespace hostbass
