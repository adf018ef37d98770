#include "mixer/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hostbass {
namespace {

constexpr int kPhaseBits = 8;
constexpr size_t kPhases = size_t{1} << kPhaseBits;
constexpr size_t kMaxTaps = 32;
// Going down in rate the sinc widens with the step, up to this factor;
// past it what lies above the new Nyquist folds back.
constexpr double kMaxStretch = 4.0;
// Below this step the sinc keeps its width: a Doppler shift or a small rise
// in pitch lets a little of the band's top fold back, and costs no more than
// a fall.
constexpr double kStretchFrom = 1.25;
// Frames the window may reach on either side of the position, at any
// quality and stretch.
constexpr size_t kMaxHalf = static_cast<size_t>(kMaxTaps / 2 * kMaxStretch) + 1;
constexpr size_t kStageFrames = 512; // input taken at once
constexpr double kMinStep = 1.0 / 1024, kMaxStep = 256.0;

size_t TapsOf(int quality) { return quality <= 0 ? 2 : quality == 1 ? 8 : quality == 2 ? 16 : 32; }

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The phases of one sinc: row p holds the taps' weights for a position
// p / kPhases past a frame, the first tap taps/2 - 1 frames before it.
// Row kPhases closes the table, so that a weight is read between two rows.
// Each row sums to 1, so that no phase changes the level.
// `kernel` holds the same sinc along its whole width, kPhases points to a
// tap and not normalised, with a tap of zeros on either side, for the
// widened sinc, which reads it at any position and normalises what it reads.
struct SincTable {
  size_t taps;
  std::vector<float> weights;
  std::vector<float> kernel;

  SincTable(size_t n, double cutoff, double beta)
      : taps(n), weights((kPhases + 1) * n), kernel((n + 2) * kPhases + 2, 0.0f) {
    const double half = static_cast<double>(n) / 2;
    auto at = [&](double x) {
      const double r = x / half;
      const double window = r * r >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta);
      const double a = M_PI * cutoff * x;
      return (x == 0 ? 1 : std::sin(a) / a) * window;
    };
    for (size_t p = 0; p <= kPhases; ++p) {
      double row[kMaxTaps], sum = 0;
      for (size_t k = 0; k < n; ++k) {
        row[k] = at(static_cast<double>(k) - (half - 1) - static_cast<double>(p) / kPhases);
        sum += row[k];
      }
      for (size_t k = 0; k < n; ++k)
        weights[p * n + k] = static_cast<float>(row[k] / sum);
    }
    for (size_t m = 0; m <= n * kPhases; ++m)
      kernel[kPhases + m] = static_cast<float>(at(static_cast<double>(m) / kPhases - half));
  }
};

// Cut-off (of the input's Nyquist) and Kaiser window of each length,
// chosen for images and aliases below -80 dB at 1 kHz and -50 dB at 10 kHz
// for the 8-point one going from 44.1 to 48 kHz.
// Each is made the first time its quality is used.
const SincTable& TableOf(int quality) {
  if (quality == 1) {
    static const SincTable eight(8, 0.80, 7.5);
    return eight;
  }
  if (quality == 2) {
    static const SincTable sixteen(16, 0.86, 8.5);
    return sixteen;
  }
  static const SincTable thirtyTwo(32, 0.91, 9.5);
  return thirtyTwo;
}

struct Walk {
  uint64_t pos;
  uint64_t step;
  int64_t delta;  // added to the step after each frame; never past the target
  uint64_t limit; // the position that no frame made may reach

  // Calls `frame(made, pos)` for each frame made, up to `frames` or the limit:
  // at a steady step the count is known first and the loop checks nothing
  // else; while the step moves, each frame checks the limit.
  template <class Frame> size_t Run(size_t frames, Frame frame) {
    size_t made = 0;
    if (delta == 0) {
      if (pos >= limit) return 0;
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(frames, (limit - pos + step - 1) / step));
      for (; made < n; ++made) {
        frame(made, pos);
        pos += step;
      }
    } else {
      for (; made < frames && pos < limit; ++made) {
        frame(made, pos);
        pos += step;
        step += static_cast<uint64_t>(delta);
      }
    }
    return made;
  }
};

constexpr int kPhaseShift = 32 - kPhaseBits;

// Four values as one vector of SSE2 or NEON, through the compiler's vector
// extension (GCC's and clang's alike).
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef uint32_t Fractions4 __attribute__((vector_size(16)));

