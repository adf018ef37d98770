// The network options of the host BASS against servers of the tests' own:
// nested playlists, seeking by reconnecting (NET_SEEK), a download held to
// real time (RESTRATE), an internet stream's attributes (NET_RESUME,
// DOWNLOADPROC), the SOCKET and ASYNCBUF file positions and the ID3v2 tag
// at the head of an MP3 stream. The host BASS is called directly.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "bass/bass_types.h"
#include "bass_host.h"
#include "station.h"
#include "stream_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kRate = 44100;
// What BASS_StreamGetFilePosition returns when it has no answer; zero is a real position, so the
// tests must tell the two apart.
constexpr QWORD kFailed = QWORD(-1);

// A WAV of `seconds` of 16-bit stereo whose every frame tells its number:
// the left sample is the frame's number modulo 32768.
std::string CountingWav(int seconds) {
  const uint32_t frames = kRate * uint32_t(seconds);
  // The canonical 44-byte header as eleven words in the host's own order, so it is right only on a
  // little-endian machine. Neighbouring 16-bit fields share a word: 1 | (2 << 16) is format 1 with
  // two channels, 4 | (16 << 16) is 4 bytes a frame at 16 bits.
  const uint32_t header[] = {0x46464952,    36 + frames * 4, 0x45564157, 0x20746d66,     16,
                             1 | (2 << 16), kRate,           kRate * 4,  4 | (16 << 16), 0x61746164,
                             frames * 4};
  std::string wav(reinterpret_cast<const char*>(header), sizeof header);
  // Zero-filled, so the right channel stays silent and only the left one carries the number.
  std::vector<int16_t> samples(size_t(frames) * 2);
  // The modulo keeps each number within 0..32767, so -1 is never a frame's number. Numbers repeat
  // every 32768 frames: frame 44100 reads 11332.
  for (uint32_t f = 0; f < frames; ++f)
    samples[2 * f] = int16_t(f % 32768);
  wav.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  return wav;
}

// Frames at 22,050 Hz, mono, encoded by libsndfile as `format` (FLAC,
// Ogg Vorbis, MP3) in memory.
std::string Encoded(int format, const std::vector<float>& frames) {
  struct Out {
    std::string bytes;
    sf_count_t at = 0;
  } out;
  SF_VIRTUAL_IO io{[](void* user) { return sf_count_t(static_cast<Out*>(user)->bytes.size()); },
                   [](sf_count_t offset, int whence, void* user) {
                     auto* o = static_cast<Out*>(user);
                     o->at = whence == SEEK_SET   ? offset
                             : whence == SEEK_CUR ? o->at + offset
                                                  : sf_count_t(o->bytes.size()) + offset;
                     return o->at;
                   },
                   [](void*, sf_count_t, void*) { return sf_count_t(0); },
                   [](const void* data, sf_count_t count, void* user) {
                     auto* o = static_cast<Out*>(user);
                     if (size_t(o->at) + size_t(count) > o->bytes.size())
                       o->bytes.resize(size_t(o->at + count));
                     o->bytes.replace(size_t(o->at), size_t(count), static_cast<const char*>(data),
                                      size_t(count));
                     o->at += count;
                     return count;
                   },
                   [](void* user) { return static_cast<Out*>(user)->at; }};
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &out);
  if (file == nullptr) return {};
  sf_writef_float(file, frames.data(), sf_count_t(frames.size()));
  sf_close(file);
  return out.bytes;
}

// `seconds` of a 440 Hz tone.
std::string Encoded(int format, int seconds) {
  std::vector<float> tone(22050 * size_t(seconds));
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / 22050));
  return Encoded(format, tone);
}

