// Internet radio against hostile and unusual servers of the tests' own:
// the buffer counted in audio time, the first title at once, bodies of
// known length that never end, garbage, titles that change in every block,
// download callbacks that free each other's streams and Ogg links that
// change rate. The host BASS is called directly and rendered on demand.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"
#include "station.h"
#include "stream_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kRate = 44100;

const std::string& Mp3Song() {
  static const std::string bytes = ReadAll(SONGS_DIR "/song_one.mp3");
  return bytes;
}

// A path in the work folder of this process's own.
std::string WorkFile(const char* name) {
  return std::string(TEST_WORK_DIR "/") + std::to_string(getpid()) + "_" + name;
}

// An Ogg Vorbis song of `seconds` of a tone at `rate`, written to `name`
// in the work folder.
std::string VorbisTone(const char* name, int rate, int channels, double seconds) {
  const std::string path = WorkFile(name);
  mkdir(TEST_WORK_DIR, 0755);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return {};
  const size_t frames = size_t(seconds * rate);
  std::vector<float> samples(frames * size_t(channels));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * std::sin(float(i / size_t(channels)) * 2 * float(M_PI) * 440 / float(rate));
  sf_writef_float(file, samples.data(), sf_count_t(frames));
  sf_close(file);
  std::string bytes = ReadAll(path);
  remove(path.c_str());
  return bytes;
}

// A quiet Ogg Vorbis song at the highest quality: its header names a high
// nominal rate, while near silence needs only a small share of it.
struct QuietSong {
  std::string bytes;
  double seconds = 0;
  uint32_t nominalBytesPerSecond = 0;
};
const QuietSong& Quiet() {
  static const QuietSong song = [] {
    QuietSong s;
    const std::string path = WorkFile("quiet.ogg");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    mkdir(TEST_WORK_DIR, 0755);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return s;
    double quality = 1.0;
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    constexpr int kSeconds = 40;
    std::vector<float> block(2 * 4410);
    for (int i = 0; i < kSeconds * 10; ++i) {
      for (size_t f = 0; f < 4410; ++f)
        block[2 * f] = block[2 * f + 1] = 0.001f * std::sin(float(f + size_t(i) * 4410) * 0.05f);
      sf_writef_float(file, block.data(), 4410);
    }
    sf_close(file);
    s.bytes = ReadAll(path);
    remove(path.c_str());
    s.seconds = kSeconds;
    // The nominal rate of the identification header (bytes 20 to 23 of its
    // packet, which starts the page's body at byte 28).
    if (s.bytes.size() > 56) {
      int32_t nominal = 0;
      memcpy(&nominal, s.bytes.data() + 28 + 20, 4);
      s.nominalBytesPerSecond = uint32_t(nominal / 8);
    }
    return s;
  }();
  return song;
}

void CountMeta(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<std::atomic<int>*>(user); }

class RadioBuffer : public testing::Test {
protected:
  void SetUp() override {
    mkdir(TEST_WORK_DIR, 0755);
    ASSERT_TRUE(StartForStations(TEST_WORK_DIR "/radio_buffer.wav")) << BASS_ErrorGetCode();
  }
  void TearDown() override { StopForStations(); }

  // Decodes `seconds` of audio, waiting for the station when behind; the
  // largest BUFFER file position seen after `settle` seconds.
  static QWORD DecodeWatchingBuffer(DWORD stream, double seconds, double settle = 0) {
    std::vector<float> block(2 * 4410);
    QWORD most = 0;
    const auto end = Clock::now() + std::chrono::seconds(30);
    for (double done = 0; done < seconds && Clock::now() < end;) {
      const DWORD got = BASS_ChannelGetData(stream, block.data(), 4410 * 8 | BASS_DATA_FLOAT);
      if (got == DWORD(-1)) break;
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done += got / 8.0 / kRate;
      if (done >= settle)
        most = std::max(most, BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER));
    }
    return most;
  }
};

