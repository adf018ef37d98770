/*
 * Computes biquad coefficients for peaking, low-pass and high-shelf filters, and runs a reverb
 * core built from feedback delays. The core sizes its rings once for the rate and channel, Tune
 * then derives the feedback from those sizes, and Run takes one sample of one channel at a time
 * through combs side by side and allpasses in series. Channels share the tuning but no signal
 * state.
 */
#include "fx/parts.h"

#include <algorithm>

namespace hostbass::fx {
namespace {

// Freeverb's lengths at 44.1 kHz, and the spread between channels.
constexpr size_t kCombs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr size_t kAllpasses[] = {556, 441, 341, 225};
constexpr size_t kSpread = 23;
constexpr float kInputGain = 0.015f;

size_t Scaled(size_t length, uint32_t rate, size_t channel) {
  // Channel 1's first comb is 1116 + 23 = 1139 samples at 44100 Hz and 569 at 22050 Hz. At least
  // 1, as Run reads a ring before writing it.
  return std::max<size_t>(1, (length + channel * kSpread) * rate / 44100);
}

} // namespace

void Biquad::Set(double b0, double b1, double b2, double a0, double a1, double a2) {
  b0_ = b0 / a0, b1_ = b1 / a0, b2_ = b2 / a0, a1_ = a1 / a0, a2_ = a2 / a0;
}

void Biquad::Peaking(double rate, double hz, double octaves, double db) {
  // `a` is the square root of the centre's gain, which is reached as a * a: 6 dB gives 1.41, so
  // about 2. The frequency isn't capped here and must lie between 0 and half the rate, or sin(w)
  // fails as a divisor.
  double a = std::pow(10.0, db / 40), w = 2 * kPi * hz / rate;
  double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2 * octaves * w / std::sin(w));
  Set(1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w),
      1 - alpha / a);
}

void Biquad::Lowpass(double rate, double hz, double q) {
  double w = 2 * kPi * std::min(hz, rate * 0.45) / rate, alpha = std::sin(w) / (2 * q);
  double c = std::cos(w);
  Set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::HighShelf(double rate, double hz, double db) {
  double a = std::pow(10.0, db / 40), w = 2 * kPi * std::min(hz, rate * 0.45) / rate;
  double c = std::cos(w), alpha = std::sin(w) / 2 * std::sqrt(2.0), s = 2 * std::sqrt(a) * alpha;
  Set(a * ((a + 1) + (a - 1) * c + s), -2 * a * ((a - 1) + (a + 1) * c),
      a * ((a + 1) + (a - 1) * c - s), (a + 1) - (a - 1) * c + s, 2 * ((a - 1) - (a + 1) * c),
      (a + 1) - (a - 1) * c - s);
}

ReverbCore::ReverbCore(uint32_t rate, uint32_t channels)
    : rate_(rate), combs_(channels), allpasses_(channels) {
  for (size_t c = 0; c < channels; ++c) {
    for (size_t length : kCombs)
      combs_[c].push_back({std::vector<float>(Scaled(length, rate, c), 0.0f)});
    for (size_t length : kAllpasses)
      allpasses_[c].push_back({std::vector<float>(Scaled(length, rate, c), 0.0f)});
  }
}

void ReverbCore::Tune(double seconds, double damping, double diffusion) {
  damping_ = static_cast<float>(std::clamp(damping, 0.0, 1.0) * 0.4);
  allpassGain_ = static_cast<float>(0.5 * std::clamp(diffusion, 0.0, 1.0));
  // Each pass through a ring loses its share of 60 dB over `seconds`, so combs of different
  // lengths fade together: 1116 samples at 44100 Hz and 1.49 s give about 0.889.
  for (auto& bank : combs_)
    for (Comb& comb : bank)
      comb.feedback = static_cast<float>(
          std::pow(10.0, -3.0 * static_cast<double>(comb.ring.size()) / (seconds * rate_)));
}

float ReverbCore::Run(size_t channel, float x) {
  float in = x * kInputGain, out = 0;
  for (Comb& comb : combs_[channel]) {
    float y = comb.ring[comb.at];
    // The low-pass sits inside the loop, so high frequencies lose more at each repeat.
    comb.store = Flush(y * (1 - damping_) + comb.store * damping_);
    comb.ring[comb.at] = in + comb.store * comb.feedback;
    comb.at = comb.at + 1 == comb.ring.size() ? 0 : comb.at + 1;
    out += y;
  }
  for (Allpass& pass : allpasses_[channel]) {
    float delayed = pass.ring[pass.at];
    pass.ring[pass.at] = Flush(out + delayed * allpassGain_);
    pass.at = pass.at + 1 == pass.ring.size() ? 0 : pass.at + 1;
    out = delayed - out;
  }
  return out;
}

void ReverbCore::Reset() {
  // Clears the signal only: the feedback stays tuned, and ring positions can stay since all
  // samples are 0.
  for (auto& bank : combs_)
    for (Comb& comb : bank)
      std::fill(comb.ring.begin(), comb.ring.end(), 0.0f), comb.store = 0;
  for (auto& bank : allpasses_)
    for (Allpass& pass : bank)
      std::fill(pass.ring.begin(), pass.ring.end(), 0.0f);
}

} // namespace hostbass::fx