template <class F> double SecondsTaken(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The second word of the request line: "GET /a.m3u HTTP/1.1" gives "/a.m3u".
std::string PathOf(const std::string& head) {
  const size_t start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

// The offset of a "Range: bytes=N-" header, 0 without one.
size_t RangeOf(const std::string& head) {
  const size_t at = head.find("Range: bytes=");
  // 13 is the length of the text searched for. The number ends at the first character that is not
  // a digit, so "Range: bytes=1000-" gives 1000.
  return at == std::string::npos ? 0 : size_t(std::stoull(head.substr(at + 13)));
}

// Serves fixed bodies by path, with their lengths, answering ranges.
class Files {
public:
  Files()
      : server_([this](int connection, const std::string& head) { Answer(connection, head); }) {}
  void Put(const std::string& path, std::string body, std::string type) {
    std::lock_guard lock(mutex_);
    files_[path] = {std::move(body), std::move(type)};
  }
  // Each answer sends only this many bytes until Release (-1: all).
  void Hold(size_t bytes) { hold_ = bytes; }
  // How a request for a range is answered: as asked, after `delayMs`; or by
  // servers at fault.
  enum class Ranges { kAsAsked, kIgnored, kFromZero, kStalled };
  void AnswerRanges(Ranges ranges, int delayMs = 0) {
    ranges_ = ranges;
    delayMs_ = delayMs;
  }
  void Release() { hold_ = size_t(-1); }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::vector<std::string> Heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

private:
  void Answer(int connection, const std::string& head) {
    std::pair<std::string, std::string> file;
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
      auto it = files_.find(PathOf(head));
      if (it == files_.end()) {
        server_.Send(connection, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      file = it->second;
    }
    const size_t asked = std::min(RangeOf(head), file.first.size());
    if (asked > 0)
      for (int waited = 0; waited < delayMs_ && !server_.Stopping(); waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool partial = asked > 0 && ranges_ != Ranges::kIgnored;
    const size_t from = ranges_ == Ranges::kAsAsked || ranges_ == Ranges::kStalled ? asked : 0;
    std::string answer = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    answer += "Content-Type: " + file.second + "\r\nConnection: close\r\nContent-Length: " +
              std::to_string(file.first.size() - from) + "\r\n";
    if (partial)
      answer += "Content-Range: bytes " + std::to_string(from) + "-" +
                std::to_string(file.first.size() - 1) + "/" + std::to_string(file.first.size()) +
                "\r\n";
    if (!server_.Send(connection, answer + "\r\n")) return;
    if (partial && ranges_ == Ranges::kStalled) {
      while (!server_.Stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    for (size_t at = from; at < file.first.size() && !server_.Stopping();) {
      const size_t held = hold_;
      const size_t limit = held == size_t(-1) ? held : from + held;
      if (at >= limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const size_t n = std::min({file.first.size() - at, limit - at, size_t(65536)});
      if (!server_.Send(connection, file.first.substr(at, n))) return;
      at += n;
    }
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> files_;
  std::vector<std::string> heads_;
  std::atomic<size_t> hold_ = size_t(-1);
  std::atomic<Ranges> ranges_ = Ranges::kAsAsked;
  std::atomic<int> delayMs_ = 0;
  StreamServer server_;
};

class NetOptions : public testing::Test {
protected:
  void SetUp() override {
    mkdir(TEST_WORK_DIR, 0755);
    setenv("SONARCH_BASS_OUTPUT", TEST_WORK_DIR "/net_options.wav", 1);
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 10);
  }
  void TearDown() override {
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST_DEPTH, 1);
    BASS_SetConfig(BASS_CONFIG_NET_SEEK, 0);
    BASS_SetConfig(BASS_CONFIG_NET_RESTRATE, 0);
    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 0);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 1);
    BASS_Free();
    unsetenv("SONARCH_BASS_OUTPUT");
  }

  // The frame number that the next decoded frame tells; -1 when none comes
  // within `waitMs`.
  static int NextFrameNumber(DWORD stream, int waitMs = 5000) {
    int16_t frame[2] = {-1, -1};
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (BASS_ChannelGetData(stream, frame, 4) == 0 && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return frame[0];
  }
};

TEST_F(NetOptions, PlaylistsAreFollowedToTheDepthAndLoopsAreRefused) {
  Files files;
  // The chain is a.m3u, b.pls, c.m3u, song.wav, so they need a depth of 3, 2 and 1 in turn to
  // reach the audio; x.m3u and y.m3u list each other.
  files.Put("/song.wav", CountingWav(1), "audio/wav");
  files.Put("/a.m3u", files.Url("/b.pls") + "\n", "audio/x-mpegurl");
  files.Put("/b.pls", "[playlist]\nFile1=" + files.Url("/c.m3u") + "\nNumberOfEntries=1\n",
            "audio/x-scpls");
  files.Put("/c.m3u", "#EXTM3U\n/song.wav\n", "audio/x-mpegurl");
  files.Put("/x.m3u", "/y.m3u\n", "audio/x-mpegurl");
  files.Put("/y.m3u", "/x.m3u\n", "audio/x-mpegurl");
  BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
  const struct {
    DWORD depth;
    const char* path;
    bool plays;
  } cases[] = {
      {1, "/c.m3u", true},  // one level, as by default
      {1, "/b.pls", false}, // what it lists is a playlist, played as audio
      {2, "/b.pls", true},  {2, "/a.m3u", false},
      {3, "/a.m3u", true},  {9, "/x.m3u", false}, // a loop, refused rather than followed 9 times
  };
  for (const auto& c : cases) {
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST_DEPTH, c.depth);
    const size_t before = files.Heads().size();
    const DWORD stream =
        BASS_StreamCreateURL(files.Url(c.path).c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    EXPECT_EQ(stream != 0, c.plays) << c.depth << " " << c.path;
    if (stream != 0) {
      EXPECT_EQ(NextFrameNumber(stream), 0);
      BASS_StreamFree(stream);
    } else {
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << c.depth << " " << c.path;
    }
    if (std::string(c.path) == "/x.m3u") {
      // One request for x.m3u and one for y.m3u: the loop is noticed before x.m3u is asked for
      // again.
      EXPECT_EQ(files.Heads().size() - before, 2u);
    }
  }
}

// A long chain of nested playlists, followed on a thread with a small
// stack: each level's download goes before the next opens, so the threads
// running when the song is asked for are as many as for a single playlist.
TEST_F(NetOptions, ALongChainOfPlaylistsHoldsNoLevelOpen) {
  constexpr int kLevels = 200;
  const std::string song = CountingWav(1);
  std::atomic<int> threadsAtSong = 0;
  StreamServer server([&](int connection, const std::string& head) {
    const std::string path = PathOf(head);
    std::string body, type = "audio/x-mpegurl";
    if (path == "/song.wav") {
      threadsAtSong = Threads();
      body = song;
      type = "audio/wav";
    } else {
      const int level = std::stoi(path.substr(2));
      body = level + 1 == kLevels ? "/song.wav\n" : "/p" + std::to_string(level + 1) + ".m3u\n";
    }
    server.Send(connection, "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
  BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST_DEPTH, kLevels + 10);
  struct Open {
    std::string url;
    DWORD stream = 0;
  };
  auto openOnSmallStack = [](Open& open) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* user) -> void* {
                    auto* o = static_cast<Open*>(user);
                    o->stream = BASS_StreamCreateURL(o->url.c_str(), 0, BASS_STREAM_DECODE, nullptr,
                                                     nullptr);
                    return nullptr;
                  },
                  &open),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
  };
  Open single{server.Url("/p" + std::to_string(kLevels - 1) + ".m3u")};
  openOnSmallStack(single);
  ASSERT_NE(single.stream, 0u);
  const int singleThreads = threadsAtSong;
  BASS_StreamFree(single.stream);
  Open chain{server.Url("/p0.m3u")};
  openOnSmallStack(chain);
  ASSERT_NE(chain.stream, 0u);
  EXPECT_EQ(NextFrameNumber(chain.stream), 0);
  EXPECT_LE(threadsAtSong, singleThreads + 2);
  BASS_StreamFree(chain.stream);
}

TEST_F(NetOptions, NetSeekReconnectsWithARangeRequest) {
  Files files;
  const std::string wav = CountingWav(30);
  files.Put("/long.wav", wav, "audio/wav");
  files.Hold(kRate * 4 * 2); // two seconds until released
  for (const DWORD netSeek : {0u, 1u}) {
    BASS_SetConfig(BASS_CONFIG_NET_SEEK, netSeek);
    const DWORD stream = BASS_StreamCreateURL(files.Url("/long.wav").c_str(), 0, BASS_STREAM_DECODE,
                                              nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), QWORD(kRate) * 4 * 30);
    // Within what has arrived: no new connection either way.
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) < kRate * 4 * 2 &&
           Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, kRate * 4, BASS_POS_BYTE));
    EXPECT_EQ(NextFrameNumber(stream), int(kRate % 32768));
    const size_t before = files.Heads().size();
    const QWORD far = QWORD(kRate) * 4 * 20;
    if (netSeek == 0) {
      EXPECT_FALSE(BASS_ChannelSetPosition(stream, far, BASS_POS_BYTE));
      EXPECT_EQ(files.Heads().size(), before);
    } else {
      ASSERT_TRUE(BASS_ChannelSetPosition(stream, far, BASS_POS_BYTE)) << BASS_ErrorGetCode();
      // The new connection is made without waiting for it.
      const auto asked = Clock::now() + std::chrono::seconds(5);
      while (files.Heads().size() == before && Clock::now() < asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(files.Heads().size(), before + 1);
      EXPECT_EQ(RangeOf(files.Heads().back()), wav.size() - size_t(kRate) * 4 * 10);
      EXPECT_EQ(NextFrameNumber(stream), int(kRate * 20 % 32768));
      EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_SIZE), QWORD(wav.size()));
    }
    BASS_StreamFree(stream);
  }
}

