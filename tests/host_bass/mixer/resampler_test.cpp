// The host BASS's resampler by its effect on sines: what 44.1 to 48 kHz
// adds beside the tone (images and aliases) at each quality, in mono,
// stereo and six channels; a sweep fed and taken in uneven pieces with no
// click; a rate slide with no jump; and the end of the input played out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "mixer/resampler.h"
#include "tone_purity.h"

namespace hostbass {
namespace {

constexpr double kIn = 44100, kOut = 48000;

// Resamples `frames` input frames of `signal(channel, frame)`, fed and
// taken in pieces of the sizes given in turn, at a step `stepAt(output frame)`.
template <typename Signal, typename Step>
std::vector<float> Convert(Resampler& r, size_t channels, size_t frames, Signal signal, Step stepAt,
                           std::vector<size_t> feeds = {1024}, std::vector<size_t> takes = {512}) {
  std::vector<float> out;
  size_t fed = 0, turn = 0;
  while (!r.Drained()) {
    const size_t take = takes[turn % takes.size()];
    const size_t at = out.size() / channels;
    out.resize((at + take) * channels);
    const size_t made = r.Render(out.data() + at * channels, take, stepAt(at + take));
    out.resize((at + made) * channels);
    if (made == take) {
      ++turn;
      continue;
    }
    if (fed == frames) {
      r.EndOfInput();
      continue;
    }
    size_t room = 0;
    float* space = r.Space(room);
    const size_t n = std::min({room, frames - fed, feeds[turn % feeds.size()]});
    for (size_t f = 0; f < n; ++f)
      for (size_t c = 0; c < channels; ++c)
        space[f * channels + c] = signal(c, fed + f);
    r.Added(n);
    fed += n;
    ++turn;
  }
  return out;
}

// A sine of `hz` and amplitude 0.5 at `inRate`, played at `pitch` times its
// rate into `outRate`: the spectrum of 4800 frames past the start, with
// levels in dB against the sine's amplitude.
struct Played {
  ToneSpectrum spectrum;
  double toneDb, worstDb; // the tone at its played frequency, and beside it
};
Played Play(int quality, double inRate, double outRate, double pitch, double hz) {
  Resampler r(1, quality);
  const double step = pitch * inRate / outRate;
  const size_t input = static_cast<size_t>(16000 * step) + 256;
  const std::vector<float> out = Convert(
      r, 1, input,
      [&](size_t, size_t f) {
        return static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(f) / inRate));
      },
      [&](size_t) { return step; });
  ToneSpectrum spectrum(out, 1, 0, 9600, outRate);
  const double half = 20 * std::log10(0.5);
  return {spectrum, spectrum.ToneDb(hz * pitch) - half, spectrum.WorstBesideDb(hz * pitch) - half};
}

// Stepped tones from 0.5 to 20 kHz (on the spectrum's bins) played at
// `pitch` from `inRate` into `outRate`: what comes out beside each tone,
// against the tone where it lies in the output's band, else (the pitch
// pushed it past the output's Nyquist, where it must be cut) against the
// tone that went in.
struct SweepCase {
  const char* name;
  double inRate, outRate, pitch, top; // tones up to `top`
  double goalDb[4];                   // of each quality; 0 for none
};

class ResamplerSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ResamplerSweep, EveryToneIsCleanBesideIt) {
  const SweepCase& c = GetParam();
  const double bin = c.outRate / ToneSpectrum::kN / c.pitch;
  for (int quality = 1; quality <= 3; ++quality) {
    if (c.goalDb[quality] == 0) continue;
    double worst = -300, worstAt = 0;
    for (double hz = 500; hz <= c.top; hz += 500) {
      const double tone = std::round(hz / bin) * bin;
      const Played p = Play(quality, c.inRate, c.outRate, c.pitch, tone);
      const double beside =
          p.worstDb - (tone * c.pitch < c.outRate / 2 ? std::min(0.0, p.toneDb) : 0.0);
      if (beside > worst) worst = beside, worstAt = hz;
    }
    EXPECT_LE(worst, c.goalDb[quality])
        << c.name << ", quality " << quality << ", worst at " << worstAt << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(
    StepsAboveAndBelowOne, ResamplerSweep,
    ::testing::Values(
        // A 48 kHz source on a 44.1 kHz device, as BASS is started on one.
        SweepCase{"48 to 44.1 kHz", 48000, 44100, 1, 18000, {0, -60, -60, -90}},
        // Tones from 12.5 kHz up go past the output's Nyquist.
        SweepCase{"pitch x2", 44100, 48000, 2, 20000, {0, -60, -60, -90}},
        SweepCase{"96 to 48 kHz", 96000, 48000, 1, 20000, {0, -90, -90, -90}},
        // Going up, 32 points to where the tone meets the cut-off.
        SweepCase{"44.1 to 48 kHz", 44100, 48000, 1, 18000, {0, 0, 0, -90}}),
    [](const ::testing::TestParamInfo<SweepCase>& info) {
      std::string name = info.param.name;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

TEST(Resampler, ToneLevelMovesSmoothlyWithTheStep) {
  // A tone at a fixed played frequency, its source's rate moved 1 % at a
  // time from below the output's to 3 times it, across 1 and every scale
  // of the filter: its level never jumps. Steps are taken where the tone
  // lies well inside the lower rate's band.
  for (int quality = 1; quality <= 3; quality += 2) {
    for (double hz : {1000.0, 8000.0, 14000.0}) {
      double last = 0, worstJump = 0, worstAt = 0;
      bool first = true;
      for (double step = std::max(0.5, hz / (0.6 * 24000)); step <= 3; step *= 1.01) {
        const double level = Play(quality, 48000 * step, 48000, 1, hz).toneDb;
        if (!first && std::abs(level - last) > worstJump)
          worstJump = std::abs(level - last), worstAt = step;
        last = level, first = false;
      }
      EXPECT_LE(worstJump, 0.1) << "quality " << quality << ", " << hz << " Hz, at step "
                                << worstAt;
    }
  }
}

TEST(Resampler, EveryStepGivesFiniteOutput) {
  // Steps from 1/1000 to 1000, each block at another, near and far jumps
  // alike, in mono, stereo and six channels: nothing but finite samples.
  std::vector<double> steps;
  for (double step = 0.001; step <= 1000.5; step *= 1.6)
    steps.push_back(step);
  steps.push_back(1000);
  for (int quality = 0; quality <= 3; ++quality) {
    for (size_t channels : {1, 2, 6}) {
      Resampler r(channels, quality);
      size_t turn = 0;
      const std::vector<float> out = Convert(
          r, channels, 400000,
          [](size_t c, size_t f) {
            return static_cast<float>(0.9 * std::sin(0.37 * static_cast<double>(f) + c));
          },
          [&](size_t) {
            // Neighbours, then the far ends in turn.
            ++turn;
            return turn % 3 == 0 ? steps[(turn * 7) % steps.size()] : steps[turn % steps.size()];
          },
          {1024, 77}, {64, 3, 256});
      ASSERT_FALSE(out.empty());
      const auto bad = std::find_if(out.begin(), out.end(),
                                    [](float v) { return !std::isfinite(v) || std::abs(v) > 4; });
      EXPECT_EQ(bad, out.end()) << "quality " << quality << ", " << channels << " channels, at "
                                << (bad - out.begin());
    }
  }
}

struct SpectrumCase {
  int quality;
  size_t channels;
  double hz;
  double worstDb; // the most that any image or alias may reach
};

class ResamplerSpectrum : public ::testing::TestWithParam<SpectrumCase> {};

TEST_P(ResamplerSpectrum, ImagesAndAliasesStayBelowTheGoal) {
  const SpectrumCase& c = GetParam();
  Resampler r(c.channels, c.quality);
  // Each channel its own phase, so that a channel mixed up with another shows.
  auto sine = [&](size_t ch, size_t f) {
    return static_cast<float>(
        0.5 * std::sin(2 * M_PI * c.hz * static_cast<double>(f) / kIn + static_cast<double>(ch)));
  };
  const std::vector<float> out =
      Convert(r, c.channels, 22050, sine, [](size_t) { return kIn / kOut; });
  ASSERT_NEAR(static_cast<double>(out.size() / c.channels), 24000, 2);
  for (size_t ch = 0; ch < c.channels; ++ch)
    EXPECT_LT(WorstBesideTone(out, c.channels, ch, 9600, c.hz), c.worstDb)
        << "quality " << c.quality << ", channel " << ch << " of " << c.channels;
}

INSTANTIATE_TEST_SUITE_P(
    FromCdRateTo48k, ResamplerSpectrum,
    ::testing::Values(SpectrumCase{0, 1, 1000, -60}, SpectrumCase{0, 2, 10000, -20},
                      SpectrumCase{1, 1, 1000, -80}, SpectrumCase{1, 2, 1000, -80},
                      SpectrumCase{1, 1, 10000, -50}, SpectrumCase{1, 2, 10000, -50},
                      SpectrumCase{1, 6, 10000, -50}, SpectrumCase{2, 2, 1000, -90},
                      SpectrumCase{2, 2, 10000, -90}, SpectrumCase{3, 2, 1000, -95},
                      SpectrumCase{3, 1, 10000, -95}));

TEST(Resampler, HalvingTheRateWidensTheSincWithoutAliases) {
  // 96 to 48 kHz, where the sinc is widened by the step: sines well inside
  // the new band come out as clean as going up.
  for (int quality : {1, 2, 3}) {
    for (double hz : {1000.0, 10000.0}) {
      Resampler r(1, quality);
      auto sine = [hz](size_t, size_t f) {
        return static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(f) / 96000));
      };
      const std::vector<float> out = Convert(r, 1, 48000, sine, [](size_t) { return 2.0; });
      ASSERT_NEAR(static_cast<double>(out.size()), 24000, 2);
      EXPECT_LT(WorstBesideTone(out, 1, 0, 9600, hz), -80) << quality << ", " << hz << " Hz";
    }
  }
}

// The greatest second difference of a channel against what a sine of
// `hz` at the output can reach: a click or a jump in position is far above.
double WorstBend(const std::vector<float>& out, size_t channels, size_t from, size_t to,
                 double amplitude, double hz) {
  const double bound = amplitude * std::pow(2 * M_PI * hz / kOut, 2);
  double worst = 0;
  for (size_t n = from + 1; n + 1 < to; ++n) {
    const double bend = out[(n + 1) * channels] - 2.0 * out[n * channels] + out[(n - 1) * channels];
    worst = std::max(worst, std::abs(bend) / bound);
  }
  return worst;
}

TEST(Resampler, SweepFedAndTakenInUnevenPiecesHasNoClick) {
  // Up to 4 kHz over two seconds, a phase that is continuous by construction.
  constexpr double kSeconds = 2, kTop = 4000;
  auto sweep = [](size_t, size_t f) {
    const double t = static_cast<double>(f) / kIn;
    return static_cast<float>(0.5 * std::sin(M_PI * kTop / kSeconds * t * t));
  };
  for (int quality = 0; quality <= 3; ++quality) {
    for (size_t channels : {1, 2}) {
      Resampler r(channels, quality);
      const std::vector<float> out =
          Convert(r, channels, static_cast<size_t>(kSeconds * kIn), sweep,
                  [](size_t) { return kIn / kOut; }, {1, 37, 1024, 5, 300}, {7, 512, 1, 99});
      ASSERT_NEAR(static_cast<double>(out.size() / channels), kSeconds * kOut, 2);
      // Past the start, where the window first meets the sweep.
      EXPECT_LT(WorstBend(out, channels, 64, out.size() / channels - 64, 0.5, kTop), 1.1)
          << "quality " << quality << ", " << channels << " channel(s)";
    }
  }
}

TEST(Resampler, RateSlideIsContinuousAcrossUpAndDown) {
  // 441 Hz played from 0.5x to 2x its rate and back, in blocks of 64, as a
  // frequency slide moves it: the position never jumps, and the input taken
  // is the sum of the steps.
  constexpr double kHz = 441;
  constexpr size_t kFrames = 96000, kBlock = 64;
  auto sine = [](size_t, size_t f) {
    return static_cast<float>(0.5 * std::sin(2 * M_PI * kHz * static_cast<double>(f) / kIn));
  };
  auto stepAt = [](size_t frame) {
    const double x = static_cast<double>(frame) / kFrames; // 0..1 and on
    const double speed = x < 0.5 ? 0.5 + 3 * x : 2 - 3 * (x - 0.5);
    return std::max(0.5, speed) * kIn / kOut;
  };
  for (int quality = 0; quality <= 3; ++quality) {
    Resampler r(1, quality);
    double consumed = 0;
    for (size_t f = 0; f < kFrames; ++f)
      consumed += stepAt(f + 1);
    const size_t input = static_cast<size_t>(consumed);
    const std::vector<float> out = Convert(r, 1, input, sine, stepAt, {1024}, {kBlock});
    EXPECT_NEAR(static_cast<double>(out.size()), kFrames, kFrames * 0.002) << quality;
    EXPECT_LT(WorstBend(out, 1, 64, out.size() - 64, 0.5, 2 * kHz), 1.1) << "quality " << quality;
  }
}

TEST(Resampler, EndOfInputPlaysOutWhatItHolds) {
  for (int quality = 0; quality <= 3; ++quality) {
    Resampler r(2, quality);
    const std::vector<float> out = Convert(
        r, 2, 1000, [](size_t c, size_t) { return c == 0 ? 0.5f : -0.25f; },
        [](size_t) { return kIn / kOut; });
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 1000 * kOut / kIn, 1) << quality;
    EXPECT_NEAR(out[500 * 2], 0.5, 1e-4) << quality;
    EXPECT_NEAR(out[500 * 2 + 1], -0.25, 1e-4) << quality;
  }
}

TEST(Resampler, LargeStepsSkipTheInputTheyPass) {
  // Far above its rate (a step of 7.3, and of 200), each frame made lies
  // where the steps put it in a ramp, however the input came in pieces.
  for (double step : {7.3, 200.0}) {
    for (int quality : {0, 1}) {
      Resampler r(1, quality);
      constexpr size_t kFrames = 100000;
      const std::vector<float> out = Convert(
          r, 1, kFrames, [](size_t, size_t f) { return static_cast<float>(f); },
          [step](size_t) { return step; }, {460, 300, 7, 1024}, {8, 64});
      EXPECT_NEAR(static_cast<double>(out.size()), kFrames / step, 2) << step << " " << quality;
      for (size_t k = 10; k + 10 < out.size(); ++k)
        ASSERT_NEAR(out[k], k * step, 0.01 * step) << k << ", step " << step << " " << quality;
    }
  }
}

TEST(Resampler, UnplayedFramesComeBackInOrder) {
  // What a channel gets back when it stops resampling continues the input
  // where the output reached, with no frame lost or repeated.
  Resampler r(1, 1);
  size_t room = 0;
  float* space = r.Space(room);
  ASSERT_GE(room, 500u);
  for (size_t f = 0; f < 500; ++f)
    space[f] = static_cast<float>(f);
  r.Added(500);
  std::vector<float> out(300);
  ASSERT_EQ(r.Render(out.data(), 100, 1.0), 100u);
  ASSERT_EQ(r.Render(out.data(), 200, 1.5), 200u);
  std::vector<float> rest(500);
  const size_t n = r.TakeUnplayed(rest.data(), rest.size());
  // 100 frames at a step of 1, then 200 with the step moving in even
  // increments from 1 to 1.5: the next position 100 + 200 + 0.5 / 200 *
  // (200 * 199 / 2) = 349.75, the last frame made at 348.25; 349 is next.
  ASSERT_EQ(n, 500u - 349);
  for (size_t i = 0; i < n; ++i)
    ASSERT_EQ(rest[i], static_cast<float>(349 + i)) << i;
}

} // namespace
} // namespace hostbass
