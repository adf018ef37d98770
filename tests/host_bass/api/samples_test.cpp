// Samples made in memory on the host BASS: their data, their defaults, and
// the channels that play them, by what they render.
#include <cmath>
#include <cstring>

#include "host_bass_fixture.h"

namespace {

using Samples = HostBassTest;

// The data lasts fewer frames than the test renders, so the silence after its end is seen too.
constexpr DWORD kFrames = 1000;

// A sample of `frames` frames of one constant value, and a channel of it
// playing.
DWORD Constant(float value, DWORD max, DWORD flags, DWORD frames = kRate) {
  // The length is in bytes: one channel of 4-byte floats. The float flag is added here, so callers
  // pass just the override flags. The returned handle is the sample's; callers start playbacks
  // with Play.
  DWORD sample = BASS_SampleCreate(frames * 4, kRate, 1, max, flags | BASS_SAMPLE_FLOAT);
  // EXPECT, not ASSERT: googletest's ASSERT macros return without a value, which a function
  // returning a DWORD cannot do.
  EXPECT_NE(sample, 0u) << BASS_ErrorGetCode();
  std::vector<float> data(frames, value);
  EXPECT_TRUE(BASS_SampleSetData(sample, data.data()));
  return sample;
}

// Every call asks for a further playback, so two calls give two channels sounding at once, as long
// as the sample's max allows it.
DWORD Play(DWORD sample) {
  DWORD channel = BASS_SampleGetChannel(sample, 0);
  EXPECT_NE(channel, 0u) << BASS_ErrorGetCode();
  EXPECT_TRUE(BASS_ChannelPlay(channel, 0));
  return channel;
}

// Asks twice: null gives the count that sizes the vector, then the handles are filled in. The
// tests compare the list in order, the older playback first.
std::vector<DWORD> ChannelsOf(DWORD sample) {
  std::vector<DWORD> channels(BASS_SampleGetChannels(sample, nullptr));
  EXPECT_EQ(BASS_SampleGetChannels(sample, channels.data()), channels.size());
  return channels;
}

// Each format's data reads back byte for byte and renders value for value.
TEST_F(Samples, DataSetWithSampleSetDataRendersSampleForSample) {
  // bytesPerValue must agree with the flags, since it sizes the buffer and picks the encoding
  // below: no flag means 16-bit integers.
  const struct {
    DWORD chans, flags, bytesPerValue;
  } cases[] = {{1, 0, 2}, {2, BASS_SAMPLE_FLOAT, 4}, {1, BASS_SAMPLE_8BITS, 1}};
  for (const auto& c : cases) {
    const DWORD values = kFrames * c.chans;
    std::vector<uint8_t> bytes(values * c.bytesPerValue);
    std::vector<float> expected(values);
    for (DWORD i = 0; i < values; ++i) {
      // In stereo the odd values, the right channel, are inverted and halved, so swapped or merged
      // channels cannot pass. In mono i % 1 is always 0 and the plain sine remains.
      const double v = 0.5 * std::sin(i * 0.05) * (i % c.chans == 0 ? 1 : -0.5);
      if (c.bytesPerValue == 1) {
        // 8-bit data is unsigned with silence at 128. For v = -0.25, -31.75 rounds to -32, the
        // byte is 96, and the expected value is (96 - 128) / 128 = -0.25.
        bytes[i] = static_cast<uint8_t>(std::lrint(v * 127) + 128);
        // Derived from the rounded byte and not from v, so the rendered value can be compared
        // exactly.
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
    // The length counts bytes, not frames: 1000 frames of stereo float are 1000 * 2 * 4 = 8000.
    DWORD sample = BASS_SampleCreate(static_cast<DWORD>(bytes.size()), kRate, c.chans, 1, c.flags);
    ASSERT_NE(sample, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_SampleSetData(sample, bytes.data()));
    // Filled with a pattern, so a call that reports success but writes nothing does not leave
    // plausible silence behind.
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
      // Frame 3 in stereo reads values 6 and 7. In mono chans - 1 is 0, so both sides expect the
      // same value, and past the data both expect zero.
      const float left = f < kFrames ? expected[f * c.chans] : 0.0f;
      const float right = f < kFrames ? expected[f * c.chans + c.chans - 1] : 0.0f;
      ASSERT_EQ(out[2 * f], left) << c.flags << " frame " << f;
      ASSERT_EQ(out[2 * f + 1], right) << c.flags << " frame " << f;
    }
    // Positions count bytes of the sample's own format.
    EXPECT_EQ(BASS_ChannelGetLength(channel, BASS_POS_BYTE), bytes.size()) << c.flags;
    // The playback has ended by now, and its position stays at the end instead of going back to 0.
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
  // 100 ms are kRate / 10 rendered frames. One frame short the request still fails, and the next
  // frame lets it through. The gap runs from getting the channel, as none is played here, and the
  // refused requests do not restart it.
  Render(kRate / 10 - 1);
  EXPECT_EQ(BASS_SampleGetChannel(sample, 0), 0u);
  Render(1);
  EXPECT_NE(BASS_SampleGetChannel(sample, 0), 0u);
}

TEST_F(Samples, InfoChangesReachNewPlaybacksOnly) {
  // 2000 frames at full speed end at output frame 2000, but at half the frequency they last 4000.
  // That leaves a stretch where the later playback sounds alone.
  DWORD sample = Constant(0.5f, 4, 0, 2000);
  const DWORD before = Play(sample);
  BASS_SAMPLE info{};
  ASSERT_TRUE(BASS_SampleGetInfo(sample, &info));
  // Kept unchanged as the valid base of the bad settings at the end, so each of those differs in
  // one field.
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
  // Left: 0.5 from the first plus 0.5 * 0.5 from the second. The tolerance allows for the
  // resampling of the half-speed playback.
  EXPECT_NEAR(out[2 * 100], 0.5f + 0.25f, 1e-3);
  EXPECT_NEAR(out[2 * 100 + 1], 0.5f, 1e-3);
  EXPECT_NEAR(out[2 * 3000], 0.25f, 1e-3);
  // Exact, since the one playback left is panned fully to the other side.
  EXPECT_EQ(out[2 * 3000 + 1], 0.0f);

  // The unary plus turns each captureless lambda into a plain function pointer; the lambdas' own
  // types differ and could not share one initializer list.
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
  // A stream made from a sample stands outside it: it reports no sample, is not listed among its
  // channels, does not stop with it and is freed as a stream.
  const DWORD stream = BASS_SampleGetChannel(sample, BASS_SAMCHAN_STREAM);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
  EXPECT_EQ(info.ctype, static_cast<DWORD>(BASS_CTYPE_STREAM));
  EXPECT_EQ(info.sample, 0u);
  EXPECT_EQ(ChannelsOf(sample), (std::vector<DWORD>{a, b}));
  // Two playbacks and the stream at 0.25 each, a sum that floats hold exactly.
  EXPECT_EQ(Render(10)[0], 0.75f);

  ASSERT_TRUE(BASS_SampleStop(sample));
  EXPECT_EQ(BASS_ChannelIsActive(a), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(BASS_ChannelIsActive(b), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(Render(10)[0], 0.25f); // the stream plays on
  EXPECT_TRUE(BASS_StreamFree(stream));
  EXPECT_EQ(ChannelsOf(sample).size(), 2u); // stopped, but still the sample's
}

TEST_F(Samples, BadInputFailsWithItsCode) {
  // Each row breaks one rule and keeps the rest valid, so the code can only come from that rule.
  // With no flags the data is 16-bit, so a stereo frame needs 4 bytes and 3 are too few.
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
  // The calls run here, in the order written, as a braced list is evaluated from left to right.
  // The loop just reports them.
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
  // The code left by the last call of the list, the one to stop the sample.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // With the device gone, even valid arguments fail, and with a code of its own.
  BASS_Free();
  EXPECT_EQ(BASS_SampleCreate(400, kRate, 1, 1, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

} // namespace