// A seek on a played stream, to a server that answers the new connection
// after 2 s: the call returns at once, the stream stalls (STALL syncs) and
// goes on from there, and no render waits meanwhile.
TEST_F(NetOptions, ASeekReconnectsWithoutHoldingTheRender) {
  Files files;
  const std::string wav = CountingWav(30);
  files.Put("/long.wav", wav, "audio/wav");
  files.Hold(kRate * 4 * 2);
  files.AnswerRanges(Files::Ranges::kAsAsked, 2000);
  BASS_SetConfig(BASS_CONFIG_NET_SEEK, 1);
  const DWORD stream = BASS_StreamCreateURL(files.Url("/long.wav").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  std::mutex mutex;
  std::vector<DWORD> stalls;
  BASS_ChannelSetSync(
      stream, BASS_SYNC_STALL, 0,
      [](HSYNC, DWORD, DWORD data, void* user) {
        auto* log = static_cast<std::pair<std::mutex*, std::vector<DWORD>*>*>(user);
        std::lock_guard lock(*log->first);
        log->second->push_back(data);
      },
      new std::pair<std::mutex*, std::vector<DWORD>*>(&mutex, &stalls));
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::atomic<bool> done = false;
  std::atomic<double> slowest = 0;
  constexpr size_t kBlock = kRate / 10;
  // At five times real time, so the two seconds sent last past the seek.
  std::thread render([&] {
    std::vector<float> out(kBlock * 2);
    while (!done) {
      const double taken = SecondsTaken([&] { BassHost_Render(out.data(), kBlock); });
      if (taken > slowest) slowest = taken;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const QWORD far = QWORD(kRate) * 4 * 20;
  bool sought = false;
  EXPECT_LT(SecondsTaken([&] { sought = BASS_ChannelSetPosition(stream, far, BASS_POS_BYTE); }),
            0.5);
  EXPECT_TRUE(sought) << BASS_ErrorGetCode();
  bool stalled = false;
  const auto end = Clock::now() + std::chrono::seconds(8);
  for (;;) {
    stalled = stalled || BASS_ChannelIsActive(stream) == BASS_ACTIVE_STALLED;
    std::lock_guard lock(mutex);
    if ((!stalls.empty() && stalls.back() == 1) || Clock::now() > end) break;
    mutex.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    mutex.lock();
  }
  done = true;
  render.join();
  EXPECT_TRUE(stalled);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(stalls, (std::vector<DWORD>{0, 1}));
  }
  EXPECT_GE(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), far);
  // Blocks of 100 ms, a generous bound against the 2 s of the server's wait.
  EXPECT_LT(slowest, 1.0);
  BASS_StreamFree(stream);
}

// Servers that answer a range request badly: the seek returns at once all
// the same, the stream plays from where it was asked to (the bytes before
// it skipped), and one that sends nothing after its answer's head leaves
// the stream stalled, freed at once from another thread.
TEST_F(NetOptions, ARangeAnsweredBadlyNeverHoldsTheSeek) {
  Files files;
  files.Put("/long.wav", CountingWav(30), "audio/wav");
  files.Hold(kRate * 4 * 2);
  BASS_SetConfig(BASS_CONFIG_NET_SEEK, 1);
  const struct {
    Files::Ranges ranges;
    const char* label;
  } cases[] = {
      {Files::Ranges::kIgnored, "200 with the whole file"},
      {Files::Ranges::kFromZero, "206 from byte 0"},
      {Files::Ranges::kStalled, "206 and then nothing"},
  };
  for (const auto& c : cases) {
    files.AnswerRanges(c.ranges);
    const DWORD stream = BASS_StreamCreateURL(files.Url("/long.wav").c_str(), 0, BASS_STREAM_DECODE,
                                              nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    const QWORD far = QWORD(kRate) * 4 * 3 + 400; // past the two seconds sent
    bool sought = false;
    EXPECT_LT(SecondsTaken([&] { sought = BASS_ChannelSetPosition(stream, far, BASS_POS_BYTE); }),
              0.5)
        << c.label;
    EXPECT_TRUE(sought) << c.label;
    if (c.ranges == Files::Ranges::kStalled) {
      EXPECT_EQ(NextFrameNumber(stream, 300), -1) << c.label;
      EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STALLED)) << c.label;
      double taken = 0;
      std::thread([&] { taken = SecondsTaken([&] { BASS_StreamFree(stream); }); }).join();
      EXPECT_LT(taken, 0.5) << c.label;
      continue;
    }
    files.Release();
    EXPECT_EQ(NextFrameNumber(stream), int((far / 4) % 32768)) << c.label;
    files.Hold(kRate * 4 * 2);
    BASS_StreamFree(stream);
  }
}

// A stream of known length in each format, arriving slowly: a seek past
// what has arrived returns at once, and the calls of other threads (freeing
// the stream, BASS_Free) are never held.
TEST_F(NetOptions, ASeekPastWhatHasArrivedReturnsAtOnceInEveryFormat) {
  const struct {
    int format;
    const char* type;
  } cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "audio/wav"},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "audio/flac"},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "audio/ogg"},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "audio/mpeg"},
  };
  BASS_SetConfig(BASS_CONFIG_NET_SEEK, 1);
  for (const auto& c : cases) {
    Files files;
    const std::string file = Encoded(c.format, 20);
    ASSERT_GT(file.size(), 20000u) << c.type;
    files.Put("/song", file, c.type);
    files.Hold(file.size() / 2);
    // Done or refused, the stream plays on once the bytes come.
    const DWORD played =
        BASS_StreamCreateURL(files.Url("/song").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(played, 0u) << c.type << " " << BASS_ErrorGetCode();
    BASS_ChannelSetPosition(played, BASS_ChannelSeconds2Bytes(played, 15), BASS_POS_BYTE);
    files.Release();
    std::vector<float> block(8192);
    double seconds = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    for (DWORD got;
         seconds < 1 && Clock::now() < end &&
         (got = BASS_ChannelGetData(played, block.data(),
                                    sizeof(float) * 8192 | BASS_DATA_FLOAT)) != DWORD(-1);)
      seconds += BASS_ChannelBytes2Seconds(played, got / 2);
    EXPECT_GE(seconds, 1.0) << c.type;
    BASS_StreamFree(played);
    files.Hold(file.size() / 2);

    const DWORD stream =
        BASS_StreamCreateURL(files.Url("/song").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << c.type << " " << BASS_ErrorGetCode();
    const QWORD far = BASS_ChannelSeconds2Bytes(stream, 15);
    std::atomic<bool> seeking = false;
    double freeTaken = 0;
    std::thread other([&] {
      while (!seeking)
        std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      freeTaken = SecondsTaken([&] { BASS_StreamFree(stream); });
    });
    bool sought = false;
    const double taken = SecondsTaken([&] {
      seeking = true;
      sought = BASS_ChannelSetPosition(stream, far, BASS_POS_BYTE);
    });
    other.join();
    EXPECT_LT(taken, 0.5) << c.type;
    // Refused, or freed meanwhile by the other thread.
    const int error = BASS_ErrorGetCode();
    if (!sought) {
      EXPECT_TRUE(error == BASS_ERROR_POSITION || error == BASS_ERROR_HANDLE)
          << c.type << " " << error;
    }
    EXPECT_LT(freeTaken, 0.5) << c.type;
    // A WAV's seek is a byte offset, taken by a new connection.
    EXPECT_TRUE(sought || (c.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) << c.type;
  }
}

// A FLAC download of known length, half of it held back: a seek past it
// reconnects with a range request and returns at once, the stream stalls
// until the bytes come, then lands on the exact frame: the position and
// the audio there are the whole file's. Ten seconds of silence before
// noise put the byte offset in proportion far past the target, where the
// decoder must land again further back.
TEST_F(NetOptions, AFlacSeekPastWhatHasArrivedLandsOnItsFrame) {
  std::vector<float> tone(22050 * 20), quietThenNoise(22050 * 20);
  uint32_t noise = 1;
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / 22050));
    noise = noise * 1664525 + 1013904223;
    quietThenNoise[i] = i < 22050 * 10 ? 0 : float(int32_t(noise)) / 4294967296.0f;
  }
  const struct {
    const char* name;
    const std::vector<float>& frames;
    double seconds;
  } cases[] = {{"tone", tone, 15}, {"silence, then noise", quietThenNoise, 9.95}};
  BASS_SetConfig(BASS_CONFIG_NET_SEEK, 1);
  for (const auto& c : cases) {
    Files files;
    const std::string file = Encoded(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, c.frames);
    files.Put("/song", file, "audio/flac");
    files.Hold(file.size() / 2);
    const DWORD whole = BASS_StreamCreateFile(TRUE, file.data(), 0, file.size(),
                                              BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(whole, 0u) << c.name << " " << BASS_ErrorGetCode();
    const DWORD stream = BASS_StreamCreateURL(
        files.Url("/song").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << c.name << " " << BASS_ErrorGetCode();
    const QWORD at = BASS_ChannelSeconds2Bytes(stream, c.seconds) + 4 * 123;
    ASSERT_TRUE(BASS_ChannelSetPosition(whole, at, BASS_POS_BYTE));
    files.Hold(0); // the new connection's bytes too, until released
    bool sought = false;
    const double taken =
        SecondsTaken([&] { sought = BASS_ChannelSetPosition(stream, at, BASS_POS_BYTE); });
    EXPECT_TRUE(sought) << c.name << " " << BASS_ErrorGetCode();
    EXPECT_LT(taken, 0.5) << c.name;
    std::vector<float> got(8192), expected(8192);
    EXPECT_EQ(BASS_ChannelGetData(stream, got.data(), 4096), 0u) << c.name;
    files.Release();
    size_t have = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(10);
         have < got.size() && Clock::now() < end;) {
      const DWORD n = BASS_ChannelGetData(stream, got.data() + have,
                                          DWORD((got.size() - have) * sizeof(float)));
      ASSERT_NE(n, DWORD(-1)) << c.name << " " << BASS_ErrorGetCode();
      have += n / sizeof(float);
    }
    ASSERT_EQ(have, got.size()) << c.name;
    ASSERT_EQ(BASS_ChannelGetData(whole, expected.data(), DWORD(expected.size() * sizeof(float))),
              expected.size() * sizeof(float));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), at + got.size() * sizeof(float))
        << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], expected[i], 1e-6) << c.name << " " << i;
    BASS_StreamFree(stream);
    BASS_StreamFree(whole);
  }
}

