// The host BASS called directly, its output rendered on demand into a WAV
// file and compared with the known signal of the test material.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_bass_fixture.h"
#include "material/signal.h"

namespace {

// Length of the known signal at the output rate; the comparisons below take it as the end of the
// sound.
constexpr int kSignalFrames = static_cast<int>(kSignalSeconds * kRate);

// Scales the 16-bit signal to the float output. Frames outside the signal read as silence, so
// Correlation may ask for frame -2 or for frames past the end.
float Reference(int channel, int frame) {
  return frame < 0 || frame >= kSignalFrames ? 0.0f
                                             : SignalSample(channel, frame, kRate) / 32768.0f;
}

// Largest normalised correlation of one channel with the reference over
// the smallest lags, and the frames that sound (above a small level).
double Correlation(const std::vector<float>& out, int channel) {
  // Starts at 0, so silence or an inverted signal scores 0 and fails each minimum. The shifts of
  // up to two frames forgive a small delay from decoding or resampling.
  double best = 0;
  for (int lag = -2; lag <= 2; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t f = 0; f < out.size() / 2; ++f) {
      double x = out[2 * f + channel], y = Reference(channel, static_cast<int>(f) + lag);
      xy += x * y, xx += x * x, yy += y * y;
    }
    // Normalising makes the result independent of loudness: 1 is a perfect match at any gain. A
    // silent side would divide by zero and is left out.
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

// Gives the position after the last loud frame, not a count of loud ones, so zero crossings inside
// the sound do not matter. If frame 4409 is the last one above the level, the result is 4410.
size_t SoundingFrames(const std::vector<float>& out) {
  size_t last = 0;
  for (size_t f = 0; f < out.size() / 2; ++f)
    if (std::fabs(out[2 * f]) > 1e-3 || std::fabs(out[2 * f + 1]) > 1e-3) last = f + 1;
  return last;
}

class HostBass : public HostBassTest {
protected:
  // A failure is recorded with its code and the test goes on with handle 0, as a function
  // returning a value cannot use ASSERT.
  DWORD Open(const char* name, DWORD flags = 0) {
    std::string path = Material(name);
    DWORD stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, flags);
    EXPECT_NE(stream, 0u) << name << ": error " << BASS_ErrorGetCode();
    return stream;
  }
};

TEST_F(HostBass, TheOutputFileHoldsWhatWasRenderedAsFloatStereo) {
  DWORD stream = Open("tone.wav");
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> rendered = RenderToEnd();
  // The device is freed before the file is opened, so what is read back is the finished file.
  BASS_Free();
  SF_INFO info{};
  SNDFILE* file = sf_open(output_.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::vector<float> written(rendered.size());
  // This call counts frames, while the vectors hold two values per frame.
  EXPECT_EQ(sf_readf_float(file, written.data(), info.frames), info.frames);
  sf_close(file);
  EXPECT_EQ(static_cast<size_t>(info.frames) * 2, rendered.size());
  EXPECT_EQ(written, rendered);
}

// The 48 kHz FLAC comes out at 44.1 kHz with the right duration; the Ogg is
// lossy, so it is compared by correlation; the real file plays to its end.
TEST_F(HostBass, DecodesAndResamplesEachFormat) {
  // The lossy format gets a lower minimum. The rate is that of the file, which the channel must
  // report even where the output runs at another one.
  const struct {
    const char* name;
    DWORD rate;
    DWORD ctype;
    double minCorrelation;
  } cases[] = {
      {"tone48k.flac", 48000, 0x10000, 0.999},
      {"tone.ogg", 44100, 0x10002, 0.99},
  };
  for (const auto& c : cases) {
    DWORD stream = Open(c.name);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.freq, c.rate) << c.name;
    EXPECT_EQ(info.chans, 2u) << c.name;
    EXPECT_EQ(info.ctype, c.ctype) << c.name;
    // Bytes are turned into seconds at the stream's own rate, so the output's resampling has no
    // part in this duration.
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, 0)),
                     kSignalSeconds)
        << c.name;
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    std::vector<float> out = RenderToEnd();
    // SoundingFrames works with a level, so a quiet edge or a resampler's tail may move the end a
    // little; 64 frames are about 1.5 ms.
    EXPECT_NEAR(double(SoundingFrames(out)), kSignalFrames, 64) << c.name;
    EXPECT_GT(Correlation(out, 0), c.minCorrelation) << c.name;
    EXPECT_GT(Correlation(out, 1), c.minCorrelation) << c.name;
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    BASS_StreamFree(stream);
  }
}

TEST_F(HostBass, TheOutputRunsAtTheRateGivenToInit) {
  // The fixture's device is already running, and a second Init would be refused, so it is freed
  // first.
  ASSERT_TRUE(BASS_Free());
  ASSERT_TRUE(BASS_Init(-1, 48000, 0, nullptr, nullptr));
  BASS_INFO about{};
  ASSERT_TRUE(BASS_GetInfo(&about));
  EXPECT_EQ(about.freq, 48000u);
  DWORD stream = Open("tone.wav");
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> out = RenderToEnd();
  // The 44.1 kHz file now fills more output frames for the same duration, which shows that it is
  // resampled to the device's rate.
  EXPECT_NEAR(double(SoundingFrames(out)), kSignalSeconds * 48000, 64);
  BASS_Free();
  SF_INFO info{};
  SNDFILE* file = sf_open(output_.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  sf_close(file);
}

TEST_F(HostBass, PlaysARealFileFromADebianPackage) {
  DWORD stream = BASS_StreamCreateFile(0, REAL_SOUND, 0, 0, 0);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  double seconds = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, 0));
  EXPECT_GT(seconds, 0.2);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  BASS_ChannelGetLevel(stream); // a meter's first reading: the levels are kept from here
  Render(kRate / 10);
  DWORD level = BASS_ChannelGetLevel(stream);
  // The failure value is ruled out first: its low half is 0xFFFF and would pass the loudness check
  // that follows.
  EXPECT_NE(level, 0xFFFFFFFFu);
  EXPECT_GT(level & 0xFFFF, 300u);
  std::vector<float> out = RenderToEnd();
  // Stopped within the block where it ended.
  double rendered = double(out.size() / 2 + kRate / 10) / kRate;
  // The output is rendered in blocks, so it may run past the sound's end, but by less than 0.1 s.
  // The tenth rendered for the level reading is part of the sum.
  EXPECT_GE(rendered, seconds);
  EXPECT_LT(rendered, seconds + 0.1);
}

