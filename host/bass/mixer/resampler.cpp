#include "mixer/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hostbass {
namespace {

constexpr int kPhaseBits = 8;
constexpr size_t kPhases = size_t{1} << kPhaseBits;
// Going down in rate (a step above 1) the sinc's cut-off follows the
// output's Nyquist: it is scaled by the step, and widened with it, up to
// this factor; past it what lies above the new Nyquist folds back.
constexpr double kMaxStretch = 4.0;
// The stretches that tables are made for, evenly on a log scale from 1 to
// kMaxStretch; a step between two reads both and weighs them, so that the
// response moves smoothly with the step.
constexpr size_t kScales = 17;

// The windowed sinc of each quality: its points at a step of 1 or less, its
// cut-off (of the lower rate's Nyquist) and Kaiser window, and how much
// longer than the stretch alone it grows going down in rate, so that what
// the step pushes just past the output's Nyquist is cut as cleanly as a
// rise in rate keeps its images down. It reaches that length gradually,
// over steps from 1 to 1.4, so that the level of a tone moves smoothly.
struct SincDesign {
  size_t taps;
  double cutoff, beta, grow;
};
constexpr SincDesign kDesigns[] = {{8, 0.80, 7.5, 2.5}, {16, 0.86, 8.5, 1.9}, {32, 0.91, 9.5, 1.6}};
constexpr double kGrowOver = 0.4;

constexpr size_t WidestOf() {
  size_t widest = 0;
  for (const SincDesign& d : kDesigns)
    widest = std::max(widest,
                      static_cast<size_t>(static_cast<double>(d.taps) * d.grow * kMaxStretch) + 4);
  return widest;
}
// Frames the window may reach on either side of the position, at any
// quality and stretch.
constexpr size_t kMaxHalf = WidestOf() / 2 + 1;
constexpr size_t kStageFrames = 512; // input taken at once
constexpr double kMinStep = 1.0 / 1024, kMaxStep = 1024.0;

size_t TapsOf(int quality) { return quality <= 0 ? 2 : kDesigns[std::min(quality, 3) - 1].taps; }

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The stretch of scale `s`, and the scale (whole and fraction) of a step.
double StretchOf(size_t s) { return std::pow(kMaxStretch, static_cast<double>(s) / (kScales - 1)); }
double ScaleOf(double step) {
  return std::log(std::clamp(step, 1.0, kMaxStretch)) / std::log(kMaxStretch) * (kScales - 1);
}

// Filters of an N-point windowed sinc at each scale. At a stretch the sinc
// cuts at the base cut-off over the stretch and its window is `Widen`
// times as wide (in a whole number of fours of taps, for vectors). Scale s holds, for
// each phase p (a position p / kPhases past a frame, its first tap
// width/2 - 1 frames before it), its own weights and their difference to
// those of scale s + 1, both at the width of the wider; row kPhases closes
// each scale, so that a weight is read between two phases and two scales.
// Each filter sums to 1, so that no phase or scale changes the level at DC.
struct SincBank {
  SincDesign design;
  size_t taps;
  std::vector<float> base; // the filter at a stretch of 1 over N taps, a row of each phase
  std::vector<float> rows;
  size_t offset[kScales]; // of each scale's rows in `rows`
  size_t width[kScales];

  // How much wider the window is than N points at `stretch`.
  double Widen(double stretch) const {
    return stretch * (1 + (design.grow - 1) * std::min(1.0, (stretch - 1) / kGrowOver));
  }
  size_t WidthAt(double stretch) const {
    return (static_cast<size_t>(std::ceil(static_cast<double>(taps) * Widen(stretch) - 1e-9)) + 3) /
           4 * 4;
  }