// A pure tone's Ogg Vorbis compresses far below its nominal rate, so the
// byte offset that rate gives for a seek near its end lies past the file:
// the seek is held to the file's last pages, taken at once, and plays on
// there once the bytes come.
TEST_F(NetOptions, AnOggSeekGuessedPastTheFileLandsNearItsEnd) {
  BASS_SetConfig(BASS_CONFIG_NET_SEEK, 1);
  Files files;
  const std::string file = Encoded(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 20);
  files.Put("/song", file, "audio/ogg");
  files.Hold(file.size() / 2);
  const DWORD stream =
      BASS_StreamCreateURL(files.Url("/song").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  bool sought = false;
  const double taken = SecondsTaken([&] {
    sought = BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, 18), BASS_POS_BYTE);
  });
  EXPECT_TRUE(sought) << BASS_ErrorGetCode();
  EXPECT_LT(taken, 0.5);
  files.Release();
  // The tone from near the end, then the end: far less than the file.
  std::vector<float> block(8192);
  double seconds = 0;
  float peak = 0;
  const auto end = Clock::now() + std::chrono::seconds(10);
  for (DWORD got;
       Clock::now() < end &&
       (got = BASS_ChannelGetData(stream, block.data(), sizeof(float) * 8192 | BASS_DATA_FLOAT)) !=
           DWORD(-1);) {
    seconds += BASS_ChannelBytes2Seconds(stream, got / 2);
    for (size_t i = 0; i < got / sizeof(float); ++i)
      peak = std::max(peak, std::fabs(block[i]));
  }
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
  EXPECT_GT(peak, 0.4f);
  EXPECT_GT(seconds, 0.0);
  EXPECT_LT(seconds, 10.0);
  BASS_StreamFree(stream);
}

