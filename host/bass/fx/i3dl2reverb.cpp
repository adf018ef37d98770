// I3DL2 reverb: early reflections (a tapped delay after the reflections'
// delay) and a late reverberation after the reverb's delay, each at its
// level, all at the room's level with its high frequencies at the room's
// HF level above the HF reference.
#include <vector>

#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

constexpr double kMaxDelaySeconds = 0.3 + 0.1;
// Where the early reflections tap, as shares of the reflections' delay
// past its start, with their gains.
constexpr double kTaps[][2] = {{0, 0.6}, {0.35, 0.45}, {0.7, 0.35}, {1.1, 0.25}};

class I3dl2Reverb final : public EffectOf<BASS_DX8_I3DL2REVERB> {
public:
  I3dl2Reverb(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels,
                 {-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000}),
        lines_(channels, fx::DelayLine(static_cast<size_t>(2 * kMaxDelaySeconds * rate) + 1)),
        core_(rate, channels), shelf_(channels) {
    Apply();
  }

  void Process(float* data, size_t frames) override {
    for (size_t f = 0; f < frames; ++f) {
      for (size_t c = 0; c < channels_; ++c) {
        float& x = data[f * channels_ + c];
        fx::DelayLine& line = lines_[c];
        line.Push(x);
        float early = 0;
        for (const auto& tap : kTaps)
          early += line.TapWhole(reflections_ + static_cast<size_t>(tap[0] * spacing_)) *
                   static_cast<float>(tap[1]);
        float late = core_.Run(c, line.TapWhole(reflections_ + reverb_));
        x += shelf_.Run(c, early * reflectionsGain_ + late * reverbGain_) * roomGain_;
      }
    }
  }
  void Reset() override {
    for (auto& line : lines_)
      line.Reset();
    core_.Reset();
    shelf_.Reset();
  }

private:
  bool Valid(const BASS_DX8_I3DL2REVERB& p) const override {
    return p.lRoom >= -10000 && p.lRoom <= 0 && p.lRoomHF >= -10000 && p.lRoomHF <= 0 &&
           fx::InRange(p.flRoomRolloffFactor, 0, 10) && fx::InRange(p.flDecayTime, 0.1, 20) &&
           fx::InRange(p.flDecayHFRatio, 0.1, 2) && p.lReflections >= -10000 &&
           p.lReflections <= 1000 && fx::InRange(p.flReflectionsDelay, 0, 0.3) &&
           p.lReverb >= -10000 && p.lReverb <= 2000 && fx::InRange(p.flReverbDelay, 0, 0.1) &&
           fx::InRange(p.flDiffusion, 0, 100) && fx::InRange(p.flDensity, 0, 100) &&
           fx::InRange(p.flHFReference, 20, 20000);
  }
  void Apply() override {
    roomGain_ = fx::MbToGain(params_.lRoom);
    reflectionsGain_ = fx::MbToGain(params_.lReflections);
    reverbGain_ = fx::MbToGain(params_.lReverb);
    reflections_ = std::max<size_t>(1, static_cast<size_t>(params_.flReflectionsDelay * rate_));
    reverb_ = static_cast<size_t>(params_.flReverbDelay * rate_);
    // Denser rooms have their reflections closer together.
    spacing_ = (0.002 + 0.008 * (1 - params_.flDensity / 100)) * rate_;
    // The high frequencies decay in the HF ratio's share of the time.
    core_.Tune(params_.flDecayTime, std::max(0.0, 1.0 - params_.flDecayHFRatio),
               params_.flDiffusion / 100);
    shelf_.HighShelf(rate_, params_.flHFReference, params_.lRoomHF / 100.0);
  }

  std::vector<fx::DelayLine> lines_;
  fx::ReverbCore core_;
  fx::Biquad shelf_;
  float roomGain_ = 1, reflectionsGain_ = 1, reverbGain_ = 1;
  size_t reflections_ = 1, reverb_ = 0;
  double spacing_ = 0;
};

} // namespace

std::unique_ptr<Effect> MakeI3dl2Reverb(uint32_t rate, uint32_t channels) {
  return std::make_unique<I3dl2Reverb>(rate, channels);
}

} // namespace hostbass
