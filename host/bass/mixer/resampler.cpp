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
struct SincKernel {
  size_t taps;
  double cutoff, beta, grow;
};
constexpr SincKernel kKernels[] = {{8, 0.80, 7.5, 2.5}, {16, 0.86, 8.5, 1.9}, {32, 0.91, 9.5, 1.6}};
constexpr double kGrowOver = 0.4;

constexpr size_t WidestOf() {
  size_t widest = 0;
  for (const SincKernel& d : kKernels)
    widest = std::max(widest,
                      static_cast<size_t>(static_cast<double>(d.taps) * d.grow * kMaxStretch) + 4);
  return widest;
}
// Frames the window may reach on either side of the position, at any
// quality and stretch.
constexpr size_t kMaxHalf = WidestOf() / 2 + 1;
constexpr double kMinStep = 1.0 / 1024, kMaxStep = 1024.0;

size_t TapsOf(int quality) { return quality <= 0 ? 2 : kKernels[std::min(quality, 3) - 1].taps; }

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60 && term > sum * 1e-17; ++k) {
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

// How much wider than N points the window of `d` is at `stretch`.
double Widen(const SincKernel& d, double stretch) {
  return stretch * (1 + (d.grow - 1) * std::min(1.0, (stretch - 1) / kGrowOver));
}

// The Kaiser window of `d` by its distance from the centre (0 to 1, as a
// share of its half width), sampled finely and read between samples: the
// tables are made in the mixer when first needed, so they are made fast.
struct KaiserWindow {
  static constexpr size_t kPoints = 4096;
  std::vector<double> at;

  explicit KaiserWindow(double beta) : at(kPoints + 2, 0.0) {
    for (size_t i = 0; i <= kPoints; ++i) {
      const double r = static_cast<double>(i) / kPoints;
      at[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(beta);
    }
  }
  double operator()(double r) const {
    const double m = std::abs(r) * kPoints;
    if (m >= kPoints) return 0;
    const size_t i = static_cast<size_t>(m);
    return at[i] + (m - static_cast<double>(i)) * (at[i + 1] - at[i]);
  }
};

// The filter of `d` at `stretch` for a position `phase` (0 to 1) past a
// frame, over `w` taps, its first tap w/2 - 1 frames before that frame. It
// sums to 1, so that no phase or scale changes the level at DC; a window
// too narrow to hold any tap leaves it as it is. The sine moves from tap to
// tap by a rotation.
void FilterOf(const SincKernel& d, const KaiserWindow& window, double stretch, size_t w,
              double phase, double* out) {
  const double half = static_cast<double>(d.taps) / 2 * Widen(d, stretch);
  const double cut = d.cutoff / stretch;
  const double x0 = -(static_cast<double>(w) / 2 - 1) - phase;
  const double turn = M_PI * cut, cosTurn = std::cos(turn), sinTurn = std::sin(turn);
  double sine = std::sin(turn * x0), cosine = std::cos(turn * x0);
  double sum = 0;
  for (size_t k = 0; k < w; ++k) {
    const double x = x0 + static_cast<double>(k);
    out[k] = (std::abs(x) < 1e-12 ? 1 : sine / (turn * x)) * window(x / half);
    sum += out[k];
    const double s = sine * cosTurn + cosine * sinTurn;
    cosine = cosine * cosTurn - sine * sinTurn;
    sine = s;
  }
  if (std::abs(sum) > 1e-6)
    for (size_t k = 0; k < w; ++k)
      out[k] /= sum;
}

// The N-point filter at a step of 1 or less, where it keeps its width: row
// p for a position p / kPhases past a frame; row kPhases closes the table,
// so that a weight is read between two rows.
struct NarrowTable {
  std::vector<float> rows;

  explicit NarrowTable(const SincKernel& d) : rows((kPhases + 1) * d.taps) {
    const KaiserWindow window(d.beta);
    std::vector<double> row(d.taps);
    for (size_t p = 0; p <= kPhases; ++p) {
      FilterOf(d, window, 1, d.taps, static_cast<double>(p) / kPhases, row.data());
      std::copy(row.begin(), row.end(), rows.begin() + static_cast<ptrdiff_t>(p * d.taps));
    }
  }
};

// The filters going down in rate, at each scale: there the sinc cuts at the
// base cut-off over the stretch, and its window is `Widen` times as wide.
// Scale s holds a row for each of kBankPhases phases (and one that closes
// it) at the width of scale s + 1's filter, a whole number of fours of taps
// for vectors, its own filter centred in it; so a frame reads its weights
// between two phases and two scales, the next scale's from the middle of
// its rows, as OpenAL Soft's bsinc reads its tables.
constexpr int kBankPhaseBits = 7;
constexpr size_t kBankPhases = size_t{1} << kBankPhaseBits;

struct SincBank {
  std::vector<float> rows;
  size_t offset[kScales]; // of each scale's rows in `rows`
  size_t width[kScales];

  explicit SincBank(const SincKernel& d) {
    auto widthAt = [&](double stretch) {
      const double taps = static_cast<double>(d.taps) * Widen(d, stretch);
      return (static_cast<size_t>(std::ceil(taps - 1e-9)) + 3) / 4 * 4;
    };
    size_t total = 0;
    for (size_t s = 0; s < kScales; ++s) {
      width[s] = widthAt(StretchOf(std::min(s + 1, kScales - 1)));
      offset[s] = total;
      total += (kBankPhases + 1) * width[s];
    }
    rows.resize(total);
    const KaiserWindow window(d.beta);
    std::vector<double> row(width[kScales - 1]);
    for (size_t s = 0; s < kScales; ++s)
      for (size_t p = 0; p <= kBankPhases; ++p) {
        FilterOf(d, window, StretchOf(s), width[s], static_cast<double>(p) / kBankPhases,
                 row.data());
        std::copy_n(row.begin(), width[s],
                    rows.begin() + static_cast<ptrdiff_t>(offset[s] + p * width[s]));
      }
  }
};

// Each is made the first time its quality is used; a bank, the first time
// that quality goes down in rate.
template <class Table> const Table& TableOf(int quality) {
  if (quality == 1) {
    static const Table eight(kKernels[0]);
    return eight;
  }
  if (quality == 2) {
    static const Table sixteen(kKernels[1]);
    return sixteen;
  }
  static const Table thirtyTwo(kKernels[2]);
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

// Linear while the step moves (Doppler), with the same positions as one
// frame at a time: four frames' positions are walked first, and made as
// vectors when the last of them is short of the limit.
template <size_t C>
size_t MovingLinear(const float* __restrict buffer, Walk& w, float* __restrict out, size_t frames) {
  const uint64_t delta = static_cast<uint64_t>(w.delta);
  uint64_t pos = w.pos, step = w.step;
  size_t made = 0;
  for (; made + 4 <= frames; made += 4) {
    const uint64_t p1 = pos + step, p2 = p1 + step + delta, p3 = p2 + step + 2 * delta;
    if (p3 >= w.limit) break;
    const Floats4 f = FractionsOf(pos, p1, p2, p3);
    if constexpr (C == 1) {
      const float* x0 = buffer + (pos >> 32);
      const float* x1 = buffer + (p1 >> 32);
      const float* x2 = buffer + (p2 >> 32);
      const float* x3 = buffer + (p3 >> 32);
      const Floats4 here = {x0[0], x1[0], x2[0], x3[0]};
      const Floats4 next = {x0[1], x1[1], x2[1], x3[1]};
      Store4(out + made, here + f * (next - here));
    } else {
      const Floats4 a = Load4(buffer + 2 * (pos >> 32)), b = Load4(buffer + 2 * (p1 >> 32));
      const Floats4 c = Load4(buffer + 2 * (p2 >> 32)), d = Load4(buffer + 2 * (p3 >> 32));
      const Floats4 fa = __builtin_shufflevector(f, f, 0, 0, 1, 1);
      const Floats4 fc = __builtin_shufflevector(f, f, 2, 2, 3, 3);
      const Floats4 here = __builtin_shufflevector(a, b, 0, 1, 4, 5);
      const Floats4 next = __builtin_shufflevector(a, b, 2, 3, 6, 7);
      const Floats4 here2 = __builtin_shufflevector(c, d, 0, 1, 4, 5);
      const Floats4 next2 = __builtin_shufflevector(c, d, 2, 3, 6, 7);
      Store4(out + 2 * made, here + fa * (next - here));
      Store4(out + 2 * made + 4, here2 + fc * (next2 - here2));
    }
    pos = p3 + step + 3 * delta;
    step += 4 * delta;
  }
  for (; made < frames && pos < w.limit; ++made) {
    const float f = FractionOf(pos);
    const float* x = buffer + (pos >> 32) * C;
    for (size_t c = 0; c < C; ++c)
      out[made * C + c] = x[c] + f * (x[C + c] - x[c]);
    pos += step;
    step += delta;
  }
  w.pos = pos;
  w.step = step;
  return made;
}

template <size_t C>
size_t Linear(const float* __restrict buffer, size_t channels, Walk& w, float* __restrict out,
              size_t frames) {
  if constexpr (C == 1 || C == 2)
    return w.delta == 0 ? SteadyLinear<C>(buffer, w, out, frames)
                        : MovingLinear<C>(buffer, w, out, frames);
  else
    return w.Run(frames, [&](size_t made, uint64_t pos) {
      const float f = FractionOf(pos);
      const float* x = buffer + (pos >> 32) * channels;
      for (size_t c = 0; c < channels; ++c)
        out[made * channels + c] = x[c] + f * (x[channels + c] - x[c]);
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

// Four weights of one frame from the bank, from tap `k` of `row` (of
// width `w`, the next phase's row after it): read between two phases (`pf`
// of the way to the next) and two scales (`sf` of the way to the next,
// whose rows `next` are `nw` wide).
inline Floats4 Weights4(const float* __restrict row, size_t w, const float* __restrict next,
                        size_t nw, size_t k, float pf, float sf) {
  const Floats4 a = Load4(row + k), b = Load4(row + w + k);
  const Floats4 c = Load4(next + k), d = Load4(next + nw + k);
  const Floats4 here = a + pf * (b - a);
  return here + sf * ((c + pf * (d - c)) - here);
}

// The windowed sinc at any step: at each frame the filter of its phase and
// its scale, then a dot product, four taps at a time. The scale moves with
// the step, linearly across the frames from `scale` by `pace` a frame (a
// moving step moves evenly, and its log is as good as straight over a
// call). With N, the call stays in one scale whose filters are N taps wide.
template <size_t C, size_t N>
size_t Sinc(const SincBank& bank, const float* __restrict buffer, size_t channels, Walk& w,
            float* __restrict out, size_t frames, double scale, double pace) {
  const size_t ch = C != 0 ? C : channels;
  constexpr int kShift = 32 - kBankPhaseBits;
  const size_t first = std::min(static_cast<size_t>(std::max(0.0, scale)), kScales - 1);
  // In one scale, where its rows and the next scale's lie is known first.
  const float sf0 = static_cast<float>(scale - static_cast<double>(first));
  const float sfPace = static_cast<float>(pace);
  const size_t firstNext = std::min(first + 1, kScales - 1);
  const float* rows = bank.rows.data() + bank.offset[first];
  const float* nextRows =
      bank.rows.data() + bank.offset[firstNext] + (bank.width[firstNext] - bank.width[first]) / 2;
  return w.Run(frames, [&](size_t made, uint64_t pos) {
    const uint32_t frac = static_cast<uint32_t>(pos);
    const size_t phase = frac >> kShift;
    size_t n, nw;
    float sf;
    const float *row, *next;
    if constexpr (N != 0) {
      n = N;
      nw = bank.width[firstNext];
      sf = std::clamp(sf0 + sfPace * static_cast<float>(made), 0.0f, 1.0f);
      row = rows + phase * N;
      next = nextRows + phase * nw;
    } else {
      const double at = std::max(0.0, scale + pace * static_cast<double>(made));
      const size_t s = std::min(static_cast<size_t>(at), kScales - 1);
      sf = std::min(1.0f, static_cast<float>(at - static_cast<double>(s)));
      n = bank.width[s];
      row = bank.rows.data() + bank.offset[s] + phase * n;
      // The next scale's filter lies in the middle of its wider rows (the
      // last scale reads itself).
      const size_t t = std::min(s + 1, kScales - 1);
      nw = bank.width[t];
      next = bank.rows.data() + bank.offset[t] + phase * nw + (nw - n) / 2;
    }
    const float pf =
        static_cast<float>(frac & ((1u << kShift) - 1)) * (1.0f / static_cast<float>(1u << kShift));
    const float* x = buffer + ((pos >> 32) - (n / 2 - 1)) * ch;
    if constexpr (C == 1) {
      Floats4 acc = Weights4(row, n, next, nw, 0, pf, sf) * Load4(x);
      for (size_t k = 4; k < n; k += 4)
        acc += Weights4(row, n, next, nw, k, pf, sf) * Load4(x + k);
      out[made] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    } else if constexpr (C == 2) {
      // Each weight twice, for a left and a right sample side by side.
      Floats4 acc = {0, 0, 0, 0};
      for (size_t k = 0; k < n; k += 4) {
        const Floats4 wk = Weights4(row, n, next, nw, k, pf, sf);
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
        const Floats4 wk = Weights4(row, n, next, nw, k, pf, sf);
        for (size_t c = 0; c < ch; ++c)
          out[made * ch + c] += wk[0] * x[k * ch + c] + wk[1] * x[(k + 1) * ch + c] +
                                wk[2] * x[(k + 2) * ch + c] + wk[3] * x[(k + 3) * ch + c];
      }
    }
  });
}

// The bank's sinc for `channels`, at a compile-time width where the call
// stays in one scale of a common width.
template <size_t C>
size_t SincOf(const SincBank& bank, const float* buffer, size_t channels, Walk& w, float* out,
              size_t frames, double scale, double end) {
  const double pace = frames == 0 ? 0 : (end - scale) / static_cast<double>(frames);
  const size_t s = std::min(static_cast<size_t>(std::max(0.0, scale)), kScales - 1);
  if (s == std::min(static_cast<size_t>(std::max(0.0, end)), kScales - 1)) {
    switch (bank.width[s]) {
    case 12:
      return Sinc<C, 12>(bank, buffer, channels, w, out, frames, scale, pace);
    case 16:
      return Sinc<C, 16>(bank, buffer, channels, w, out, frames, scale, pace);
    case 24:
      return Sinc<C, 24>(bank, buffer, channels, w, out, frames, scale, pace);
    case 40:
      return Sinc<C, 40>(bank, buffer, channels, w, out, frames, scale, pace);
    default:
      break;
    }
  }
  return Sinc<C, 0>(bank, buffer, channels, w, out, frames, scale, pace);
}

} // namespace

Resampler::Resampler(size_t channels, int quality, size_t stageFrames)
    : channels_(channels), quality_(std::max(0, quality)), taps_(TapsOf(quality_)),
      stage_(std::max<size_t>(stageFrames, 2)) {
  Reset();
}

void Resampler::Ensure() {
  // Made silent, which Reset's silence before the first frame relies on.
  if (buffer_.empty()) buffer_.assign((3 * kMaxHalf + stage_) * channels_, 0.0f);
}

void Resampler::Release() { std::vector<float>().swap(buffer_); }

size_t Resampler::Lead() const { return kMaxHalf; }

size_t Resampler::Reach(uint64_t step) const {
  if (quality_ == 0) return 1;
  if (step <= kOne) return taps_ / 2;
  const SincBank& bank = TableOf<SincBank>(quality_);
  return bank.width[std::min(static_cast<size_t>(ScaleOf(static_cast<double>(step) / kOne)),
                             kScales - 1)] /
         2;
}

void Resampler::Reset() {
  // Silence before the first frame, so that the window has a past.
  if (!buffer_.empty()) std::fill_n(buffer_.begin(), Lead() * channels_, 0.0f);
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
  Ensure();
  const size_t capacity = buffer_.size() / channels_;
  // Compacted once less than half a stage is free past the end's silence.
  if (filled_ + kMaxHalf + stage_ / 2 > capacity) Compact();
  // Room for the silence that EndOfInput() adds stays free.
  frames = end_ == UINT64_MAX ? capacity - kMaxHalf - std::min(capacity - kMaxHalf, filled_) : 0;
  return buffer_.data() + filled_ * channels_;
}

void Resampler::Added(size_t frames) { filled_ += frames; }

void Resampler::EndOfInput() {
  if (end_ != UINT64_MAX) return;
  Ensure();
  Compact();
  end_ = static_cast<uint64_t>(filled_) << kFracBits;
  // Silence after the last frame, for the window to reach into.
  std::fill_n(buffer_.begin() + static_cast<ptrdiff_t>(filled_ * channels_), kMaxHalf * channels_,
              0.0f);
  filled_ += kMaxHalf;
}

bool Resampler::Drained() const { return end_ != UINT64_MAX && pos_ >= end_; }

namespace {

// Up to `want` frames from `buffer` along `w`, by the quality's kernel; the
// sinc's width is chosen for the widest step of the call, `target` or w's.
size_t RunKernel(int quality, size_t taps, size_t channels, const float* buffer, Walk& w,
                 uint64_t target, float* dest, size_t want) {
  constexpr uint64_t kOne = uint64_t{1} << 32;
  if (quality == 0)
    return channels == 1   ? Linear<1>(buffer, 1, w, dest, want)
           : channels == 2 ? Linear<2>(buffer, 2, w, dest, want)
                           : Linear<0>(buffer, channels, w, dest, want);
  if (std::max(w.step, target) <= kOne) {
    const float* table = TableOf<NarrowTable>(quality).rows.data();
    return taps == 8    ? NarrowOf<8>(table, buffer, channels, w, dest, want)
           : taps == 16 ? NarrowOf<16>(table, buffer, channels, w, dest, want)
                        : NarrowOf<32>(table, buffer, channels, w, dest, want);
  }
  const SincBank& bank = TableOf<SincBank>(quality);
  const double scale = ScaleOf(static_cast<double>(w.step) / kOne);
  const double end =
      w.delta == 0
          ? scale
          : ScaleOf(static_cast<double>(
                        w.step + static_cast<uint64_t>(w.delta * static_cast<int64_t>(want))) /
                    kOne);
  return channels == 1   ? SincOf<1>(bank, buffer, 1, w, dest, want, scale, end)
         : channels == 2 ? SincOf<2>(bank, buffer, 2, w, dest, want, scale, end)
                         : SincOf<0>(bank, buffer, channels, w, dest, want, scale, end);
}

uint64_t TargetOf(double step) {
  return static_cast<uint64_t>(
      std::llround(std::clamp(step, kMinStep, kMaxStep) * static_cast<double>(uint64_t{1} << 32)));
}

} // namespace

size_t Resampler::Render(float* out, size_t frames, double step) {
  if (frames == 0) return 0;
  const uint64_t target = TargetOf(step);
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
    const size_t got = RunKernel(quality_, taps_, channels_, buffer_.data(), w, target,
                                 out + made * channels_, frames - made);
    if (got == 0) break;
    made += got;
  }
  pos_ = w.pos;
  step_ = made == frames ? target : w.step;
  return made;
}

size_t Resampler::RenderOver(const float* data, uint64_t& at, uint64_t front, float* out,
                             size_t frames, double step) {
  if (frames == 0) return 0;
  const uint64_t target = TargetOf(step);
  if (step_ == 0) step_ = target;
  const int64_t delta =
      (static_cast<int64_t>(target) - static_cast<int64_t>(step_)) / static_cast<int64_t>(frames);
  Walk w{at, delta == 0 ? target : step_, delta, 0};
  const size_t reach = Reach(std::max(w.step, target));
  if (front <= reach) return 0;
  w.limit = static_cast<uint64_t>(front - reach) << kFracBits;
  const size_t made =
      w.pos >= w.limit ? 0 : RunKernel(quality_, taps_, channels_, data, w, target, out, frames);
  at = w.pos;
  step_ = made == frames ? target : w.step;
  return made;
}

size_t Resampler::Reaches(double step) const { return Reach(std::max(step_, TargetOf(step))); }

uint64_t Resampler::InputPosition(uint64_t next) const {
  return pos_ + ((next - filled_) << kFracBits);
}

void Resampler::Hold(const float* data, uint64_t at, uint64_t next) {
  Ensure();
  const uint64_t from = (at >> kFracBits) - Lead();
  filled_ = static_cast<size_t>(next - from);
  std::copy_n(data + from * channels_, filled_ * channels_, buffer_.begin());
  pos_ = (static_cast<uint64_t>(Lead()) << kFracBits) | (at & (kOne - 1));
  end_ = UINT64_MAX;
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
  const size_t n = buffer_.empty() ? 0 : std::min(maxFrames, Unplayed());
  if (n > 0)
    std::copy_n(buffer_.begin() + static_cast<ptrdiff_t>(from * channels_), n * channels_, out);
  Reset();
  return n;
}

} // namespace hostbass