// A file still arriving when its stream was made (the server slow), in each
// format: once all of it has come, a seek back to its start is taken
// without NET_SEEK, and the audio from there is the file's first again.
// The server holds the rest back until the stream is made.
TEST_F(NetOptions, AFileStillArrivingWhenOpenedSeeksOnceItHasCome) {
  const struct {
    int format; // 0: MPEG frames of silence, without a table of their offsets
    const char* type;
    size_t held; // the bytes sent before the rest is held back; 0 for half
  } cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "audio/wav", 0},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "audio/flac", 0},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "audio/ogg", 0},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "audio/mpeg", 0},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "audio/mpeg", 3000},
      {0, "audio/mpeg", 0},
      {0, "audio/mpeg", 2000},
  };
  // Made while the bytes are held back.
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
  for (const auto& c : cases) {
    Files files;
    std::string file = Encoded(c.format, 10);
    if (c.format == 0)
      for (int frame = 0; frame < 400; ++frame)
        file += std::string("\xFF\xFB\x90\xC0", 4) + std::string(417 - 4, '\0');
    files.Put("/song", file, c.type);
    files.Hold(c.held != 0 ? c.held : file.size() / 2);
    const DWORD stream =
        BASS_StreamCreateURL(files.Url("/song").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << c.type << " " << BASS_ErrorGetCode();
    files.Release();
    std::vector<float> first(4096), again(4096);
    DWORD got = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(10); got == 0 && Clock::now() < end;)
      got = BASS_ChannelGetData(stream, first.data(), 4096 * sizeof(float) | BASS_DATA_FLOAT);
    ASSERT_EQ(got, 4096 * sizeof(float)) << c.type;
    for (const auto end = Clock::now() + std::chrono::seconds(20);
         BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) != 0 && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED), 0u) << c.type;
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE))
        << c.type << " " << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u) << c.type;
    got = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(10); got == 0 && Clock::now() < end;)
      got = BASS_ChannelGetData(stream, again.data(), 4096 * sizeof(float) | BASS_DATA_FLOAT);
    EXPECT_EQ(got, 4096 * sizeof(float)) << c.type;
    // An MP3 decoder's first frame after a seek may differ (its bit
    // reservoir, the encoder's delay): the second half of the block counts.
    float worst = got == 4096 * sizeof(float) ? 0 : 1;
    for (size_t i = first.size() / 2; i < first.size(); ++i)
      worst = std::max(worst, std::fabs(first[i] - again[i]));
    EXPECT_LT(worst, 1e-3f) << c.type;
    BASS_StreamFree(stream);
  }
}

