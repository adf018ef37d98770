// Volume: a gain that moves from its current level to its target over its
// time, in a straight line or, on the logarithmic curve, evenly in dB.
#include <algorithm>
#include <cmath>

#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

constexpr float kSilentDb = -100; // where the logarithmic curve starts from silence

class Volume final : public EffectOf<BASS_FX_VOLUME_PARAM> {
public:
  Volume(uint32_t rate, uint32_t channels) : EffectOf(rate, channels, {1, 1, 0, 0}) {}

  void Process(float* data, size_t frames) override {
    for (size_t f = 0; f < frames; ++f) {
      if (done_ < total_) {
        ++done_;
        double t = static_cast<double>(done_) / static_cast<double>(total_);
        params_.fCurrent = params_.lCurve == 0
                               ? static_cast<float>(from_ + (params_.fTarget - from_) * t)
                               : fx::DbToGain(Db(from_) + (Db(params_.fTarget) - Db(from_)) * t);
        if (done_ == total_) params_.fCurrent = params_.fTarget;
      }
      for (size_t c = 0; c < channels_; ++c)
        data[f * channels_ + c] *= params_.fCurrent;
    }
  }
  // A reset ends the ramp at its target.
  void Reset() override {
    params_.fCurrent = params_.fTarget;
    done_ = total_ = 0;
  }
  void GetParameters(void* params) const override {
    BASS_FX_VOLUME_PARAM now = params_;
    now.fTime = static_cast<float>(total_ - done_) / static_cast<float>(rate_);
    std::memcpy(params, &now, sizeof now);
  }

private:
  // A current level of -1 keeps the level the effect has now.
  bool Valid(const BASS_FX_VOLUME_PARAM& p) const override {
    return std::isfinite(p.fTarget) && p.fTarget >= 0 && std::isfinite(p.fCurrent) &&
           (p.fCurrent >= 0 || p.fCurrent == -1) && std::isfinite(p.fTime) && p.fTime >= 0 &&
           p.lCurve <= 1;
  }
  bool SetParameters(const void* params) override {
    const float current = params_.fCurrent;
    if (!EffectOf::SetParameters(params)) return false;
    if (params_.fCurrent == -1) params_.fCurrent = current;
    from_ = params_.fCurrent;
    done_ = 0;
    total_ = static_cast<uint64_t>(static_cast<double>(params_.fTime) * rate_);
    if (total_ == 0) params_.fCurrent = params_.fTarget;
    return true;
  }
  void Apply() override {}
  static double Db(double gain) {
    return gain > 0 ? std::max<double>(kSilentDb, 20 * std::log10(gain)) : kSilentDb;
  }

  float from_ = 1;
  uint64_t done_ = 0, total_ = 0;
};

} // namespace

std::unique_ptr<Effect> MakeVolume(uint32_t rate, uint32_t channels) {
  return std::make_unique<Volume>(rate, channels);
}

} // namespace hostbass
