// The host BASS shaping sound: 3D places, effects, DSP callbacks, spectra
// and levels, links and the channel controls, and the syncs they fire, each
// judged by what it renders. Signals come from push streams; decoding
// channels are read with BASS_ChannelGetData, playing ones rendered on
// demand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_bass_fixture.h"
#include "material/signal.h"

namespace {

// Writes the same value to the channels of a frame, so a two-channel sine is equal on both sides.
// The phase starts at zero: frame 0 is 0 and tells a test nothing about sign or gain, which is why
// checks on single samples look at later frames.
std::vector<float> Sine(double hz, double amplitude, size_t frames, size_t chans = 1) {
  std::vector<float> out(frames * chans);
  for (size_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < chans; ++c)
      out[f * chans + c] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * f / kRate));
  return out;
}

// One channel of interleaved data.
std::vector<float> Side(const std::vector<float>& data, size_t chans, size_t channel) {
  std::vector<float> out;
  for (size_t i = channel; i < data.size(); i += chans)
    out.push_back(data[i]);
  return out;
}

// The bounds count values, not frames, so a caller with interleaved stereo has to double its frame
// numbers. The end is clamped to the data and an empty range gives 0 instead of dividing by zero.
double Rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  double sum = 0;
  for (size_t i = from; i < to; ++i)
    sum += double(x[i]) * x[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// As in Rms, the bounds are value indexes: Peak(out, 2 * end) on stereo data starts at frame
// `end`. An empty range gives 0.
double Peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  double peak = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i)
    peak = std::max(peak, std::fabs(double(x[i])));
  return peak;
}

// The amplitude of the component at `hz` (a projection on its sine and
// cosine over whole data).
double Amplitude(const std::vector<float>& x, double hz, double rate = kRate) {
  // The projection is exact when the data holds whole periods of `hz`. 441 Hz over 44100 samples
  // is 441 periods, so the harmonics of that sine do not leak into one another. With a partial
  // period left over the result is approximate.
  double s = 0, c = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    s += x[i] * std::sin(2 * M_PI * hz * i / rate);
    c += x[i] * std::cos(2 * M_PI * hz * i / rate);
  }
  // A sine of amplitude A sums to A * N / 2 against its own phase, hence the factor 2 / N. Taking
  // the root of both squares makes the answer independent of the phase.
  return 2 * std::sqrt(s * s + c * c) / double(x.size());
}

// The frequency of a sine, by its rising zero crossings.
double Frequency(const std::vector<float>& x) {
  std::vector<double> crossings;
  // Places the crossing between two samples by linear interpolation. With -0.1 at i - 1 and 0.3 at
  // i the fraction is -0.1 / -0.4 = 0.25, so the crossing lies at i - 0.75. Without it the first
  // and last crossing could each be off by up to a sample.
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) crossings.push_back(i - 1 + x[i - 1] / (x[i - 1] - x[i]));
  // One crossing does not span a period, so there is no frequency to give. Otherwise n crossings
  // span n - 1 periods, and dividing by the distance from first to last averages over all of them.
  if (crossings.size() < 2) return 0;
  return (crossings.size() - 1) * double(kRate) / (crossings.back() - crossings.front());
}

// Takes an amplitude ratio, not a power: 0.5 gives about -6 dB and 0.25 about -12 dB. A gain of 0
// gives minus infinity.
double Db(double gain) { return 20 * std::log10(gain); }

// The common base of these tests: a device opened with 3D support, and helpers that turn a vector
// of floats into a stream and back. Decoder and Decode belong together, because a decoding channel
// moves only when its data is read, while the streams that are played advance through Render.
class Shaping : public HostBassTest {
protected:
  Shaping() : HostBassTest(BASS_DEVICE_3D) {}
  void TearDown() override {
    HostBassTest::TearDown();
    // FLOATDSP is a setting of the library and not of one channel, and one of the tests switches
    // it on. Left at 1, it would hand floats to the DSPs of later tests that read their buffer as
    // 16-bit samples.
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 0);
  }

  // A float push stream holding `data`, ended.
  static DWORD Pushed(const std::vector<float>& data, DWORD chans, DWORD flags) {
    DWORD stream =
        BASS_StreamCreate(kRate, chans, flags | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
    // The length is in bytes and shares its argument with the end flag. That flag tells BASS no
    // more data will come, so the stream ends after its last frame instead of stalling for more,
    // and the whole signal has to go in with this one call.
    BASS_StreamPutData(stream, data.data(), DWORD(data.size() * 4) | BASS_STREAMPROC_END);
    return stream;
  }
  static DWORD Decoder(const std::vector<float>& data, DWORD chans = 1) {
    return Pushed(data, chans, BASS_STREAM_DECODE);
  }
  // Reads from where the last call stopped, so consecutive calls walk through the signal. The
  // result is cut to what was delivered: shorter than asked for near the end of the stream, and
  // empty when the read failed, so the size has to be checked before indexing where that matters.
  static std::vector<float> Decode(DWORD stream, size_t frames, size_t chans = 1) {
    std::vector<float> out(frames * chans);
    DWORD got = BASS_ChannelGetData(stream, out.data(), DWORD(out.size() * 4) | BASS_DATA_FLOAT);
    EXPECT_NE(got, 0xFFFFFFFFu) << BASS_ErrorGetCode();
    // The return value is a byte count, or all bits set for an error. Dividing the error value by
    // 4 would resize the vector to about a billion floats, so it is told apart first.
    out.resize(got == 0xFFFFFFFFu ? 0 : got / 4);
    return out;
  }
};

// ---- 3D ----

class Space : public Shaping {
protected:
  // A mono 1 kHz source with the 3D flag, min distance 1, playing.
  DWORD Source() {
    // Four seconds are more than the tests built on it use up, even where the Doppler shift makes
    // the source run faster than its own rate. A source that ended early would read as a fall in
    // level.
    DWORD stream = Pushed(Sine(1000, 0.5, 4 * kRate), 1, BASS_SAMPLE_3D);
    // A -1 leaves a setting as it is, here the cone's two angles and its outside volume. The
    // minimum distance of 1 makes the expected levels easy to work out: at distance d with
    // roll-off 1 the level is 1 / d.
    EXPECT_TRUE(BASS_ChannelSet3DAttributes(stream, BASS_3DMODE_NORMAL, 1, 1000, -1, -1, -1));
    EXPECT_TRUE(BASS_ChannelPlay(stream, 0));
    return stream;
  }
  static void Place(DWORD stream, BASS_3DVECTOR at, BASS_3DVECTOR orient = {0, 0, 0},
                    BASS_3DVECTOR velocity = {0, 0, 0}) {
    // Vectors left out by the caller go in as zeros, not as null, so each call also clears an
    // earlier orientation and velocity. A test that needs a cone direction or a speed has to pass
    // it again whenever it moves the source.
    EXPECT_TRUE(BASS_ChannelSet3DPosition(stream, &at, &orient, &velocity));
    BASS_Apply3D();
  }
  // Left and right RMS of the next tenth of a second.
  static std::pair<double, double> Sides() {
    // Rendering moves playback on, so two calls in a row measure two different stretches of sound.
    // A tenth of a second holds 100 whole periods of the 1 kHz source, which makes the RMS its
    // amplitude divided by the root of 2.
    std::vector<float> out = Render(kRate / 10);
    return {Rms(Side(out, 2, 0)), Rms(Side(out, 2, 1))};
  }
};

TEST_F(Space, ASourceOnTheRightIsLouderOnTheRight) {
  DWORD stream = Source();
  // Positive x is to the listener's right. At distance 5 the level is a fifth, so the right side
  // should give about 0.5 / 1.414 / 5 = 0.071, clear of the 0.05 asked for below.
  Place(stream, {5, 0, 0});
  auto [left, right] = Sides();
  EXPECT_GT(right, 0.05);
  EXPECT_LT(left, right / 10);
  // Turned around, the listener hears it on the left.
  BASS_3DVECTOR front{0, 0, -1}, top{0, 1, 0};
  // The two nulls keep the listener's position and velocity. Only the direction turns, from the
  // default of facing along positive z to facing along negative z, so a source that has not moved
  // changes sides.
  ASSERT_TRUE(BASS_Set3DPosition(nullptr, nullptr, &front, &top));
  BASS_Apply3D();
  auto [left2, right2] = Sides();
  EXPECT_NEAR(left2, right, 1e-3);
  EXPECT_LT(right2, left2 / 10);
}

TEST_F(Space, DoublingTheDistanceHalvesTheLevelWithRollOffOne) {
  DWORD stream = Source();
  // Zero marks the first pass, which has nothing to be compared with. The levels at distances 2, 4
  // and 8 are 1/2, 1/4 and 1/8, so each later pass should find half the one before.
  double previous = 0;
  for (float z : {2.0f, 4.0f, 8.0f}) {
    Place(stream, {0, 0, z});
    Sides(); // the step that moves to the new level
    double level = Sides().first;
    if (previous > 0) {
      EXPECT_NEAR(level / previous, 0.5, 0.005) << z;
    }
    previous = level;
  }
  // Roll-off 2 makes the fall steeper: min / (min + 2 (d - min)).
  ASSERT_TRUE(BASS_Set3DFactors(-1, 2, -1));
  BASS_Apply3D();
  Sides();
  // `previous` still holds the level at distance 8 with roll-off 1, that is 1/8. With roll-off 2
  // it is 1 / (1 + 2 * 7) = 1/15, so the ratio should be 8/15, about 0.533. Using a ratio leaves
  // the source's own amplitude out of it.
  EXPECT_NEAR(Sides().first / previous, (1.0 / 15) / (1.0 / 8), 0.005);
}

TEST_F(Space, BehindTheOutsideConeTheLevelIsTheOutsideVolume) {
  DWORD stream = Source();
  // The -1s keep the mode and the distances that Source set. The inside angle is 90 degrees and
  // the outside angle 180, measured across the whole cone, so a source pointing straight away from
  // the listener is well outside it and plays at a quarter of its level.
  ASSERT_TRUE(BASS_ChannelSet3DAttributes(stream, -1, -1, -1, 90, 180, 0.25f));
  Place(stream, {0, 0, 2}, {0, 0, -1}); // facing the listener
  Sides();
  double facing = Sides().first;
  Place(stream, {0, 0, 2}, {0, 0, 1}); // facing away
  Sides();
  // Both readings are taken at distance 2, so the fall with distance cancels and the ratio is the
  // cone's effect alone.
  EXPECT_NEAR(Sides().first / facing, 0.25, 0.005);
  DWORD mode;
  float min, max, outvol;
  DWORD iangle, oangle;
  ASSERT_TRUE(BASS_ChannelGet3DAttributes(stream, &mode, &min, &max, &iangle, &oangle, &outvol));
  // Mode 0 is BASS_3DMODE_NORMAL. Together with the minimum distance it shows that the -1s passed
  // above did not overwrite what was set before.
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(min, 1.0f);
  EXPECT_EQ(iangle, 90u);
  EXPECT_EQ(oangle, 180u);
  EXPECT_EQ(outvol, 0.25f);
}

