// The host BASS's devices and the calls about the output as a whole:
// whether it is started, its share of the processor, and file data for
// streams.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "host_bass_fixture.h"

namespace {

using Output = HostBassTest;

DWORD OpenTone(DWORD flags = 0) {
  const std::string path = Material("tone.wav");
  DWORD stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, flags);
  EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
  return stream;
}

TEST_F(Output, IsStartedTellsStartedPausedStoppedAndActive) {
  EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_STALLED)); // started, nothing plays
  DWORD stream = OpenTone();
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  const struct {
    BOOL (*call)();
    DWORD state;
  } steps[] = {
      {BASS_Pause, BASS_ACTIVE_PAUSED},
      {BASS_Start, BASS_ACTIVE_PLAYING},
      {BASS_Stop, BASS_ACTIVE_STOPPED},
      {BASS_Start, BASS_ACTIVE_STALLED}, // the stop stopped the stream too
  };
  EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  for (const auto& step : steps) {
    ASSERT_TRUE(step.call());
    EXPECT_EQ(BASS_IsStarted(), step.state);
  }
  ASSERT_TRUE(BASS_Free());
  EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST_F(Output, GetCpuIsTheMixersShareOfRealTime) {
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(BASS_ChannelPlay(OpenTone(BASS_SAMPLE_LOOP), 0));
  Render(kRate);
  const float cpu = BASS_GetCPU();
  EXPECT_GT(cpu, 0.0f);
  EXPECT_LT(cpu, 100.0f);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

TEST_F(Output, StreamPutFileDataFailsForStreamsThatAreNoPushFileStreams) {
  const DWORD push = BASS_StreamCreate(kRate, 2, 0, STREAMPROC_PUSH, nullptr);
  const char data[16] = {};
  for (DWORD stream : {push, OpenTone()}) {
    EXPECT_EQ(BASS_StreamPutFileData(stream, data, sizeof data), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTFILE);
  }
  ASSERT_TRUE(BASS_StreamFree(push));
  EXPECT_EQ(BASS_StreamPutFileData(push, data, sizeof data), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// The rate and frames of a WAV file of float stereo, read from its chunks.
void WavRateAndFrames(const std::string& bytes, uint32_t& rate, uint32_t& frames) {
  rate = frames = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "fmt ") == 0) std::memcpy(&rate, bytes.data() + at + 12, 4);
    if (bytes.compare(at, 4, "data") == 0) frames = size / 8;
    at += 8 + size + (size & 1);
  }
}