  explicit SincBank(const SincDesign& d) : design(d), taps(d.taps) {
    const double cutoff = d.cutoff, beta = d.beta;
    const size_t n = d.taps;
    size_t total = 0;
    for (size_t s = 0; s < kScales; ++s) {
      width[s] = WidthAt(StretchOf(std::min(s + 1, kScales - 1)));
      offset[s] = total;
      total += (kPhases + 1) * 2 * width[s];
    }
    rows.assign(total, 0.0f);
    base.resize((kPhases + 1) * n);
    std::vector<double> row(n);
    for (size_t p = 0; p <= kPhases; ++p) {
      Filter(1, cutoff, beta, n, p, row.data());
      std::copy(row.begin(), row.end(), base.begin() + static_cast<ptrdiff_t>(p * n));
    }
    std::vector<double> here(width[kScales - 1]), next(here.size());
    for (size_t s = 0; s < kScales; ++s) {
      const size_t w = width[s];
      for (size_t p = 0; p <= kPhases; ++p) {
        Filter(StretchOf(s), cutoff, beta, w, p, here.data());
        if (s + 1 < kScales)
          Filter(StretchOf(s + 1), cutoff, beta, w, p, next.data());
        else
          std::copy_n(here.data(), w, next.data());
        float* row = rows.data() + offset[s] + p * 2 * w;
        for (size_t k = 0; k < w; ++k) {
          row[k] = static_cast<float>(here[k]);
          row[w + k] = static_cast<float>(next[k] - here[k]);
        }
      }
    }
  }

  // The filter of `stretch` at phase `p`, over `w` taps.
  void Filter(double stretch, double cutoff, double beta, size_t w, size_t p, double* out) const {
    const double half = static_cast<double>(taps) / 2 * Widen(stretch);
    const double cut = cutoff / stretch;
    double sum = 0;
    for (size_t k = 0; k < w; ++k) {
      const double x = static_cast<double>(k) - (static_cast<double>(w) / 2 - 1) -
                       static_cast<double>(p) / kPhases;
      const double r = x / half;
      const double window = r * r >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta);
      const double a = M_PI * cut * x;
      out[k] = (x == 0 ? 1 : std::sin(a) / a) * window;
      sum += out[k];
    }
    // A window too narrow to hold any tap leaves the filter as it is.
    if (std::abs(sum) > 1e-6)
      for (size_t k = 0; k < w; ++k)
        out[k] /= sum;
  }
};

