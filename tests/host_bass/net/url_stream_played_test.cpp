// Internet streams as a mod sees them: Sonarch started with the host BASS as
// its embedded image, streams fetched through "BASS" from servers on
// 127.0.0.1 and rendered on demand.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bass/bass_client.h"
#include "bass_host.h"
#include "fresh_library.h"
#include "kivo_stub.h"
#include "loopback_server.h"
#include "material/signal.h"
#include "started_library.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSignalFrames = static_cast<int>(kSignalSeconds * kRate);
constexpr QWORD kSignalBytes = QWORD(kSignalFrames) * 4; // 16-bit stereo
constexpr size_t kWavHeader = 44;

const std::string& ToneWav() {
  static const std::string bytes = ReadFile(TEST_MATERIAL_DIR "/tone.wav");
  return bytes;
}

// What the download callback was given. The interface passes no user
// pointer, so there is one for the whole program.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  size_t bytes = 0;
  int ends = 0;

  void Reset() {
    std::lock_guard lock(mutex);
    bytes = 0;
    ends = 0;
  }
  // Bounded only so that a fault fails instead of hanging.
  template <class P> bool WaitFor(P done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), done);
  }
} received;

void Downloaded(const void* buffer, DWORD length, void*) {
  {
    std::lock_guard lock(received.mutex);
    if (buffer == nullptr)
      ++received.ends;
    else
      received.bytes += length;
  }
  received.changed.notify_all();
}

// A stream whose download callback frees it once the download has ended.
BASS* selfFreeingBass = nullptr;
DWORD selfFreeing = 0;
BOOL selfFreed = 0;
void FreeAtTheEnd(const void* buffer, DWORD length, void* user) {
  if (buffer == nullptr) selfFreed = selfFreeingBass->StreamFree(selfFreeing);
  Downloaded(buffer, length, user);
}

bool WaitForDownloadEnd() {
  return received.WaitFor([] { return received.ends > 0; });
}

class InternetStreams : public testing::Test {
protected:
  void SetUp() override {
    received.Reset();
    library_ = std::make_unique<FreshLibrary>("internet");
    ASSERT_TRUE(library_->loaded()) << dlerror();
    // With an output file, only Render moves the mixer on.
    ASSERT_TRUE(StartInLoader(*library_, library_->dir() + "/output.wav"));
    bass_ = GetBassInterface();
    ASSERT_NE(bass_, nullptr);
    render_ = reinterpret_cast<decltype(&BassHost_Render)>(
        dlsym(library_->LoadedBass(), "BassHost_Render"));
    ASSERT_NE(render_, nullptr);
  }
  void TearDown() override { unsetenv("SONARCH_BASS_CA_FILE"); }

  // The next `frames` frames of the output.
  std::vector<float> Render(size_t frames) {
    std::vector<float> out(frames * 2);
    EXPECT_EQ(render_(out.data(), frames), frames);
    return out;
  }

  // Plays `stream` from its start and checks that the output is the test
  // signal, sample for sample, for the whole of it.
  void ExpectToPlayTheSignal(DWORD stream) {
    EXPECT_EQ(bass_->ChannelGetLength(stream, 0), kSignalBytes);
    ASSERT_TRUE(bass_->ChannelPlay(stream, false));
    const std::vector<float> out = Render(kSignalFrames);
    for (int f = 0; f < kSignalFrames; ++f)
      for (int c = 0; c < 2; ++c)
        ASSERT_EQ(out[2 * f + c], SignalSample(c, f, kRate) / 32768.0f) << "frame " << f;
    EXPECT_EQ(bass_->ChannelGetPosition(stream, 0), kSignalBytes);
  }

  std::unique_ptr<FreshLibrary> library_;
  BASS* bass_ = nullptr;
  decltype(&BassHost_Render) render_ = nullptr;
  LoopbackServer server_;
};

TEST_F(InternetStreams, CarrySonarchsUserAgentAndPlay) {
  server_.Serve("/tone.wav", {ToneWav(), "audio/wav"});
  DWORD stream = bass_->StreamCreateURL(server_.Url("/tone.wav").c_str(), 0, 0, Downloaded);
  ASSERT_NE(stream, 0u) << bass_->ErrorGetCode();
  ASSERT_TRUE(WaitForDownloadEnd());
  EXPECT_EQ(received.bytes, ToneWav().size());
  EXPECT_EQ(received.ends, 1);

  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\r\nUser-Agent: BASS/Kivo_Mod/1.1.0.0\r\n"), std::string::npos)
      << requests[0];
  ExpectToPlayTheSignal(stream);
  EXPECT_TRUE(bass_->StreamFree(stream));
}

