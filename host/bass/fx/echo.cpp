// Echo: a delay line per channel fed back into itself; with the pan delay
// the echoes swap sides at each repeat.
#include <algorithm>
#include <vector>

#include "fx/effect.h"
#include "fx/parts.h"

namespace hostbass {
namespace {

constexpr double kMaxDelayMs = 2000;

class Echo final : public EffectOf<BASS_DX8_ECHO> {
public:
  Echo(uint32_t rate, uint32_t channels)
      : EffectOf(rate, channels, {50, 50, 500, 500, 0}),
        lines_(channels, fx::DelayLine(static_cast<size_t>(kMaxDelayMs * rate / 1000) + 1)),
        taps_(channels) {}

  void Process(float* data, size_t frames) override {
    const float wet = params_.fWetDryMix / 100, feedback = params_.fFeedback / 100;
    const bool swap = params_.lPanDelay != 0 && channels_ >= 2;
    for (size_t f = 0; f < frames; ++f) {
      float* frame = data + f * channels_;
      // All taps are read before the first push, because with the swap the left line's input needs
      // the right line's tap of the same frame.
      for (size_t c = 0; c < channels_; ++c)
        taps_[c] = lines_[c].TapWhole(Delay(c));
      for (size_t c = 0; c < channels_; ++c) {
        // The pan delay feeds each side's echo into the other side's line.
        size_t from = swap && c < 2 ? 1 - c : c;
        lines_[c].Push(fx::Flush(frame[c] + taps_[from] * feedback));
        // Each side hears its own line. At the default delays with the pan delay on, a click on
        // the left sounds left after 500 ms, then right after 1000 ms.
        frame[c] = frame[c] * (1 - wet) + taps_[c] * wet;
      }
    }
  }
  void Reset() override {
    for (auto& line : lines_)
      line.Reset();
  }

private:
  bool Valid(const BASS_DX8_ECHO& p) const override {
    return fx::InRange(p.fWetDryMix, 0, 100) && fx::InRange(p.fFeedback, 0, 100) &&
           fx::InRange(p.fLeftDelay, 1, kMaxDelayMs) &&
           fx::InRange(p.fRightDelay, 1, kMaxDelayMs) && (p.lPanDelay == 0 || p.lPanDelay == 1);
  }
  // Nothing is derived here: Process reads the parameters at each call, so a change counts from
  // the next block.
  void Apply() override {}
  size_t Delay(size_t channel) const {
    float ms = channel % 2 == 0 ? params_.fLeftDelay : params_.fRightDelay;
    // Rounds to whole frames: 1.3 ms at 22050 Hz is 28.665, so 29. The least is 1, the previous
    // frame's sample, since the tap comes before the push.
    return std::max<size_t>(1, static_cast<size_t>(ms * static_cast<float>(rate_) / 1000 + 0.5f));
  }

  std::vector<fx::DelayLine> lines_;
  std::vector<float> taps_;
};

} // namespace

std::unique_ptr<Effect> MakeEcho(uint32_t rate, uint32_t channels) {
  return std::make_unique<Echo>(rate, channels);
}

} // namespace hostbass