// A station whose real rate is far below its header's nominal one, sent in
// real time: it opens within the default timeout, as the prebuffer is
// counted in audio time; sent as fast as it is taken, its buffer holds the
// option's time of audio, not that time at the nominal rate.
TEST_F(RadioBuffer, ALowRateStationOpensInTimeAndItsBufferHoldsAudioTime) {
  const QuietSong& song = Quiet();
  ASSERT_FALSE(song.bytes.empty());
  const double realRate = double(song.bytes.size()) / song.seconds;
  ASSERT_LT(realRate * 3, song.nominalBytesPerSecond);

  StreamServer realTime([&](int connection, const std::string&) {
    if (!realTime.Send(connection, StationHead("application/ogg"))) return;
    // 50 ms of the song's bytes every 50 ms.
    const size_t piece = size_t(realRate / 20);
    auto next = Clock::now();
    for (size_t at = 0; at < song.bytes.size() && !realTime.Stopping(); at += piece) {
      if (!realTime.Send(connection, song.bytes.substr(at, piece))) return;
      next += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(next);
    }
  });
  const auto start = Clock::now();
  const DWORD live =
      BASS_StreamCreateURL(realTime.Url("/low").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(live, 0u) << BASS_ErrorGetCode();
  // 75 % of 5 s of audio took about 3.75 s to come.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(3000));
  BASS_StreamFree(live);

  StreamServer fast([&](int connection, const std::string&) {
    fast.Send(connection, StationHead("application/ogg") + song.bytes);
  });
  const DWORD stream =
      BASS_StreamCreateURL(fast.Url("/low").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  // 5 s at the real rate, with an Ogg page and a piece of libcurl's over,
  // once the 64 KB that came while the decoder opened are played.
  const QWORD most = DecodeWatchingBuffer(stream, song.seconds - 8, 20);
  EXPECT_LT(most, QWORD(realRate * 5.6) + 8192 + 16384);
  EXPECT_GT(most, QWORD(realRate * 4));
}

// The first title is the META tag as soon as the stream is made, on an ICY
// station too; the META sync fires only when the text changes, so not for
// it, and the next title replaces it where playback reaches it.
TEST_F(RadioBuffer, TheTitleIsThereWhenTheStreamIsMade) {
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, "ICY 200 OK\r\nicy-name: Old Shoutcast\r\nContent-Type: audio/mpeg\r\n"
                             "icy-metaint: 8192\r\n\r\n" +
                                 WithMeta(Mp3Song() + Mp3Song(), 8192, [](size_t n) {
                                   return n < 3 ? "StreamTitle='First';" : "StreamTitle='Next';";
                                 }));
  });
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  EXPECT_STREQ(BASS_ChannelGetTags(stream, BASS_TAG_META), "StreamTitle='First';");
  std::atomic<int> syncs = 0;
  BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, CountMeta, &syncs);
  DecodeWatchingBuffer(stream, 60);
  EXPECT_EQ(syncs, 1);
  EXPECT_STREQ(BASS_ChannelGetTags(stream, BASS_TAG_META), "StreamTitle='Next';");
}

