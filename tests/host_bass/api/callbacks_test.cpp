// No callback can hang BASS: from every kind of callback, BASS_Init,
// BASS_Free, BASS_StreamFree and BASS_ChannelStop answer, and so does
// whatever called the callback. A case that hangs ends the run with its
// name, as nothing else would end it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "station.h"
#include "stream_server.h"

namespace {

using namespace std::chrono_literals;
constexpr DWORD kRate = 44100;

enum class Hook {
  kFreeSync,
  kEndSync,
  kPosSync,
  kMetaSync,
  kDownloadSync,
  kThreadSync,
  kDsp,
  kStreamProc,
  kDownloadProc
};
enum class Call { kInit, kFree, kStreamFree, kChannelStop };

const char* const kHookNames[] = {"FreeSync", "EndSync",      "PosSync",
                                  "MetaSync", "DownloadSync", "ThreadSync",
                                  "Dsp",      "StreamProc",   "DownloadProc"};
const char* const kCallNames[] = {"Init", "Free", "StreamFree", "ChannelStop"};

// What a callback does, once: the call of the case on the stream it serves.
struct Act {
  Call call;
  std::atomic<DWORD> stream{0};
  std::atomic<bool> started{false};
  std::atomic<bool> answered{false};

  void Run() {
    // Not before the case is set up and playing.
    if (stream == 0 || started.exchange(true)) return;
    switch (call) {
    case Call::kInit:
      BASS_Init(-1, kRate, 0, nullptr, nullptr);
      break;
    case Call::kFree:
      BASS_Free();
      break;
    case Call::kStreamFree:
      BASS_StreamFree(stream);
      break;
    case Call::kChannelStop:
      BASS_ChannelStop(stream);
      break;
    }
    answered = true;
  }
};

void Acting(HSYNC, DWORD, DWORD, void* user) { static_cast<Act*>(user)->Run(); }
void ActingDsp(HDSP, DWORD, void*, DWORD, void* user) { static_cast<Act*>(user)->Run(); }
void ActingDownload(const void*, DWORD, void* user) { static_cast<Act*>(user)->Run(); }

// A 440 Hz tone; with a frame count as its user, that many frames, then
// its end.
DWORD ToneFrames(void* buffer, DWORD length, long* left) {
  float* out = static_cast<float*>(buffer);
  DWORD frames = length / 8;
  bool end = false;
  if (left != nullptr && *left <= long(frames)) {
    frames = DWORD(*left);
    end = true;
  }
  for (DWORD i = 0; i < frames; ++i)
    out[2 * i] = out[2 * i + 1] = 0.25f * std::sin(float(i) * 0.0627f);
  if (left != nullptr) *left -= frames;
  return frames * 8 | (end ? BASS_STREAMPROC_END : 0);
}
DWORD Tone(HSTREAM, void* buffer, DWORD length, void* user) {
  return ToneFrames(buffer, length, static_cast<long*>(user));
}
DWORD ActingTone(HSTREAM, void* buffer, DWORD length, void* user) {
  static_cast<Act*>(user)->Run();
  return ToneFrames(buffer, length, nullptr);
}

// Renders until the callback has answered, or a few seconds have gone.
void RenderUntil(const Act& act) {
  std::vector<float> block(2 * 441);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!act.answered && std::chrono::steady_clock::now() < end) {
    if (BassHost_Render(block.data(), 441) == 0 || !act.answered) std::this_thread::sleep_for(1ms);
  }
}

class CallbackCalls : public testing::TestWithParam<std::tuple<Hook, Call>> {
protected:
  void SetUp() override {
    mkdir(TEST_WORK_DIR, 0755);
    setenv("SONARCH_BASS_OUTPUT", TEST_WORK_DIR "/callback_calls.wav", 1);
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  }
  void TearDown() override {
    while (BASS_Free()) {
    }
    unsetenv("SONARCH_BASS_OUTPUT");
  }