// A server that falls silent: NET_READTIMEOUT ends the download, and its
// DOWNLOAD sync fires then, though nothing reads the stalled stream.
TEST_F(NetOptions, TheDownloadSyncFiresWhenTheReadTimeoutEndsTheDownload) {
  Files files;
  files.Put("/song.wav", CountingWav(4), "audio/wav");
  files.Hold(kRate * 4);
  BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 300);
  const DWORD stream =
      BASS_StreamCreateURL(files.Url("/song.wav").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  std::atomic<int> syncs = 0;
  ASSERT_NE(BASS_ChannelSetSync(
                stream, BASS_SYNC_DOWNLOAD, 0,
                [](HSYNC, DWORD, DWORD, void* user) { ++*static_cast<std::atomic<int>*>(user); },
                &syncs),
            0u);
  std::vector<char> block(16384);
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (BASS_ChannelGetData(stream, block.data(), DWORD(block.size())) != 0 && Clock::now() < end)
    ;
  while (syncs == 0 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED), 0u);
  BASS_StreamFree(stream);
}

// BLOCK keeps no whole file: a seek is refused (NOTAVAIL), back or ahead,
// even to what the buffer still holds; decoding ahead (DECODETO) goes on.
TEST_F(NetOptions, ABlockStreamRefusesToSeekAndDecodesAhead) {
  Files files;
  files.Put("/song.wav", CountingWav(4), "audio/wav");
  const DWORD stream = BASS_StreamCreateURL(
      files.Url("/song.wav").c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_BLOCK, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(NextFrameNumber(stream), 0);
  for (const QWORD to : {QWORD(0), QWORD(kRate) * 4}) {
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, to, BASS_POS_BYTE)) << to;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL) << to;
  }
  EXPECT_EQ(NextFrameNumber(stream), 1);
  EXPECT_TRUE(BASS_ChannelSetPosition(stream, QWORD(kRate) * 4, BASS_POS_BYTE | BASS_POS_DECODETO))
      << BASS_ErrorGetCode();
  EXPECT_EQ(NextFrameNumber(stream), int(kRate % 32768));
  BASS_StreamFree(stream);
}