TEST_F(Space, AnApproachingSourcePlaysAtTheDopplerShiftedRate) {
  DWORD stream = Source();
  // A tenth of the speed of sound towards the listener: 1 / 0.9 the rate.
  Place(stream, {0, 0, 100}, {0, 0, 0}, {0, 0, -34.33f});
  // Drops the stretch in which the new rate sets in, as a few periods at the old rate would pull
  // the average frequency. One side is then picked out, because interleaved values would upset the
  // crossing count. The low level at distance 100 does not matter to zero crossings.
  Render(kRate / 10);
  EXPECT_NEAR(Frequency(Side(Render(kRate / 2), 2, 0)), 1000 / 0.9, 2);
  // A Doppler factor of 2 doubles the effect of the same speed.
  ASSERT_TRUE(BASS_Set3DFactors(-1, -1, 2));
  BASS_Apply3D();
  Render(kRate / 10);
  // With factor 2 the speed counts as a fifth of the speed of sound, giving 1000 / (1 - 0.2) =
  // 1250 Hz, against 1111 Hz before.
  EXPECT_NEAR(Frequency(Side(Render(kRate / 2), 2, 0)), 1000 / 0.8, 2);
}

TEST_F(Space, NothingChangesBeforeApply3D) {
  DWORD stream = Source();
  BASS_3DVECTOR right{5, 0, 0};
  // Sets the position without calling Place, which would apply it at once. The nulls leave the
  // orientation and velocity alone.
  ASSERT_TRUE(BASS_ChannelSet3DPosition(stream, &right, nullptr, nullptr));
  ASSERT_TRUE(BASS_Set3DFactors(-1, 3, -1));
  auto [left, rightLevel] = Sides();
  EXPECT_NEAR(left, rightLevel, 1e-6); // still where it was: at the listener
  // Within the minimum distance there is no fall in level, so both sides carry the full 0.5 sine,
  // an RMS of about 0.354.
  EXPECT_NEAR(left, 0.5 / std::sqrt(2.0), 1e-3);
  BASS_3DVECTOR back;
  ASSERT_TRUE(BASS_ChannelGet3DPosition(stream, &back, nullptr, nullptr));
  EXPECT_EQ(back.x, 5.0f); // what was set reads back at once
  BASS_Apply3D();
  Sides();
  auto [left2, right2] = Sides();
  EXPECT_LT(left2, right2 / 10);
  // Both pending changes arrive with one Apply3D: distance 5 and roll-off 3 give 1 / (1 + 3 * (5 -
  // 1)) = 1/13, an RMS of about 0.027 on the right. Either change alone would give a different
  // number.
  EXPECT_NEAR(right2, 0.5 / std::sqrt(2.0) / (1 + 3 * 4), 1e-3);
}

// BASS_SAMPLE_MUTEMAX, given or turned on and off with ChannelFlags, mutes
// a source from its maximum distance on, from the next Apply3D; nearer,
// it sounds.
TEST_F(Space, MuteMaxSilencesASourceFromItsMaximumDistance) {
  DWORD stream = Source();
  ASSERT_TRUE(BASS_ChannelSet3DAttributes(stream, -1, 1, 10, -1, -1, -1));
  Place(stream, {0, 0, 10});
  EXPECT_GT(Sides().first, 0.01);
  EXPECT_EQ(BASS_ChannelFlags(stream, BASS_SAMPLE_MUTEMAX, BASS_SAMPLE_MUTEMAX) &
                BASS_SAMPLE_MUTEMAX,
            DWORD(BASS_SAMPLE_MUTEMAX));
  BASS_Apply3D();
  auto [left, right] = Sides();
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
  Place(stream, {0, 0, 9});
  EXPECT_GT(Sides().first, 0.01);
  Place(stream, {0, 0, 20});
  EXPECT_EQ(Sides().first, 0);
  BASS_ChannelFlags(stream, 0, BASS_SAMPLE_MUTEMAX);
  BASS_Apply3D();
  EXPECT_GT(Sides().first, 0.01);
}

