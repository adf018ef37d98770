// The building blocks of the effects: biquad filters, delay lines, low
// frequency oscillators and a Freeverb-style reverb, each with a state per
// channel where it needs one.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostbass::fx {

inline constexpr double kPi = 3.14159265358979323846;

inline float DbToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }
// Millibels, the unit of the I3DL2 levels.
inline float MbToGain(double mb) { return DbToGain(mb / 100.0); }
// False for NaN too.
// Feedback decays towards numbers so small that the processor slows down
// on them (denormals); they are silence, and become zero.
inline float Flush(float x) { return std::fabs(x) < 1e-15f ? 0.0f : x; }

// Compared as the floats they are given as, so that 0.999f is at most 0.999.
inline bool InRange(float value, float low, float high) { return value >= low && value <= high; }

// A second-order section with coefficients from Robert Bristow-Johnson's
// cookbook.
class Biquad {
public:
  explicit Biquad(size_t channels = 1) : state_(channels) {}

  void Peaking(double rate, double hz, double octaves, double db);
  void Lowpass(double rate, double hz, double q);
  void HighShelf(double rate, double hz, double db);

  float Run(size_t channel, float x) {
    State& s = state_[channel];
    double y = b0_ * x + b1_ * s.x1 + b2_ * s.x2 - a1_ * s.y1 - a2_ * s.y2;
    if (std::fabs(y) < 1e-30) y = 0;
    s.x2 = s.x1, s.x1 = x, s.y2 = s.y1, s.y1 = y;
    return static_cast<float>(y);
  }
  void Reset() { state_.assign(state_.size(), State{}); }

private:
  struct State {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  void Set(double b0, double b1, double b2, double a0, double a1, double a2);

  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  std::vector<State> state_;
};

// One channel's delay line: Tap reads the sample pushed `delay` frames ago
// (1 is the latest), between samples by linear interpolation.
class DelayLine {
public:
  explicit DelayLine(size_t frames = 1) : buffer_(frames + 2, 0.0f) {}

  float Tap(double delay) const {
    const size_t size = buffer_.size();
    double at = static_cast<double>(head_) - delay;
    if (at < 0) at += static_cast<double>(size);
    size_t i = static_cast<size_t>(at);
    float frac = static_cast<float>(at - static_cast<double>(i));
    size_t next = i + 1 == size ? 0 : i + 1;
    return buffer_[i] + (buffer_[next] - buffer_[i]) * frac;
  }
  float TapWhole(size_t delay) const {
    return buffer_[head_ >= delay ? head_ - delay : head_ + buffer_.size() - delay];
  }
  void Push(float x) {
    buffer_[head_] = x;
    head_ = head_ + 1 == buffer_.size() ? 0 : head_ + 1;
  }
  void Reset() { buffer_.assign(buffer_.size(), 0.0f); }

private:
  std::vector<float> buffer_;
  size_t head_ = 0;
};

// A low frequency oscillator between -1 and 1.
class Lfo {
public:
  enum Shape { kTriangle, kSine, kSquare };

  void Tune(double rate, double hz, Shape shape) {
    step_ = hz / rate;
    shape_ = shape;
  }
  // The value at the phase plus `offset` cycles, then one frame on.
  float At(double offset) const {
    double p = phase_ + offset;
    p -= std::floor(p);
    switch (shape_) {
    case kSine:
      return static_cast<float>(std::sin(2 * kPi * p));
    case kSquare:
      return p < 0.5 ? 1.0f : -1.0f;
    default:
      return static_cast<float>(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
    }
  }
  void Advance() {
    phase_ += step_;
    if (phase_ >= 1) phase_ -= 1;
  }
  void Reset() { phase_ = 0; }

private:
  double phase_ = 0, step_ = 0;
  Shape shape_ = kSine;
};

// Freeverb's eight damped combs and four allpasses for each channel, the
// combs' feedback set for a decay of 60 dB in `seconds`.
class ReverbCore {
public:
  ReverbCore(uint32_t rate, uint32_t channels);

  // `damping` 0 (none) to 1 (high frequencies die at once); `density` and
  // `diffusion` 0 to 1.
  void Tune(double seconds, double damping, double diffusion);
  // The reverberation of one frame's sample of `channel`.
  float Run(size_t channel, float x);
  void Reset();

private:
  // Each a ring exactly its length long: the sample read is the one written
  // a length ago.
  struct Comb {
    std::vector<float> ring;
    size_t at = 0;
    float feedback = 0, store = 0;
  };
  struct Allpass {
    std::vector<float> ring;
    size_t at = 0;
  };
  uint32_t rate_;
  float damping_ = 0, allpassGain_ = 0.5f;
  std::vector<std::vector<Comb>> combs_;
  std::vector<std::vector<Allpass>> allpasses_;
};

} // namespace hostbass::fx