// RESTRATE, given when the stream is made or turned off with ChannelFlags:
// the download is held to real time from then on, or goes as fast as it
// comes.
TEST_F(NetOptions, RestrateHoldsTheDownloadToRealTime) {
  Files files;
  files.Put("/long.wav", CountingWav(30), "audio/wav");
  const QWORD second = kRate * 4;
  for (const DWORD flags : {DWORD(0), DWORD(BASS_STREAM_RESTRATE)})
    for (const bool lifted : {false, true}) {
      if (flags == 0 && lifted) continue;
      BASS_SetConfig(BASS_CONFIG_NET_RESTRATE, 100);
      const DWORD stream = BASS_StreamCreateURL(files.Url("/long.wav").c_str(), 0,
                                                BASS_STREAM_DECODE | flags, nullptr, nullptr);
      ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
      if (lifted) {
        EXPECT_EQ(BASS_ChannelFlags(stream, 0, BASS_STREAM_RESTRATE) & BASS_STREAM_RESTRATE, 0u);
      }
      const QWORD atOpen = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const QWORD later = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
      if (flags == 0 || lifted) {
        EXPECT_EQ(later, 30 * second + 44) << lifted;
      } else {
        // About 1.5 s more in 1.5 s, give or take libcurl's pace.
        EXPECT_LT(later - atOpen, 3 * second) << atOpen;
        EXPECT_GT(later - atOpen, second / 2) << atOpen;
      }
      BASS_StreamFree(stream);
    }
}

// NET_RESUME, which starts at NET_PREBUF: a stream that ran dry decodes
// again once that share of its buffer has come, whatever the prebuffer.
TEST_F(NetOptions, NetResumeIsTheBufferShareAStalledStreamWaitsFor) {
  Files files;
  files.Put("/long.wav", CountingWav(10), "audio/wav");
  const size_t header = 44, second = kRate * 4, step = second / 20; // 50 ms
  BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 1000);
  for (const int resume : {20, 60}) {
    SCOPED_TRACE(resume);
    size_t held = header + second;
    files.Hold(held);
    const DWORD stream = BASS_StreamCreateURL(files.Url("/long.wav").c_str(), 0, BASS_STREAM_DECODE,
                                              nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    float value = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_NET_RESUME, &value));
    EXPECT_EQ(value, 10.0f);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_NET_RESUME, float(resume)));
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_NET_RESUME, &value));
    EXPECT_EQ(value, float(resume));
    auto arrived = [&] {
      const auto end = Clock::now() + std::chrono::seconds(5);
      while (BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) < held && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    arrived();
    std::vector<char> block(4096);
    while (BASS_ChannelGetData(stream, block.data(), DWORD(block.size())) > 0) {
    }
    ASSERT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STALLED));
    // The rest comes 50 ms at a time: decoding goes on once the share asked
    // is buffered, and not before.
    const QWORD level = second * QWORD(resume) / 100;
    bool resumed = false;
    for (int steps = 0; steps < 40 && !resumed; ++steps) {
      held += step;
      files.Hold(held);
      arrived();
      const QWORD buffered = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
      resumed = BASS_ChannelGetData(stream, block.data(), 4) == 4;
      EXPECT_EQ(resumed, buffered >= level) << buffered;
    }
    EXPECT_TRUE(resumed);
    BASS_StreamFree(stream);
    files.Release();
  }
}

void CountBytes(const void* buffer, DWORD length, void* user) {
  auto* counts = static_cast<std::atomic<size_t>*>(user);
  (buffer != nullptr ? counts[0] : counts[1]) += buffer != nullptr ? length : 1;
}
void CountBytesElsewhere(const void* buffer, DWORD length, void* user) {
  CountBytes(buffer, length, static_cast<std::atomic<size_t>*>(user) + 2);
}

