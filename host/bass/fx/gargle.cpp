// Gargle: the amplitude modulated by a triangle or square wave.
#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

class Gargle final : public EffectOf<BASS_DX8_GARGLE> {
public:
  // Apply must run here to tune the oscillator to the defaults, 20 Hz and a triangle, as the base
  // constructor can't call it.
  Gargle(uint32_t rate, uint32_t channels) : EffectOf(rate, channels, {20, 0}) { Apply(); }

  void Process(float* data, size_t frames) override {
    for (size_t f = 0; f < frames; ++f) {
      // Moves the oscillator's -1 to 1 into a gain of 0 to 1, so the square wave switches between
      // silence and full level.
      float gain = (lfo_.At(0) + 1) / 2;
      for (size_t c = 0; c < channels_; ++c)
        data[f * channels_ + c] *= gain;
      // Advances once per frame, after the channels, so they all get the same gain.
      lfo_.Advance();
    }
  }
  void Reset() override { lfo_.Reset(); }

private:
  bool Valid(const BASS_DX8_GARGLE& p) const override {
    return p.dwRateHz >= 1 && p.dwRateHz <= 1000 && p.dwWaveShape <= 1;
  }
  void Apply() override {
    lfo_.Tune(rate_, params_.dwRateHz,
              params_.dwWaveShape == 0 ? fx::Lfo::kTriangle : fx::Lfo::kSquare);
  }

  fx::Lfo lfo_;
};

} // namespace

std::unique_ptr<Effect> MakeGargle(uint32_t rate, uint32_t channels) {
  return std::make_unique<Gargle>(rate, channels);
}

} // namespace hostbass