Floats4 Load4(const float* p) {
  Floats4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store4(float* p, Floats4 v) { std::memcpy(p, &v, sizeof v); }

// A position's fraction as a float in [0, 1), from its top 24 bits.
float FractionOf(uint64_t pos) {
  return static_cast<float>(static_cast<uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
}
Floats4 FractionsOf(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  const Ints4 top = {static_cast<int32_t>(static_cast<uint32_t>(a) >> 8),
                     static_cast<int32_t>(static_cast<uint32_t>(b) >> 8),
                     static_cast<int32_t>(static_cast<uint32_t>(c) >> 8),
                     static_cast<int32_t>(static_cast<uint32_t>(d) >> 8)};
  return __builtin_convertvector(top, Floats4) * (1.0f / 16777216.0f);
}

// Linear at a steady step, in mono four frames and in stereo two at a time
// as vectors; what is left over one at a time.
template <size_t C>
size_t SteadyLinear(const float* __restrict buffer, Walk& w, float* __restrict out, size_t frames) {
  if (w.pos >= w.limit) return 0;
  const size_t n =
      static_cast<size_t>(std::min<uint64_t>(frames, (w.limit - w.pos + w.step - 1) / w.step));
  const uint64_t step = w.step;
  uint64_t pos = w.pos;
  size_t made = 0;
  if constexpr (C == 1) {
    // The four fractions move on together, wrapping as 32-bit integers do.
    Fractions4 fractions = {static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + step),
                            static_cast<uint32_t>(pos + 2 * step),
                            static_cast<uint32_t>(pos + 3 * step)};
    const uint32_t advance = static_cast<uint32_t>(4 * step);
    for (; made + 4 <= n; made += 4) {
      const uint64_t p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
      const float* x0 = buffer + (pos >> 32);
      const float* x1 = buffer + (p1 >> 32);
      const float* x2 = buffer + (p2 >> 32);
      const float* x3 = buffer + (p3 >> 32);
      const Floats4 here = {x0[0], x1[0], x2[0], x3[0]};
      const Floats4 next = {x0[1], x1[1], x2[1], x3[1]};
      const Floats4 f = __builtin_convertvector(fractions >> 8, Floats4) * (1.0f / 16777216.0f);
      Store4(out + made, here + f * (next - here));
      fractions += advance;
      pos = p3 + step;
    }
  } else {
    for (; made + 2 <= n; made += 2) {
      const uint64_t p1 = pos + step;
      const Floats4 a = Load4(buffer + 2 * (pos >> 32)), b = Load4(buffer + 2 * (p1 >> 32));
      const Floats4 here = __builtin_shufflevector(a, b, 0, 1, 4, 5);
      const Floats4 next = __builtin_shufflevector(a, b, 2, 3, 6, 7);
      const Floats4 f = FractionsOf(pos, pos, p1, p1);
      Store4(out + 2 * made, here + f * (next - here));
      pos = p1 + step;
    }
  }
  for (; made < n; ++made, pos += step) {
    const float f = FractionOf(pos);
    const float* x = buffer + (pos >> 32) * C;
    for (size_t c = 0; c < C; ++c)
      out[made * C + c] = x[c] + f * (x[C + c] - x[c]);
  }
  w.pos = pos;
  return made;
}

template <size_t C>
size_t Linear(const float* __restrict buffer, size_t channels, Walk& w, float* __restrict out,
              size_t frames) {
  if constexpr (C == 1 || C == 2) {
    if (w.delta == 0) return SteadyLinear<C>(buffer, w, out, frames);
  }
  const size_t ch = C != 0 ? C : channels;
  return w.Run(frames, [&](size_t made, uint64_t pos) {
    const float f = FractionOf(pos);
    const float* x = buffer + (pos >> 32) * ch;
    for (size_t c = 0; c < ch; ++c)
      out[made * ch + c] = x[c] + f * (x[ch + c] - x[c]);
  });
}

// One frame of an N-point sinc: the weights read between two rows of
// phases, then a dot product, four taps at a time.
template <size_t N, size_t C>
size_t Sinc(const float* __restrict table, const float* __restrict buffer, size_t channels, Walk& w,
            float* __restrict out, size_t frames) {
  static_assert(N % 4 == 0);
  const size_t ch = C != 0 ? C : channels;
  return w.Run(frames, [&](size_t made, uint64_t pos) {
    const uint32_t frac = static_cast<uint32_t>(pos);
    const float* row = table + (frac >> kPhaseShift) * N;
    const float f = static_cast<float>(frac & ((1u << kPhaseShift) - 1)) *
                    (1.0f / static_cast<float>(1u << kPhaseShift));
    const float* x = buffer + ((pos >> 32) - (N / 2 - 1)) * ch;
    Floats4 weight[N / 4];
    for (size_t k = 0; k < N / 4; ++k) {
      const Floats4 here = Load4(row + 4 * k), next = Load4(row + N + 4 * k);
      weight[k] = here + f * (next - here);
    }
    if constexpr (C == 1) {
      Floats4 acc = weight[0] * Load4(x);
      for (size_t k = 1; k < N / 4; ++k)
        acc += weight[k] * Load4(x + 4 * k);
      out[made] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    } else if constexpr (C == 2) {
      // Each weight twice, for a left and a right sample side by side.
      Floats4 acc = {0, 0, 0, 0};
      for (size_t k = 0; k < N / 4; ++k) {
        const Floats4 low = __builtin_shufflevector(weight[k], weight[k], 0, 0, 1, 1);
        const Floats4 high = __builtin_shufflevector(weight[k], weight[k], 2, 2, 3, 3);
        acc += low * Load4(x + 8 * k) + high * Load4(x + 8 * k + 4);
      }
      out[2 * made] = acc[0] + acc[2];
      out[2 * made + 1] = acc[1] + acc[3];
    } else {
      for (size_t c = 0; c < ch; ++c) {
        float acc = 0;
        for (size_t k = 0; k < N; ++k)
          acc += weight[k / 4][k % 4] * x[k * ch + c];
        out[made * ch + c] = acc;
      }
    }
  });
}

template <size_t N>
size_t SincOf(const float* table, const float* buffer, size_t channels, Walk& w, float* out,
              size_t frames) {
  switch (channels) {
  case 1:
    return Sinc<N, 1>(table, buffer, channels, w, out, frames);
  case 2:
    return Sinc<N, 2>(table, buffer, channels, w, out, frames);
  default:
    return Sinc<N, 0>(table, buffer, channels, w, out, frames);
  }
}

// Going down in rate: the sinc widened by the step, so that it cuts at the
// output's Nyquist; its weights read from the kernel for each frame.
template <size_t C>
size_t Stretched(const SincTable& table, const float* __restrict buffer, size_t channels, Walk& w,
                 float* __restrict out, size_t frames) {
  const size_t ch = C != 0 ? C : channels;
  const float* kernel = table.kernel.data();
  return w.Run(frames, [&](size_t made, uint64_t pos) {
    const double stretch = std::min(kMaxStretch, static_cast<double>(w.step) / 4294967296.0);
    const double half = static_cast<double>(table.taps) / 2 * stretch;
    const double at = static_cast<double>(pos) / 4294967296.0;
    const size_t first = static_cast<size_t>(std::floor(at - half)) + 1;
    const size_t n = static_cast<size_t>(std::floor(at + half)) + 1 - first;
    // Where each tap falls in the kernel, kPhases to a tap of its width
    // (and a tap of zeros before it, so that no tap falls outside).
    const float start = static_cast<float>((static_cast<double>(first) - at) / stretch * kPhases +
                                           (static_cast<double>(table.taps) / 2 + 1) * kPhases);
    const float pace = static_cast<float>(kPhases / stretch);
    float weight[2 * kMaxHalf + 1];
    float sum = 0;
    for (size_t j = 0; j < n; ++j) {
      const float m = start + pace * static_cast<float>(j);
      const int32_t i = static_cast<int32_t>(m);
      weight[j] = kernel[i] + (m - static_cast<float>(i)) * (kernel[i + 1] - kernel[i]);
      sum += weight[j];
    }
    const float norm = 1 / sum;
    const float* x = buffer + first * ch;
    for (size_t c = 0; c < ch; ++c) {
      float acc = 0;
      for (size_t j = 0; j < n; ++j)
        acc += weight[j] * x[j * ch + c];
      out[made * ch + c] = acc * norm;
    }
  });
}

} // namespace

