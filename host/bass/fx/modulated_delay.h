// What chorus and flanger share: a delay line per channel whose delay an
// oscillator sweeps around its centre, mixed with the dry signal and fed
// back. The parameter structures of the two have the same fields.
#pragma once

#include <vector>

#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass::fx {

class ModulatedDelay {
public:
  ModulatedDelay(uint32_t rate, uint32_t channels, double maxDelayMs)
      : rate_(rate), channels_(channels),
        lines_(channels, DelayLine(static_cast<size_t>(maxDelayMs * rate / 1000) + 4)) {}

  // As in the structures: wet/dry and depth in percent, feedback -99 to 99
  // percent, frequency in Hz, waveform 0 triangle or 1 sine, centre delay in
  // ms, phase between the sides 0 to 4 for -180 to 180 degrees.
  template <class Params> void Tune(const Params& p) {
    wet_ = p.fWetDryMix / 100, depth_ = p.fDepth / 100, feedback_ = p.fFeedback / 100;
    centre_ = p.fDelay * rate_ / 1000.0;
    phase_ = (static_cast<double>(p.lPhase) - 2) / 4;
    lfo_.Tune(rate_, p.fFrequency, p.lWaveform == 0 ? Lfo::kTriangle : Lfo::kSine);
  }

  void Process(float* data, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
      float* frame = data + f * channels_;
      for (size_t c = 0; c < channels_; ++c) {
        double sweep = lfo_.At(c % 2 == 1 ? phase_ : 0);
        double delay = std::max(1.0, centre_ * (1 + depth_ * sweep));
        float delayed = lines_[c].Tap(delay);
        lines_[c].Push(Flush(frame[c] + delayed * feedback_));
        frame[c] = frame[c] * (1 - wet_) + delayed * wet_;
      }
      lfo_.Advance();
    }
  }
  void Reset() {
    for (auto& line : lines_)
      line.Reset();
    lfo_.Reset();
  }

private:
  uint32_t rate_, channels_;
  std::vector<DelayLine> lines_;
  Lfo lfo_;
  float wet_ = 0, feedback_ = 0;
  double depth_ = 0, centre_ = 0, phase_ = 0;
};

// Chorus or flanger as an effect: its structure `Params` from `defaults`,
// the centre delay at most `maxDelayMs` and the sweep reaching twice that.
template <class Params> class ModulatedDelayEffect final : public EffectOf<Params> {
public:
  ModulatedDelayEffect(uint32_t rate, uint32_t channels, const Params& defaults, float maxDelayMs)
      : EffectOf<Params>(rate, channels, defaults), maxDelayMs_(maxDelayMs),
        delay_(rate, channels, 2.0 * maxDelayMs) {
    Apply();
  }

  void Process(float* data, size_t frames) override { delay_.Process(data, frames); }
  void Reset() override { delay_.Reset(); }

private:
  bool Valid(const Params& p) const override {
    return InRange(p.fWetDryMix, 0, 100) && InRange(p.fDepth, 0, 100) &&
           InRange(p.fFeedback, -99, 99) && InRange(p.fFrequency, 0, 10) && p.lWaveform <= 1 &&
           InRange(p.fDelay, 0, maxDelayMs_) && p.lPhase <= 4;
  }
  void Apply() override { delay_.Tune(this->params_); }

  const float maxDelayMs_;
  ModulatedDelay delay_;
};

} // namespace hostbass::fx