TEST_F(HostBass, VolumeAndPanScaleTheSamples) {
  // Pan takes away from the far side and does not boost the near one: volume 0.25 at pan 1 gives 0
  // on the left and 0.25 on the right.
  const struct {
    float volume, pan, left, right;
  } cases[] = {{0.5f, 0, 0.5f, 0.5f}, {1, -1, 1, 0}, {0.25f, 1, 0, 0.25f}};
  for (const auto& c : cases) {
    DWORD stream = Open("tone.wav");
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, 2, c.volume));
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, 3, c.pan));
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    std::vector<float> out = Render(kRate);
    for (int f = 0; f < static_cast<int>(kRate); f += 97) {
      // Equality holds because the file already has the output's rate, so nothing is resampled,
      // and the scales are 0, 1 or powers of two.
      ASSERT_EQ(out[2 * f], Reference(0, f) * c.left) << f;
      ASSERT_EQ(out[2 * f + 1], Reference(1, f) * c.right) << f;
    }
    BASS_StreamFree(stream);
  }
}

// The frequency attribute plays the data faster or slower: at twice the
// rate the file lasts half as long, at half the rate twice as long.
// The global volume of each kind scales its channels only, and keeps
// within 0 to 10000.
TEST_F(HostBass, GlobalVolumesScaleTheirKindOfChannel) {
  std::vector<float> ones(kRate, 1.0f);
  // One second of mono floats, 4 bytes each, so neither source runs out within the 1000 frames
  // rendered.
  DWORD sample = BASS_SampleCreate(kRate * 4, kRate, 1, 1, BASS_SAMPLE_FLOAT);
  ASSERT_TRUE(BASS_SampleSetData(sample, ones.data()));
  DWORD played = BASS_SampleGetChannel(sample, 0);
  DWORD stream = BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
  BASS_StreamPutData(stream, ones.data(), kRate * 4);
  // Opposite pans put the sample and the stream on separate sides, so one render shows both scales
  // apart.
  ASSERT_TRUE(BASS_ChannelSetAttribute(played, BASS_ATTRIB_PAN, -1));
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_PAN, 1));
  ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 2500));
  ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_GVOL_SAMPLE, 5000));
  EXPECT_FALSE(BASS_SetConfig(BASS_CONFIG_GVOL_MUSIC, 10001));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  ASSERT_TRUE(BASS_ChannelPlay(played, 0));
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  const std::vector<float> out = Render(1000);
  // Set back before the asserts below, which could leave the test early with the volumes still
  // changed.
  BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 10000);
  BASS_SetConfig(BASS_CONFIG_GVOL_SAMPLE, 10000);
  // The refused 10001 has left the old value in place.
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_MUSIC), 10000u);
  // A setting of 10000 is full volume: 5000 gives 0.5 for the sample and 2500 gives 0.25 for the
  // stream.
  for (size_t f = 0; f < 1000; f += 37) {
    ASSERT_EQ(out[2 * f], 0.5f) << f;      // the sample, on the left
    ASSERT_EQ(out[2 * f + 1], 0.25f) << f; // the stream, on the right
  }
}

TEST_F(HostBass, TheFrequencyAttributeSetsTheSpeed) {
  for (float freq : {88200.0f, 22050.0f}) {
    DWORD stream = Open("tone.wav");
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, 1, freq));
    float value = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream, 1, &value));
    EXPECT_EQ(value, freq);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    std::vector<float> out = RenderToEnd();
    // The file's 44100 Hz data read at 88200 Hz takes half the output frames, and at 22050 Hz
    // twice as many.
    EXPECT_NEAR(double(SoundingFrames(out)), kSignalFrames * 44100.0 / freq, 64) << freq;
    BASS_StreamFree(stream);
  }
}

TEST_F(HostBass, ASlideReachesItsTargetAndStops) {
  DWORD stream = Open("tone.wav");
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  // 100 ms are 4410 frames, just what is rendered next, so the slide ends with that render.
  ASSERT_TRUE(BASS_ChannelSlideAttribute(stream, 2, 0.0f, 100));
  EXPECT_TRUE(BASS_ChannelIsSliding(stream, 2));
  EXPECT_FALSE(BASS_ChannelIsSliding(stream, 3));
  std::vector<float> out = Render(kRate / 10);
  // Starts at a value no volume has, so a call that leaves it untouched cannot look like the
  // target.
  float volume = -1;
  ASSERT_TRUE(BASS_ChannelGetAttribute(stream, 2, &volume));
  EXPECT_EQ(volume, 0.0f);
  // Attribute 0 asks whether anything is sliding at all.
  EXPECT_FALSE(BASS_ChannelIsSliding(stream, 0));
  // The gain falls across the slide: the early peak is above the late one.
  float early = 0, late = 0;
  for (int f = 0; f < 1000; ++f)
    early = std::max(early, std::fabs(out[2 * f]));
  // By frame 4300 a straight slide has about 110 / 4410 = 0.025 of the gain left, so a signal
  // peaking near 0.5 stays well below the limit.
  for (int f = 4300; f < 4410; ++f)
    late = std::max(late, std::fabs(out[2 * f]));
  EXPECT_GT(early, 0.4f);
  EXPECT_LT(late, 0.05f);
  // The channel is still playing, but its volume stays at the target.
  for (float v : Render(kRate / 10))
    ASSERT_EQ(v, 0.0f);
}