TEST_F(InternetStreams, APlaylistFileIsFollowedOnlyWhenOption21IsTwo) {
  server_.Serve("/tone.wav", {ToneWav(), "audio/wav"});
  const std::string playlist = library_->dir() + "/radio.m3u";
  WriteFile(playlist, "#EXTM3U\n#EXTINF:-1,Tone\n" + server_.Url("/tone.wav") + "\n");

  EXPECT_EQ(bass_->GetConfig(21), 1u); // Sonarch turned playlists on at start
  EXPECT_EQ(bass_->StreamCreateFile(false, playlist.c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(bass_->ErrorGetCode(), 41);
  ASSERT_TRUE(bass_->SetConfig(21, 2));
  DWORD stream = bass_->StreamCreateFile(false, playlist.c_str(), 0, 0, 0);
  ASSERT_NE(stream, 0u) << bass_->ErrorGetCode();
  EXPECT_EQ(bass_->ChannelGetLength(stream, 0), kSignalBytes);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(bass_->StreamFree(stream));

  // An entry without a scheme is a file beside the playlist.
  WriteFile(library_->dir() + "/tone.wav", ToneWav());
  WriteFile(playlist, "#EXTM3U\ntone.wav\n");
  stream = bass_->StreamCreateFile(false, playlist.c_str(), 0, 0, 0);
  ASSERT_NE(stream, 0u) << bass_->ErrorGetCode();
  ExpectToPlayTheSignal(stream);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(bass_->StreamFree(stream));
}

TEST_F(InternetStreams, AStreamStillDownloadingPlaysWhatHasArrived) {
  // The header and one second of the signal, then nothing until released.
  const long firstPart = static_cast<long>(kWavHeader) + kRate * 4;
  server_.Serve("/live.wav", {ToneWav(), "audio/wav", firstPart});
  ASSERT_TRUE(bass_->SetConfig(BASS_CONFIG_NET_PREBUF, 0)); // plays whatever has arrived
  DWORD stream = bass_->StreamCreateURL(server_.Url("/live.wav").c_str(), 0, 0, Downloaded);
  ASSERT_NE(stream, 0u) << bass_->ErrorGetCode();
  ASSERT_TRUE(received.WaitFor([&] { return received.bytes >= size_t(firstPart); }));
  ASSERT_TRUE(bass_->ChannelPlay(stream, false));

  // What has arrived plays; then the stream stalls where the bytes end.
  const std::vector<float> start = Render(kRate / 4);
  for (int f = 0; f < kRate / 4; ++f)
    ASSERT_EQ(start[2 * f], SignalSample(0, f, kRate) / 32768.0f) << "frame " << f;
  Render(kRate);
  EXPECT_EQ(bass_->ChannelIsActive(stream), 2u);
  const QWORD stalledAt = bass_->ChannelGetPosition(stream, 0);
  EXPECT_GE(stalledAt, QWORD(kRate) * 4 / 4);
  EXPECT_LE(stalledAt, QWORD(kRate) * 4);
  Render(kRate / 10);
  EXPECT_EQ(bass_->ChannelGetPosition(stream, 0), stalledAt);

  // The rest arrives and plays to the end.
  server_.Release();
  ASSERT_TRUE(WaitForDownloadEnd());
  EXPECT_EQ(received.bytes, ToneWav().size());
  Render(kSignalFrames);
  EXPECT_EQ(bass_->ChannelGetPosition(stream, 0), kSignalBytes);
  EXPECT_EQ(bass_->ChannelIsActive(stream), 0u);
  EXPECT_TRUE(bass_->StreamFree(stream));
}

TEST_F(InternetStreams, ADownloadCallbackMayFreeItsOwnStream) {
  server_.Serve("/held.wav", {ToneWav(), "audio/wav", static_cast<long>(kWavHeader) + 1000});
  ASSERT_TRUE(bass_->SetConfig(BASS_CONFIG_NET_PREBUF, 0));
  selfFreeingBass = bass_;
  selfFreed = 0;
  selfFreeing = bass_->StreamCreateURL(server_.Url("/held.wav").c_str(), 0, 0, FreeAtTheEnd);
  ASSERT_NE(selfFreeing, 0u) << bass_->ErrorGetCode();
  server_.Release(); // only now can the end come, once the handle is known
  ASSERT_TRUE(WaitForDownloadEnd());
  EXPECT_TRUE(selfFreed);
  EXPECT_FALSE(bass_->ChannelPlay(selfFreeing, false));
  EXPECT_EQ(bass_->ErrorGetCode(), 5);
}

TEST_F(InternetStreams, ManyThreadsFetchPlayAndFreeAtOnce) {
  server_.Serve("/tone.wav", {ToneWav(), "audio/wav"});
  const std::string url = server_.Url("/tone.wav");
  constexpr int kThreads = 8, kEach = 4;
  std::atomic<int> made = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        const DWORD stream = bass_->StreamCreateURL(url.c_str(), 0, 0, nullptr);
        if (stream == 0) continue;
        ++made;
        bass_->ChannelPlay(stream, false);
        bass_->StreamFree(stream);
      }
    });
  for (int block = 0; block < 50; ++block)
    Render(kRate / 100);
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(made, kThreads * kEach);
  EXPECT_EQ(server_.Requests().size(), size_t(kThreads * kEach));
}

TEST_F(InternetStreams, AServerThatNeverAnswersTimesOutAtTheSetTimeout) {
  ASSERT_TRUE(bass_->SetConfig(11, 200));
  SilentServer silent;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bass_->StreamCreateURL(silent.Url("/tone.wav").c_str(), 0, 0, nullptr), 0u);
  EXPECT_EQ(bass_->ErrorGetCode(), 40);
  // Sonarch's own 10 s would be far longer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(InternetStreams, HttpsPlaysWithTheAddOnThatSonarchInstalled) {
  LoopbackServer tls(TEST_CERTIFICATE, TEST_KEY);
  ASSERT_TRUE(tls.ok());
  tls.Serve("/tone.wav", {ToneWav(), "audio/wav"});
  setenv("SONARCH_BASS_CA_FILE", TEST_CERTIFICATE, 1);
  const std::string url = tls.Url("/tone.wav");
  const std::string installed = library_->mods() + "/bass_ssl.so";
  EXPECT_STREQ(static_cast<const char*>(bass_->GetConfigPtr(64)), installed.c_str());

  DWORD stream = bass_->StreamCreateURL(url.c_str(), 0, 0, Downloaded);
  ASSERT_NE(stream, 0u) << bass_->ErrorGetCode();
  ASSERT_TRUE(WaitForDownloadEnd());
  ExpectToPlayTheSignal(stream);
  EXPECT_TRUE(bass_->StreamFree(stream));
}

} // namespace