TEST_F(Space, WithoutThe3DFlagTheAnswerIsError21) {
  DWORD flat = Pushed(Sine(1000, 0.5, kRate), 1, 0);
  BASS_3DVECTOR at{1, 0, 0};
  EXPECT_FALSE(BASS_ChannelSet3DPosition(flat, &at, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
  EXPECT_FALSE(BASS_ChannelSet3DAttributes(flat, 0, 1, 2, -1, -1, -1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
  DWORD source = Pushed(Sine(1000, 0.5, kRate), 1, BASS_SAMPLE_3D);
  EXPECT_FALSE(BASS_ChannelSet3DAttributes(source, 3, -1, -1, -1, -1, -1)); // no mode 3
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_FALSE(BASS_ChannelSet3DAttributes(source, -1, -1, -1, 200, 100, -1)); // inside > outside
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_FALSE(BASS_Set3DFactors(1, 11, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

  // Opens the device again without BASS_DEVICE_3D. BASS_Free took the earlier streams with it, so
  // a new one is made, and now even a stream created with the 3D flag is refused, as are the calls
  // for the listener.
  ASSERT_TRUE(BASS_Free());
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
  source = Pushed(Sine(1000, 0.5, kRate), 1, BASS_SAMPLE_3D);
  EXPECT_FALSE(BASS_ChannelSet3DPosition(source, &at, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
  EXPECT_FALSE(BASS_Set3DFactors(1, 1, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
  EXPECT_FALSE(BASS_Get3DPosition(&at, nullptr, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
}

// ---- Effects ----

template <class P> DWORD WithEffect(DWORD stream, DWORD type, std::function<void(P&)> change) {
  // Attaches the effect at priority 0, reads its current parameters, lets the caller change them
  // and writes them back, so fields the caller leaves alone keep their defaults. P has to be the
  // structure that belongs to `type`: BASS receives a bare pointer and fills in as many bytes as
  // the type has, which would run past a smaller structure.
  DWORD fx = BASS_ChannelSetFX(stream, type, 0);
  EXPECT_NE(fx, 0u) << BASS_ErrorGetCode();
  P params;
  EXPECT_TRUE(BASS_FXGetParameters(fx, &params));
  change(params);
  EXPECT_TRUE(BASS_FXSetParameters(fx, &params)) << BASS_ErrorGetCode();
  return fx;
}

TEST_F(Shaping, EchoRepeatsAtItsDelayWithItsFeedback) {
  std::vector<float> impulse(kRate);
  impulse[0] = 1;
  for (BOOL panDelay : {0, 1}) {
    std::vector<float> stereo(2 * kRate);
    stereo[0] = 1; // on the left only
    // Left delay 100 ms is 4410 frames and right delay 200 ms is 8820. With half dry and half wet,
    // the impulse gives 0.5 at once and 0.5 again after the left delay, and each further pass
    // through the feedback halves it.
    DWORD stream = Decoder(stereo, 2);
    WithEffect<BASS_DX8_ECHO>(stream, BASS_FX_DX8_ECHO, [&](BASS_DX8_ECHO& p) {
      p = {50, 50, 100, 200, panDelay};
    });
    std::vector<float> out = Decode(stream, kRate, 2);
    std::vector<float> left = Side(out, 2, 0), right = Side(out, 2, 1);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    EXPECT_FLOAT_EQ(left[4410], 0.5f) << panDelay;
    if (panDelay == 0) {
      // Each repeat on its own side, at half the level of the one before.
      EXPECT_FLOAT_EQ(left[8820], 0.25f);
      EXPECT_FLOAT_EQ(left[13230], 0.125f);
      EXPECT_EQ(Peak(right), 0.0);
    } else {
      // The feedback crosses over: the right side repeats the left's echo
      // after its own delay.
      EXPECT_FLOAT_EQ(right[4410 + 8820], 0.25f);
      EXPECT_FLOAT_EQ(left[4410 + 8820 + 4410], 0.125f);
    }
    // The delays are both multiples of 4410 frames, so echoes can fall only on such frames.
    // Everything between them must be exactly zero, which catches an echo that is smeared or a
    // frame off.
    double rest = 0;
    for (size_t f = 1; f < left.size(); ++f)
      if (f % 4410 != 0) rest = std::max(rest, double(std::fabs(left[f])));
    EXPECT_EQ(rest, 0.0);
  }
}

// A 12 dB boost at 1 kHz, measured with the channel's own FFT.
TEST_F(Shaping, AParametricEqBoostRaisesItsBandAndLeavesTheOthers) {
  // One sine lies inside the boosted band and one far outside it. A single spectrum of their sum
  // then shows both the boost and that the rest is left alone.
  std::vector<float> a = Sine(1000, 0.2, kRate), b = Sine(6000, 0.2, kRate);
  for (size_t i = 0; i < a.size(); ++i)
    a[i] += b[i];
  auto spectrum = [&](bool boost) {
    DWORD stream = Decoder(a);
    if (boost)
      WithEffect<BASS_DX8_PARAMEQ>(stream, BASS_FX_DX8_PARAMEQ, [](BASS_DX8_PARAMEQ& p) {
        // Centre in Hz, bandwidth in semitones and gain in dB.
        p = {1000, 6, 12};
      });
    Decode(stream, kRate / 4); // past the filter's start
    std::vector<float> bins(2048);
    EXPECT_EQ(BASS_ChannelGetData(stream, bins.data(), BASS_DATA_FFT4096), 2048u * 4);
    return bins;
  };
  std::vector<float> plain = spectrum(false), boosted = spectrum(true);
  // The nearest bin to a frequency: 1000 * 4096 / 44100 = 92.9 gives bin 93, and 6000 Hz gives bin
  // 557. Neither sine sits on a bin's centre, but the loss is the same with and without the boost
  // and cancels in the ratio.
  auto bin = [](double hz) { return size_t(std::lrint(hz * 4096 / kRate)); };
  EXPECT_NEAR(Db(boosted[bin(1000)] / plain[bin(1000)]), 12, 0.5);
  EXPECT_NEAR(Db(boosted[bin(6000)] / plain[bin(6000)]), 0, 0.5);
}

TEST_F(Shaping, ReverbAddsADecayingTailOfAboutItsTime) {
  std::vector<float> burst(3 * kRate);
  for (size_t i = 0; i < kRate / 20; ++i)
    burst[i] = (i * 7919 % 200) / 100.0f - 1; // 50 ms of noise, then silence
  for (float seconds : {0.5f, 1.5f}) {
    DWORD stream = Decoder(burst);
    WithEffect<BASS_DX8_REVERB>(stream, BASS_FX_DX8_REVERB, [&](BASS_DX8_REVERB& p) {
      // The time is in milliseconds. The last value, the ratio of the high frequencies' time to
      // it, is close to 1, so high and low tones die away together and the tail falls along one
      // straight line in dB.
      p = {0, 0, seconds * 1000, 0.999f};
    });
    std::vector<float> out = Decode(stream, 3 * kRate);
    // The fall in dB per second of the tail between 0.2 s and 0.6 s after
    // the burst: 60 dB in the reverb's time.
    auto level = [&](double at) {
      return Db(Rms(out, size_t(at * kRate), size_t((at + 0.05) * kRate)));
    };
    // Two 50 ms windows 0.4 s apart give the slope. For 0.5 s the tail should fall 120 dB per
    // second, 48 dB between the windows; for 1.5 s it is 40 dB per second, or 16 dB. The tolerance
    // is a quarter of the slope.
    double rate = (level(0.2) - level(0.6)) / 0.4;
    EXPECT_NEAR(rate, 60 / seconds, 0.25 * 60 / seconds) << seconds;
  }
}

// ---- Non-finite data ----

// Data that one channel spoils with NaN or INF for 0.1 s: its stream
// procedure, a damaged 64-bit float WAV file, or a DSP before its reverb.
enum class Spoiled { kNanFromAProcedure, kInfFromAProcedure, kDamagedDoubleWav, kNanFromADsp };

struct ProcedureData {
  std::vector<float> data;
  size_t at = 0;
};

// Writes NaN over the first 0.1 s that passes it, or zeros for the
// reference.
struct SpoilingDsp {
  bool spoilt;
  size_t passed = 0;
};
void Spoil(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  auto* dsp = static_cast<SpoilingDsp*>(user);
  float* data = static_cast<float*>(buffer);
  for (size_t i = 0; i < length / 4 && dsp->passed < kRate / 10; ++i, ++dsp->passed)
    data[i] = dsp->spoilt ? NAN : 0.0f;
}

DWORD FromProcedure(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* source = static_cast<ProcedureData*>(user);
  const size_t n = std::min<size_t>(length / 4, source->data.size() - source->at);
  std::copy_n(source->data.begin() + ptrdiff_t(source->at), n, static_cast<float*>(buffer));
  source->at += n;
  return DWORD(n * 4) | (source->at == source->data.size() ? BASS_STREAMPROC_END : 0);
}

// A mono 64-bit float WAV file of `data`.
std::string DoubleWav(const std::vector<double>& data) {
  auto put = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out += char(v >> (8 * i));
  };
  const uint32_t size = uint32_t(data.size() * 8);
  std::string wav = "RIFF";
  put(wav, 36 + size, 4);
  wav += "WAVEfmt ";
  put(wav, 16, 4), put(wav, 3, 2), put(wav, 1, 2), put(wav, kRate, 4), put(wav, kRate * 8, 4);
  put(wav, 8, 2), put(wav, 64, 2);
  wav += "data";
  put(wav, size, 4);
  wav.append(reinterpret_cast<const char*>(data.data()), size);
  return wav;
}

class NonFinite : public HostBassTest, public testing::WithParamInterface<Spoiled> {
protected:
  // The output of a channel with a reverb that plays `spoilt` (or, for the
  // reference, zeros in its place) then a 500 Hz tone, beside a clean
  // channel's 1 kHz tone.
  std::vector<float> RenderBeside(bool spoilt) {
    const size_t bad = kRate / 10, frames = kRate / 2;
    std::vector<float> data = Sine(500, 0.25, frames);
    const float value = GetParam() == Spoiled::kInfFromAProcedure ? INFINITY : NAN;
    const bool byDsp = GetParam() == Spoiled::kNanFromADsp;
    for (size_t i = 0; i < bad; ++i)
      data[i] = spoilt && !byDsp
                    ? (GetParam() == Spoiled::kDamagedDoubleWav && i % 2 ? -INFINITY : value)
                    : 0.0f;
    ProcedureData procedure{data};
    DWORD spoiling;
    if (GetParam() == Spoiled::kDamagedDoubleWav) {
      std::vector<double> doubles(data.begin(), data.end());
      // Beyond a float's range too.
      if (spoilt) doubles[1] = 1e300;
      wav_ = DoubleWav(doubles);
      spoiling = BASS_StreamCreateFile(true, wav_.data(), 0, wav_.size(), BASS_SAMPLE_FLOAT);
    } else {
      spoiling = BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT, FromProcedure, &procedure);
    }
    EXPECT_NE(spoiling, 0u) << BASS_ErrorGetCode();
    SpoilingDsp dsp{spoilt};
    if (byDsp) BASS_ChannelSetDSP(spoiling, Spoil, &dsp, 1);
    EXPECT_NE(BASS_ChannelSetFX(spoiling, BASS_FX_DX8_REVERB, 0), 0u) << BASS_ErrorGetCode();
    const std::vector<float> tone = Sine(1000, 0.25, frames);
    DWORD clean = BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    BASS_StreamPutData(clean, tone.data(), DWORD(tone.size() * 4) | BASS_STREAMPROC_END);
    EXPECT_TRUE(BASS_ChannelPlay(spoiling, false) && BASS_ChannelPlay(clean, false));
    std::vector<float> out = Render(frames);
    BASS_StreamFree(spoiling);
    BASS_StreamFree(clean);
    return out;
  }
  std::string wav_;
};

// Non-finite samples play as silence: nothing else of the output changes,
// the channel's own reverb goes on working after them, and the other
// channel's tone stays clean.
TEST_P(NonFinite, DataStopsAtItsChannelsEdge) {
  const std::vector<float> reference = RenderBeside(false);
  const std::vector<float> out = RenderBeside(true);
  ASSERT_EQ(out.size(), reference.size());
  size_t nonFinite = 0;
  double worst = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    nonFinite += !std::isfinite(out[i]);
    worst = std::max(worst, std::fabs(double(out[i]) - reference[i]));
  }
  EXPECT_EQ(nonFinite, 0u);
  EXPECT_LT(worst, 1e-6);
  // Both tones are there after the spoilt part.
  const std::vector<float> late(out.begin() + 2 * kRate / 5, out.end());
  EXPECT_GT(Amplitude(Side(late, 2, 0), 1000), 0.2);
  EXPECT_GT(Amplitude(Side(late, 2, 0), 500), 0.05);
}

std::string SpoiledName(const testing::TestParamInfo<Spoiled>& info) {
  const char* const names[] = {"NanFromAProcedure", "InfFromAProcedure", "DamagedDoubleWav",
                               "NanFromADsp"};
  return names[int(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Sources, NonFinite,
                         testing::Values(Spoiled::kNanFromAProcedure, Spoiled::kInfFromAProcedure,
                                         Spoiled::kDamagedDoubleWav, Spoiled::kNanFromADsp),
                         SpoiledName);

TEST_F(Shaping, TheCompressorLowersPeaksAboveTheThresholdByTheRatio) {
  for (double amplitude : {0.5, 0.05}) {
    DWORD stream = Decoder(Sine(441, amplitude, 2 * kRate));
    WithEffect<BASS_DX8_COMPRESSOR>(stream, BASS_FX_DX8_COMPRESSOR,
                                    [](BASS_DX8_COMPRESSOR& p) { p = {0, 1, 500, -20, 4, 0}; });
    std::vector<float> out = Decode(stream, 2 * kRate);
    // A level of 0.5 is -6 dB, 14 dB above the threshold of -20. A ratio of 4 lets 3.5 dB of that
    // through, so -16.5 dB is expected. A level of 0.05 is -26 dB, below the threshold, and should
    // pass unchanged.
    double in = Db(amplitude), expected = in > -20 ? -20 + (in + 20) / 4 : in;
    // Only the second half is measured, long after the 1 ms attack. The release of 500 ms spans
    // many periods of the sine, about 2.3 ms each, so the gain hardly moves within one and the
    // peak is steady.
    EXPECT_NEAR(Db(Peak(out, kRate)), expected, 0.5) << amplitude;
  }
}

TEST_F(Shaping, DistortionAddsHarmonicsToASine) {
  DWORD plain = Decoder(Sine(441, 0.5, kRate)), distorted = Decoder(Sine(441, 0.5, kRate));
  BASS_ChannelSetFX(distorted, BASS_FX_DX8_DISTORTION, 0);
  std::vector<float> clean = Decode(plain, kRate), dirty = Decode(distorted, kRate);
  // The undistorted sine sets the floor: its third harmonic may be no more than rounding. The
  // distorted one is then checked at the third and fifth, 1323 and 2205 Hz, relative to its own
  // fundamental, so a change in overall level does not count.
  EXPECT_LT(Amplitude(clean, 3 * 441) / Amplitude(clean, 441), 1e-4);
  EXPECT_GT(Amplitude(dirty, 3 * 441) / Amplitude(dirty, 441), 0.1);
  EXPECT_GT(Amplitude(dirty, 5 * 441) / Amplitude(dirty, 441), 0.03);
}

TEST_F(Shaping, GargleModulatesAtItsRate) {
  // With a constant input any movement in the output comes from the effect itself.
  DWORD stream = Decoder(std::vector<float>(kRate, 0.5f));
  WithEffect<BASS_DX8_GARGLE>(stream, BASS_FX_DX8_GARGLE, [](BASS_DX8_GARGLE& p) {
    p = {10, 1};
  }); // square
  std::vector<float> out = Decode(stream, kRate);
  int edges = 0;
  for (size_t i = 1; i < out.size(); ++i)
    edges += (out[i] > 0.25f) != (out[i - 1] > 0.25f);
  // Ten periods of on and off make 20 stretches in one second, with 19 edges between them. The
  // threshold of 0.25 lies half way between silence and the input's 0.5.
  EXPECT_EQ(edges, 19); // on and off ten times a second
  EXPECT_EQ(Peak(out), 0.5);
}

// Chorus and flanger sweep their delay at their frequency: with a 50 Hz
// sine, whose period is longer than any sweep, the level of the sum of dry
// and delayed follows the sweep.
TEST_F(Shaping, ChorusAndFlangerModulateAtTheirFrequency) {
  const struct {
    DWORD type;
    float hz;
  } cases[] = {{BASS_FX_DX8_CHORUS, 2}, {BASS_FX_DX8_FLANGER, 1.5f}};
  for (const auto& c : cases) {
    DWORD stream = Decoder(Sine(50, 0.5, 4 * kRate));
    DWORD fx = BASS_ChannelSetFX(stream, c.type, 0);
    BASS_DX8_CHORUS p; // the flanger's structure has the same fields
    ASSERT_TRUE(BASS_FXGetParameters(fx, &p));
    p.fFrequency = c.hz;
    // With feedback off, the output is the dry signal plus one delayed copy. Their sum then rises
    // and falls directly with the delay, and no earlier passes blur it.
    p.fFeedback = 0;
    p.fDepth = c.type == BASS_FX_DX8_CHORUS ? 30 : 100;
    ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
    std::vector<float> out = Decode(stream, 4 * kRate);
    std::vector<float> envelope; // RMS of each period of the sine
    // 882 samples are one period of 50 Hz. Measuring whole periods keeps the sine's own movement
    // out of the envelope, which comes to 200 points at 50 per second.
    for (size_t at = 0; at + 882 <= out.size(); at += 882)
      envelope.push_back(float(Rms(out, at, at + 882)));
    double mean = 0;
    for (float v : envelope)
      mean += v / envelope.size();
    // Takes away the steady level so that only its swing is left to be measured.
    for (float& v : envelope)
      v -= float(mean);
    double best = 0, bestHz = 0;
    // The envelope lasts 4 s, so steps of 0.25 Hz each fit a whole number of periods. Both
    // frequencies under test lie on this grid and the steps are exact in binary, which allows the
    // comparison for equality below.
    for (double hz = 0.5; hz <= 5; hz += 0.25) {
      double a = Amplitude(envelope, hz, 50);
      if (a > best) best = a, bestHz = hz;
    }
    EXPECT_EQ(bestHz, c.hz) << c.type;
  }
}

TEST_F(Shaping, TheVolumeEffectReachesItsTargetAtItsTime) {
  for (DWORD curve : {0u, 1u}) {
    DWORD stream = Decoder(std::vector<float>(kRate, 1.0f));
    DWORD fx =
        WithEffect<BASS_FX_VOLUME_PARAM>(stream, BASS_FX_VOLUME, [&](BASS_FX_VOLUME_PARAM& p) {
          // Target 0.25, starting from 1, over half a second. A quarter of a second in, the linear
          // curve is at (1 + 0.25) / 2 = 0.625. The logarithmic one is half way from 0 to -12 dB,
          // which is 0.5.
          p = {0.25f, 1, 0.5f, curve};
        });
    std::vector<float> out = Decode(stream, kRate / 4);
    // Half way: the mean of the levels, or on the logarithmic curve of the dB.
    EXPECT_NEAR(out.back(), curve == 0 ? 0.625 : 0.5, 0.002) << curve;
    BASS_FX_VOLUME_PARAM now;
    ASSERT_TRUE(BASS_FXGetParameters(fx, &now));
    EXPECT_NEAR(now.fCurrent, out.back(), 1e-6);
    // The parameters read back describe the slide as it stands: the level reached so far and the
    // time still to go, not the half second first asked for.
    EXPECT_NEAR(now.fTime, 0.25, 1e-3);
    out = Decode(stream, kRate / 2);
    // This read begins at 0.25 s, so its first half ends at 0.5 s, where the slide does. The last
    // value shows that the level then holds.
    EXPECT_FLOAT_EQ(out[kRate / 4 - 1], 0.25f); // there at 0.5 s
    EXPECT_FLOAT_EQ(out.back(), 0.25f);
  }
}

// Effects and DSPs interleave by priority: the DSP between two volume
// effects sees the first one's work only, until the second moves ahead.
TEST_F(Shaping, PrioritiesOrderEffectsWithADspBetweenThem) {
  DWORD stream = Decoder(std::vector<float>(kRate, 1.0f));
  auto volume = [&](float level, int priority) {
    DWORD fx = BASS_ChannelSetFX(stream, BASS_FX_VOLUME, priority);
    // Target and current level are equal and the time is 0, so the effect is a fixed gain from the
    // first sample on, without a slide.
    BASS_FX_VOLUME_PARAM p{level, level, 0, 0};
    EXPECT_TRUE(BASS_FXSetParameters(fx, &p));
    return fx;
  };
  volume(0.5f, 3);
  DWORD late = volume(0.25f, 1);
  // A lambda can be passed as a plain function pointer only if it captures nothing, so what the
  // DSP saw is left in a static.
  static float seen;
  ASSERT_NE(
      BASS_ChannelSetDSP(
          stream,
          [](HDSP, DWORD, void* buffer, DWORD, void*) { seen = *static_cast<float*>(buffer); },
          nullptr, 2),
      0u);
  std::vector<float> out = Decode(stream, 100);
  // Higher priorities run first: the gain at 3 makes 0.5, the DSP at 2 sees that, and the gain at
  // 1 brings the output to 0.125. With the second gain moved to 5, both come before the DSP and it
  // sees 0.125.
  EXPECT_EQ(seen, 0.5f);
  EXPECT_EQ(out[0], 0.125f);
  ASSERT_TRUE(BASS_FXSetPriority(late, 5));
  Decode(stream, 100);
  EXPECT_EQ(seen, 0.125f);
  ASSERT_TRUE(BASS_ChannelRemoveFX(stream, late));
  out = Decode(stream, 100);
  EXPECT_EQ(seen, 0.5f);
  EXPECT_EQ(out[0], 0.5f);
  // Removal ends the effect's handle, so a later call on it fails instead of reaching the chain
  // again.
  EXPECT_FALSE(BASS_FXSetPriority(late, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Removed mid-play, an effect is gone from the next block on.
// The echo still sounds just after its removal, fading; one playback
// buffer on, the output is the dry signal again.
TEST_F(Shaping, ARemovedEffectsTailFadesOutWithinOneBuffer) {
  DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  DWORD fx = WithEffect<BASS_DX8_ECHO>(stream, BASS_FX_DX8_ECHO, [](BASS_DX8_ECHO& p) {
    p = {50, 50, 10, 10, 0};
  });
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> wet = Render(2000);
  // Frame 1000 is past the first repeats, which come 441 frames apart at 10 ms. If it still
  // matched the file, the echo would not be sounding and the rest of the test would prove nothing.
  EXPECT_NE(wet[2 * 1000], SignalSample(0, 1000, kRate) / 32768.0f);
  ASSERT_TRUE(BASS_ChannelRemoveFX(stream, fx));
  // The buffer setting is in milliseconds and is turned into frames here: 500 ms would be 22050.
  const size_t buffer = BASS_GetConfig(BASS_CONFIG_BUFFER) * kRate / 1000;
  std::vector<float> after = Render(buffer + 2000);
  // The first render already used 2000 frames, so frame f of the second one is frame 2000 + f of
  // the file.
  const auto dry = [](size_t f) { return SignalSample(0, int(2000 + f), kRate) / 32768.0f; };
  float tail = 0;
  for (size_t f = 0; f < kRate / 100; ++f)
    tail = std::max(tail, std::fabs(after[2 * f] - dry(f)));
  EXPECT_GT(tail, 0.01f);
  // Compared for equality, not closeness: once the tail is over, the samples have to be the file's
  // own, with no trace of the effect's mixing.
  for (size_t f = buffer; f < buffer + 2000; ++f)
    ASSERT_EQ(after[2 * f], dry(f)) << f;
  EXPECT_FALSE(BASS_ChannelRemoveFX(stream, fx));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Shaping, FxResetClearsDelayLines) {
  std::vector<float> data(kRate);
  data[0] = 1;
  DWORD stream = Decoder(data);
  DWORD fx = WithEffect<BASS_DX8_ECHO>(stream, BASS_FX_DX8_ECHO, [](BASS_DX8_ECHO& p) {
    p = {50, 0, 100, 100, 0};
  });
  // Takes in the impulse but stops far short of frame 4410, where its echo is due. The echo is
  // therefore still waiting in the delay line when the reset comes. The input that follows is all
  // zeros, so any sound would be that echo.
  Decode(stream, 100);
  ASSERT_TRUE(BASS_FXReset(fx));
  EXPECT_EQ(Peak(Decode(stream, kRate / 2)), 0.0); // the echo at 100 ms is gone
}

// Each type: its defaults, a value past each end of a range failing with
// 20 and changing nothing.
TEST_F(Shaping, EffectDefaultsRangesAndErrors) {
  struct Case {
    DWORD type;
    std::vector<float> defaults; // every field as a float, DWORDs as whole numbers
    // The field's place in the structure counted in 4-byte units, not bytes. It is the one the two
    // bad values are written to.
    size_t field;
    float bad[2];
    // Set for a structure made up of whole numbers, so that the bad values are stored as integers
    // too. Written as a float, 1001 would have quite another bit pattern.
    bool integer = false;
  };
  const Case cases[] = {
      {BASS_FX_DX8_CHORUS, {50, 10, 25, 1.1f, 1, 16, 3}, 2, {-100, 100}},
      {BASS_FX_DX8_COMPRESSOR, {0, 10, 200, -20, 3, 4}, 4, {0.5f, 101}},
      {BASS_FX_DX8_DISTORTION, {-18, 15, 2400, 2400, 8000}, 1, {-1, 101}},
      {BASS_FX_DX8_ECHO, {50, 50, 500, 500, 0}, 2, {0.5f, 2001}},
      {BASS_FX_DX8_FLANGER, {50, 100, -50, 0.25f, 1, 2, 2}, 5, {-1, 4.5f}},
      {BASS_FX_DX8_GARGLE, {20, 0}, 0, {0, 1001}, true},
      {BASS_FX_DX8_I3DL2REVERB,
       {-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000},
       3,
       {0.05f, 21}},
      {BASS_FX_DX8_PARAMEQ, {8000, 12, 0}, 2, {-16, 16}},
      {BASS_FX_DX8_REVERB, {0, 0, 1000, 0.001f}, 3, {0, 1}},
      {BASS_FX_VOLUME, {1, 1, 0, 0}, 0, {-0.5f, -2}},
  };
  DWORD stream = Decoder(std::vector<float>(kRate));
  for (const Case& c : cases) {
    DWORD fx = BASS_ChannelSetFX(stream, c.type, 0);
    ASSERT_NE(fx, 0u) << c.type;
    // Room for the largest structure in the table, the I3DL2 reverb with 12 fields of 4 bytes,
    // which is 48 bytes. BASS gets a pointer without a size, so the buffer has to cover every type
    // tried.
    unsigned char raw[64] = {};
    ASSERT_TRUE(BASS_FXGetParameters(fx, raw));
    // Read each field as the structure has it: ints for the I3DL2 levels
    // and the DWORD fields, floats for the rest.
    auto field = [&](const unsigned char* at, size_t i) -> float {
      const bool whole =
          c.integer || (c.type == BASS_FX_DX8_I3DL2REVERB && (i <= 1 || i == 5 || i == 7)) ||
          ((c.type == BASS_FX_DX8_CHORUS || c.type == BASS_FX_DX8_FLANGER) && (i == 4 || i == 6)) ||
          (c.type == BASS_FX_DX8_ECHO && i == 4) || (c.type == BASS_FX_VOLUME && i == 3);
      int32_t n;
      float f;
      // Copying the bytes into both an int and a float reads either kind without casting the
      // buffer's pointer to another type. The one that does not fit the field is thrown away.
      std::memcpy(&n, at + 4 * i, 4);
      std::memcpy(&f, at + 4 * i, 4);
      return whole ? float(n) : f;
    };
    for (size_t i = 0; i < c.defaults.size(); ++i)
      EXPECT_FLOAT_EQ(field(raw, i), c.defaults[i]) << c.type << " field " << i;
    for (float bad : c.bad) {
      unsigned char changed[64];
      // Starts from the valid defaults each time, so that the single changed field is the sole
      // reason for the refusal.
      std::memcpy(changed, raw, sizeof raw);
      if (c.integer) {
        int32_t n = int32_t(bad);
        std::memcpy(changed + 4 * c.field, &n, 4);
      } else {
        std::memcpy(changed + 4 * c.field, &bad, 4);
      }
      EXPECT_FALSE(BASS_FXSetParameters(fx, changed)) << c.type << " " << bad;
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
      unsigned char after[64] = {};
      ASSERT_TRUE(BASS_FXGetParameters(fx, after));
      // Compares bytes rather than values, over just the fields the structure has, so a refused
      // call that changed some other field would show as well.
      EXPECT_EQ(std::memcmp(after, raw, 4 * c.defaults.size()), 0) << c.type;
    }
    EXPECT_TRUE(BASS_FXSetParameters(fx, raw)) << c.type; // the defaults are in range
    EXPECT_FALSE(BASS_FXSetParameters(fx, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  }
  EXPECT_EQ(BASS_ChannelSetFX(stream, 10, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_EQ(BASS_ChannelSetFX(0, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  unsigned char raw[64];
  EXPECT_FALSE(BASS_FXGetParameters(stream, raw)); // a channel is no effect
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// ---- DSP callbacks ----

struct DspLog {
  // One entry per call, in bytes, so it shows both the size of the blocks and how many there were.
  std::vector<DWORD> lengths;
  // Holds sample 1 of the latest block, as it was before the callback changed it. Sample 0 of the
  // test data is 0, which looks the same at any scale and sign.
  float first = 0;
  int calls = 0;
  // Honoured by Negate16 alone.
  bool removeSelf = false;
};

// Reads its buffer as 16-bit samples, so it may be set only where BASS hands out that format;
// NegateFloat is its match for floats. If asked to, it removes itself as its last step, after its
// work on the block is done, and from inside the call that BASS is making.
void Negate16(HDSP dsp, DWORD channel, void* buffer, DWORD length, void* user) {
  auto* log = static_cast<DspLog*>(user);
  auto* samples = static_cast<int16_t*>(buffer);
  log->lengths.push_back(length);
  log->first = samples[1];
  log->calls++;
  for (DWORD i = 0; i < length / 2; ++i)
    samples[i] = int16_t(-samples[i]);
  if (log->removeSelf) BASS_ChannelRemoveDSP(channel, dsp);
}

void NegateFloat(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  auto* log = static_cast<DspLog*>(user);
  auto* samples = static_cast<float*>(buffer);
  log->lengths.push_back(length);
  log->first = samples[1];
  log->calls++;
  for (DWORD i = 0; i < length / 4; ++i)
    samples[i] = -samples[i];
}

TEST_F(Shaping, ADspGetsTheChannelsDataInItsFormatAndChangesIt) {
  std::vector<int16_t> pcm(2000);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t(i * 10);
  // 16-bit: the DSP gets shorts; float channels and FLOATDSP give floats.
  for (int mode = 0; mode < 3; ++mode) {
    // The third round has a 16-bit stream but a DSP that gets floats. BASS then converts to float
    // before the callback and back afterwards, so the data read is 16-bit again. TearDown switches
    // the setting off.
    if (mode == 2) BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    const bool isFloat = mode == 1;
    DWORD stream = BASS_StreamCreate(
        kRate, 1, BASS_STREAM_DECODE | (isFloat ? BASS_SAMPLE_FLOAT : 0), STREAMPROC_PUSH, nullptr);
    if (isFloat) {
      std::vector<float> f(pcm.size());
      for (size_t i = 0; i < f.size(); ++i)
        f[i] = pcm[i] / 32768.0f;
      BASS_StreamPutData(stream, f.data(), DWORD(f.size() * 4));
    } else {
      BASS_StreamPutData(stream, pcm.data(), DWORD(pcm.size() * 2));
    }
    DspLog log;
    ASSERT_NE(BASS_ChannelSetDSP(stream, mode == 0 ? Negate16 : NegateFloat, &log, 0), 0u);
    // A thousand frames of the channel's own format.
    const DWORD bytes = isFloat ? 4000 : 2000;
    std::vector<unsigned char> out(bytes);
    ASSERT_EQ(BASS_ChannelGetData(stream, out.data(), bytes), bytes);
    // A thousand frames come in one call: 2000 bytes as shorts, 4000 as floats. In the third round
    // the DSP's length is therefore twice the number of bytes read from the channel.
    EXPECT_EQ(log.lengths, std::vector<DWORD>{mode == 0 ? 2000u : 4000u}) << mode;
    EXPECT_EQ(log.first, mode == 0 ? 10.0f : 10 / 32768.0f) << mode;
    if (isFloat) {
      float sample;
      // Sample 500 was pushed as 5000 and comes back negated. It lies at byte 2000 in floats and
      // at byte 1000 in shorts.
      std::memcpy(&sample, out.data() + 2000, 4);
      EXPECT_EQ(sample, -5000 / 32768.0f);
    } else {
      int16_t sample;
      std::memcpy(&sample, out.data() + 1000, 2);
      EXPECT_EQ(sample, -5000) << mode;
    }
  }
}

TEST_F(Shaping, ADspMayRemoveItselfAndRunsOnTheMixerForPlayingChannels) {
  DspLog log;
  log.removeSelf = true;
  DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  ASSERT_NE(stream, 0u);
  ASSERT_NE(BASS_ChannelSetDSP(stream, Negate16, &log, 0), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> out = Render(kRate / 10);
  // One call is all it gets, though the render goes on for 4410 frames. Frame 100 falls inside the
  // block it negated and frame 1000 after it, so this relies on the first block being between
  // those lengths.
  EXPECT_EQ(log.calls, 1);
  // The first block came out negated, the rest as it was.
  EXPECT_EQ(out[2 * 100], -SignalSample(0, 100, kRate) / 32768.0f);
  EXPECT_EQ(out[2 * 1000], SignalSample(0, 1000, kRate) / 32768.0f);
  EXPECT_FALSE(BASS_ChannelRemoveDSP(stream, 12345));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

DWORD QuietingProc(HSTREAM handle, void* buffer, DWORD length, void*) {
  // BASS on the stream's own channel, from inside its procedure.
  BASS_ChannelGetPosition(handle, 0);
  // BASS is in the middle of rendering this channel when it calls here. The test would hang if the
  // library held a lock that cannot be taken again by the same thread.
  BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VOL, 0.5f);
  auto* samples = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / 4; ++i)
    samples[i] = 1;
  return length;
}

TEST_F(Shaping, StreamProceduresMayCallBassOnTheirOwnChannel) {
  DWORD stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, QuietingProc, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> out = Render(2000);
  float volume = 0;
  ASSERT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_VOL, &volume));
  EXPECT_EQ(volume, 0.5f);
  // The procedure writes 1 throughout, so the output is the volume itself. The last value is
  // looked at because the change comes only after rendering has begun.
  EXPECT_EQ(out.back(), 0.5f);
}

// ---- Device streams ----

void HalveDsp(HDSP, DWORD, void* buffer, DWORD length, void*) {
  // The length counts down by whole floats, so an empty buffer is left alone and no partial float
  // is touched.
  for (float* v = static_cast<float*>(buffer); length >= 4; length -= 4, ++v)
    *v *= 0.5f;
}

void SilenceDsp(HDSP, DWORD, void* buffer, DWORD length, void*) {
  for (float* v = static_cast<float*>(buffer); length >= 4; length -= 4, ++v)
    *v = 0;
}

// A device stream's chain runs on the device's whole mix while it plays, in
// the mix's format.
TEST_F(Shaping, ADeviceStreamRunsItsChainOnTheMix) {
  const DWORD source = Pushed(std::vector<float>(4 * kRate, 0.5f), 2, 0);
  ASSERT_TRUE(BASS_ChannelPlay(source, 0));
  // The rate and channel count are given as 0 because a device stream takes them from the device's
  // mix. The values read back below show which ones it took.
  const DWORD device = BASS_StreamCreate(0, 0, 0, STREAMPROC_DEVICE, nullptr);
  ASSERT_NE(device, 0u) << BASS_ErrorGetCode();
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(device, &info));
  EXPECT_EQ(info.freq, kRate);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_DEVICE));
  EXPECT_NE(info.flags & BASS_SAMPLE_FLOAT, 0u);
  ASSERT_NE(BASS_ChannelSetDSP(device, HalveDsp, nullptr, 0), 0u);
  std::vector<float> before = Render(1024);
  EXPECT_NEAR(before[1000], 0.5f, 1e-6); // not played yet: no effect
  ASSERT_TRUE(BASS_ChannelPlay(device, 0));
  std::vector<float> after = Render(1024);
  // The first and last values of the 1024 stereo frames, 0 and 2047, show that the chain covered
  // the whole block and was not applied twice: that would give 0.125.
  EXPECT_NEAR(after[0], 0.25f, 1e-6);
  EXPECT_NEAR(after[2047], 0.25f, 1e-6);
  // Its data is what the device mixes, so pushing samples into it is refused.
  EXPECT_EQ(BASS_StreamPutData(device, after.data(), 8), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  // It plays only what the channels play: alone, the device has none playing.
  ASSERT_TRUE(BASS_ChannelStop(source));
  // The device stream is still playing, but is not counted among the playing channels.
  EXPECT_EQ(BassHost_PlayingCount(), 0u);
  EXPECT_EQ(BASS_IsStarted(), DWORD(BASS_ACTIVE_STALLED));
}

// A 3D device stream's chain runs on the mix of the 3D channels alone.
TEST_F(Shaping, AThreeDDeviceStreamRunsOnTheThreeDChannelsMix) {
  const DWORD flat = Pushed(std::vector<float>(4 * kRate, 0.25f), 2, 0);
  const DWORD placed = Pushed(Sine(1000, 0.5, 4 * kRate), 1, BASS_SAMPLE_3D);
  ASSERT_TRUE(BASS_ChannelPlay(flat, 0));
  ASSERT_TRUE(BASS_ChannelPlay(placed, 0));
  const DWORD device = BASS_StreamCreate(0, 0, 0, STREAMPROC_DEVICE_3D, nullptr);
  ASSERT_NE(device, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_ChannelSetDSP(device, SilenceDsp, nullptr, 0), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(device, 0));
  std::vector<float> out = Render(4410);
  // The placed sine is silenced and the flat 0.25 must come through untouched. The step of 97 is
  // odd, so the checks fall on the left and the right side in turn.
  for (size_t i = 0; i < out.size(); i += 97)
    ASSERT_NEAR(out[i], 0.25f, 1e-6) << i;
}

// ---- Spectrum and levels ----

// For each size and flag, a sine on a bin's centre peaks at that bin.
TEST_F(Shaping, ASinesBinIsWhereItsFrequencySays) {
  const DWORD flags[] = {0,
                         BASS_DATA_FFT_NOWINDOW,
                         BASS_DATA_FFT_REMOVEDC,
                         BASS_DATA_FFT_NYQUIST,
                         BASS_DATA_FFT_COMPLEX,
                         BASS_DATA_FFT_INDIVIDUAL};
  for (DWORD size = 0; size < 8; ++size) {
    const size_t points = size_t(256) << size;
    // Keeps both this bin and its double, used for the second channel, below the middle of the
    // spectrum at every size. For 256 points it is 35, which is 35 * 44100 / 256 = 6029 Hz, and
    // the double is 70 of 128 bins.
    const size_t bin = points / 8 + 3;
    const double hz = double(bin) * kRate / double(points);
    for (DWORD flag : flags) {
      const bool individual = flag == BASS_DATA_FFT_INDIVIDUAL;
      std::vector<float> data = Sine(hz, 0.5, points, 2);
      for (size_t f = 0; f < points; ++f) {
        // Gives the right channel its own tone, an octave up and half as loud, so swapped or mixed
        // channels would show.
        if (individual) data[2 * f + 1] = float(0.25 * std::sin(2 * M_PI * 2 * hz * f / kRate));
        if (flag == BASS_DATA_FFT_REMOVEDC) data[2 * f] += 0.3f, data[2 * f + 1] += 0.3f;
      }
      DWORD stream = Decoder(data, 2);
      // How many floats each form returns. For 256 points: 512 for complex, a real and an
      // imaginary part per point; 256 for individual, 128 bins for each of two channels; otherwise
      // 128, or 129 with the Nyquist bin.
      const size_t values = flag == BASS_DATA_FFT_COMPLEX ? 2 * points
                            : individual                  ? points
                                         : points / 2 + (flag == BASS_DATA_FFT_NYQUIST);
      std::vector<float> out(values + 16, -1.0f);
      ASSERT_EQ(BASS_ChannelGetData(stream, out.data(), (BASS_DATA_FFT256 + size) | flag),
                values * 4)
          << points << " " << flag;
      EXPECT_EQ(out[values], -1.0f); // nothing written past its data
      // Hides the layouts from the checks: complex values are pairs, individual channels are
      // interleaved bin by bin, and the other forms have one value per bin, where `channel` is
      // ignored.
      auto magnitude = [&](size_t k, size_t channel) {
        if (flag == BASS_DATA_FFT_COMPLEX) return std::hypot(out[2 * k], out[2 * k + 1]);
        return individual ? out[2 * k + channel] : out[k];
      };
      const size_t bins = flag == BASS_DATA_FFT_COMPLEX ? points : points / 2;
      // Searches half a spectrum from `from` on. The complex form also holds the mirror image of
      // the lower half, with an equal peak, so the two halves have to be searched apart.
      auto loudest = [&](size_t channel, size_t from) {
        size_t best = from;
        for (size_t k = from; k < std::min(bins, from + points / 2); ++k)
          if (magnitude(k, channel) > magnitude(best, channel)) best = k;
        return best;
      };
      EXPECT_EQ(loudest(0, 0), bin) << points << " " << flag;
      // Without the window a bin's centre measures the amplitude; the Hann
      // window halves it.
      EXPECT_NEAR(magnitude(bin, 0), flag == BASS_DATA_FFT_NOWINDOW ? 0.5 : 0.25, 0.01) << points;
      if (individual) {
        EXPECT_EQ(loudest(1, 0), 2 * bin) << points;
      }
      if (flag == BASS_DATA_FFT_COMPLEX) {
        // The spectrum of a real signal is symmetric, so bin 35 of 256 comes back at 256 - 35 =
        // 221.
        EXPECT_EQ(loudest(0, points / 2 + 1), points - bin);
      }
      if (flag == BASS_DATA_FFT_REMOVEDC) {
        // The signal was raised by 0.3, which would stand out in bin 0 had it not been taken away.
        EXPECT_LT(magnitude(0, 0), 0.01);
      }
      BASS_StreamFree(stream);
    }
  }
}

TEST_F(Shaping, FixedPointDataIsEightDotTwentyFour) {
  DWORD stream = Decoder({0.5f, -0.25f, 1.0f});
  int32_t out[3];
  ASSERT_EQ(BASS_ChannelGetData(stream, out, 12 | BASS_DATA_FIXED), 12u);
  // The lower 24 bits are the fraction, so 1.0 is 1 << 24, a half is one bit less and -0.25 is
  // minus 1 << 22. The three values take 4 bytes each, as floats would.
  EXPECT_EQ(out[0], 1 << 23);
  EXPECT_EQ(out[1], -(1 << 22));
  EXPECT_EQ(out[2], 1 << 24);
}

TEST_F(Shaping, LevelExOfAKnownSignal) {
  std::vector<float> data(2 * kRate);
  for (size_t f = 0; f < kRate; ++f) {
    data[2 * f] = float(0.5 * std::sin(2 * M_PI * 441 * f / kRate));
    data[2 * f + 1] = float(0.25 * std::sin(2 * M_PI * 441 * f / kRate));
  }
  const double r2 = std::sqrt(2.0);
  // Mono takes the louder side for a peak, but averages the power for RMS. The sides' powers are
  // 0.125 and 0.03125, so their mean's root is about 0.28.
  const struct {
    DWORD flags;
    std::vector<float> levels;
  } cases[] = {
      {0, {0.5f, 0.25f}},
      {BASS_LEVEL_RMS, {float(0.5 / r2), float(0.25 / r2)}},
      {BASS_LEVEL_MONO, {0.5f}},
      {BASS_LEVEL_MONO | BASS_LEVEL_RMS, {float(std::sqrt((0.125 + 0.03125) / 2))}},
      {BASS_LEVEL_STEREO | BASS_LEVEL_VOLPAN, {0.0f, 0.125f}}, // volume 0.5, pan right
  };
  for (const auto& c : cases) {
    DWORD stream = Decoder(data, 2);
    // Volume and pan are set for all the cases, yet show up only in the one with VOLPAN. There the
    // left falls to 0 and the right to 0.25 * 0.5 = 0.125.
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.5f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_PAN, 1);
    // The -1 cannot be a level, so a slot that still holds it was not written. The mono cases
    // check this for the second one.
    float levels[2] = {-1, -1};
    ASSERT_TRUE(BASS_ChannelGetLevelEx(stream, levels, 0.1f, c.flags)) << c.flags;
    for (size_t i = 0; i < c.levels.size(); ++i)
      EXPECT_NEAR(levels[i], c.levels[i], 2e-3) << c.flags << " " << i;
    if (c.levels.size() == 1) {
      EXPECT_EQ(levels[1], -1.0f);
    }
    // It took a tenth of a second of the decoding channel's data.
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), QWORD(kRate / 10) * 8);
    BASS_StreamFree(stream);
  }
  // NOREMOVE leaves the data to be decoded.
  DWORD stream = Decoder(data, 2);
  float levels[2];
  ASSERT_TRUE(BASS_ChannelGetLevelEx(stream, levels, 0.05f, BASS_LEVEL_NOREMOVE));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
  std::vector<float> first = Decode(stream, 10, 2);
  // Frame 1 is compared because frame 0 of the sine is zero. A match means the measured stretch is
  // still there to be decoded from its start.
  EXPECT_EQ(first[2], data[2]);
  EXPECT_FALSE(BASS_ChannelGetLevelEx(stream, levels, 2, 0)); // more than a second
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

// ---- Channel controls ----

// A playing channel's first level, data and FFT, at any time after
// playback starts, answer from what it is about to play: the length asked,
// and none of it lost to what is then heard.
TEST_F(Shaping, APlayingChannelsFirstReadingsAnswerFromWhatItIsAboutToPlay) {
  const std::vector<float> sine = Sine(441, 0.5, 2 * kRate);
  enum Reading { kLevel, kData, kFft };
  for (const size_t ms : {100, 300, 700})
    for (const Reading reading : {kLevel, kData, kFft}) {
      SCOPED_TRACE(testing::Message() << ms << " ms, reading " << reading);
      const DWORD stream = Pushed(sine, 1, 0);
      ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
      const size_t played = ms * kRate / 1000;
      Render(played);
      if (reading == kLevel) {
        const DWORD level = BASS_ChannelGetLevel(stream);
        EXPECT_NEAR(double(level & 0xFFFF), 16384, 100);
        EXPECT_NEAR(double(level >> 16), 16384, 100);
      } else if (reading == kData) {
        std::vector<float> data(2048);
        ASSERT_EQ(BASS_ChannelGetData(stream, data.data(), 2048 * 4 | BASS_DATA_FLOAT), 2048u * 4);
        for (size_t f = 0; f < data.size(); ++f)
          ASSERT_EQ(data[f], sine[played + f]) << f;
      } else {
        std::vector<float> bins(1024);
        ASSERT_EQ(BASS_ChannelGetData(stream, bins.data(), BASS_DATA_FFT2048), 1024u * 4);
        const size_t top = size_t(std::max_element(bins.begin(), bins.end()) - bins.begin());
        EXPECT_NEAR(double(top), 441.0 * 2048 / kRate, 1);
        EXPECT_GT(bins[top], 0.1f);
      }
      const std::vector<float> next = Side(Render(4096), 2, 0);
      for (size_t f = 0; f < next.size(); ++f)
        ASSERT_EQ(next[f], sine[played + f]) << f;
      BASS_StreamFree(stream);
    }
}

// A first reading that comes while the mixer is inside the channel's stream
// procedure answers from what that pull brings, not with nothing.
TEST_F(Shaping, AFirstReadingDuringTheStreamProcedureAnswersFromItsData) {
  struct Slow {
    std::atomic<bool> inside = false;
    size_t frames = 0;
  } slow;
  STREAMPROC* proc = [](HSTREAM, void* buffer, DWORD length, void* user) -> DWORD {
    auto* s = static_cast<Slow*>(user);
    float* out = static_cast<float*>(buffer);
    for (size_t i = 0; i < length / 4; ++i, ++s->frames)
      out[i] = float(0.5 * std::sin(2 * M_PI * 441 * double(s->frames) / kRate));
    if (!s->inside.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return length;
  };
  const DWORD stream = BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT, proc, &slow);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::thread mixer([] { Render(4410); });
  while (!slow.inside)
    std::this_thread::yield();
  const DWORD level = BASS_ChannelGetLevel(stream);
  mixer.join();
  EXPECT_NEAR(double(level & 0xFFFF), 16384, 100);
  EXPECT_NEAR(double(level >> 16), 16384, 100);
  BASS_StreamFree(stream);
}

// Once read, a playing channel's levels and data are of what it played:
// exactly the frames last heard.
TEST_F(Shaping, APlayingChannelsLevelsAndDataAreOfWhatItPlayedSinceTheFirstReading) {
  const size_t change = kRate / 5;
  std::vector<float> data(2 * kRate);
  for (size_t f = 0; f < kRate; ++f) {
    const double s = std::sin(2 * M_PI * 441 * f / kRate);
    data[2 * f] = float((f < change ? 0.3 : 0.7) * s);
    data[2 * f + 1] = float((f < change ? 0.6 : 0.1) * s);
  }
  DWORD stream = Pushed(data, 2, 0);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  Render(kRate / 20);
  DWORD level = BASS_ChannelGetLevel(stream);
  EXPECT_NEAR(double(level & 0xFFFF), 0.3 * 32768, 100);
  EXPECT_NEAR(double(level >> 16), 0.6 * 32768, 100);
  Render(kRate / 20);
  level = BASS_ChannelGetLevel(stream);
  EXPECT_NEAR(double(level & 0xFFFF), 0.3 * 32768, 100);
  EXPECT_NEAR(double(level >> 16), 0.6 * 32768, 100);
  float levels[2];
  ASSERT_TRUE(BASS_ChannelGetLevelEx(stream, levels, 0.02f, BASS_LEVEL_RMS));
  EXPECT_NEAR(levels[0], 0.3 / std::sqrt(2.0), 5e-3);
  std::vector<float> recent(2 * 1000);
  EXPECT_EQ(BASS_ChannelGetData(stream, recent.data(), 8000 | BASS_DATA_FLOAT), 8000u);
  ASSERT_TRUE(BASS_ChannelGetLevelEx(stream, levels, 0.1f, 0));
  EXPECT_NEAR(levels[1], 0.6, 5e-3);
  // Past the change by a tenth of a second: the level, and exactly the
  // frames last played.
  Render(change);
  level = BASS_ChannelGetLevel(stream);
  EXPECT_NEAR(double(level & 0xFFFF), 0.7 * 32768, 100);
  EXPECT_NEAR(double(level >> 16), 0.1 * 32768, 100);
  ASSERT_EQ(BASS_ChannelGetData(stream, recent.data(), 8000 | BASS_DATA_FLOAT), 8000u);
  const size_t played = kRate / 10 + change;
  for (size_t i = 0; i < recent.size(); ++i)
    ASSERT_EQ(recent[i], data[2 * (played - 1000) + i]) << i;
  ASSERT_TRUE(BASS_ChannelGetLevelEx(stream, levels, 0.1f, BASS_LEVEL_RMS));
  EXPECT_NEAR(levels[0], 0.7 / std::sqrt(2.0), 5e-3);
  EXPECT_NEAR(levels[1], 0.1 / std::sqrt(2.0), 5e-3);
}

// A playing channel holds its playback buffer decoded ahead of what is
// heard: BASS_CONFIG_BUFFER, or the channel's BUFFER attribute when less,
// topped up once an update period has played; none with NOBUFFER. The
// decode position is the heard one and that, and the output goes on
// without a frame lost.
TEST_F(Shaping, APlayingChannelHoldsItsPlaybackBufferAheadOfWhatIsHeard) {
  const std::vector<float> sine = Sine(441, 0.5, 3 * kRate);
  struct Case {
    DWORD bufferMs;
    float attribute, nobuffer;
    size_t aheadMs;
  };
  for (const Case c :
       {Case{500, 0, 0, 500}, Case{200, 0, 0, 200}, Case{500, 0.1f, 0, 100}, Case{500, 0, 1, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << c.bufferMs << " ms, " << c.attribute << " s, " << c.nobuffer);
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_BUFFER, c.bufferMs));
    const DWORD stream = Pushed(sine, 1, 0);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_BUFFER, c.attribute));
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_NOBUFFER, c.nobuffer));
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    Render(kRate / 10);
    const DWORD ahead = BASS_ChannelGetData(stream, nullptr, BASS_DATA_AVAILABLE);
    EXPECT_EQ(ahead, c.aheadMs * kRate / 1000 * 4);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE | BASS_POS_DECODE),
              BASS_ChannelGetPosition(stream, BASS_POS_BYTE) + ahead);
    // Less than an update period played: nothing more decoded yet.
    Render(kRate / 20);
    EXPECT_EQ(BASS_ChannelGetData(stream, nullptr, BASS_DATA_AVAILABLE | BASS_DATA_FLOAT),
              c.aheadMs == 0 ? 0 : ahead - kRate / 20 * 4);
    const std::vector<float> next = Side(Render(kRate), 2, 0);
    const size_t played = kRate / 10 + kRate / 20;
    for (size_t f = 0; f < next.size(); ++f)
      ASSERT_EQ(next[f], sine[played + f]) << f;
    BASS_StreamFree(stream);
  }
  BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
}

TEST_F(Shaping, ALinkedChainStartsStopsAndPausesOnTheSameSample) {
  DWORD streams[3];
  for (DWORD& s : streams) {
    s = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, BASS_SAMPLE_MONO);
    ASSERT_NE(s, 0u);
  }
  // The first two streams play the same file on opposite sides, so left and right are equal only
  // if both run on the same sample. The third is silent and would not disturb the comparison; its
  // state shows whether calls travel along the whole chain.
  BASS_ChannelSetAttribute(streams[0], BASS_ATTRIB_PAN, -1);
  BASS_ChannelSetAttribute(streams[1], BASS_ATTRIB_PAN, 1);
  BASS_ChannelSetAttribute(streams[2], BASS_ATTRIB_VOL, 0);
  ASSERT_TRUE(BASS_ChannelSetLink(streams[0], streams[1]));
  ASSERT_TRUE(BASS_ChannelSetLink(streams[1], streams[2])); // a chain
  EXPECT_FALSE(BASS_ChannelSetLink(streams[0], streams[1]));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  Render(1234); // nothing plays yet
  ASSERT_TRUE(BASS_ChannelPlay(streams[0], 0));
  for (DWORD s : streams)
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
  std::vector<float> out = Render(kRate / 2);
  for (size_t f = 0; f < kRate / 2; ++f)
    ASSERT_EQ(out[2 * f], out[2 * f + 1]) << f;
  // Two silent sides would be equal as well, so there has to be some sound.
  EXPECT_GT(Peak(out), 0.1);
  ASSERT_TRUE(BASS_ChannelPause(streams[0]));
  EXPECT_EQ(BASS_ChannelIsActive(streams[2]), BASS_ACTIVE_PAUSED);
  ASSERT_TRUE(BASS_ChannelStop(streams[0]));
  for (DWORD s : streams)
    EXPECT_EQ(BASS_ChannelGetPosition(s, 0), QWORD(kRate / 2) * 2);
  EXPECT_EQ(BASS_ChannelIsActive(streams[2]), BASS_ACTIVE_STOPPED);
  ASSERT_TRUE(BASS_ChannelRemoveLink(streams[0], streams[1]));
  EXPECT_FALSE(BASS_ChannelRemoveLink(streams[0], streams[1]));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  ASSERT_TRUE(BASS_ChannelPlay(streams[0], 0));
  EXPECT_EQ(BASS_ChannelIsActive(streams[1]), BASS_ACTIVE_STOPPED);
  DWORD decoding = Decoder({0.0f});
  EXPECT_FALSE(BASS_ChannelSetLink(streams[0], decoding));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
}

TEST_F(Shaping, LoopTurnedOffMidPlayEndsAtTheFilesEnd) {
  DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, BASS_SAMPLE_LOOP);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  Render(3 * kRate); // once round and on
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  const QWORD at = BASS_ChannelGetPosition(stream, 0);
  // The file lasts 2.5 s, so after 3 s the channel is half a second into its second round: 22050
  // frames of 4 bytes, or 88200.
  EXPECT_EQ(at, QWORD(3 * kRate - 2.5 * kRate) * 4);
  // The second argument holds the new values and the third says which flags to change. A 0 with
  // the loop bit in the mask clears the loop and leaves the others as they are.
  EXPECT_EQ(BASS_ChannelFlags(stream, 0, BASS_SAMPLE_LOOP) & BASS_SAMPLE_LOOP, 0u);
  std::vector<float> out = Render(3 * kRate);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  // It sounded up to the end of the file and not a frame further.
  const size_t end = size_t(2.5 * kRate) - size_t(at / 4);
  EXPECT_EQ(out[2 * (end - 1)], SignalSample(0, int(2.5 * kRate) - 1, kRate) / 32768.0f);
  // Peak counts values, hence twice the frame number.
  EXPECT_EQ(Peak(out, 2 * end), 0.0);
  EXPECT_EQ(BASS_ChannelFlags(stream, BASS_SAMPLE_LOOP, BASS_SAMPLE_LOOP) & BASS_SAMPLE_LOOP,
            DWORD(BASS_SAMPLE_LOOP));
  EXPECT_EQ(BASS_ChannelFlags(0, 0, 0), 0xFFFFFFFFu);
}

TEST_F(Shaping, ALockedChannelRendersNothingNewUntilUnlocked) {
  DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  Render(1000);
  ASSERT_TRUE(BASS_ChannelLock(stream, 1));
  // While locked, the output is silent and the position stays at 1000 frames of 4 bytes. After
  // unlocking, playback goes on with the very next frame, so the time spent locked is not skipped.
  EXPECT_EQ(Peak(Render(1000)), 0.0);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), 4000u);
  ASSERT_TRUE(BASS_ChannelLock(stream, 0));
  std::vector<float> out = Render(1000);
  EXPECT_EQ(out[0], SignalSample(0, 1000, kRate) / 32768.0f);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), 8000u);
}

// Fills the whole block each time, so the stream never ends by itself. The count is the sole trace
// of when BASS asked for data.
DWORD CountingProc(HSTREAM, void* buffer, DWORD length, void* user) {
  ++*static_cast<int*>(user);
  std::memset(buffer, 0, length);
  return length;
}

TEST_F(Shaping, UpdateRendersAheadNow) {
  int calls = 0;
  DWORD stream = BASS_StreamCreate(kRate, 2, 0, CountingProc, &calls);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(BASS_ChannelUpdate(stream, 100));
  EXPECT_GT(calls, 0);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), 0u); // rendered, not yet played
  const int ahead = calls;
  Render(kRate / 20); // plays what was rendered ahead
  // 100 ms were requested ahead and 50 ms are played, so the render can live off the buffer
  // without asking the procedure again.
  EXPECT_EQ(calls, ahead);
  ASSERT_TRUE(BASS_Update(0));
  EXPECT_GT(calls, ahead);
  // A decoding channel has no playback buffer to fill.
  EXPECT_FALSE(BASS_ChannelUpdate(Decoder({0.0f}), 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
}

// Rendered ahead to its end and then resampled: what was ahead plays, and
// the channel ends.
TEST_F(Shaping, AChannelUpdatedToItsEndPlaysItAllAtAnotherRate) {
  const DWORD stream = Pushed(std::vector<float>(2 * 4000, 0.5f), 2, 0);
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_FREQ, float(kRate) / 2));
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  Render(100);
  ASSERT_TRUE(BASS_ChannelUpdate(stream, 500));
  const std::vector<float> out = RenderToEnd(kRate);
  size_t last = 0;
  for (size_t f = 0; f < out.size() / 2; ++f)
    if (out[2 * f] > 0.25f) last = f;
  EXPECT_NEAR(double(100 + last), 2 * 4000.0, 50);
  EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
}