TEST_F(HostBass, PauseAndResumeContinueWhereTheyStopped) {
  DWORD stream = Open("tone.wav");
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> played = Render(10000);
  ASSERT_TRUE(BASS_ChannelPause(stream));
  EXPECT_EQ(BASS_ChannelIsActive(stream), 3u);
  const QWORD paused = BASS_ChannelGetPosition(stream, 0);
  // A frame of this 16-bit stereo file is 4 bytes, so 10000 frames are 40000.
  EXPECT_EQ(paused, 10000u * 4);
  for (float v : Render(5000))
    ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), paused);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::vector<float> rest = RenderToEnd();
  // The silence rendered during the pause is left out. The two played parts must join without a
  // lost or repeated frame, or each comparison after the seam would be off.
  played.insert(played.end(), rest.begin(), rest.end());
  for (int f = 0; f < kSignalFrames; ++f) {
    ASSERT_EQ(played[2 * f], Reference(0, f)) << f;
    ASSERT_EQ(played[2 * f + 1], Reference(1, f)) << f;
  }
  // Restarting goes back to the start.
  ASSERT_TRUE(BASS_ChannelPlay(stream, 1));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), 0u);
  // Index 2 is the left value of frame 1.
  EXPECT_EQ(Render(10)[2], Reference(0, 1));
}

// Filled by CountSync through its user pointer, so a log has to outlive the rendering that may
// call its sync.
struct SyncLog {
  std::atomic<int> calls{0};
  std::atomic<QWORD> position{0};
  std::thread::id thread;
};

void CountSync(DWORD, DWORD channel, DWORD, void* user) {
  auto* log = static_cast<SyncLog*>(user);
  // Read inside the callback, this is where the channel stands when the sync is called, not where
  // it was set.
  log->position = BASS_ChannelGetPosition(channel, 0);
  log->thread = std::this_thread::get_id();
  // Raised last, so a reader that sees the new count also sees the position and thread stored
  // before it.
  ++log->calls;
}

TEST_F(HostBass, SyncsFireAtTheirPositionAndOneTimeSyncsOnlyOnce) {
  DWORD stream = Open("tone.wav");
  SyncLog mixTime, oneTime, end;
  // Positions are bytes: frame 44100 and, below, frame 22050, each times 4 bytes a frame.
  ASSERT_NE(BASS_ChannelSetSync(stream, 0x40000000, 44100 * 4, CountSync, &mixTime), 0u);
  ASSERT_NE(BASS_ChannelSetSync(stream, 0x80000000, 22050 * 4, CountSync, &oneTime), 0u);
  DWORD endSync = BASS_ChannelSetSync(stream, 2, 0, CountSync, &end);
  ASSERT_NE(endSync, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  RenderToEnd();
  EXPECT_EQ(mixTime.calls, 1);
  EXPECT_EQ(mixTime.position, 44100u * 4); // called at its very frame
  EXPECT_EQ(oneTime.calls, 1);
  EXPECT_EQ(end.calls, 1);
  EXPECT_EQ(end.thread, std::this_thread::get_id()); // the renderer's thread
  // A stopped channel must not report its end again while the output goes on.
  Render(kRate);
  EXPECT_EQ(end.calls, 1);

  ASSERT_TRUE(BASS_ChannelRemoveSync(stream, endSync));
  // The first removal has ended the sync's handle, so the second fails.
  EXPECT_FALSE(BASS_ChannelRemoveSync(stream, endSync));
  EXPECT_EQ(BASS_ErrorGetCode(), 5);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 1));
  RenderToEnd();
  // After the restart the lasting sync fires a second time, the one-time sync is gone for good,
  // and the removed end sync stays silent.
  EXPECT_EQ(mixTime.calls, 2);
  EXPECT_EQ(oneTime.calls, 1);
  EXPECT_EQ(end.calls, 1);
}

// A sync set with the THREAD flag is called on a thread of its own, mixing
// or not, in the order the syncs fell; the others on the renderer's.
TEST_F(HostBass, ThreadSyncsRunOnAThreadOfTheirOwn) {
  struct Calls {
    std::mutex mutex;
    std::condition_variable called;
    std::vector<std::pair<int, std::thread::id>> seen;
  } calls;
  // Without captures, so it converts to the C callback type. What it needs comes through the user
  // pointer: the shared log and the sync's own number.
  auto note = [](HSYNC, DWORD, DWORD, void* user) {
    auto* pair = static_cast<std::pair<Calls*, int>*>(user);
    std::lock_guard lock(pair->first->mutex);
    pair->first->seen.emplace_back(pair->second, std::this_thread::get_id());
    pair->first->called.notify_all();
  };
  std::pair<Calls*, int> users[] = {{&calls, 0}, {&calls, 1}, {&calls, 2}, {&calls, 3}};
  DWORD stream = Open("tone.wav");
  ASSERT_NE(
      BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_THREAD, 4410 * 4, note, &users[0]), 0u);
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_THREAD,
                                8820 * 4, note, &users[1]),
            0u);
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_THREAD, 0, note, &users[2]), 0u);
  // Set at the same position as number 0 but without the THREAD flag, as the contrast to it.
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_POS, 4410 * 4, note, &users[3]), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  RenderToEnd();
  std::unique_lock lock(calls.mutex);
  // The end of the render does not mean that the other thread has made its calls, so the test
  // waits until four are in, for at most five seconds.
  ASSERT_TRUE(
      calls.called.wait_for(lock, std::chrono::seconds(5), [&] { return calls.seen.size() == 4; }));
  std::vector<int> threaded;
  for (const auto& [number, thread] : calls.seen) {
    EXPECT_EQ(thread == std::this_thread::get_id(), number == 3) << number;
    // Number 3 comes from the renderer's thread and may fall anywhere among the rest, so it is
    // left out of the order checked.
    if (number != 3) threaded.push_back(number);
  }
  EXPECT_EQ(threaded, (std::vector<int>{0, 1, 2}));
}