Resampler::Resampler(size_t channels, int quality)
    : channels_(channels), quality_(std::max(0, quality)), taps_(TapsOf(quality_)),
      buffer_((3 * kMaxHalf + kStageFrames) * channels) {
  Reset();
}

size_t Resampler::Lead() const { return kMaxHalf; }

size_t Resampler::Reach(uint64_t step) const {
  if (quality_ == 0) return 1;
  const double stretch = std::clamp(static_cast<double>(step) / kOne, 1.0, kMaxStretch);
  return static_cast<size_t>(std::ceil(static_cast<double>(taps_) / 2 * stretch));
}

void Resampler::Reset() {
  // Silence before the first frame, so that the window has a past.
  std::fill_n(buffer_.begin(), Lead() * channels_, 0.0f);
  filled_ = Lead();
  pos_ = static_cast<uint64_t>(Lead()) << kFracBits;
  step_ = 0;
  end_ = UINT64_MAX;
}

void Resampler::SetQuality(int quality) {
  quality_ = std::max(0, quality);
  taps_ = TapsOf(quality_);
}

void Resampler::Compact() {
  // What the window no longer reaches goes. A large step may have put the
  // position past what is held: then all goes, and the position stays that
  // far past the input still to come.
  const size_t drop = std::min(static_cast<size_t>(pos_ >> kFracBits) - Lead(), filled_);
  if (drop == 0) return;
  filled_ -= drop;
  std::memmove(buffer_.data(), buffer_.data() + drop * channels_,
               filled_ * channels_ * sizeof(float));
  pos_ -= static_cast<uint64_t>(drop) << kFracBits;
  if (end_ != UINT64_MAX) end_ -= static_cast<uint64_t>(drop) << kFracBits;
}