// A new title in every block of 8 KB, faster than the buffer plays: the
// META tag is always the latest title whose audio has been reached.
TEST_F(RadioBuffer, TitlesThatChangeInEveryBlockAreShownAsTheirAudioIsReached) {
  std::string audio;
  for (int i = 0; i < 8; ++i)
    audio += Mp3Song();
  // Blocks of 8 KB, and of 1 KB: more titles than are kept then wait in
  // the buffer, and the title still moves on with the audio.
  for (const size_t interval : {8192u, 1024u}) {
    StreamServer station([&](int connection, const std::string&) {
      station.Send(connection,
                   StationHead("audio/mpeg", "icy-metaint: " + std::to_string(interval) + "\r\n") +
                       WithMeta(audio, interval, [](size_t n) {
                         return "StreamTitle='" + std::to_string(n) + "';";
                       }));
    });
    const DWORD stream =
        BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    std::atomic<int> syncs = 0;
    BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, CountMeta, &syncs);
    std::vector<float> block(2 * 4410);
    int checks = 0;
    int shown = 0;
    QWORD at = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 100 && Clock::now() < end;) {
      const DWORD got = BASS_ChannelGetData(stream, block.data(), 4410 * 8 | BASS_DATA_FLOAT);
      if (got == DWORD(-1)) break;
      if (got == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ++i;
      const char* meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
      ASSERT_NE(meta, nullptr) << i;
      // The block reached: the decoder reads a little ahead of what it gave.
      at = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CURRENT);
      shown = atoi(meta + strlen("StreamTitle='"));
      EXPECT_LE(QWORD(shown) * interval, at) << interval << " " << i;
      if (interval == 8192) {
        EXPECT_GE(QWORD(shown + 4) * interval, at) << i;
      }
      ++checks;
    }
    EXPECT_GT(checks, 50) << interval;
    EXPECT_GT(syncs, 10) << interval;
    // Of the titles that waited, none past 64 was the one the reader came
    // to: the title shown lags the audio by a buffer at most.
    EXPECT_GE(QWORD(shown + 100) * interval, at) << interval << " " << shown;
    BASS_StreamFree(stream);
  }
}

// An MP3 of known length still arriving opens at once: the decoder's probe
// for a tag at the end fails at once instead of waiting for the bytes, and
// does not count as read, so a bounded buffer keeps what the decoder reads
// next and the stream plays to its end.
TEST_F(RadioBuffer, AnMp3OfKnownLengthStillArrivingOpensAtOnceAndPlaysToTheEnd) {
  std::string body;
  for (int i = 0; i < 8; ++i)
    body += Mp3Song();
  const DWORD whole = BASS_StreamCreateFile(1, body.data(), 0, body.size(), BASS_STREAM_DECODE);
  ASSERT_NE(whole, 0u) << BASS_ErrorGetCode();
  const QWORD length = BASS_ChannelGetLength(whole, 0);
  BASS_StreamFree(whole);

  std::atomic<bool> release = false;
  StreamServer station([&](int connection, const std::string&) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    if (!station.Send(connection, head + body.substr(0, body.size() / 2))) return;
    while (!release && !station.Stopping())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    station.Send(connection, body.substr(body.size() / 2));
  });
  for (const DWORD flags : {DWORD(0), DWORD(BASS_STREAM_BLOCK)}) {
    release = false;
    const auto start = Clock::now();
    const DWORD stream = BASS_StreamCreateURL(station.Url("/song.mp3").c_str(), 0,
                                              BASS_STREAM_DECODE | flags, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << flags << ": error " << BASS_ErrorGetCode();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << flags;
    release = true;
    std::vector<float> block(2 * 4410);
    QWORD decoded = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      const DWORD got = BASS_ChannelGetData(stream, block.data(), 4410 * 8 | BASS_DATA_FLOAT);
      if (got == DWORD(-1)) break;
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      decoded += got / 2; // float to 16-bit bytes
    }
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED) << flags;
    EXPECT_NEAR(double(decoded), double(length), 4 * 1152 * 4) << flags;
    BASS_StreamFree(stream);
  }
}