// DOWNLOADPROC answers the callback given when the stream was made, and
// another set in its place gets the rest of the data and the end, with the
// same user data. Other streams have no such attribute, nor NET_RESUME.
TEST_F(NetOptions, TheDownloadCallbackIsAnAttributeOfTheStream) {
  Files files;
  const std::string wav = CountingWav(2);
  files.Put("/short.wav", wav, "audio/wav");
  files.Hold(wav.size() / 2);
  std::atomic<size_t> counts[4] = {}; // bytes and ends, then the same for the second
  const DWORD stream = BASS_StreamCreateURL(files.Url("/short.wav").c_str(), 0, BASS_STREAM_DECODE,
                                            CountBytes, counts);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  DOWNLOADPROC* proc = nullptr;
  ASSERT_EQ(BASS_ChannelGetAttributeEx(stream, BASS_ATTRIB_DOWNLOADPROC, nullptr, 0), sizeof proc);
  ASSERT_EQ(BASS_ChannelGetAttributeEx(stream, BASS_ATTRIB_DOWNLOADPROC, &proc, sizeof proc),
            sizeof proc);
  EXPECT_EQ(proc, &CountBytes);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (counts[0] < wav.size() / 2 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(counts[0], wav.size() / 2);
  proc = CountBytesElsewhere;
  ASSERT_TRUE(BASS_ChannelSetAttributeEx(stream, BASS_ATTRIB_DOWNLOADPROC, &proc, sizeof proc));
  EXPECT_FALSE(BASS_ChannelSetAttributeEx(stream, BASS_ATTRIB_DOWNLOADPROC, &proc, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  files.Release();
  while (counts[3] == 0 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(counts[0], wav.size() / 2);
  EXPECT_EQ(counts[1], 0u);
  EXPECT_EQ(counts[2], wav.size() - wav.size() / 2);
  EXPECT_EQ(counts[3], 1u);
  EXPECT_FALSE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_NET_RESUME, 101));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  float value = 0;
  EXPECT_FALSE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_DOWNLOADPROC, &value));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_FALSE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_SCANINFO, &value));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  BASS_StreamFree(stream);

  const DWORD file = BASS_StreamCreate(kRate, 2, 0, STREAMPROC_PUSH, nullptr);
  ASSERT_NE(file, 0u);
  for (const DWORD attrib : {BASS_ATTRIB_NET_RESUME, BASS_ATTRIB_DOWNLOADPROC}) {
    EXPECT_FALSE(BASS_ChannelGetAttribute(file, attrib, &value)) << attrib;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE) << attrib;
    EXPECT_EQ(BASS_ChannelGetAttributeEx(file, attrib, nullptr, 0), 0u) << attrib;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE) << attrib;
  }
  BASS_StreamFree(file);
}

TEST_F(NetOptions, TheSocketWhileConnectedAndNoAsyncBuffer) {
  Files files;
  files.Put("/long.wav", CountingWav(10), "audio/wav");
  // One second of ten, so the connection is still open while its socket is asked for.
  files.Hold(kRate * 4);
  const DWORD stream =
      BASS_StreamCreateURL(files.Url("/long.wav").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const QWORD socket = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_SOCKET);
  ASSERT_NE(socket, kFailed) << BASS_ErrorGetCode();
  int type = 0;
  socklen_t size = sizeof type;
  // Succeeds only if the number is an open socket of this process, so a made-up value would fail
  // here.
  EXPECT_EQ(getsockopt(int(socket), SOL_SOCKET, SO_TYPE, &type, &size), 0);
  EXPECT_EQ(type, SOCK_STREAM);
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_ASYNCBUF), kFailed);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  files.Release();
  const auto end = Clock::now() + std::chrono::seconds(5);
  // The socket is gone only once the download has ended, which takes a moment after Release.
  while (BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) != 0 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_SOCKET), kFailed);
  BASS_StreamFree(stream);

  // A file is read as asked, with nothing ahead; it has no socket.
  const std::string wav = CountingWav(1);
  const DWORD file = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), 0);
  ASSERT_NE(file, 0u);
  // Zero here, where the URL stream above fails: for a file the question has an answer, and it is
  // "nothing".
  EXPECT_EQ(BASS_StreamGetFilePosition(file, BASS_FILEPOS_ASYNCBUF), 0u);
  EXPECT_EQ(BASS_StreamGetFilePosition(file, BASS_FILEPOS_SOCKET), kFailed);
  BASS_StreamFree(file);
}

TEST_F(NetOptions, TheId3v2BlockAtTheHeadOfAnMp3StreamIsItsTag) {
  const std::string mp3 = ReadAll(SONGS_DIR "/song_one.mp3");
  ASSERT_GT(mp3.size(), 1000u);
  // A tag of one text frame and padding, before the audio.
  std::string frame = std::string("TIT2") + std::string("\0\0\0\x0b\0\0", 6) + '\x03' + "Head Song";
  const size_t size = frame.size() + 64;
  // The size leaves out the 10-byte header and is stored seven bits to a byte. Here it is 20 + 64
  // = 84, so the last two bytes are 0 and 84; two bytes suffice up to 16383.
  std::string tag = std::string("ID3\x04\0\0", 6) + char(0) + char(0) + char(size >> 7) +
                    char(size & 0x7f) + frame + std::string(64, '\0');
  // The song's own tag, if it has one, goes.
  size_t audio = 0;
  // Skips the 10-byte header and the size it gives, so that the tag made above is the only one at
  // the head of the stream.
  if (mp3.compare(0, 3, "ID3") == 0)
    audio = 10 + ((size_t(mp3[6]) << 21) | (size_t(mp3[7]) << 14) | (size_t(mp3[8]) << 7) |
                  size_t(mp3[9]));
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tag +
                                 mp3.substr(audio) + mp3.substr(audio));
  });
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const char* id3 = BASS_ChannelGetTags(stream, BASS_TAG_ID3V2);
  ASSERT_NE(id3, nullptr) << BASS_ErrorGetCode();
  // Compared by length, as the tag holds zero bytes at which a C string would end. The header and
  // the padding must come back too, 94 bytes in all.
  EXPECT_EQ(std::string(id3, tag.size()), tag);
}

} // namespace
