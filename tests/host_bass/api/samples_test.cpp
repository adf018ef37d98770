// Samples made in memory on the host BASS: their data, their defaults, and
// the channels that play them, by what they render.
#include <cmath>
#include <cstring>

#include "host_bass_fixture.h"

namespace {

using Samples = HostBassTest;

constexpr DWORD kFrames = 1000;

// A sample of `frames` frames of one constant value, and a channel of it
// playing.
DWORD Constant(float value, DWORD max, DWORD flags, DWORD frames = kRate) {
  DWORD sample = BASS_SampleCreate(frames * 4, kRate, 1, max, flags | BASS_SAMPLE_FLOAT);
  EXPECT_NE(sample, 0u) << BASS_ErrorGetCode();
  std::vector<float> data(frames, value);
  EXPECT_TRUE(BASS_SampleSetData(sample, data.data()));
  return sample;
}

DWORD Play(DWORD sample) {
  DWORD channel = BASS_SampleGetChannel(sample, 0);
  EXPECT_NE(channel, 0u) << BASS_ErrorGetCode();
  EXPECT_TRUE(BASS_ChannelPlay(channel, 0));
  return channel;
}

std::vector<DWORD> ChannelsOf(DWORD sample) {
  std::vector<DWORD> channels(BASS_SampleGetChannels(sample, nullptr));
  EXPECT_EQ(BASS_SampleGetChannels(sample, channels.data()), channels.size());
  return channels;
}

// Each format's data reads back byte for byte and renders value for value.
TEST_F(Samples, DataSetWithSampleSetDataRendersSampleForSample) {
  const struct {
    DWORD chans, flags, bytesPerValue;
  } cases[] = {{1, 0, 2}, {2, BASS_SAMPLE_FLOAT, 4}, {1, BASS_SAMPLE_8BITS, 1}};
  for (const auto& c : cases) {
    const DWORD values = kFrames * c.chans;
    std::vector<uint8_t> bytes(values * c.bytesPerValue);
    std::vector<float> expected(values);
    for (DWORD i = 0; i < values; ++i) {
      const double v = 0.5 * std::sin(i * 0.05) * (i % c.chans == 0 ? 1 : -0.5);
      if (c.bytesPerValue == 1) {
        bytes[i] = static_cast<uint8_t>(std::lrint(v * 127) + 128);
        expected[i] = (bytes[i] - 128) / 128.0f;
      } else if (c.bytesPerValue == 2) {
        const auto s = static_cast<int16_t>(std::lrint(v * 32767));
        memcpy(&bytes[2 * i], &s, 2);
        expected[i] = s / 32768.0f;
      } else {
        const auto f = static_cast<float>(v);
        memcpy(&bytes[4 * i], &f, 4);
        expected[i] = f;
      }
    }
    DWORD sample = BASS_SampleCreate(static_cast<DWORD>(bytes.size()), kRate, c.chans, 1, c.flags);
    ASSERT_NE(sample, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_SampleSetData(sample, bytes.data()));
    std::vector<uint8_t> back(bytes.size(), 0xAA);
    ASSERT_TRUE(BASS_SampleGetData(sample, back.data()));
    EXPECT_EQ(back, bytes) << c.flags;
    BASS_SAMPLE info{};
    ASSERT_TRUE(BASS_SampleGetInfo(sample, &info));
    EXPECT_EQ(info.length, bytes.size());
    EXPECT_EQ(info.chans, c.chans);
    EXPECT_EQ(info.freq, kRate);
    EXPECT_EQ(info.origres, 8 * c.bytesPerValue);
    EXPECT_EQ(info.volume, 1.0f);
    EXPECT_EQ(info.max, 1u);

    DWORD channel = Play(sample);
    EXPECT_EQ(ChannelsOf(sample), std::vector<DWORD>{channel});
    const std::vector<float> out = Render(kFrames + 100);
    for (DWORD f = 0; f < kFrames + 100; ++f) {
      const float left = f < kFrames ? expected[f * c.chans] : 0.0f;
      const float right = f < kFrames ? expected[f * c.chans + c.chans - 1] : 0.0f;
      ASSERT_EQ(out[2 * f], left) << c.flags << " frame " << f;
      ASSERT_EQ(out[2 * f + 1], right) << c.flags << " frame " << f;
    }
    // Positions count bytes of the sample's own format.
    EXPECT_EQ(BASS_ChannelGetLength(channel, BASS_POS_BYTE), bytes.size()) << c.flags;
    EXPECT_EQ(BASS_ChannelGetPosition(channel, BASS_POS_BYTE), bytes.size()) << c.flags;
    BASS_SampleFree(sample);
  }
}

// All playbacks busy: a third takes over the one the override names, which
// keeps its handle and starts anew with the sample's defaults, or fails
// with no override; with BASS_SAMCHAN_NEW it fails whatever the override,
// leaving every playback as it was.
TEST_F(Samples, MaxPlaybacksAreOverriddenAsTheSampleSays) {
  const struct {
    DWORD flags;
    float secondVolume;
    int taken; // 0 the first playback, 1 the second, -1 none
  } cases[] = {
      {BASS_SAMPLE_OVER_POS, 1, 0},
      {BASS_SAMPLE_OVER_VOL, 0.2f, 1},
      {0, 1, -1},
  };
  for (const auto& c : cases) {
    DWORD sample = Constant(0.25f, 2, c.flags);
    const DWORD first = Play(sample);
    Render(1000);
    const DWORD second = Play(sample);
    ASSERT_TRUE(BASS_ChannelSetAttribute(second, BASS_ATTRIB_VOL, c.secondVolume));
    Render(1000);
    EXPECT_EQ(BASS_SampleGetChannel(sample, BASS_SAMCHAN_NEW), 0u) << c.flags;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
    EXPECT_EQ(BASS_ChannelIsActive(first), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(BASS_ChannelIsActive(second), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    const DWORD third = BASS_SampleGetChannel(sample, 0);
    const int error = BASS_ErrorGetCode();
    EXPECT_EQ(ChannelsOf(sample), (std::vector<DWORD>{first, second}));
    if (c.taken < 0) {
      EXPECT_EQ(third, 0u);
      EXPECT_EQ(error, BASS_ERROR_NOCHAN);
    } else {
      const DWORD taken = c.taken == 0 ? first : second;
      const DWORD kept = c.taken == 0 ? second : first;
      EXPECT_EQ(third, taken) << c.flags;
      EXPECT_EQ(BASS_ChannelIsActive(taken), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
      EXPECT_EQ(BASS_ChannelGetPosition(taken, BASS_POS_BYTE), 0u);
      float volume = 0;
      ASSERT_TRUE(BASS_ChannelGetAttribute(taken, BASS_ATTRIB_VOL, &volume));
      EXPECT_EQ(volume, 1.0f);
      EXPECT_EQ(BASS_ChannelIsActive(kept), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
      // What is heard: the kept one goes on, the taken one from its start.
      ASSERT_TRUE(BASS_ChannelSetAttribute(kept, BASS_ATTRIB_VOL, 1));
      ASSERT_TRUE(BASS_ChannelPlay(taken, 0));
      EXPECT_EQ(Render(100)[0], 0.5f);
    }
    BASS_SampleFree(sample);
  }
  // A stopped playback gives its place without any override, and keeps its
  // handle; only a new one fails.
  DWORD sample = Constant(0.25f, 1, 0);
  const DWORD once = Play(sample);
  Render(1000);
  ASSERT_TRUE(BASS_ChannelStop(once));
  EXPECT_EQ(BASS_SampleGetChannel(sample, BASS_SAMCHAN_NEW), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
  EXPECT_EQ(BASS_SampleGetChannel(sample, 0), once);
  EXPECT_EQ(BASS_ChannelGetPosition(once, BASS_POS_BYTE), 0u);
}

TEST_F(Samples, MingapRefusesAPlaybackTooSoonAfterTheLast) {
  DWORD sample = Constant(0.25f, 10, 0);
  BASS_SAMPLE info{};
  ASSERT_TRUE(BASS_SampleGetInfo(sample, &info));
  info.mingap = 100;
  ASSERT_TRUE(BASS_SampleSetInfo(sample, &info));
  EXPECT_NE(BASS_SampleGetChannel(sample, 0), 0u);
  EXPECT_EQ(BASS_SampleGetChannel(sample, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
  Render(kRate / 10 - 1);
  EXPECT_EQ(BASS_SampleGetChannel(sample, 0), 0u);
  Render(1);
  EXPECT_NE(BASS_SampleGetChannel(sample, 0), 0u);
}

TEST_F(Samples, InfoChangesReachNewPlaybacksOnly) {
  DWORD sample = Constant(0.5f, 4, 0, 2000);
  const DWORD before = Play(sample);
  BASS_SAMPLE info{};
  ASSERT_TRUE(BASS_SampleGetInfo(sample, &info));
  const BASS_SAMPLE original = info;
  info.volume = 0.5f;
  info.pan = -1;
  info.freq = kRate / 2;
  info.flags |= BASS_SAMPLE_LOOP;
  info.length = 1; // the data's own, whatever is given
  ASSERT_TRUE(BASS_SampleSetInfo(sample, &info));
  const DWORD after = Play(sample);
  BASS_SAMPLE now{};
  ASSERT_TRUE(BASS_SampleGetInfo(sample, &now));
  EXPECT_EQ(now.volume, 0.5f);
  EXPECT_EQ(now.freq, kRate / 2);
  EXPECT_EQ(now.length, original.length);
  EXPECT_NE(now.flags & BASS_SAMPLE_LOOP, 0u);

  const struct {
    DWORD channel;
    float volume, pan, freq;
    bool loops;
  } cases[] = {{before, 1, 0, float(kRate), false}, {after, 0.5f, -1, float(kRate / 2), true}};
  for (const auto& c : cases) {
    float value = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(c.channel, BASS_ATTRIB_VOL, &value));
    EXPECT_EQ(value, c.volume);
    ASSERT_TRUE(BASS_ChannelGetAttribute(c.channel, BASS_ATTRIB_PAN, &value));
    EXPECT_EQ(value, c.pan);
    ASSERT_TRUE(BASS_ChannelGetAttribute(c.channel, BASS_ATTRIB_FREQ, &value));
    EXPECT_EQ(value, c.freq);
    BASS_CHANNELINFO about{};
    ASSERT_TRUE(BASS_ChannelGetInfo(c.channel, &about));
    EXPECT_EQ((about.flags & BASS_SAMPLE_LOOP) != 0, c.loops);
    EXPECT_EQ(about.sample, sample);
    EXPECT_EQ(about.ctype, static_cast<DWORD>(BASS_CTYPE_SAMPLE));
  }
  // Rendered: the first at full volume on both sides, the second at half on
  // the left alone (and at half speed, so it plays on after the first).
  const std::vector<float> out = Render(4000);
  EXPECT_NEAR(out[2 * 100], 0.5f + 0.25f, 1e-3);
  EXPECT_NEAR(out[2 * 100 + 1], 0.5f, 1e-3);
  EXPECT_NEAR(out[2 * 3000], 0.25f, 1e-3);
  EXPECT_EQ(out[2 * 3000 + 1], 0.0f);

  for (auto change : {+[](BASS_SAMPLE& i) { i.volume = 2; }, +[](BASS_SAMPLE& i) { i.pan = -3; },
                      +[](BASS_SAMPLE& i) { i.max = 0; }, +[](BASS_SAMPLE& i) { i.freq = 10; }}) {
    BASS_SAMPLE bad = original;
    change(bad);
    EXPECT_FALSE(BASS_SampleSetInfo(sample, &bad));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  }
}

TEST_F(Samples, SampleStopStopsEveryPlaybackAndStreamsAreApart) {
  DWORD sample = Constant(0.25f, 4, 0);
  const DWORD a = Play(sample), b = Play(sample);
  const DWORD stream = BASS_SampleGetChannel(sample, BASS_SAMCHAN_STREAM);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
  EXPECT_EQ(info.ctype, static_cast<DWORD>(BASS_CTYPE_STREAM));
  EXPECT_EQ(info.sample, 0u);
  EXPECT_EQ(ChannelsOf(sample), (std::vector<DWORD>{a, b}));
  EXPECT_EQ(Render(10)[0], 0.75f);

  ASSERT_TRUE(BASS_SampleStop(sample));
  EXPECT_EQ(BASS_ChannelIsActive(a), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(BASS_ChannelIsActive(b), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(Render(10)[0], 0.25f); // the stream plays on
  EXPECT_TRUE(BASS_StreamFree(stream));
  EXPECT_EQ(ChannelsOf(sample).size(), 2u); // stopped, but still the sample's
}

// Channels of one sample share its data, yet each plays, loops, seeks and
// is freed on its own: one to the left, one to the right, a ramp that
// shows where each is; and the data stays whole for the next.
TEST_F(Samples, ChannelsOfOneSamplePlayLoopSeekAndFreeApart) {
  std::vector<float> ramp(kFrames);
  for (DWORD f = 0; f < kFrames; ++f)
    ramp[f] = static_cast<float>(f + 1) / 4096;
  const DWORD sample = BASS_SampleCreate(kFrames * 4, kRate, 1, 3, BASS_SAMPLE_FLOAT);
  ASSERT_NE(sample, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_SampleSetData(sample, ramp.data()));
  const DWORD left = BASS_SampleGetChannel(sample, 0), right = BASS_SampleGetChannel(sample, 0);
  ASSERT_NE(left, 0u);
  ASSERT_NE(right, 0u);
  ASSERT_NE(left, right);
  ASSERT_TRUE(BASS_ChannelSetAttribute(left, BASS_ATTRIB_PAN, -1));
  ASSERT_TRUE(BASS_ChannelSetAttribute(right, BASS_ATTRIB_PAN, 1));
  ASSERT_TRUE(BASS_ChannelSetPosition(right, 600 * 4, BASS_POS_BYTE));
  BASS_ChannelFlags(right, BASS_SAMPLE_LOOP, BASS_SAMPLE_LOOP);
  ASSERT_TRUE(BASS_ChannelPlay(left, 0));
  ASSERT_TRUE(BASS_ChannelPlay(right, 0));
  std::vector<float> out = Render(1500);
  for (size_t f = 0; f < 1500; ++f) {
    ASSERT_EQ(out[2 * f], f < kFrames ? ramp[f] : 0.0f) << "left at " << f;
    ASSERT_EQ(out[2 * f + 1], ramp[(600 + f) % kFrames]) << "right at " << f;
  }
  EXPECT_EQ(BASS_ChannelIsActive(left), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(BASS_ChannelGetPosition(right, BASS_POS_BYTE), (600u + 1500) % kFrames * 4);

  // The looping one freed, the ended one played again from its start.
  ASSERT_TRUE(BASS_ChannelFree(right));
  ASSERT_TRUE(BASS_ChannelPlay(left, 1));
  out = Render(200);
  for (size_t f = 0; f < 200; ++f) {
    ASSERT_EQ(out[2 * f], ramp[f]) << f;
    ASSERT_EQ(out[2 * f + 1], 0.0f) << f;
  }
  EXPECT_EQ(ChannelsOf(sample), (std::vector<DWORD>{left}));
  std::vector<float> back(kFrames);
  ASSERT_TRUE(BASS_SampleGetData(sample, back.data()));
  EXPECT_EQ(back, ramp);
}

void PassThrough(HDSP, DWORD, void*, DWORD, void*) {}

void CountMixTime(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<int*>(user); }

// A sample's channel reads the sample's data in place while it resamples;
// one with a DSP (which does nothing) pulls its frames one block at a time.
// Through loops, a position sync, a seek and a step moving from below 1 to
// above it, both render the same, sample for sample, call the same syncs
// and tell the same positions, a loop's jump included.
TEST_F(Samples, ReadInPlaceRendersAsPulledFrames) {
  constexpr DWORD kLength = 3000;
  // Mono, so that each channel is all of one side of the output.
  std::vector<float> data(kLength);
  for (DWORD f = 0; f < kLength; ++f)
    data[f] = static_cast<float>(0.5 * std::sin(f * 0.031) + 0.25 * std::sin(f * 0.0017));
  const DWORD sample =
      BASS_SampleCreate(kLength * 4, kRate, 1, 2, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
  ASSERT_NE(sample, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_SampleSetData(sample, data.data()));
  const DWORD inPlace = BASS_SampleGetChannel(sample, 0), pulled = BASS_SampleGetChannel(sample, 0);
  ASSERT_NE(BASS_ChannelSetDSP(pulled, PassThrough, nullptr, 0), 0u);
  int calls[2] = {0, 0}, ends[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const DWORD channel = i == 0 ? inPlace : pulled;
    ASSERT_TRUE(BASS_ChannelSetAttribute(channel, BASS_ATTRIB_PAN, i == 0 ? -1.0f : 1.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, 40000));
    ASSERT_NE(BASS_ChannelSetSync(channel, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 2000 * 4,
                                  CountMixTime, &calls[i]),
              0u);
    // At the very last frame, which the loop's jump follows.
    ASSERT_NE(BASS_ChannelSetSync(channel, BASS_SYNC_POS | BASS_SYNC_MIXTIME, kLength * 4,
                                  CountMixTime, &ends[i]),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(channel, 0));
  }
  // While the step moves, the two take it in pieces of other sizes, whose
  // rounding moves them apart by far less than -80 dB.
  auto same = [](const std::vector<float>& out, const char* when, float within = 0) {
    for (size_t f = 0; f < out.size() / 2; ++f)
      ASSERT_NEAR(out[2 * f], out[2 * f + 1], within) << when << ", frame " << f;
  };
  same(Render(8000), "below its rate");
  // Across the loop's jump, in small pieces.
  for (int piece = 0; piece < 20; ++piece) {
    same(Render(400), "in pieces");
    ASSERT_LT(BASS_ChannelGetPosition(inPlace, BASS_POS_BYTE), kLength * 4u) << piece;
    ASSERT_EQ(BASS_ChannelGetPosition(inPlace, BASS_POS_BYTE),
              BASS_ChannelGetPosition(pulled, BASS_POS_BYTE))
        << piece;
  }
  for (const DWORD channel : {inPlace, pulled})
    ASSERT_TRUE(BASS_ChannelSlideAttribute(channel, BASS_ATTRIB_FREQ, 90000, 100));
  same(Render(12000), "sliding up", 1e-4f);
  for (const DWORD channel : {inPlace, pulled})
    ASSERT_TRUE(BASS_ChannelSetPosition(channel, 1234 * 4, BASS_POS_BYTE));
  same(Render(8000), "after a seek");
  EXPECT_GT(calls[0], 2);
  EXPECT_EQ(calls[0], calls[1]);
  EXPECT_GT(ends[0], 2);
  EXPECT_EQ(ends[0], ends[1]);
  EXPECT_EQ(BASS_ChannelGetPosition(inPlace, BASS_POS_BYTE),
            BASS_ChannelGetPosition(pulled, BASS_POS_BYTE));
}

TEST_F(Samples, BadInputFailsWithItsCode) {
  const struct {
    DWORD length, freq, chans, max, flags;
    int error;
  } creates[] = {
      {0, kRate, 1, 1, 0, BASS_ERROR_ILLPARAM},
      {3, kRate, 2, 1, 0, BASS_ERROR_ILLPARAM}, // less than one frame
      {400, kRate, 1, 0, 0, BASS_ERROR_ILLPARAM},
      {400, kRate, 0, 1, 0, BASS_ERROR_FORMAT},
      {400, 10, 1, 1, 0, BASS_ERROR_FREQ},
  };
  for (const auto& c : creates) {
    EXPECT_EQ(BASS_SampleCreate(c.length, c.freq, c.chans, c.max, c.flags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.length << " " << c.chans;
  }
  DWORD sample = BASS_SampleCreate(400, kRate, 1, 1, 0);
  ASSERT_NE(sample, 0u);
  EXPECT_FALSE(BASS_SampleSetData(sample, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_FALSE(BASS_SampleGetInfo(sample, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  ASSERT_TRUE(BASS_SampleFree(sample));
  std::vector<uint8_t> data(400);
  BASS_SAMPLE info{};
  const struct {
    const char* name;
    bool failed;
  } freed[] = {
      {"SetData", !BASS_SampleSetData(sample, data.data())},
      {"GetData", !BASS_SampleGetData(sample, data.data())},
      {"GetInfo", !BASS_SampleGetInfo(sample, &info)},
      {"GetChannel", BASS_SampleGetChannel(sample, 0) == 0},
      {"GetChannels", BASS_SampleGetChannels(sample, nullptr) == 0xFFFFFFFF},
      {"Stop", !BASS_SampleStop(sample)},
  };
  for (const auto& c : freed)
    EXPECT_TRUE(c.failed) << c.name;
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  BASS_Free();
  EXPECT_EQ(BASS_SampleCreate(400, kRate, 1, 1, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

} // namespace