float* Resampler::Space(size_t& frames) {
  const size_t capacity = buffer_.size() / channels_;
  if (filled_ + kStageFrames / 2 > capacity) Compact();
  // Room for the silence that EndOfInput() adds stays free.
  frames = end_ == UINT64_MAX ? capacity - kMaxHalf - std::min(capacity - kMaxHalf, filled_) : 0;
  return buffer_.data() + filled_ * channels_;
}

void Resampler::Added(size_t frames) { filled_ += frames; }

void Resampler::EndOfInput() {
  if (end_ != UINT64_MAX) return;
  Compact();
  end_ = static_cast<uint64_t>(filled_) << kFracBits;
  // Silence after the last frame, for the window to reach into.
  std::fill_n(buffer_.begin() + static_cast<ptrdiff_t>(filled_ * channels_), kMaxHalf * channels_,
              0.0f);
  filled_ += kMaxHalf;
}

bool Resampler::Drained() const { return end_ != UINT64_MAX && pos_ >= end_; }

size_t Resampler::Render(float* out, size_t frames, double step) {
  if (frames == 0) return 0;
  const uint64_t target =
      static_cast<uint64_t>(std::llround(std::clamp(step, kMinStep, kMaxStep) * kOne));
  // The first step after a reset is taken as it is.
  if (step_ == 0) step_ = target;
  // Truncated, so that the step never passes the target.
  const int64_t delta =
      (static_cast<int64_t>(target) - static_cast<int64_t>(step_)) / static_cast<int64_t>(frames);
  Walk w{pos_, delta == 0 ? target : step_, delta, 0};
  size_t made = 0;
  while (made < frames) {
    // The farthest position whose window lies in what is held.
    const size_t reach = Reach(std::max(w.step, target));
    if (filled_ <= reach) break;
    w.limit = std::min(end_, static_cast<uint64_t>(filled_ - reach) << kFracBits);
    if (w.pos >= w.limit) break;
    float* dest = out + made * channels_;
    const size_t want = frames - made;
    size_t got;
    if (quality_ == 0) {
      got = channels_ == 1   ? Linear<1>(buffer_.data(), 1, w, dest, want)
            : channels_ == 2 ? Linear<2>(buffer_.data(), 2, w, dest, want)
                             : Linear<0>(buffer_.data(), channels_, w, dest, want);
    } else if (std::max(w.step, target) > static_cast<uint64_t>(kStretchFrom * kOne)) {
      // The limit is set for the widest window of the call.
      const SincTable& table = TableOf(quality_);
      got = channels_ == 1   ? Stretched<1>(table, buffer_.data(), 1, w, dest, want)
            : channels_ == 2 ? Stretched<2>(table, buffer_.data(), 2, w, dest, want)
                             : Stretched<0>(table, buffer_.data(), channels_, w, dest, want);
    } else {
      const float* table = TableOf(quality_).weights.data();
      got = taps_ == 8    ? SincOf<8>(table, buffer_.data(), channels_, w, dest, want)
            : taps_ == 16 ? SincOf<16>(table, buffer_.data(), channels_, w, dest, want)
                          : SincOf<32>(table, buffer_.data(), channels_, w, dest, want);
    }
    if (got == 0) break;
    made += got;
  }
  pos_ = w.pos;
  step_ = made == frames ? target : w.step;
  return made;
}

size_t Resampler::Unplayed() const {
  // The frame at or before the next position is the first after the last
  // one made, at a step of 1 or less: none is skipped.
  const size_t from = static_cast<size_t>(pos_ >> kFracBits);
  const size_t last = end_ != UINT64_MAX ? static_cast<size_t>(end_ >> kFracBits) : filled_;
  return last - std::min(last, from);
}

size_t Resampler::TakeUnplayed(float* out, size_t maxFrames) {
  const size_t from = static_cast<size_t>(pos_ >> kFracBits);
  const size_t n = std::min(maxFrames, Unplayed());
  std::copy_n(buffer_.begin() + static_cast<ptrdiff_t>(from * channels_), n * channels_, out);
  Reset();
  return n;
}

} // namespace hostbass