// BASS_DEVICE_REINIT on the started device: its new rate and flags, every
// channel, sync and setting kept; the output file starts anew at the rate.
TEST_F(Output, ReinitTakesTheNewRateAndKeepsChannelsAndSettings) {
  DWORD stream = OpenTone(BASS_SAMPLE_LOOP);
  int ends = 0;
  ASSERT_NE(BASS_ChannelSetSync(
                stream, BASS_SYNC_END, 0,
                [](HSYNC, DWORD, DWORD, void* user) { ++*static_cast<int*>(user); }, &ends),
            0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(BASS_SetVolume(0.5f));
  Render(1000);
  const QWORD position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  EXPECT_FALSE(BASS_Init(-1, 48000, BASS_DEVICE_3D, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  ASSERT_TRUE(BASS_Init(-1, 48000, BASS_DEVICE_3D | BASS_DEVICE_REINIT, nullptr, nullptr))
      << BASS_ErrorGetCode();
  BASS_INFO info{};
  ASSERT_TRUE(BASS_GetInfo(&info));
  EXPECT_EQ(info.freq, 48000u);
  EXPECT_EQ(info.initflags, static_cast<DWORD>(BASS_DEVICE_3D));
  EXPECT_EQ(BASS_ChannelIsActive(stream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), position);
  EXPECT_EQ(BASS_GetVolume(), 0.5f);
  // The tone's length in frames at 48 kHz plays it once, and once more in part.
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE) / 4;
  const std::vector<float> out = Render(size_t(length * 48000 / kRate));
  float peak = 0;
  for (float v : out)
    peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.1f);
  EXPECT_EQ(ends, 1);
  ASSERT_TRUE(BASS_Free());
  uint32_t rate, frames;
  WavRateAndFrames(ReadAll(output_), rate, frames);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(frames, out.size() / 2);
}

using Devices = HostBassTest;

// A push stream of `values` as mono float frames, ended.
DWORD Pushed(const std::vector<float>& values) {
  DWORD stream = BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
  EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
  EXPECT_NE(BASS_StreamPutData(stream, values.data(),
                               static_cast<DWORD>(values.size() * 4) | BASS_STREAMPROC_END),
            0xFFFFFFFFu);
  return stream;
}

std::vector<float> RenderDevice(int device, size_t frames) {
  std::vector<float> out(2 * frames);
  EXPECT_EQ(BassHost_RenderDevice(device, out.data(), frames), frames) << device;
  return out;
}

TEST_F(Devices, GetDeviceInfoListsTheDevices) {
  BASS_DEVICEINFO info{};
  ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
  EXPECT_STREQ(info.name, "No sound");
  EXPECT_EQ(info.flags, static_cast<DWORD>(BASS_DEVICE_ENABLED));
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
  EXPECT_STREQ(info.name, "WAV file");
  EXPECT_EQ(info.driver, output_);
  EXPECT_EQ(info.flags,
            static_cast<DWORD>(BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT | BASS_DEVICE_INIT));
  EXPECT_EQ(BASS_GetDevice(), 1u);
  // The card is there only when SDL2 opens one; nothing is beyond it.
  if (BASS_GetDeviceInfo(2, &info)) {
    EXPECT_STREQ(info.name, "Sound card");
    EXPECT_STREQ(info.driver, "SDL2");
  } else {
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  }
  EXPECT_FALSE(BASS_GetDeviceInfo(3, &info));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_FALSE(BASS_Init(7, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_FALSE(BASS_Init(1, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
}

TEST_F(Devices, TwoDevicesEachWithTheirOwnChannels) {
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_GetDevice(), 0u);
  const DWORD quiet = Pushed(std::vector<float>(kRate, 0.25f));
  ASSERT_TRUE(BASS_SetDevice(1));
  const DWORD loud = Pushed(std::vector<float>(kRate, 0.5f));
  EXPECT_EQ(BASS_ChannelGetDevice(quiet), 0u);
  EXPECT_EQ(BASS_ChannelGetDevice(loud), 1u);
  ASSERT_TRUE(BASS_ChannelPlay(quiet, 0));
  ASSERT_TRUE(BASS_ChannelPlay(loud, 0));
  EXPECT_EQ(RenderDevice(0, 10), std::vector<float>(20, 0.25f));
  EXPECT_EQ(RenderDevice(1, 10), std::vector<float>(20, 0.5f));
  // The thread's device renders into `out`, the other one along with it.
  EXPECT_EQ(Render(10), std::vector<float>(20, 0.5f));
  EXPECT_EQ(RenderDevice(0, 1)[0], 0.25f);
  EXPECT_EQ(BASS_ChannelGetPosition(quiet, BASS_POS_BYTE), 21u * 4);

  // Freeing the thread's device frees its channels alone, and the thread
  // goes on with the other device.
  ASSERT_TRUE(BASS_Free());
  EXPECT_EQ(BASS_ChannelIsActive(loud), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
  EXPECT_FALSE(BASS_ChannelPlay(loud, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ChannelIsActive(quiet), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
  EXPECT_EQ(BASS_GetDevice(), 0u);
  EXPECT_FALSE(BASS_SetDevice(1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_ChannelSetDevice(quiet, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

// Moved between two blocks, a ramp plays on from where it was: what both
// devices rendered is the ramp, each value once.
TEST_F(Devices, AChannelMovedMidPlayRendersEverySampleOnce) {
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  ASSERT_TRUE(BASS_SetDevice(1));
  constexpr size_t kLength = 3000, kMoveAt = 1234;
  std::vector<float> ramp(kLength);
  for (size_t i = 0; i < kLength; ++i)
    ramp[i] = static_cast<float>(i + 1) / kLength;
  const DWORD stream = Pushed(ramp);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  const std::vector<float> before = RenderDevice(1, kMoveAt);
  ASSERT_TRUE(BASS_ChannelSetDevice(stream, 0));
  EXPECT_EQ(BASS_ChannelGetDevice(stream), 0u);
  EXPECT_EQ(RenderDevice(1, 500), std::vector<float>(1000, 0.0f));
  const std::vector<float> after = RenderDevice(0, kLength);
  std::vector<float> heard;
  for (size_t f = 0; f < kMoveAt; ++f)
    heard.push_back(before[2 * f]);
  for (size_t f = 0; f < kLength - kMoveAt; ++f)
    heard.push_back(after[2 * f]);
  EXPECT_EQ(heard, ramp);
  EXPECT_EQ(after[2 * (kLength - kMoveAt)], 0.0f);
  EXPECT_FALSE(BASS_ChannelSetDevice(stream, 5));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

// Moved from a device at another rate, where it was resampled, to one at
// its own, a ramp plays on with what the resampler held: every value from
// where the first device had reached, once, to the last.
TEST_F(Devices, AChannelMovedBetweenRatesLosesNoFrame) {
  ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
  constexpr size_t kLength = 6000;
  std::vector<float> ramp(kLength);
  for (size_t i = 0; i < kLength; ++i)
    ramp[i] = static_cast<float>(i + 1) / kLength;
  for (float quality : {0.0f, 1.0f, 3.0f}) {
    ASSERT_TRUE(BASS_SetDevice(0));
    const DWORD stream = Pushed(ramp);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_SRC, quality));
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    const std::vector<float> before = RenderDevice(0, 1000);
    ASSERT_TRUE(BASS_ChannelSetDevice(stream, 1));
    const std::vector<float> after = RenderDevice(1, kLength);
    // The first device played about 1000 * 44100 / 48000 frames of it.
    const float reached = before[2 * 999];
    EXPECT_NEAR(reached, 919.0f / kLength, 2.0f / kLength) << quality;
    size_t first = 0;
    while (first < kLength && ramp[first] <= reached)
      ++first;
    std::vector<float> heard;
    for (size_t f = 0; f < kLength - first; ++f)
      heard.push_back(after[2 * f]);
    EXPECT_EQ(heard, std::vector<float>(ramp.begin() + static_cast<ptrdiff_t>(first), ramp.end()))
        << quality;
    EXPECT_EQ(after[2 * (kLength - first)], 0.0f) << quality;
    BASS_StreamFree(stream);
  }
}

TEST_F(Devices, SetDeviceIsPerThread) {
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_GetDevice(), 0u);
  DWORD threadDevice = 99, threadStreamDevice = 99, firstDevice = 99;
  std::thread other([&] {
    firstDevice = BASS_GetDevice(); // none chosen: the lowest initialised
    BASS_SetDevice(1);
    threadDevice = BASS_GetDevice();
    threadStreamDevice = BASS_ChannelGetDevice(Pushed({0.5f}));
  });
  other.join();
  EXPECT_EQ(firstDevice, 0u);
  EXPECT_EQ(threadDevice, 1u);
  EXPECT_EQ(threadStreamDevice, 1u);
  EXPECT_EQ(BASS_GetDevice(), 0u);
  EXPECT_EQ(BASS_ChannelGetDevice(Pushed({0.5f})), 0u);
}

void CALLBACK Count(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<int*>(user); }

// The WAV file may grow no further (the file size limit): the device fails,
// its channels' DEV_FAIL syncs fire once, and it renders nothing more.
TEST_F(Devices, AFailingDeviceFiresDevFailSyncs) {
  struct stat st {};
  ASSERT_EQ(stat(output_.c_str(), &st), 0);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = static_cast<rlim_t>(st.st_size) + 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const DWORD stream = Pushed(std::vector<float>(kRate, 0.25f));
  int failed = 0;
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_DEV_FAIL, 0, Count, &failed), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  size_t blocks = 0;
  std::vector<float> block(2 * 4410);
  while (BassHost_Render(block.data(), 4410) > 0 && blocks < 100)
    ++blocks;
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_LT(blocks, 10u);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_PAUSED_DEVICE));
  EXPECT_EQ(BassHost_Render(block.data(), 4410), 0u);
  EXPECT_EQ(failed, 1);
}

} // namespace

DWORD CALLBACK Silence(HSTREAM, void* buffer, DWORD length, void*) {
  memset(buffer, 0, length);
  return length;
}

// A device that plays in real time by itself (device 1 without a file, and
// device 0) is taken over by the first BassHost_Render: from then on only
// the caller renders it, so the channel moves by exactly what was rendered
// and stands still between calls.
TEST(RealTimeDevices, TheFirstRenderTakesTheDeviceOver) {
  unsetenv("SONARCH_BASS_OUTPUT");
  for (const int device : {1, 0}) {
    ASSERT_TRUE(BASS_Init(device, kRate, 0, nullptr, nullptr)) << device;
    const DWORD stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, Silence, nullptr);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    std::vector<float> out(2 * 441);
    // Until the first render the device's clock plays it.
    ASSERT_EQ(BassHost_Render(out.data(), 441), 441u) << device;
    const QWORD taken = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    size_t rendered = 0;
    for (int i = 0; i < 20; ++i)
      rendered += BassHost_Render(out.data(), 441);
    EXPECT_EQ(rendered, 20u * 441) << device;
    const QWORD after = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    EXPECT_EQ(after, taken + QWORD(rendered) * 8) << device;
    // The device's clock would have moved it on by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), after) << device;
    ASSERT_TRUE(BASS_Free());
  }
}