  // The stations of the network callbacks: an MP3 station with a title in
  // every metadata block, and a WAV file of known length that waits
  // before its body until `release_` (for the download callback).
  StreamServer station_{[this](int connection, const std::string&) {
    const std::string song = ReadAll(SONGS_DIR "/song_one.mp3");
    station_.Send(connection, StationHead("audio/mpeg", "icy-metaint: 4096\r\n") +
                                  WithMeta(song, 4096, [](size_t n) {
                                    return "StreamTitle='Song " + std::to_string(n) + "';";
                                  }));
  }};
  std::atomic<bool> release_{false};
  StreamServer file_{[this](int connection, const std::string&) {
    const std::string wav = ReadAll(TEST_MATERIAL_DIR "/tone.wav");
    if (!file_.Send(connection, "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                                    std::to_string(wav.size()) + "\r\n\r\n" + wav.substr(0, 4096)))
      return;
    while (!release_ && !file_.Stopping())
      std::this_thread::sleep_for(1ms);
    file_.Send(connection, wav.substr(4096));
  }};
};

// Sets the case up and brings its callback about; answers once both the
// callback's call and what called it have returned.
void RunCase(Hook hook, Act& act, const std::string& stationUrl, const std::string& fileUrl,
             std::atomic<bool>& release) {
  long frames = 4410;
  DWORD stream = 0;
  switch (hook) {
  case Hook::kStreamProc:
    stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, ActingTone, &act);
    break;
  case Hook::kMetaSync:
    stream = BASS_StreamCreateURL(stationUrl.c_str(), 0, 0, nullptr, nullptr);
    break;
  case Hook::kDownloadSync:
    // The rest of the body comes once the case is set up: the download's
    // end fires the sync then, rendered or not.
    stream = BASS_StreamCreateURL(fileUrl.c_str(), 0, 0, nullptr, nullptr);
    break;
  case Hook::kDownloadProc:
    stream = BASS_StreamCreateURL(fileUrl.c_str(), 0, 0, ActingDownload, &act);
    break;
  default:
    stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, Tone, &frames);
    break;
  }
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  switch (hook) {
  case Hook::kFreeSync:
    BASS_ChannelSetSync(stream, BASS_SYNC_FREE, 0, Acting, &act);
    break;
  case Hook::kEndSync:
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, Acting, &act);
    break;
  case Hook::kPosSync:
    BASS_ChannelSetSync(stream, BASS_SYNC_POS, 800, Acting, &act);
    break;
  case Hook::kMetaSync:
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, Acting, &act);
    break;
  case Hook::kDownloadSync:
    BASS_ChannelSetSync(stream, BASS_SYNC_DOWNLOAD, 0, Acting, &act);
    break;
  case Hook::kThreadSync:
    BASS_ChannelSetSync(stream, BASS_SYNC_POS | BASS_SYNC_THREAD, 800, Acting, &act);
    break;
  case Hook::kDsp:
    BASS_ChannelSetDSP(stream, ActingDsp, &act, 0);
    break;
  default:
    break;
  }
  ASSERT_TRUE(BASS_ChannelPlay(stream, false)) << BASS_ErrorGetCode();
  // Callbacks act from now on: the download callback comes before any render.
  act.stream = stream;
  if (hook == Hook::kFreeSync) {
    BASS_Free();
  } else {
    release = true;
    RenderUntil(act);
  }
  // A sync on a thread of its own answers there.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!act.answered && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(act.answered) << "the callback never came";
}

TEST_P(CallbackCalls, AnswerWithinABound) {
  const Hook hook = std::get<0>(GetParam());
  const Call call = std::get<1>(GetParam());
  BASS_SetConfig(BASS_CONFIG_NET_META, 1);
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
  Act act{call};
  std::packaged_task<void()> task(
      [&] { RunCase(hook, act, station_.Url("/live"), file_.Url("/tone.wav"), release_); });
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(30s) != std::future_status::ready) {
    fprintf(stderr, "%s from a %s hangs\n", kCallNames[int(call)], kHookNames[int(hook)]);
    _exit(1);
  }
  runner.join();
  // BASS still works for the next case.
  while (BASS_Free()) {
  }
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const DWORD stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, Tone, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(stream, false));
  std::vector<float> out(2 * 441);
  ASSERT_EQ(BassHost_Render(out.data(), 441), 441u);
  EXPECT_GT(std::abs(out[2 * 100]), 0.0f);
  BASS_Free();
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, CallbackCalls,
    testing::Combine(testing::Values(Hook::kFreeSync, Hook::kEndSync, Hook::kPosSync,
                                     Hook::kMetaSync, Hook::kDownloadSync, Hook::kThreadSync,
                                     Hook::kDsp, Hook::kStreamProc, Hook::kDownloadProc),
                     testing::Values(Call::kInit, Call::kFree, Call::kStreamFree,
                                     Call::kChannelStop)),
    [](const testing::TestParamInfo<std::tuple<Hook, Call>>& info) {
      return std::string(kHookNames[int(std::get<0>(info.param))]) + "_" +
             kCallNames[int(std::get<1>(info.param))];
    });

} // namespace
