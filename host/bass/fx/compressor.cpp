// Compressor: an envelope follower on the peaks of all channels, ahead of
// the signal by the pre-delay; above the threshold the level grows by only
// 1/ratio of what the input's does.
#include <algorithm>
#include <vector>

#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

constexpr double kMaxPredelayMs = 4;

class Compressor final : public EffectOf<BASS_DX8_COMPRESSOR> {
public:
  Compressor(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels, {0, 10, 200, -20, 3, 4}),
        lines_(channels, fx::DelayLine(static_cast<size_t>(kMaxPredelayMs * rate / 1000) + 1)) {
    // The base constructor can't reach this class's Apply, so it is called here; without it both
    // steps stay 0 and the envelope never rises.
    Apply();
  }

  void Process(float* data, size_t frames) override {
    for (size_t f = 0; f < frames; ++f) {
      float* frame = data + f * channels_;
      float peak = 0;
      for (size_t c = 0; c < channels_; ++c)
        peak = std::max(peak, std::fabs(frame[c]));
      // One envelope serves all channels, so they share one gain and keep their balance. It moves
      // by the attack's step while the peak is above it, otherwise by the release's.
      envelope_ += (peak - envelope_) * (peak > envelope_ ? attack_ : release_);
      float gain = makeUp_;
      if (envelope_ > threshold_) {
        double over = 20 * std::log10(envelope_ / threshold_);
        // With the threshold at -20 dB, a ratio of 3 and the envelope at -8 dB, `over` is 12 and
        // the change is 12 / 3 - 12 = -8 dB, leaving 4 dB above the threshold before make-up gain.
        gain *= fx::DbToGain(over / params_.fRatio - over);
      }
      for (size_t c = 0; c < channels_; ++c) {
        lines_[c].Push(frame[c]);
        // This frame's sample is already pushed, so the tap is one more than the pre-delay; a
        // pre-delay of 0 gives that sample itself.
        frame[c] = lines_[c].TapWhole(predelay_ + 1) * gain;
      }
    }
  }
  void Reset() override {
    envelope_ = 0;
    for (auto& line : lines_)
      line.Reset();
  }

private:
  bool Valid(const BASS_DX8_COMPRESSOR& p) const override {
    return fx::InRange(p.fGain, -60, 60) && fx::InRange(p.fAttack, 0.01, 500) &&
           fx::InRange(p.fRelease, 50, 3000) && fx::InRange(p.fThreshold, -60, 0) &&
           fx::InRange(p.fRatio, 1, 100) && fx::InRange(p.fPredelay, 0, kMaxPredelayMs);
  }
  void Apply() override {
    attack_ = Coefficient(params_.fAttack);
    release_ = Coefficient(params_.fRelease);
    threshold_ = fx::DbToGain(params_.fThreshold);
    makeUp_ = fx::DbToGain(params_.fGain);
    predelay_ = static_cast<size_t>(params_.fPredelay * static_cast<float>(rate_) / 1000);
  }
  // A one-pole follower's step for a time constant in ms.
  float Coefficient(float ms) const {
    // 10 ms at 44100 Hz is 441 frames, a step of about 0.0023.
    return static_cast<float>(1 - std::exp(-1000.0 / (ms * rate_)));
  }

  std::vector<fx::DelayLine> lines_;
  float attack_ = 0, release_ = 0, threshold_ = 1, makeUp_ = 1, envelope_ = 0;
  size_t predelay_ = 0;
};

} // namespace

std::unique_ptr<Effect> MakeCompressor(uint32_t rate, uint32_t channels) {
  return std::make_unique<Compressor>(rate, channels);
}

} // namespace hostbass