TEST_F(HostBass, AFileRendersExactlyAndReportsItsPosition) {
  DWORD stream = Open("tone.wav");
  const QWORD length = BASS_ChannelGetLength(stream, 0);
  EXPECT_EQ(length, QWORD(kSignalFrames) * 4);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, kSignalSeconds), length);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  EXPECT_EQ(BASS_ChannelIsActive(stream), 1u);
  for (int step = 1; step <= 5; ++step) {
    Render(4410);
    QWORD pos = BASS_ChannelGetPosition(stream, 0);
    // Step 3 stands at 13230 frames, which is 52920 bytes or 0.3 s.
    EXPECT_EQ(pos, QWORD(step) * 4410 * 4);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, pos), step * 0.1);
  }
  RenderToEnd();
  EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
  // A stream that has played out reports its end, not its start.
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), length);
}

TEST_F(HostBass, DecodingChannelsGiveTheFileData) {
  DWORD stream = Open("tone.wav", 0x200000);
  EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), 38);
  std::vector<short> pcm(2 * 1000);
  // 4000 bytes are 1000 frames of two 16-bit values.
  ASSERT_EQ(BASS_ChannelGetData(stream, pcm.data(), 4000), 4000u);
  for (int f = 0; f < 1000; ++f)
    ASSERT_EQ(pcm[2 * f], SignalSample(0, f, kRate)) << f;
  std::vector<float> floats(2 * 1000);
  // The flag joined to the length asks for floats, so the same 1000 frames take 8000 bytes.
  ASSERT_EQ(BASS_ChannelGetData(stream, floats.data(), 8000 | 0x40000000), 8000u);
  // This read goes on where the last one ended: index 2 is the left value of its second frame,
  // frame 1001 of the file.
  EXPECT_EQ(floats[2], Reference(0, 1001));
  // Position counts the file's own 16-bit format, so the 2000 frames read are 8000 bytes, although
  // 12000 were handed out.
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), 2000u * 4);
  // A level reading decodes 20 ms: the left sine peaks near half scale.
  DWORD level = BASS_ChannelGetLevel(stream);
  // The left level is in the low half and the right in the high half, on a scale where 32768 is
  // full: 16384 is a half and 8192 a quarter.
  EXPECT_NEAR(double(level & 0xFFFF), 16384, 200);
  EXPECT_NEAR(double(level >> 16), 8192, 200);
  // The loop relies on the end being reported as a failure, with its own code, and not as a read
  // of 0 bytes.
  while (BASS_ChannelGetData(stream, pcm.data(), 4000) != 0xFFFFFFFFu) {
  }
  EXPECT_EQ(BASS_ErrorGetCode(), 45);
  EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
}

// With playlists followed in files too (option 21 at 2), a file that is no
// playlist still plays from its first byte; an offset and a length pick a
// range of a file, and from memory the data starts at the pointer.
TEST_F(HostBass, FilesAndMemoryDecodeFromTheirStart) {
  ASSERT_TRUE(BASS_SetConfig(21, 2));
  const std::string bytes = ReadAll(Material("tone.wav"));
  const std::string path = std::string(TEST_WORK_DIR "/padded.wav");
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x') << bytes << "tail";
  // The second stream must skip the 1000 filler bytes and stop before the tail. The third passes
  // the same offset with memory, where it has no effect.
  const DWORD streams[] = {
      Open("tone.wav", 0x200000),
      BASS_StreamCreateFile(0, path.c_str(), 1000, bytes.size(), 0x200000),
      BASS_StreamCreateFile(1, bytes.data(), 1000, bytes.size(), 0x200000),
  };
  // Set back before any assert can leave the test early.
  BASS_SetConfig(21, 0);
  for (DWORD stream : streams) {
    ASSERT_NE(stream, 0u);
    std::vector<short> pcm(2 * 100);
    ASSERT_EQ(BASS_ChannelGetData(stream, pcm.data(), 400), 400u);
    for (int f = 0; f < 100; ++f)
      ASSERT_EQ(pcm[2 * f + 1], SignalSample(1, f, kRate)) << f;
    EXPECT_EQ(BASS_ChannelGetLength(stream, 0), QWORD(kSignalFrames) * 4);
  }
}

TEST_F(HostBass, InformationAndTagsOfAFile) {
  DWORD wav = Open("tone.wav");
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(wav, &info));
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(info.ctype, 0x50001u);
  EXPECT_EQ(info.origres, 16u);
  EXPECT_EQ(info.sample, 0u);
  EXPECT_STREQ(info.filename, Material("tone.wav").c_str());
  EXPECT_STREQ(BASS_ChannelGetTags(wav, 0x100), "INAM=Tone WAV");
  // The Vorbis comments as the file has them, each ended by a zero.
  const char* comments = BASS_ChannelGetTags(Open("tone.ogg"), 2);
  ASSERT_NE(comments, nullptr);
  std::vector<std::string> names;
  // The comments lie one after another and an empty one ends the list, so each step skips a text
  // and its zero.
  for (const char* c = comments; *c != 0; c += strlen(c) + 1)
    names.emplace_back(c);
  EXPECT_NE(std::find(names.begin(), names.end(), "TITLE=Tone Ogg"), names.end());
  EXPECT_EQ(BASS_ChannelGetTags(wav, 0), nullptr); // no ID3 tag
  EXPECT_EQ(BASS_ErrorGetCode(), 37);

  // Asks for one channel of floats. A frame is then one 4-byte value, as large as a 16-bit stereo
  // frame, so the length in bytes stays the same.
  DWORD mono = Open("tone.wav", 0x2 | 0x100);
  ASSERT_TRUE(BASS_ChannelGetInfo(mono, &info));
  EXPECT_EQ(info.chans, 1u);
  EXPECT_EQ(BASS_ChannelGetLength(mono, 0), QWORD(kSignalFrames) * 4);

  // Device 1 is the output, with the WAV file's path as its driver. It is the last one, so asking
  // for device 2 fails.
  BASS_DEVICEINFO device{};
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &device));
  EXPECT_EQ(device.flags, 7u);
  EXPECT_EQ(device.driver, output_);
  EXPECT_FALSE(BASS_GetDeviceInfo(2, &device));
  EXPECT_EQ(BASS_ErrorGetCode(), 23);
  BASS_INFO about{};
  ASSERT_TRUE(BASS_GetInfo(&about));
  EXPECT_EQ(about.freq, kRate);
  EXPECT_EQ(BASS_GetDevice(), 1u);
}