TEST_F(Shaping, AttributesSetAndReadBackAndMeasured) {
  DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  const struct {
    DWORD attrib;
    float value;
  } writable[] = {{BASS_ATTRIB_EAXMIX, 0.5f},  {BASS_ATTRIB_NOBUFFER, 1},
                  {BASS_ATTRIB_SRC, 3},        {BASS_ATTRIB_NORAMP, 1},
                  {BASS_ATTRIB_BUFFER, 0.25f}, {BASS_ATTRIB_GRANULE, 64},
                  {BASS_ATTRIB_TAIL, 1.5f},    {BASS_ATTRIB_VOLDSP, 0.5f}};
  for (const auto& w : writable) {
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, w.attrib, w.value)) << w.attrib;
    float back = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream, w.attrib, &back));
    EXPECT_EQ(back, w.value) << w.attrib;
  }
  EXPECT_FALSE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_CPU, 1)); // read-only
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // The volume DSP halves the data itself: what GetData gives back too.
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> out = Render(1000);
  EXPECT_EQ(out[2 * 500], SignalSample(0, 500, kRate) / 32768.0f / 2);
  float bitrate = 0, cpu = -1;
  ASSERT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_BITRATE, &bitrate));
  EXPECT_NEAR(bitrate, 1411.2, 1); // 16-bit stereo at 44.1 kHz, and a header
  ASSERT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_CPU, &cpu));
  EXPECT_GT(cpu, 0.0f);
  EXPECT_LT(cpu, 100.0f);

  const char user[] = "any bytes of the mod's own";
  ASSERT_TRUE(BASS_ChannelSetAttributeEx(stream, BASS_ATTRIB_USER, (void*)user, sizeof user));
  // A null buffer asks for the size alone. It includes the string's terminating zero, which is
  // what lets the copy be compared as a string afterwards.
  EXPECT_EQ(BASS_ChannelGetAttributeEx(stream, BASS_ATTRIB_USER, nullptr, 0), sizeof user);
  char back[64] = {};
  EXPECT_EQ(BASS_ChannelGetAttributeEx(stream, BASS_ATTRIB_USER, back, sizeof back), sizeof user);
  EXPECT_STREQ(back, user);
  // Too small a buffer is an error with a result of 0, not a shortened copy.
  EXPECT_EQ(BASS_ChannelGetAttributeEx(stream, BASS_ATTRIB_USER, back, 4), 0u); // too small
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  float volume = 0.75f, read = 0;
  // An ordinary float attribute goes through the same calls as a block of 4 bytes.
  ASSERT_TRUE(BASS_ChannelSetAttributeEx(stream, BASS_ATTRIB_VOL, &volume, sizeof volume));
  EXPECT_EQ(BASS_ChannelGetAttributeEx(stream, BASS_ATTRIB_VOL, &read, sizeof read), 4u);
  EXPECT_EQ(read, 0.75f);
  EXPECT_FALSE(BASS_ChannelSetAttribute(stream, 0x300, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// ---- Syncs ----

struct SyncLog {
  std::vector<std::pair<DWORD, DWORD>> fired; // kind, data
};

// A sync procedure is not told which kind it was set for, so the kind is built into the function.
// Several syncs can then share one log, and the log shows the order in which they fired.
template <DWORD kKind> void Logged(HSYNC, DWORD, DWORD data, void* user) {
  static_cast<SyncLog*>(user)->fired.push_back({kKind, data});
}

TEST_F(Shaping, SlideSetPosFreeAndAttribFireOnceEach) {
  SyncLog log;
  DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_SLIDE, 0, Logged<BASS_SYNC_SLIDE>, &log), 0u);
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_SETPOS, 0, Logged<BASS_SYNC_SETPOS>, &log), 0u);
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_FREE, 0, Logged<BASS_SYNC_FREE>, &log), 0u);
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_ATTRIB, BASS_ATTRIB_PAN, Logged<BASS_SYNC_ATTRIB>,
                                &log),
            0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  // The slide takes 50 ms and the render that follows 100, so its end falls inside and fires the
  // sync with the attribute as data.
  ASSERT_TRUE(BASS_ChannelSlideAttribute(stream, BASS_ATTRIB_VOL, 0.5f, 50));
  Render(kRate / 10);
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 1)); // not the watched one
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_PAN, 0.5f));
  // 4000 bytes is frame 1000. The render after this gives the sync a chance to fire before the
  // channel is freed.
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, 4000, 0));
  Render(kRate / 10);
  ASSERT_TRUE(BASS_ChannelFree(stream));
  const std::vector<std::pair<DWORD, DWORD>> expected = {{BASS_SYNC_SLIDE, BASS_ATTRIB_VOL},
                                                         {BASS_SYNC_ATTRIB, BASS_ATTRIB_PAN},
                                                         {BASS_SYNC_SETPOS, 0},
                                                         {BASS_SYNC_FREE, 0}};
  // Equality of the whole list checks the order, that nothing fired twice, and that the change of
  // volume did not fire the sync set on the pan.
  EXPECT_EQ(log.fired, expected);

  // BASS_Free frees every channel, and calls their FREE syncs.
  SyncLog freed;
  DWORD other = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  ASSERT_NE(BASS_ChannelSetSync(other, BASS_SYNC_FREE, 0, Logged<BASS_SYNC_FREE>, &freed), 0u);
  ASSERT_TRUE(BASS_Free());
  EXPECT_EQ(freed.fired.size(), 1u);
  // Opens the device again in the way the fixture did, since the test closed it.
  ASSERT_TRUE(BASS_Init(-1, kRate, BASS_DEVICE_3D, nullptr, nullptr));
}