// Bodies that say more than memory holds: a WAV whose header and length
// announce 4 GB, an MP3 station naming an absurd icy-br. Each keeps to a
// buffer of the option's time.
TEST_F(RadioBuffer, ABodyOfHugeLengthOrAHugeIcyBrKeepsToItsBuffer) {
  const uint32_t header[] = {0x46464952,    0xf0ffffff, 0x45564157, 0x20746d66,     16,
                             1 | (2 << 16), kRate,      kRate * 4,  4 | (16 << 16), 0x61746164,
                             0xf0ffffc0}; // RIFF, WAVE, fmt and data, of 4 GB
  const std::string wavHead(reinterpret_cast<const char*>(header), sizeof header);
  StreamServer wav([&](int connection, const std::string&) {
    if (!wav.Send(connection, "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: "
                              "4026531840\r\n\r\n" +
                                  wavHead))
      return;
    const std::string second(kRate * 4, '\x01');
    while (wav.Send(connection, second)) {
    }
  });
  const DWORD big =
      BASS_StreamCreateURL(wav.Url("/big.wav").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(big, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_StreamGetFilePosition(big, BASS_FILEPOS_SIZE), 4026531840u);
  EXPECT_LT(DecodeWatchingBuffer(big, 20), QWORD(kRate * 4 * 5.2 + 65536));
  BASS_StreamFree(big);

  std::string audio;
  for (int i = 0; i < 40; ++i)
    audio += Mp3Song();
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, StationHead("audio/mpeg", "icy-br: 99999\r\n") + audio);
  });
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const DWORD whole = BASS_StreamCreateFile(1, Mp3Song().data(), 0, Mp3Song().size(), 0);
  const double songSeconds = BASS_ChannelBytes2Seconds(whole, BASS_ChannelGetLength(whole, 0));
  BASS_StreamFree(whole);
  const double realRate = double(Mp3Song().size()) / songSeconds;
  EXPECT_LT(DecodeWatchingBuffer(stream, 20, 2), QWORD(realRate * 5.5) + 16384);
}