// A file stream keeps VBR as given, and hands out its scan (SCANINFO), which
// a stream of the same file takes back and one of another file refuses;
// streams of no file have none.
TEST_F(HostBass, AFileStreamKeepsVbrAndHandsOutItsScan) {
  const DWORD ogg = Open("tone.ogg");
  float vbr = -1;
  ASSERT_TRUE(BASS_ChannelGetAttribute(ogg, BASS_ATTRIB_VBR, &vbr));
  EXPECT_EQ(vbr, 0.0f);
  ASSERT_TRUE(BASS_ChannelSetAttribute(ogg, BASS_ATTRIB_VBR, 1));
  ASSERT_TRUE(BASS_ChannelGetAttribute(ogg, BASS_ATTRIB_VBR, &vbr));
  EXPECT_EQ(vbr, 1.0f);
  EXPECT_FALSE(BASS_ChannelSetAttribute(ogg, BASS_ATTRIB_VBR, 2));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

  const DWORD size = BASS_ChannelGetAttributeEx(ogg, BASS_ATTRIB_SCANINFO, nullptr, 0);
  ASSERT_GT(size, 0u) << BASS_ErrorGetCode();
  std::vector<char> scan(size);
  ASSERT_EQ(BASS_ChannelGetAttributeEx(ogg, BASS_ATTRIB_SCANINFO, scan.data(), size), size);
  EXPECT_EQ(BASS_ChannelGetAttributeEx(ogg, BASS_ATTRIB_SCANINFO, scan.data(), size - 1), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  const DWORD again = Open("tone.ogg");
  EXPECT_TRUE(BASS_ChannelSetAttributeEx(again, BASS_ATTRIB_SCANINFO, scan.data(), size));
  EXPECT_EQ(BASS_ChannelGetLength(again, BASS_POS_BYTE), BASS_ChannelGetLength(ogg, BASS_POS_BYTE));
  EXPECT_FALSE(
      BASS_ChannelSetAttributeEx(Open("tone.wav"), BASS_ATTRIB_SCANINFO, scan.data(), size));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  float value = 0;
  EXPECT_FALSE(BASS_ChannelGetAttribute(ogg, BASS_ATTRIB_SCANINFO, &value));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  const DWORD push = BASS_StreamCreate(kRate, 2, 0, STREAMPROC_PUSH, nullptr);
  EXPECT_EQ(BASS_ChannelGetAttributeEx(push, BASS_ATTRIB_SCANINFO, nullptr, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// Each bad input fails with its own code, and the failing call changes
// nothing that a later call sees.
TEST_F(HostBass, BadInputGivesItsErrorCode) {
  const std::string missing = Material("no-such-file.wav");
  const std::string notAudio = Material("not_audio.wav");
  const std::string truncated = Material("truncated.wav");
  // The first 20 bytes end inside the WAV header, before any sound data.
  const std::string cut = ReadAll(Material("tone.wav")).substr(0, 20);
  // libsndfile kept memory of such an Ogg file (the leak checker tells).
  const std::string oggCut = ReadAll(Material("tone.ogg")).substr(0, 100);
  // No writer ever comes: opening it must not wait for one.
  mkdir(TEST_WORK_DIR, 0755);
  const std::string fifo = TEST_WORK_DIR "/fifo.wav";
  // A FIFO left by an earlier run would make mkfifo fail.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Loading a stream and loading a sample must agree on the code, so each row is tried with both.
  const struct {
    const char* what;
    BOOL mem;
    const void* file;
    QWORD length;
    int error;
  } cases[] = {
      {"a missing file", 0, missing.c_str(), 0, 2},
      {"a FIFO", 0, fifo.c_str(), 0, 2},
      {"a file that is no audio", 0, notAudio.c_str(), 0, 41},
      {"a file cut short in its header", 0, truncated.c_str(), 0, 41},
      {"memory cut short in its header", 1, cut.data(), cut.size(), 41},
      {"Ogg cut short in its headers", 1, oggCut.data(), oggCut.size(), 41},
      {"memory of no length", 1, cut.data(), 0, 20},
      {"no file at all", 0, nullptr, 0, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BASS_StreamCreateFile(c.mem, c.file, 0, c.length, 0), 0u) << c.what;
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
    EXPECT_EQ(BASS_SampleLoad(c.mem, c.file, 0, DWORD(c.length), 1, 0), 0u) << c.what;
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
  }

  // Cut short in its data, a file plays what it holds.
  DWORD cutShort = Open("cut_in_data.wav");
  EXPECT_EQ(BASS_ChannelGetLength(cutShort, 0), QWORD(kCutFrames) * 4);
  ASSERT_TRUE(BASS_ChannelPlay(cutShort, 0));
  // Five blocks of 4410 frames with two values each: the render goes on to the end of the block in
  // which the data runs out.
  EXPECT_EQ(RenderToEnd().size(), size_t(2 * 4410 * 5));
  EXPECT_TRUE(BASS_StreamFree(cutShort));

  DWORD stream = Open("tone.wav");
  ASSERT_TRUE(BASS_StreamFree(stream));
  EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), 5);
  // Calls that return a QWORD fail with all 64 bits set, those that return a DWORD with all 32.
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), QWORD(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), 5);
  EXPECT_EQ(BASS_ChannelGetLevel(stream), 0xFFFFFFFFu);
  EXPECT_FALSE(BASS_StreamFree(stream));

  stream = Open("tone.wav");
  // One frame past the end is already refused.
  EXPECT_FALSE(BASS_ChannelSetPosition(stream, QWORD(kSignalFrames + 1) * 4, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), 7);
  // A known attribute with a value out of range and an unknown attribute give different codes.
  EXPECT_FALSE(BASS_ChannelSetAttribute(stream, 3, 2.0f));
  EXPECT_EQ(BASS_ErrorGetCode(), 20);
  EXPECT_FALSE(BASS_ChannelSetAttribute(stream, 9, 1.0f));
  EXPECT_EQ(BASS_ErrorGetCode(), 19);
  EXPECT_FALSE(BASS_ChannelPause(stream));
  EXPECT_EQ(BASS_ErrorGetCode(), 24);
  EXPECT_EQ(BASS_ChannelSetFX(stream, 10, 0), 0u); // no such effect type
  EXPECT_EQ(BASS_ErrorGetCode(), 19);

  // Data the stream lacks: not available, and nothing changes.
  EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_META), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), 37);
  // A call that succeeds clears the code left by the failed one, which the next check relies on.
  EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), 0);

  EXPECT_FALSE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), 14);
  ASSERT_TRUE(BASS_Free());
  // The dead handle is reported as such even with no device, while making a new stream reports the
  // missing device.
  EXPECT_FALSE(BASS_ChannelPlay(stream, 0)); // freed with the device
  EXPECT_EQ(BASS_ErrorGetCode(), 5);
  EXPECT_EQ(BASS_StreamCreateFile(0, Material("tone.wav").c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), 8);
  EXPECT_FALSE(BASS_Init(5, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), 23);
  // The refused Init of a device that does not exist must not stand in the way of a proper one.
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
}

