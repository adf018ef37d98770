// A mod's view of the host BASS that plays: Sonarch starts with it as its
// embedded image, and a 16-bit WAV at 44.1 kHz played to the end through
// "BASS" comes out in the output file sample for sample.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "bass/bass_client.h"
#include "bass_host.h"
#include "fresh_library.h"
#include "kivo_stub.h"
#include "material/signal.h"
#include "started_library.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSignalFrames = static_cast<int>(kSignalSeconds * kRate);

int endSyncs = 0;
void CountEnd(DWORD, DWORD, DWORD, void*) { ++endSyncs; }

TEST(HostBassThroughSonarch, AFileRendersSampleForSample) {
  FreshLibrary library("plays");
  ASSERT_TRUE(library.loaded()) << dlerror();
  const std::string output = library.dir() + "/output.wav";
  ASSERT_TRUE(StartInLoader(library, output));
  BASS* bass = GetBassInterface();
  ASSERT_NE(bass, nullptr);
  void* host = library.LoadedBass();
  ASSERT_NE(host, nullptr);
  auto render = reinterpret_cast<decltype(&BassHost_Render)>(dlsym(host, "BassHost_Render"));
  ASSERT_NE(render, nullptr);

  const std::string file = TEST_MATERIAL_DIR "/tone.wav";
  DWORD stream = bass->StreamCreateFile(false, file.c_str(), 0, 0, 0);
  ASSERT_NE(stream, 0u) << bass->ErrorGetCode();
  ASSERT_NE(bass->ChannelSetSync(stream, 2, 0, CountEnd, nullptr), 0u);
  const QWORD length = bass->ChannelGetLength(stream, 0);
  EXPECT_EQ(length, QWORD(kSignalFrames) * 4);
  EXPECT_DOUBLE_EQ(bass->ChannelBytes2Seconds(stream, length), kSignalSeconds);
  ASSERT_TRUE(bass->ChannelPlay(stream, false));
  EXPECT_EQ(bass->ChannelIsActive(stream), 1u);

  // A second past the end, a tenth at a time: the position follows.
  for (int tenth = 1; tenth <= 35; ++tenth) {
    ASSERT_EQ(render(nullptr, kRate / 10), size_t(kRate / 10));
    const QWORD pos = bass->ChannelGetPosition(stream, 0);
    EXPECT_EQ(pos, std::min(QWORD(tenth) * kRate / 10 * 4, length)) << tenth;
    EXPECT_DOUBLE_EQ(bass->ChannelBytes2Seconds(stream, pos), std::min(tenth / 10.0, 2.5));
    EXPECT_EQ(bass->ChannelIsActive(stream), tenth < 25 ? 1u : 0u) << tenth;
  }
  EXPECT_EQ(endSyncs, 1);

  SF_INFO info{};
  SNDFILE* out = sf_open(output.c_str(), SFM_READ, &info);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(info.frames, 35 * kRate / 10);
  std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(out, samples.data(), info.frames);
  sf_close(out);
  for (int f = 0; f < info.frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      float expected = f < kSignalFrames ? SignalSample(c, f, kRate) / 32768.0f : 0.0f;
      ASSERT_EQ(samples[2 * f + c], expected) << "frame " << f << " channel " << c;
    }
  }
}

} // namespace