// Each download callback frees the other's stream at the same moment:
// neither waits for the other, and nothing is left once BASS_Free returns.
TEST_F(RadioBuffer, DownloadCallbacksThatFreeEachOthersStreamsLeaveNothing) {
  // Slower than real time, so that neither buffer fills: the callbacks go on.
  const int threadsBefore = Threads();
  StreamServer* station = nullptr; // stopped before the threads are counted
  auto server = std::make_unique<StreamServer>([&](int connection, const std::string&) {
    if (!station->Send(connection, StationHead("audio/mpeg"))) return;
    for (size_t at = 0; station->Send(connection, Mp3Song().substr(at % Mp3Song().size(), 1024));
         at += 1024)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  station = server.get();
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
  struct Pair {
    std::atomic<DWORD> streams[2] = {0, 0};
    std::atomic<int> arrived = 0;
    std::atomic<int> freed = 0;
  } pair;
  struct Side {
    Pair* pair;
    int index;
    bool done = false;
  } sides[2] = {{&pair, 0}, {&pair, 1}};
  auto proc = [](const void* buffer, DWORD, void* user) {
    auto* side = static_cast<Side*>(user);
    if (buffer == nullptr || side->done) return;
    Pair& p = *side->pair;
    if (p.streams[0] == 0 || p.streams[1] == 0) return;
    side->done = true;
    // Both callbacks are under way before either frees.
    ++p.arrived;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (p.arrived < 2 && Clock::now() < until)
      std::this_thread::yield();
    BASS_StreamFree(p.streams[1 - side->index]);
    ++p.freed;
  };
  for (int i = 0; i < 2; ++i) {
    pair.streams[i] = BASS_StreamCreateURL(server->Url(i == 0 ? "/a" : "/b").c_str(), 0,
                                           BASS_STREAM_DECODE, proc, &sides[i]);
    ASSERT_NE(pair.streams[i], 0u) << BASS_ErrorGetCode();
  }
  std::future<void> freeing = std::async(std::launch::async, [&] {
    while (pair.freed < 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  if (freeing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the callbacks wait for each other";
    fflush(nullptr);
    _exit(1);
  }
  freeing.get();
  BASS_Free();
  server.reset();
  EXPECT_EQ(ThreadsSettledAt(threadsBefore), threadsBefore);
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
}

// A station that claims far less than it sends (icy-br: 8 for 128 kbit/s):
// held to its rate with RESTRATE, it is held to the rate that its audio
// measures, so taken as fast as it comes for 3 s, well over 3 s of audio
// come on top of what arrived while the stream opened.
TEST_F(RadioBuffer, RestrateHoldsAStationToItsMeasuredRate) {
  StreamServer station([&](int connection, const std::string&) {
    if (!station.Send(connection, StationHead("audio/mpeg", "icy-br: 8\r\n"))) return;
    while (station.Send(connection, Mp3Song())) {
    }
  });
  BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 1000);
  BASS_SetConfig(BASS_CONFIG_NET_RESTRATE, 120);
  const DWORD stream = BASS_StreamCreateURL(
      station.Url("/").c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_RESTRATE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const QWORD atOpen = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
  std::vector<float> block(2 * 4410);
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end)
    if (BASS_ChannelGetData(stream, block.data(), 4410 * 8 | BASS_DATA_FLOAT) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const DWORD whole =
      BASS_StreamCreateFile(1, Mp3Song().data(), 0, Mp3Song().size(), BASS_STREAM_DECODE);
  const double songRate =
      Mp3Song().size() / BASS_ChannelBytes2Seconds(whole, BASS_ChannelGetLength(whole, 0));
  BASS_StreamFree(whole);
  EXPECT_GT(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) - atOpen, 2.5 * songRate);
  BASS_StreamFree(stream);
  BASS_SetConfig(BASS_CONFIG_NET_RESTRATE, 0);
}

// With BASS_STREAM_STATUS the first call of the download callback gets the
// headers. When that call frees its stream, or all of BASS, no call comes
// after it: STATUS and STATUS|BLOCK, played and decoding.
TEST_F(RadioBuffer, NoDownloadCallbackComesAfterItsStreamIsFreed) {
  StreamServer station([&](int connection, const std::string&) {
    if (!station.Send(connection, StationHead("audio/mpeg"))) return;
    for (size_t at = 0; station.Send(connection, Mp3Song().substr(at % Mp3Song().size(), 4096));
         at += 4096)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
  // The mod's context of each call, freed with the stream; a call with one
  // that is gone is counted, not followed.
  static std::mutex mutex;
  static std::set<void*> live;
  static int afterFree = 0;
  struct Context {
    DWORD stream = 0;
    bool freeAll = false;
    std::atomic<bool> made = false;
    std::atomic<bool> freed = false;
  };
  auto proc = [](const void*, DWORD, void* user) {
    {
      std::lock_guard lock(mutex);
      if (live.count(user) == 0) {
        ++afterFree;
        return;
      }
    }
    auto* context = static_cast<Context*>(user);
    while (!context->made)
      std::this_thread::yield();
    {
      std::lock_guard lock(mutex);
      live.erase(user);
    }
    if (context->freeAll)
      BASS_Free();
    else
      BASS_StreamFree(context->stream);
    context->freed = true;
  };
  for (const DWORD flags :
       {DWORD(BASS_STREAM_STATUS), DWORD(BASS_STREAM_STATUS | BASS_STREAM_BLOCK)})
    for (const DWORD decode : {DWORD(0), DWORD(BASS_STREAM_DECODE)})
      for (const bool freeAll : {false, true}) {
        auto context = std::make_unique<Context>();
        context->freeAll = freeAll;
        {
          std::lock_guard lock(mutex);
          live.insert(context.get());
        }
        context->stream =
            BASS_StreamCreateURL(station.Url("/").c_str(), 0, flags | decode, proc, context.get());
        ASSERT_NE(context->stream, 0u) << BASS_ErrorGetCode();
        if (decode == 0) BASS_ChannelPlay(context->stream, 0);
        context->made = true;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!context->freed && Clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(context->freed) << flags << " " << decode << " " << freeAll;
        // Time for a call that should not come, then the context goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (freeAll) {
          BASS_Free(); // waits for the thread that freed it all
          ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(afterFree, 0) << flags << " " << decode << " " << freeAll;
        afterFree = 0;
      }
}

// The threads of downloads are all waited for: BASS_Free returns only once
// the thread whose callback freed its own stream has ended, and the render
// path that frees an auto-freed stream at its end never waits for the
// download's thread, here still in its last callback.
TEST_F(RadioBuffer, EveryDownloadThreadIsWaitedForAndNoneByTheRender) {
  const std::string wav = [] {
    const uint32_t frames = kRate / 2;
    const uint32_t header[] = {
        0x46464952, 36 + frames * 4, 0x45564157,     0x20746d66, 16,        1 | (2 << 16),
        kRate,      kRate * 4,       4 | (16 << 16), 0x61746164, frames * 4};
    return std::string(reinterpret_cast<const char*>(header), sizeof header) +
           std::string(size_t(frames) * 4, '\x10');
  }();
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                                 std::to_string(wav.size()) + "\r\n\r\n" + wav);
  });
  struct Callback {
    DWORD stream = 0;
    bool freeOwn = false;
    std::atomic<bool> made = false;
    std::atomic<bool> inside = false;
    std::atomic<bool> returned = false;
  };
  // In its last call (the end of the download), it frees its own stream or
  // not, and takes its time.
  auto proc = [](const void* buffer, DWORD, void* user) {
    auto* callback = static_cast<Callback*>(user);
    if (buffer != nullptr) return;
    while (!callback->made)
      std::this_thread::yield();
    callback->inside = true;
    if (callback->freeOwn) BASS_StreamFree(callback->stream);
    // Long beside a render, even one slowed by a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    callback->returned = true;
  };
  const int threadsBefore = Threads();
  {
    Callback callback;
    callback.freeOwn = true;
    callback.stream =
        BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, proc, &callback);
    ASSERT_NE(callback.stream, 0u) << BASS_ErrorGetCode();
    callback.made = true;
    while (!callback.inside)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    BASS_Free();
    EXPECT_TRUE(callback.returned);
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
  }
  {
    Callback callback;
    callback.stream =
        BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_AUTOFREE, proc, &callback);
    ASSERT_NE(callback.stream, 0u) << BASS_ErrorGetCode();
    callback.made = true;
    while (!callback.inside)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(BASS_ChannelPlay(callback.stream, 0));
    std::vector<float> block(2 * 4410);
    double slowest = 0;
    while (BASS_ChannelIsActive(callback.stream) != BASS_ACTIVE_STOPPED) {
      const auto start = Clock::now();
      BassHost_Render(block.data(), 4410);
      slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Freed at its end, while its download's thread was still in the call.
    EXPECT_FALSE(callback.returned);
    EXPECT_LT(slowest, 1.0);
    BASS_Free();
    EXPECT_TRUE(callback.returned);
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
  }
  EXPECT_EQ(ThreadsSettledAt(threadsBefore), threadsBefore);
}

// A chained Ogg stream whose links change rate keeps every frame across
// each change: after a first link at the channel's rate, 20 links
// alternately at two other rates.
TEST_F(RadioBuffer, OggLinksThatChangeRateKeepEveryFrame) {
  const std::string first = VorbisTone("first.ogg", 44100, 2, 1.0);
  const std::string one = VorbisTone("one.ogg", 22050, 1, 0.5);
  const std::string two = VorbisTone("two.ogg", 48000, 2, 0.5);
  auto frames = [](const std::string& song) {
    const DWORD file = BASS_StreamCreateFile(1, song.data(), 0, song.size(), BASS_STREAM_DECODE);
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(file, &info);
    const QWORD bytes = BASS_ChannelGetLength(file, 0);
    BASS_StreamFree(file);
    return std::pair<double, DWORD>(double(bytes) / 2 / info.chans, info.freq); // 16-bit
  };
  const auto [firstFrames, rate] = frames(first);
  const auto [oneFrames, oneRate] = frames(one);
  const auto [twoFrames, twoRate] = frames(two);
  std::string chain = first;
  for (int i = 0; i < 10; ++i)
    chain += one + two;
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, StationHead("application/ogg") + chain);
  });
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  std::vector<float> block(8192);
  double decoded = 0;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    const DWORD got = BASS_ChannelGetData(stream, block.data(), 8192 * 4 | BASS_DATA_FLOAT);
    if (got == DWORD(-1)) break;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    decoded += got / 8.0;
  }
  // The last link's resampler delay is all that may go.
  const double expected =
      firstFrames + 10 * (oneFrames * rate / oneRate + twoFrames * rate / twoRate);
  EXPECT_NEAR(decoded, expected, 64);
}

} // namespace