TEST_F(HostBass, ErrorCodesBelongToTheCallingThread) {
  // Leaves an error on this thread, which must neither show on the new thread nor be changed by
  // it.
  EXPECT_FALSE(BASS_ChannelPlay(12345, 0));
  std::thread([] {
    EXPECT_EQ(BASS_ErrorGetCode(), 0);
    EXPECT_EQ(BASS_ChannelGetLength(1, 0), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), 5);
    // Succeeds and so clears the code of its own thread; the outer thread's must still be there
    // after the join.
    BASS_GetVersion();
  }).join();
  EXPECT_EQ(BASS_ErrorGetCode(), 5);
}

// Options answer BASS's defaults; read-only ones answer what they measure
// and refuse to be set; unknown ones are refused.
TEST_F(HostBass, OptionsStartAtTheirDefaultsAndReadOnlyOnesRefuseToBeSet) {
  const struct {
    DWORD option, value;
  } defaults[] = {{BASS_CONFIG_BUFFER, 500},
                  {BASS_CONFIG_UPDATEPERIOD, 100},
                  {BASS_CONFIG_GVOL_STREAM, 10000},
                  {BASS_CONFIG_NET_TIMEOUT, 5000},
                  {BASS_CONFIG_NET_BUFFER, 5000},
                  {BASS_CONFIG_NET_PREBUF, 75},
                  {BASS_CONFIG_NET_PREBUF_WAIT, 1},
                  {BASS_CONFIG_NET_META, 1},
                  {BASS_CONFIG_FLOAT, 1}};
  for (const auto& d : defaults)
    EXPECT_EQ(BASS_GetConfig(d.option), d.value) << d.option;

  // Compared with the count before, so handles that already exist do not matter.
  const DWORD handles = BASS_GetConfig(BASS_CONFIG_HANDLES);
  DWORD stream = BASS_StreamCreate(kRate, 1, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_HANDLES), handles + 1);
  BASS_StreamFree(stream);
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_HANDLES), handles);

  // A real option that is read-only and a number that is no option are refused with the same code.
  // The casts give the list a single type.
  for (DWORD option : {DWORD(BASS_CONFIG_FLOAT), DWORD(BASS_CONFIG_HANDLES), 12345u}) {
    EXPECT_FALSE(BASS_SetConfig(option, 0)) << option;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  }
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_FLOAT), 1u);
  EXPECT_FALSE(BASS_SetConfigPtr(BASS_CONFIG_BUFFER, "text"));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// The texts are copied as they are set: a mod's temporary string may go at
// once, and null unsets.
TEST_F(HostBass, PointerOptionsKeepACopyOfTheirText) {
  for (DWORD option : {DWORD(BASS_CONFIG_NET_AGENT), DWORD(BASS_CONFIG_NET_PROXY)}) {
    std::string text = "Mod/1.0";
    ASSERT_TRUE(BASS_SetConfigPtr(option, text.c_str()));
    // Overwrites the same buffer in place, so a stored pointer would now read x's.
    text.assign(text.size(), 'x');
    const char* kept = static_cast<const char*>(BASS_GetConfigPtr(option));
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "Mod/1.0");
    EXPECT_NE(kept, text.c_str());
    ASSERT_TRUE(BASS_SetConfigPtr(option, nullptr));
    EXPECT_EQ(BASS_GetConfigPtr(option), nullptr);
  }
}

// Writes up to length bytes of a constant and takes them off the caller's count. The call that
// reaches zero adds the high bit, which ends the stream together with its last data.
DWORD Countdown(DWORD, void* buffer, DWORD length, void* user) {
  auto* left = static_cast<DWORD*>(user);
  DWORD n = std::min(length, *left);
  std::fill_n(static_cast<short*>(buffer), n / 2, short(8192));
  *left -= n;
  return *left == 0 ? n | 0x80000000 : n;
}