void FreeOwnChannel(HSYNC, DWORD channel, DWORD, void* user) {
  EXPECT_TRUE(BASS_ChannelFree(channel));
  // Counted after the call, so a count of 1 means the channel's removal came back to the callback
  // that was running on it.
  ++*static_cast<int*>(user);
}

TEST_F(Shaping, AMixTimeSyncMayFreeItsOwnChannel) {
  int calls = 0;
  DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  // A mixtime sync is called while the block is being mixed, exactly at its position, so the free
  // happens in the midst of rendering that channel. The position is in bytes: 1000 frames of 4.
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 1000 * 4, FreeOwnChannel,
                                &calls),
            0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> out = Render(4410);
  EXPECT_EQ(calls, 1);
  // It played up to the sync's frame, and nothing after.
  EXPECT_EQ(out[2 * 999], SignalSample(0, 999, kRate) / 32768.0f);
  EXPECT_EQ(Peak(out, 2 * 1000), 0.0);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
  // The handle is dead, which is a different answer from a channel that has merely stopped and
  // could be played again.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

void FreeBass(HSYNC, DWORD, DWORD, void* user) {
  EXPECT_TRUE(BASS_Free());
  ++*static_cast<int*>(user);
}

TEST_F(Shaping, BassFreeFromASyncReturns) {
  // A plain sync and a mixtime one are called at different moments of the render, so closing the
  // whole device is tried from both. Each round closes it, and so has to open it again at its end.
  for (DWORD mixtime : {0u, DWORD(BASS_SYNC_MIXTIME)}) {
    int calls = 0;
    DWORD stream = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_POS | mixtime, 4000, FreeBass, &calls), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    // The 4410 frames reach well past frame 1000, where the sync sits, so the device disappears
    // within this call, and the call still has to return.
    BassHost_Render(nullptr, 4410);
    EXPECT_EQ(calls, 1) << mixtime;
    EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
    EXPECT_EQ(BassHost_Render(nullptr, 100), 0u); // the device is gone
    ASSERT_TRUE(BASS_Init(-1, kRate, BASS_DEVICE_3D, nullptr, nullptr));
  }
}

} // namespace