// Each is made the first time its quality is used.
const SincBank& BankOf(int quality) {
  if (quality == 1) {
    static const SincBank eight(kDesigns[0]);
    return eight;
  }
  if (quality == 2) {
    static const SincBank sixteen(kDesigns[1]);
    return sixteen;
  }
  static const SincBank thirtyTwo(kDesigns[2]);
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

// One frame of the N-point sinc at a step of 1 or less, where it keeps its
// width: the weights read between two rows of phases, then a dot product,
// four taps at a time.
template <size_t N, size_t C>
size_t Narrow(const float* __restrict table, const float* __restrict buffer, size_t channels,
              Walk& w, float* __restrict out, size_t frames) {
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
size_t NarrowOf(const float* table, const float* buffer, size_t channels, Walk& w, float* out,
                size_t frames) {
  switch (channels) {
  case 1:
    return Narrow<N, 1>(table, buffer, channels, w, out, frames);
  case 2:
    return Narrow<N, 2>(table, buffer, channels, w, out, frames);
  default:
    return Narrow<N, 0>(table, buffer, channels, w, out, frames);
  }
}

// Four weights of one frame from the bank, from tap `k` of `row`: read
// between two phases (`pf` of the way to the next row) and two scales (`sf`
// of the way to the next scale).
inline Floats4 Weights4(const float* __restrict row, size_t w, size_t k, float pf, float sf) {
  const float* next = row + 2 * w;
  const Floats4 a = Load4(row + k), b = Load4(next + k);
  const Floats4 da = Load4(row + w + k), db = Load4(next + w + k);
  return (a + pf * (b - a)) + sf * (da + pf * (db - da));
}

// The windowed sinc at any step: at each frame the filter of its phase and
// its scale (from the step that reaches it), then a dot product, four taps
// at a time.
template <size_t C>
size_t Sinc(const SincBank& bank, const float* __restrict buffer, size_t channels, Walk& w,
            float* __restrict out, size_t frames) {
  const size_t ch = C != 0 ? C : channels;
  const auto scaleOf = [&](uint64_t step) {
    return ScaleOf(static_cast<double>(step) / 4294967296.0);
  };
  // A steady step keeps its scale: read once.
  double scale = scaleOf(w.step);
  return w.Run(frames, [&](size_t made, uint64_t pos) {
    if (w.delta != 0) scale = scaleOf(w.step);
    const size_t s = std::min(static_cast<size_t>(scale), kScales - 1);
    const float sf = static_cast<float>(scale - static_cast<double>(s));
    const size_t n = bank.width[s];
    const uint32_t frac = static_cast<uint32_t>(pos);
    const float* row = bank.rows.data() + bank.offset[s] + (frac >> kPhaseShift) * 2 * n;
    const float pf = static_cast<float>(frac & ((1u << kPhaseShift) - 1)) *
                     (1.0f / static_cast<float>(1u << kPhaseShift));
    const float* x = buffer + ((pos >> 32) - (n / 2 - 1)) * ch;
    if constexpr (C == 1) {
      Floats4 acc = Weights4(row, n, 0, pf, sf) * Load4(x);
      for (size_t k = 4; k < n; k += 4)
        acc += Weights4(row, n, k, pf, sf) * Load4(x + k);
      out[made] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    } else if constexpr (C == 2) {
      // Each weight twice, for a left and a right sample side by side.
      Floats4 acc = {0, 0, 0, 0};
      for (size_t k = 0; k < n; k += 4) {
        const Floats4 wk = Weights4(row, n, k, pf, sf);
        const Floats4 low = __builtin_shufflevector(wk, wk, 0, 0, 1, 1);
        const Floats4 high = __builtin_shufflevector(wk, wk, 2, 2, 3, 3);
        acc += low * Load4(x + 2 * k) + high * Load4(x + 2 * k + 4);
      }
      out[2 * made] = acc[0] + acc[2];
      out[2 * made + 1] = acc[1] + acc[3];
    } else {
      for (size_t c = 0; c < ch; ++c)
        out[made * ch + c] = 0;
      for (size_t k = 0; k < n; k += 4) {
        const Floats4 wk = Weights4(row, n, k, pf, sf);
        for (size_t c = 0; c < ch; ++c)
          out[made * ch + c] += wk[0] * x[k * ch + c] + wk[1] * x[(k + 1) * ch + c] +
                                wk[2] * x[(k + 2) * ch + c] + wk[3] * x[(k + 3) * ch + c];
      }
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
  const SincBank& bank = BankOf(quality_);
  return bank.width[std::min(static_cast<size_t>(ScaleOf(static_cast<double>(step) / kOne)),
                             kScales - 1)] /
         2;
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
    } else if (std::max(w.step, target) <= kOne) {
      const float* table = BankOf(quality_).base.data();
      got = taps_ == 8    ? NarrowOf<8>(table, buffer_.data(), channels_, w, dest, want)
            : taps_ == 16 ? NarrowOf<16>(table, buffer_.data(), channels_, w, dest, want)
                          : NarrowOf<32>(table, buffer_.data(), channels_, w, dest, want);
    } else {
      // The limit is set for the widest window of the call.
      const SincBank& bank = BankOf(quality_);
      got = channels_ == 1   ? Sinc<1>(bank, buffer_.data(), 1, w, dest, want)
            : channels_ == 2 ? Sinc<2>(bank, buffer_.data(), 2, w, dest, want)
                             : Sinc<0>(bank, buffer_.data(), channels_, w, dest, want);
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