TEST_F(HostBass, PushAndCallbackStreamsPlayWhatTheyAreGiven) {
  // The push marker in place of a callback: the data comes from BASS_StreamPutData.
  DWORD push = BASS_StreamCreate(kRate, 1, 0, reinterpret_cast<STREAMPROC*>(-1), nullptr);
  ASSERT_NE(push, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_ChannelPlay(push, 0));
  Render(100);
  EXPECT_EQ(BASS_ChannelIsActive(push), 2u); // waiting for data
  // An empty push stream stalls instead of stopping, and a stalled channel still counts among the
  // playing ones.
  EXPECT_EQ(BassHost_StalledCount(), 1u);
  EXPECT_EQ(BassHost_PlayingCount(), 1u);
  std::vector<short> data(1000, short(16384));
  // 2000 bytes are 1000 mono 16-bit frames. Frames 0 to 999 give 16384 / 32768 = 0.5 on both
  // sides, frame 1000 is silent, and the stream stalls again.
  EXPECT_EQ(BASS_StreamPutData(push, data.data(), 2000), 2000u);
  std::vector<float> out = Render(1500);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[2 * 999 + 1], 0.5f);
  EXPECT_EQ(out[2 * 1000], 0.0f);
  EXPECT_EQ(BASS_ChannelIsActive(push), 2u);
  SyncLog end;
  BASS_ChannelSetSync(push, 2, 0, CountSync, &end);
  // The high bit marks the end of the data and is no part of the returned count. Now the stream
  // stops and fires its end sync instead of stalling.
  EXPECT_EQ(BASS_StreamPutData(push, data.data(), 2000 | 0x80000000), 2000u);
  RenderToEnd();
  EXPECT_EQ(end.calls, 1);
  EXPECT_EQ(BASS_ChannelIsActive(push), 0u);

  // 4410 frames of two 16-bit values. Countdown lowers this variable, so it must live as long as
  // the stream plays.
  DWORD left = 4410 * 2 * 2;
  DWORD pulled = BASS_StreamCreate(kRate, 2, 0, Countdown, &left);
  ASSERT_NE(pulled, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(pulled, 0));
  out = RenderToEnd();
  EXPECT_EQ(SoundingFrames(out), 4410u);
  EXPECT_EQ(out[0], 0.25f);

  // Data can be put into push streams; one fed by a callback refuses it.
  EXPECT_EQ(BASS_StreamPutData(pulled, data.data(), 2), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), 37);
  EXPECT_EQ(BASS_StreamCreate(kRate, 2, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), 37);
}

TEST_F(HostBass, SamplesPlayOnTheirChannels) {
  // The 1 allows a single playback at a time, which the refused second request below depends on.
  DWORD sample = BASS_SampleLoad(0, Material("tone.wav").c_str(), 0, 0, 1, 0);
  ASSERT_NE(sample, 0u) << BASS_ErrorGetCode();
  DWORD channel = BASS_SampleGetChannel(sample, 0);
  ASSERT_NE(channel, 0u);
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(channel, &info));
  EXPECT_EQ(info.sample, sample);
  ASSERT_TRUE(BASS_ChannelPlay(channel, 0));
  EXPECT_EQ(BASS_SampleGetChannel(sample, 0), 0u); // its one channel is busy
  EXPECT_EQ(BASS_ErrorGetCode(), 18);
  std::vector<float> out = Render(2000);
  EXPECT_EQ(out[2 * 1234], Reference(0, 1234));
  EXPECT_FALSE(BASS_StreamFree(channel)); // a sample's channel is no stream
  ASSERT_TRUE(BASS_SampleFree(sample));
  // A freed channel answers 0 just as a stopped one does; the error code checked next tells them
  // apart.
  EXPECT_EQ(BASS_ChannelIsActive(channel), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), 5);
}

void TouchOwnChannel(HDSP, DWORD channel, void*, DWORD, void*) {
  BASS_ChannelGetPosition(channel, 0); // BASS from inside a callback
}

// Frees the channel in the middle of its own mixing, the hardest moment for the renderer to lose
// it.
void FreeOwnChannel(HSYNC, DWORD channel, DWORD, void*) { BASS_ChannelFree(channel); }

// Streams made, played, changed and freed from many threads while the
// output renders, with effects, DSPs, links and 3D places changing: nothing
// crashes, leaks, races or deadlocks (the asan lane).
TEST_F(HostBass, ManyThreadsAtOnce) {
  ASSERT_TRUE(BASS_Free());
  // Started again with the 3D flag, which the 3D streams and positions below need.
  ASSERT_TRUE(BASS_Init(-1, kRate, BASS_DEVICE_3D, nullptr, nullptr));
  const std::string bytes = ReadAll(Material("tone.wav"));
  std::atomic<bool> done{false};
  std::thread renderer([&] {
    while (!done)
      BassHost_Render(nullptr, 512);
  });
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  std::atomic<DWORD> last{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Odd rounds free themselves at their end, and odd threads make 3D streams, which have to
        // be mono.
        const DWORD flags =
            (i % 2) * BASS_STREAM_AUTOFREE | (t % 2) * (BASS_SAMPLE_3D | BASS_SAMPLE_MONO);
        DWORD stream = BASS_StreamCreateFile(1, bytes.data(), 0, bytes.size(), flags);
        if (stream == 0) {
          ++failures;
          continue;
        }
        DWORD fx =
            BASS_ChannelSetFX(stream, i % 2 == 0 ? BASS_FX_DX8_REVERB : BASS_FX_DX8_PARAMEQ, i);
        BASS_ChannelSetDSP(stream, TouchOwnChannel, nullptr, t);
        // Every fifth stream frees itself while it renders, so later calls on its handle may fail.
        // Most results below are ignored for that reason.
        if (i % 5 == 0)
          BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 4000, FreeOwnChannel,
                              nullptr);
        // Links to the stream most recently published by whichever thread came last; it may be
        // freed already, and the first exchange gives 0.
        BASS_ChannelSetLink(stream, last.exchange(stream));
        // A dead handle is no failure here: another thread that linked to this stream may have
        // started it already, and it may then have freed itself.
        if (!BASS_ChannelPlay(stream, 0) && BASS_ErrorGetCode() != BASS_ERROR_HANDLE) ++failures;
        BASS_ChannelSetAttribute(stream, 2, 0.1f * float(t));
        BASS_ChannelSlideAttribute(stream, 3, -1.0f, 5);
        BASS_DX8_PARAMEQ eq{1000, 12, float(i % 15)};
        // Odd rounds are the ones that made the equaliser, so the parameters match the effect's
        // type.
        if (i % 2 == 1) BASS_FXSetParameters(fx, &eq);
        BASS_3DVECTOR at{float(i), 0, float(t)};
        BASS_ChannelSet3DPosition(stream, &at, nullptr, nullptr);
        BASS_Set3DPosition(&at, nullptr, nullptr, nullptr);
        BASS_Apply3D();
        BASS_ChannelGetPosition(stream, 0);
        BASS_ChannelGetLevel(stream);
        // A 1024-point FFT gives 512 values.
        float fft[512];
        BASS_ChannelGetData(stream, fft, BASS_DATA_FFT1024);
        if (i % 4 == 0) BASS_ChannelRemoveFX(stream, fx);
        if (i % 3 == 0) BASS_ChannelStop(stream);
        if (i % 2 == 0) BASS_StreamFree(stream);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  // Set after the workers have joined, so rendering runs beside them the whole time.
  done = true;
  renderer.join();
  EXPECT_EQ(failures, 0);
}

