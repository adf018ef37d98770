// PCM files whose frames are read where they lie, in memory or mapped,
// render as the same frames decoded by libsndfile; files whose frames do
// not lie so still play through it.
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "host_bass_fixture.h"

namespace {

using PcmStreams = HostBassTest;

constexpr int kLength = 3000;
constexpr int kFileRate = 32000;

// A mono file of a mix of two sines, written by libsndfile.
std::string WriteTone(const std::string& name, int format) {
  const std::string path = std::string(TEST_WORK_DIR "/") + name;
  SF_INFO info{};
  info.samplerate = kFileRate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> data(kLength);
  for (int f = 0; f < kLength; ++f)
    data[f] = static_cast<float>(0.5 * std::sin(f * 0.031) + 0.25 * std::sin(f * 0.0017));
  EXPECT_EQ(sf_writef_float(file, data.data(), kLength), kLength);
  sf_close(file);
  return path;
}

void CountMixTime(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<int*>(user); }

// Plays `tried` on the left and `decoded` on the right through a change of
// rate, the output's own rate, small pieces across the loop's jump, a slide
// of the rate and a seek: both render the same, call the same syncs and
// tell the same positions.
void RenderAlike(DWORD tried, DWORD decoded) {
  int calls[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const DWORD channel = i == 0 ? tried : decoded;
    ASSERT_NE(channel, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelSetAttribute(channel, BASS_ATTRIB_PAN, i == 0 ? -1.0f : 1.0f));
    ASSERT_NE(BASS_ChannelSetSync(channel, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 2000 * 2,
                                  CountMixTime, &calls[i]),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(channel, 0));
  }
  auto same = [](const std::vector<float>& out, const char* when, float within = 0) {
    for (size_t f = 0; f < out.size() / 2; ++f)
      ASSERT_NEAR(out[2 * f], out[2 * f + 1], within) << when << ", frame " << f;
  };
  auto setRate = [&](float rate) {
    for (const DWORD channel : {tried, decoded})
      ASSERT_TRUE(BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, rate));
  };
  same(Render(8000), "at the file's rate");
  setRate(kRate);
  same(Render(5000), "at the output's rate");
  setRate(40000);
  for (int piece = 0; piece < 20; ++piece) {
    same(Render(400), "in pieces");
    ASSERT_EQ(BASS_ChannelGetPosition(tried, BASS_POS_BYTE),
              BASS_ChannelGetPosition(decoded, BASS_POS_BYTE))
        << piece;
  }
  for (const DWORD channel : {tried, decoded})
    ASSERT_TRUE(BASS_ChannelSlideAttribute(channel, BASS_ATTRIB_FREQ, 90000, 100));
  // While the step moves, the two take it in pieces of other sizes, whose
  // rounding moves them apart by less than -70 dB.
  same(Render(12000), "sliding up", 3e-4f);
  for (const DWORD channel : {tried, decoded})
    ASSERT_TRUE(BASS_ChannelSetPosition(channel, 1234 * 2, BASS_POS_BYTE));
  same(Render(8000), "after a seek");
  EXPECT_GT(calls[0], 2);
  EXPECT_EQ(calls[0], calls[1]);
  EXPECT_EQ(BASS_ChannelGetPosition(tried, BASS_POS_BYTE),
            BASS_ChannelGetPosition(decoded, BASS_POS_BYTE));
}

// 16-bit and float WAV files, from memory (also at an odd address, where
// floats cannot be read in place) and from a file, against the same frames
// in a big-endian AIFF file, which libsndfile decodes; and a 24-bit WAV
// file, decoded, against it too.
TEST_F(PcmStreams, FramesReadWhereTheyLieRenderAsDecoded) {
  const struct {
    const char* name;
    int format;
    bool memory;
    size_t misalign;
  } cases[] = {
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, 0},
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, 0},
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, 1},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, 0},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false, 0},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, 1},
      {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.memory ? " in memory" : " from a file") +
                 (c.misalign != 0 ? " at an odd address" : ""));
    const std::string path = WriteTone(c.name, c.format);
    const int sub = c.format & SF_FORMAT_SUBMASK;
    const std::string aiff = WriteTone(
        "decoded.aiff", SF_FORMAT_AIFF | (sub == SF_FORMAT_PCM_24 ? SF_FORMAT_PCM_16 : sub));
    const std::string bytes = ReadAll(path);
    std::vector<char> block(bytes.size() + c.misalign);
    memcpy(block.data() + c.misalign, bytes.data(), bytes.size());
    const DWORD flags = BASS_SAMPLE_LOOP | BASS_SAMPLE_FLOAT;
    const DWORD tried =
        c.memory ? BASS_StreamCreateFile(1, block.data() + c.misalign, 0, bytes.size(), flags)
                 : BASS_StreamCreateFile(0, path.c_str(), 0, 0, flags);
    const DWORD decoded = BASS_StreamCreateFile(0, aiff.c_str(), 0, 0, flags);
    if (sub == SF_FORMAT_PCM_24) {
      // 24 bits hold the 16-bit AIFF's values and more: near, not the same.
      ASSERT_NE(tried, 0u);
      ASSERT_TRUE(BASS_ChannelPlay(tried, 0));
      const std::vector<float> out = Render(kLength);
      float peak = 0;
      for (size_t f = 0; f < kLength; ++f)
        peak = std::max(peak, std::fabs(out[2 * f]));
      EXPECT_NEAR(peak, 0.75f, 0.05f);
    } else {
      RenderAlike(tried, decoded);
    }
    BASS_StreamFree(tried);
    BASS_StreamFree(decoded);
    remove(path.c_str());
    remove(aiff.c_str());
  }
}

} // namespace