namespace {

// The MPEG-1 Layer III frames of `mp3` (after any ID3v2 tag), by their
// headers' bit rate, rate and padding.
std::vector<std::string> Mp3Frames(const std::string& mp3) {
  static const int kKbits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kRates[] = {44100, 48000, 32000};
  std::vector<std::string> frames;
  size_t at = 0;
  if (mp3.compare(0, 3, "ID3") == 0)
    at = 10 + ((size_t(mp3[6] & 0x7f) << 21) | (size_t(mp3[7] & 0x7f) << 14) |
               (size_t(mp3[8] & 0x7f) << 7) | size_t(mp3[9] & 0x7f));
  while (at + 4 <= mp3.size()) {
    const auto* h = reinterpret_cast<const unsigned char*>(mp3.data() + at);
    const int bits = h[2] >> 4, rate = (h[2] >> 2) & 3;
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA || bits == 0 || bits == 15 || rate == 3) break;
    const size_t size = size_t(144 * kKbits[bits] * 1000 / kRates[rate] + ((h[2] >> 1) & 1));
    frames.push_back(mp3.substr(at, size));
    at += size;
  }
  return frames;
}

} // namespace

// Garbage between the frames of an MP3 station, also garbage that holds
// false frame headers: it opens at once, at the stream's real format, and
// plays its frames.
TEST_F(RadioBuffer, AnMp3StationWithGarbageBetweenFramesOpensAtItsRealFormat) {
  const std::vector<std::string> frames = Mp3Frames(Mp3Song());
  ASSERT_GT(frames.size(), 20u);
  for (const bool falseHeaders : {false, true}) {
    std::mt19937 random(11);
    std::string audio;
    for (int round = 0; round < 6; ++round)
      for (const std::string& frame : frames) {
        std::string garbage(random() % 400, '\0');
        for (char& c : garbage)
          c = static_cast<char>(random());
        // A frame header of any version, layer and rate, with nothing of
        // its frame after it.
        if (falseHeaders && garbage.size() > 8) {
          const unsigned versions[] = {0, 2, 3};
          const char header[] = {
              '\xff', char(0xe1 | versions[random() % 3] << 3 | (1 + random() % 3) << 1),
              char((1 + random() % 14) << 4 | (random() % 3) << 2), char(random() & 0xff)};
          garbage.replace(random() % (garbage.size() - 4), 4, header, 4);
        }
        audio += garbage + frame;
      }
    StreamServer station([&](int connection, const std::string&) {
      station.Send(connection, StationHead("audio/mpeg") + audio);
    });
    const auto start = Clock::now();
    const DWORD stream =
        BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << falseHeaders << ": error " << BASS_ErrorGetCode();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << falseHeaders;
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.freq, 44100u) << falseHeaders;
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_MP3)) << falseHeaders;
    std::vector<float> block(2 * 4410);
    double seconds = 0;
    for (DWORD got; (got = BASS_ChannelGetData(stream, block.data(), 4410 * 8 | BASS_DATA_FLOAT)) !=
                    DWORD(-1);)
      seconds += got / 8.0 / info.freq / 2 * info.chans;
    // Most frames play, whatever the garbage between them; a false header
    // takes the bytes that its frame would have, real frames among them.
    EXPECT_GT(seconds, 6 * frames.size() * 1152 / 44100.0 * (falseHeaders ? 0.1 : 0.9))
        << falseHeaders;
    BASS_StreamFree(stream);
  }
}

// Opens that fail at the same time each fail as they should: libsndfile
// keeps one text of its latest failure for all its files (ThreadSanitizer
// shows the race when its opens are not serialised).
TEST_F(RadioBuffer, OpensThatFailAtOnceInManyThreadsEachSayWhy) {
  const std::string junk(4096, '\x5a');
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (BASS_StreamCreateFile(1, junk.data(), 0, junk.size(), BASS_STREAM_DECODE) != 0 ||
            BASS_ErrorGetCode() != BASS_ERROR_FILEFORM)
          ++wrong;
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}