template <class F> struct ZeroArguments;
// Takes the parameter types from the function's type and passes a value-initialised one for each,
// which is 0 for a number and null for a pointer.
template <class R, class... A> struct ZeroArguments<R(A...)> {
  static void Call(R (*function)(A...)) { function(A{}...); }
};

// Every function, in table order, with zeros and null pointers for its
// arguments (Free and Init among them): none crashes or reads through a
// null pointer, and each reaches the journal.
TEST_F(HostBass, EveryFunctionCopesWithZeroArguments) {
  // Drops the calls made so far, so that the journal's first entry belongs to the table's first
  // row.
  BassHost_ResetCalls();
// The table is included with these macros defined, so each of its rows becomes one call. An
// adapted row uses its second parameter list, the one the BASS function itself has.
#define BASS_FUNCTION(R, name, params, args) ZeroArguments<R params>::Call(&BASS_##name);
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  ZeroArguments<R bassParams>::Call(&BASS_##name);
#include "bass/bass_functions.def"
  ASSERT_EQ(BassHost_CallCount(), size_t(kBassFunctionCount));
  // One call per row in table order, so the place in the journal must equal the row's index.
  for (int row = 0; row < kBassFunctionCount; ++row)
    EXPECT_EQ(BassHost_GetCall(size_t(row))->index, row);
}

// What this program, as kivo-host does, hears of each call as it returns.
struct Heard {
  std::string name;
  uint64_t result;
  int error;
  bool kept;
};
// Guards heard, which the listener at the end fills from whichever thread calls BASS.
std::mutex heardMutex;
std::vector<Heard> heard;

TEST(HostBassJournal, KeepsEachAnswerAndErrorAndTellsTheListener) {
  BassHost_ResetCalls();
  {
    // Held in a scope of its own: the BASS calls that follow run the listener on this thread, and
    // it takes the same mutex, so keeping it would deadlock.
    std::lock_guard lock(heardMutex);
    heard.clear();
  }
  EXPECT_EQ(BASS_ChannelPlay(0, 0), 0);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_GetVersion(), 0x02041100u);
  ASSERT_EQ(BassHost_CallCount(), 3u);
  EXPECT_EQ(BassHost_GetCall(0)->result, 0u);
  EXPECT_EQ(BassHost_GetCall(0)->error, BASS_ERROR_HANDLE);
  // The journal keeps the code that BASS_ErrorGetCode returned as that call's result.
  EXPECT_EQ(BassHost_GetCall(1)->result, uint64_t(BASS_ERROR_HANDLE));
  EXPECT_EQ(BassHost_GetCall(1)->error, BASS_OK); // ErrorGetCode itself does not fail
  EXPECT_EQ(BassHost_GetCall(2)->result, 0x02041100u);
  EXPECT_EQ(BassHost_GetCall(2)->error, BASS_OK);

  // Past the bound the journal keeps nothing, and says so to the listener.
  for (size_t i = 3; i < 4097; ++i)
    BASS_GetVersion();
  std::lock_guard lock(heardMutex);
  // Three calls and the loop's 4094 make 4097, one more than the journal's 4096. The listener
  // hears that last one too, marked as not kept.
  ASSERT_EQ(heard.size(), 4097u);
  EXPECT_EQ(heard[0].name, "BASS_ChannelPlay");
  EXPECT_EQ(heard[0].error, BASS_ERROR_HANDLE);
  EXPECT_EQ(heard[1].result, uint64_t(BASS_ERROR_HANDLE));
  EXPECT_TRUE(heard[4095].kept);
  EXPECT_FALSE(heard[4096].kept);
  EXPECT_EQ(heard[4096].result, 0x02041100u);
  heard.clear();
  BassHost_ResetCalls();
}

TEST(HostBassJournal, KeepsCallsInOrderWithinItsBound) {
  BassHost_ResetCalls();
  BASS_SetConfig(11, 2500);
  BASS_GetConfig(11);
  ASSERT_EQ(BassHost_CallCount(), 2u);
  const BassStubCall* call = BassHost_GetCall(0);
  EXPECT_STREQ(call->name, "BASS_SetConfig");
  EXPECT_EQ(call->argCount, 2);
  EXPECT_EQ(call->args[1], 2500u);
  EXPECT_STREQ(BassHost_GetCall(1)->name, "BASS_GetConfig");
  // Asking past the last entry gives null.
  EXPECT_EQ(BassHost_GetCall(2), nullptr);

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i)
        BASS_GetVersion();
    });
  for (auto& thread : threads)
    thread.join();
  // 8000 more calls from eight threads overrun the bound, and the count stops exactly there, with
  // the last place filled.
  EXPECT_EQ(BassHost_CallCount(), 4096u);
  EXPECT_STREQ(BassHost_GetCall(4095)->name, "BASS_GetVersion");
  BassHost_ResetCalls();
}

} // namespace

// Defined outside the unnamed namespace and with C linkage, so that the host library can call it
// by name.
extern "C" void KivoHost_OnBassCall(const BassStubCall* call, bool kept) {
  std::lock_guard lock(heardMutex);
  // The cap stops the list from growing without end while other tests make their calls. It lies
  // above the 4097 entries that the journal test counts after clearing the list.
  if (heard.size() < 5000) heard.push_back({call->name, call->result, call->error, kept});
}
