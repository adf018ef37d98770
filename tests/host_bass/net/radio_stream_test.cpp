// Internet radio against servers of the tests' own, for what a real station
// will not do on demand: endless bodies sent faster than real time, pauses,
// Shoutcast metadata of any shape, ICY answers, silence, drips and hostile
// input. The host BASS is called directly and rendered on demand.
#include <dirent.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"
#include "material/signal.h"
#include "station.h"
#include "stream_server.h"

namespace {

using Clock = std::chrono::steady_clock;
// The tests' byte sums rest on this rate: one second of 16-bit stereo is 44100 * 4 = 176400 bytes.
constexpr DWORD kRate = 44100;
// BASS_StreamGetFilePosition gives this on failure. As an unsigned value it is greater than any
// size or bound, so it must be compared for itself.
constexpr QWORD kFailed = QWORD(-1);

// Read once, on the first call, and kept until the process ends, so the servers' handlers can send
// from the reference while the test's thread decodes.
const std::string& Mp3Song() {
  static const std::string bytes = ReadAll(SONGS_DIR "/song_one.mp3");
  return bytes;
}
const std::string& OggSong() {
  static const std::string bytes = ReadAll(SONGS_DIR "/song_one.ogg");
  return bytes;
}
const std::string& ToneWav() {
  static const std::string bytes = ReadAll(TEST_MATERIAL_DIR "/tone.wav");
  return bytes;
}

// A station's answer without a length: the body ends when the connection does.
std::string Head(const std::string& type, const std::string& more = "") {
  // `more` goes in among the header lines, so each header given in it must end in its own line
  // break, as the callers' do. The body can be appended straight to the result.
  return StationHead(type, "icy-name: Loopback FM\r\n" + more);
}

// `audio` with Shoutcast metadata after every `interval` bytes: the texts of
// `texts` in turn, an empty block (length 0) where a text is empty.
std::string WithMeta(const std::string& audio, size_t interval,
                     const std::vector<std::string>& texts) {
  // The leading :: is needed, as this overload hides the one from station.h. The texts repeat in
  // turn: with five of them block 7 carries texts[2]. An empty list would divide by zero.
  return ::WithMeta(audio, interval, [&](size_t n) { return texts[n % texts.size()]; });
}

// Syncs seen on one stream, in order: type and data.
struct SyncLog {
  std::vector<std::pair<DWORD, DWORD>> fired;
  int Count(DWORD type) const {
    return static_cast<int>(
        std::count_if(fired.begin(), fired.end(), [&](const auto& f) { return f.first == type; }));
  }
};
// BASS tells a sync's callback the channel and the data but not the type of the sync. The type is
// therefore a template argument, which makes a callback of its own for each type, all writing into
// one log.
template <DWORD kType> void Note(HSYNC, DWORD, DWORD data, void* user) {
  static_cast<SyncLog*>(user)->fired.emplace_back(kType, data);
}
// The log is handed over by address, so the order in which different syncs fire can be checked in
// a single list.
void Watch(DWORD stream, SyncLog& log) {
  BASS_ChannelSetSync(stream, BASS_SYNC_STALL, 0, Note<BASS_SYNC_STALL>, &log);
  BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, Note<BASS_SYNC_META>, &log);
  BASS_ChannelSetSync(stream, BASS_SYNC_DOWNLOAD, 0, Note<BASS_SYNC_DOWNLOAD>, &log);
  BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, Note<BASS_SYNC_END>, &log);
  BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, Note<BASS_SYNC_OGG_CHANGE>, &log);
}

class RadioStreams : public testing::Test {
protected:
  void SetUp() override {
    // The result is not looked at: the call also fails when an earlier test has already made the
    // folder.
    mkdir(TEST_WORK_DIR, 0755);
    // A fatal failure here skips the test's body, while TearDown still runs.
    ASSERT_TRUE(StartForStations(TEST_WORK_DIR "/radio_streams.wav")) << BASS_ErrorGetCode();
  }
  void TearDown() override { StopForStations(); }

  // A decoding channel's data as it arrives, until it ends or `seconds`
  // have gone.
  static std::vector<float> DecodeAll(DWORD stream, int seconds = 10) {
    std::vector<float> out;
    std::vector<float> block(8192);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      // The length and the float flag share one argument: 8192 * 4 = 32768 bytes are 8192 floats,
      // or 4096 stereo frames. The answer is in bytes too, hence got / 4 below.
      const DWORD got = BASS_ChannelGetData(stream, block.data(), 8192 * 4 | BASS_DATA_FLOAT);
      // The end of the stream and an error look alike here. Tests that need to know which it was
      // check the channel's state or its syncs afterwards.
      if (got == DWORD(-1)) break;
      out.insert(out.end(), block.begin(), block.begin() + got / 4);
      // Nothing has come yet, which is not the end. The pause keeps the loop from spinning, and
      // the deadline above keeps a silent station from hanging the test.
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }
};

TEST_F(RadioStreams, AnEndlessStationStaysInItsBufferHoweverLongItPlays) {
  // The handler names `station` inside its own initialiser. That works because a client can
  // connect only once it has the URL, which the test asks for after the constructor is done.
  StreamServer station([&](int connection, const std::string&) {
    // Its songs' frames vary in rate; it names the average.
    if (!station.Send(connection, Head("audio/mpeg", "icy-br: 48\r\n"))) return;
    // A failed Send is the only way out of this loop, so it is what ends the handler when the
    // stream is freed.
    while (station.Send(connection, Mp3Song())) {
    }
  });
  // At the named 48 kbit/s, 2 s are 12000 bytes, less than the 32 KB minimum. The minimum
  // therefore decides, and with 16 KB from libcurl the bound is 48 KB.
  BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 2000);
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/live").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_SIZE), kFailed);
  // An unknown size is no error: the value alone says so and the code stays 0. A local file asked
  // whether it is connected sets an error instead.
  EXPECT_EQ(BASS_ErrorGetCode(), 0);
  // The buffer holds 2 s at the station's rate, at least 32 KB; libcurl may
  // hold one piece of 16 KB more. While the decoder opened, up to 64 KB
  // could come, which playback soon uses up.
  constexpr QWORD kBound = 48 * 1024;
  // The 64 KB that may come while the decoder opens, and the same 16 KB piece over.
  constexpr QWORD kOpeningBound = 80 * 1024;

  std::vector<short> block(2 * 4410);
  // Marked as maybe unused because its only reader is compiled out under AddressSanitizer.
  [[maybe_unused]] size_t residentAtOneMinute = 0;
  QWORD downloadedAtOneMinute = 0;
  // Ten blocks of 4410 frames are one second of audio, so the loop plays ten minutes of it in far
  // less real time.
  for (int second = 1; second <= 600; ++second) {
    for (int i = 0; i < 10; ++i) {
      // Faster than real time: wait for the station only when behind.
      DWORD got;
      // Only 0 means wait. A failure is not 0, so it leaves the loop and is caught by the
      // assertion below.
      while ((got = BASS_ChannelGetData(stream, block.data(), 4410 * 4)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_NE(got, DWORD(-1)) << BASS_ErrorGetCode();
    }
    ASSERT_LE(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER),
              second < 20 ? kOpeningBound : kBound)
        << second;
    // Taken after a minute, when the opening surplus is gone. Ten minutes should bring about ten
    // times this download, and the check after the loop asks for more than five times.
    if (second == 60) {
      residentAtOneMinute = ResidentBytes();
      downloadedAtOneMinute = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    }
  }
  // It went on downloading all along, and memory did not follow.
  EXPECT_GT(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD), downloadedAtOneMinute * 5);
#if !defined(__SANITIZE_ADDRESS__) // its quarantine keeps freed memory for a while
  EXPECT_LT(ResidentBytes(), residentAtOneMinute + 4 * 1024 * 1024);
#endif
  EXPECT_TRUE(BASS_StreamFree(stream));
}

TEST_F(RadioStreams, AStationThatPausesStallsAndResumesWithoutAGap) {
  std::atomic<bool> release = false;
  const std::string& wav = ToneWav();
  // The samples start after the chunk's four letters and its four size bytes: with "data" at
  // offset 36, the header is 44 bytes long.
  const size_t header = wav.find("data") + 8;
  const size_t firstPart = header + kRate * 4; // one second
  StreamServer station([&](int connection, const std::string&) {
    if (!station.Send(connection, Head("audio/wav") + wav.substr(0, firstPart))) return;
    // Stopping() lets the handler return when a failed assertion leaves the test before `release`
    // is set.
    while (!release && !station.Stopping())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    station.Send(connection, wav.substr(firstPart));
  });
  // A buffer that holds the whole first second, which is all there before
  // the first render: rendering faster than real time could otherwise
  // outrun the download while the station still sends, a stall of its own.
  BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 1200);
  // Made without the decode flag, so that it plays into the output which BassHost_Render pulls.
  // Only a playing channel goes through stall and resume here.
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/live.wav").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const auto sent = Clock::now() + std::chrono::seconds(10);
  // The download position counts the body without the HTTP headers, and the WAV header is part of
  // the body, so it can be compared with firstPart directly.
  while (BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) < firstPart &&
         Clock::now() < sent)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SyncLog log;
  // Set before playback starts, so that the first stall is in the log.
  Watch(stream, log);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));

  // What each render played: the frames by which the position moved, at
  // the start of the block (the rest of a block that stalls is silence).
  std::vector<float> played;
  // 441 frames are 10 ms at 44100 Hz, which sets how finely the stall is seen.
  std::vector<float> block(2 * 441);
  size_t position = 0;
  auto render = [&] {
    BassHost_Render(block.data(), 441);
    // The position is in bytes of 16-bit stereo, 4 to a frame. If a render moves it from 44000 to
    // 44100 frames, the first 200 floats of the block are kept and the remaining 341 frames are
    // dropped as silence. It must not go back, as the unsigned difference would wrap.
    const size_t now = BASS_ChannelGetPosition(stream, BASS_POS_BYTE) / 4;
    played.insert(played.end(), block.begin(), block.begin() + 2 * (now - position));
    position = now;
  };
  // At most 3 s are rendered. Only one second of audio was sent, so the stall must come well
  // before that.
  for (int i = 0; i < 300 && log.Count(BASS_SYNC_STALL) == 0; ++i)
    render();
  // The stall is the only sync so far: the connection is still open, so neither the download nor
  // the stream has ended.
  ASSERT_EQ(log.fired.size(), 1u);
  EXPECT_EQ(log.fired[0], std::make_pair(DWORD(BASS_SYNC_STALL), DWORD(0)));
  EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STALLED));
  EXPECT_GT(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFERING), 0u);
  EXPECT_GT(position, 0u);

  release = true;
  const auto end = Clock::now() + std::chrono::seconds(10);
  // Rendering goes on through the stall, since the position and the syncs move only with it. The
  // short sleep while stalled leaves the station time to send.
  while (BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED && Clock::now() < end) {
    render();
    if (BASS_ChannelIsActive(stream) == BASS_ACTIVE_STALLED)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A lower limit, not an exact count: rendering faster than real time may outrun the station
  // again and add more pairs of stall and resume.
  ASSERT_GE(log.fired.size(), 3u);
  EXPECT_EQ(log.fired[1], std::make_pair(DWORD(BASS_SYNC_STALL), DWORD(1)));
  EXPECT_EQ(log.Count(BASS_SYNC_DOWNLOAD), 1);
  EXPECT_EQ(log.fired.back().first, DWORD(BASS_SYNC_END));

  const int frames = static_cast<int>(kSignalSeconds * kRate);
  // The exact length shows that no frame was lost or played twice around the stall.
  ASSERT_EQ(played.size(), size_t(2 * frames));
  for (int f = 0; f < frames; ++f) {
    // Dividing by 32768 is exact in float, so strict equality holds. A single frame of silence let
    // in by the stall would shift all that follows and fail here.
    ASSERT_EQ(played[2 * f], SignalSample(0, f, kRate) / 32768.0f) << f;
    ASSERT_EQ(played[2 * f + 1], SignalSample(1, f, kRate) / 32768.0f) << f;
  }
}

// Shoutcast metadata between and inside MP3 frames, empty blocks and blocks
// of the greatest length, takes nothing from the audio.
TEST_F(RadioStreams, ShoutcastMetadataIsTakenOutOfTheAudio) {
  const std::string audio = Mp3Song() + Mp3Song();
  const std::string big = "StreamTitle='" + std::string(4080 - 15, 'x') + "';";
  const std::vector<std::string> texts = {"", "StreamTitle='First';", "", big,
                                          "StreamTitle='Last';"};
  StreamServer station([&](int connection, const std::string& head) {
    const bool meta = head.find("Icy-MetaData: 1\r\n") != std::string::npos;
    station.Send(connection,
                 meta ? Head("audio/mpeg", "icy-metaint: 3000\r\n") + WithMeta(audio, 3000, texts)
                      : Head("audio/mpeg") + audio);
  });
  BASS_SetConfig(BASS_CONFIG_NET_META, 0);
  const DWORD plain =
      BASS_StreamCreateURL(station.Url("/plain").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(plain, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelGetTags(plain, BASS_TAG_META), nullptr);
  const std::vector<float> expected = DecodeAll(plain);

  BASS_SetConfig(BASS_CONFIG_NET_META, 1);
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/meta").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  EXPECT_STREQ(BASS_ChannelGetTags(stream, BASS_TAG_META), "StreamTitle='First';");
  SyncLog log;
  Watch(stream, log);
  const std::vector<float> decoded = DecodeAll(stream);
  ASSERT_GT(expected.size(), size_t(kRate));
  EXPECT_EQ(decoded, expected);
  // Each change fires once, the title held since the stream was made none;
  // an empty block changes nothing.
  const int blocks = static_cast<int>(audio.size() / 3000);
  int changes = 0;
  std::string last;
  for (int i = 0; i < blocks; ++i)
    if (const std::string& text = texts[size_t(i) % texts.size()]; !text.empty() && text != last) {
      ++changes;
      last = text;
    }
  EXPECT_EQ(log.Count(BASS_SYNC_META), changes - 1);
  EXPECT_STREQ(BASS_ChannelGetTags(stream, BASS_TAG_META), last.c_str());
}

// A chained Ogg stream of either codec plays on across its links, in the
// first link's format, with each link's comments and an OGG_CHANGE at each.
TEST_F(RadioStreams, ChainedOggStreamsPlayOnAcrossTheirLinks) {
  const struct {
    const char* codec;
    std::string one, two;
    // The rate of the first link, which the channel keeps. Opus decodes at 48000 Hz.
    DWORD rate;
  } cases[] = {
      {"Vorbis", OggSong(), ReadAll(SONGS_DIR "/song_two.ogg"), 44100},
      {"Opus", ReadAll(SONGS_DIR "/song_one.opus"), ReadAll(SONGS_DIR "/song_two.opus"), 48000},
  };
  // No prebuffer: the stream may start as soon as the decoder knows the format.
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
  for (const auto& c : cases) {
    // As a file, a song has its length and seeks.
    const DWORD file = BASS_StreamCreateFile(1, c.one.data(), 0, c.one.size(), 0);
    ASSERT_NE(file, 0u) << c.codec << ": error " << BASS_ErrorGetCode();
    const double length = BASS_ChannelBytes2Seconds(file, BASS_ChannelGetLength(file, 0));
    EXPECT_NEAR(length, 1.5, 0.05) << c.codec;
    // Seeking is tried on the file only. The station's stream is read from front to back.
    EXPECT_TRUE(BASS_ChannelSetPosition(file, BASS_ChannelSeconds2Bytes(file, 1.0), 0)) << c.codec;
    EXPECT_TRUE(BASS_StreamFree(file));

    StreamServer station([&](int connection, const std::string&) {
      // Each song is a whole Ogg stream with headers of its own, so joining the files end to end
      // makes a valid chain of three links.
      station.Send(connection, Head("application/ogg") + c.one + c.two + c.one);
    });
    const DWORD stream =
        BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << c.codec << ": error " << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.freq, c.rate) << c.codec;
    EXPECT_EQ(info.chans, 2u) << c.codec;
    std::vector<std::string> titles;
    // The comments are strings one after another, each ended by a zero, with an empty string after
    // the last. Field names in Vorbis comments ignore case, hence strncasecmp. No tags, or no
    // title among them, gives an empty string.
    auto title = [&] {
      const char* comments = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
      for (const char* text = comments; text != nullptr && *text != 0; text += strlen(text) + 1)
        if (strncasecmp(text, "TITLE=", 6) == 0) return std::string(text + 6);
      return std::string();
    };
    // The first link's title has to be read here, since no OGG_CHANGE fires for the link the
    // stream opens with.
    titles.push_back(title());
    SyncLog log;
    Watch(stream, log);
    std::vector<float> block(8192);
    std::vector<float> decoded;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      // Counted before and after the call, so that the title is read straight after the change and
      // before a later link replaces it. A block is at most 4096 frames, under 0.1 s, so it cannot
      // hold two changes between songs of 1.5 s.
      const size_t changes = size_t(log.Count(BASS_SYNC_OGG_CHANGE));
      const DWORD got = BASS_ChannelGetData(stream, block.data(), 8192 * 4 | BASS_DATA_FLOAT);
      if (got == DWORD(-1)) break;
      decoded.insert(decoded.end(), block.begin(), block.begin() + got / 4);
      if (size_t(log.Count(BASS_SYNC_OGG_CHANGE)) > changes) titles.push_back(title());
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Three links have two borders, and neither the start nor the end counts as a change.
    EXPECT_EQ(log.Count(BASS_SYNC_OGG_CHANGE), 2) << c.codec;
    EXPECT_EQ(titles, (std::vector<std::string>{"Song One", "Song Two", "Song One"})) << c.codec;
    // Three songs of 1.5 s, each at the channel's rate (give or take the
    // codecs' padding and the resampler's delay).
    const double seconds = double(decoded.size()) / 2 / c.rate;
    EXPECT_GT(seconds, 4.3) << c.codec;
    EXPECT_LT(seconds, 4.7) << c.codec;
  }
}

// A chained Ogg FLAC station plays on across its links as Vorbis does: in
// the first link's format, each link's comments, an OGG_CHANGE at each.
TEST_F(RadioStreams, ChainedOggFlacPlaysOnAcrossItsLinks) {
  const std::string one = ReadAll(SONGS_DIR "/song_one.oga");
  const std::string two = ReadAll(SONGS_DIR "/song_two.oga");
  // A song that could not be read would leave a shorter chain, and the counts below would then
  // fail for the wrong reason.
  ASSERT_FALSE(one.empty() || two.empty());
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, Head("audio/ogg") + one + two + one);
  });
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 2u);
  auto title = [&] {
    const char* comments = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
    for (const char* text = comments; text != nullptr && *text != 0; text += strlen(text) + 1)
      if (strncasecmp(text, "TITLE=", 6) == 0) return std::string(text + 6);
    return std::string();
  };
  // The opening link's title, which no sync announces. The loop adds one for each change.
  std::vector<std::string> titles = {title()};
  SyncLog log;
  Watch(stream, log);
  std::vector<float> block(8192);
  // Only the number of samples matters here, so they are counted and not kept.
  size_t samples = 0;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    const size_t changes = size_t(log.Count(BASS_SYNC_OGG_CHANGE));
    const DWORD got = BASS_ChannelGetData(stream, block.data(), 8192 * 4 | BASS_DATA_FLOAT);
    if (got == DWORD(-1)) break;
    samples += got / 4;
    if (size_t(log.Count(BASS_SYNC_OGG_CHANGE)) > changes) titles.push_back(title());
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(log.Count(BASS_SYNC_OGG_CHANGE), 2);
  EXPECT_EQ(titles, (std::vector<std::string>{"Song One", "Song Two", "Song One"}));
  // Three songs of 1.5 s; FLAC is lossless, so no codec padding either.
  EXPECT_NEAR(double(samples) / 2 / 44100, 4.5, 0.01);
}

TEST_F(RadioStreams, AnIcyAnswerPlaysAndItsHeadersAreTheIcyTags) {
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, "ICY 200 OK\r\nicy-name: Old Shoutcast\r\nContent-Type: audio/mpeg\r\n"
                             "icy-metaint: 2000\r\n\r\n" +
                                 WithMeta(Mp3Song(), 2000, {"StreamTitle='On ICY';"}));
  });
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const char* icy = BASS_ChannelGetTags(stream, BASS_TAG_ICY);
  // Fatal, because the lines below read through the pointer.
  ASSERT_NE(icy, nullptr);
  EXPECT_STREQ(icy, "ICY 200 OK");
  bool named = false;
  // The list ends with an empty string, so each step goes past one line and its closing zero.
  for (const char* line = icy; *line != 0; line += strlen(line) + 1)
    named |= strcmp(line, "icy-name: Old Shoutcast") == 0;
  EXPECT_TRUE(named);
  // The headers are given under one tag only: an ICY answer leaves the HTTP tag empty.
  EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_HTTP), nullptr);
  EXPECT_GT(DecodeAll(stream).size(), size_t(kRate));
  EXPECT_STREQ(BASS_ChannelGetTags(stream, BASS_TAG_META), "StreamTitle='On ICY';");
}

TEST_F(RadioStreams, AStationThatFallsSilentIsEndedByTheReadTimeout) {
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, Head("audio/mpeg") + Mp3Song());
    // The connection is held open without a byte sent. Returning would close it, and the stream
    // would then end with the body and not by the read timeout.
    while (!station.Stopping())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 300);
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  SyncLog log;
  Watch(stream, log);
  const auto start = Clock::now();
  const std::vector<float> decoded = DecodeAll(stream);
  // Well under the 10 s after which DecodeAll gives up, so a stream that never ends fails here.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_GT(decoded.size(), size_t(kRate)); // what came plays
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED), 0u);
  // A download cut off by the timeout counts as ended: the sync fires once, as for a body that was
  // complete.
  EXPECT_EQ(log.Count(BASS_SYNC_DOWNLOAD), 1);
  EXPECT_EQ(log.Count(BASS_SYNC_END), 1);
}

// However slowly a server drips what comes before playback, the wait ends
// at the timeout.
TEST_F(RadioStreams, ADrippingServerFailsWithinTheTimeout) {
  const std::string mp3Head = Head("audio/mpeg");
  // `fast` is sent at once and `slow` is dripped after it, which puts the wait of each case in a
  // different stage of opening.
  const struct {
    const char* what;
    std::string fast, slow;
  } cases[] = {
      {"headers", "", mp3Head},
      {"a playlist", Head("audio/x-mpegurl"), "#EXTM3U\nhttp://127.0.0.1:1/x.mp3\n"},
      {"the prebuffer", mp3Head, Mp3Song()},
  };
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 500);
  // Needed for the second case, where the server is slow in the middle of the playlist's text.
  BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
  for (const auto& c : cases) {
    StreamServer station([&](int connection, const std::string&) {
      if (station.Send(connection, c.fast)) station.Drip(connection, c.slow, 100);
    });
    const auto start = Clock::now();
    EXPECT_EQ(BASS_StreamCreateURL(station.Url("/").c_str(), 0, 0, nullptr, nullptr), 0u) << c.what;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT) << c.what;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << c.what;
  }

  // Without the wait for the prebuffer, the call returns once the decoder
  // knows the format, and the stream buffers before it plays.
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
  // Sent at once, so that the decoder finds the format without waiting for the drip.
  const std::string start = Mp3Song().substr(0, 4096);
  StreamServer station([&](int connection, const std::string&) {
    if (station.Send(connection, mp3Head + start)) station.Drip(connection, Mp3Song(), 100);
  });
  const auto begun = Clock::now();
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  EXPECT_LT(Clock::now() - begun, std::chrono::milliseconds(1500));
  std::vector<float> block(2 * 4410);
  // No data and no failure: the channel waits for its buffer, so it must report 0 and a stalled
  // state, not an end.
  EXPECT_EQ(BASS_ChannelGetData(stream, block.data(), 4410 * 8 | BASS_DATA_FLOAT), 0u);
  EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STALLED));
  // The share of the prebuffer still to come, in percent. It would be 0 if the stream were ready
  // to play.
  const QWORD left = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFERING);
  EXPECT_GT(left, 0u);
  EXPECT_LE(left, 100u);
  EXPECT_TRUE(BASS_StreamFree(stream));
}

TEST_F(RadioStreams, FreeingBassEndsEveryWaitAtOnceAndLeavesNoThread) {
  const int threadsBefore = Threads();
  std::unique_ptr<StreamServer> station;
  station = std::make_unique<StreamServer>([&](int connection, const std::string&) {
    station->Drip(connection, Head("audio/mpeg"), 100);
  });
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 20000);
  std::vector<std::thread> waits;
  std::atomic<int> failedWithInit = 0;
  std::atomic<int> returned = 0;
  for (int i = 0; i < 8; ++i)
    waits.emplace_back([&] {
      const DWORD stream = BASS_StreamCreateURL(station->Url("/").c_str(), 0, 0, nullptr, nullptr);
      if (stream == 0 && BASS_ErrorGetCode() == BASS_ERROR_INIT) ++failedWithInit;
      ++returned;
    });
  while (station->Connections() < 8)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(returned, 0);
  ASSERT_TRUE(BASS_Free());
  const auto freed = Clock::now();
  for (std::thread& wait : waits)
    wait.join();
  EXPECT_LT(Clock::now() - freed, std::chrono::milliseconds(500));
  EXPECT_EQ(failedWithInit, 8);
  station.reset();
  EXPECT_EQ(ThreadsSettledAt(threadsBefore), threadsBefore);
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
}

// Hostile streams end with an error or with the end of the stream.
TEST_F(RadioStreams, BadStreamsEndCleanly) {
  // The fixed seed gives the same noise on every run and platform, so a failure can be repeated.
  std::mt19937 random(17);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  // Two links, the second cut short inside a page.
  const std::string ogg = OggSong() + OggSong().substr(0, OggSong().size() * 2 / 3);
  // With `opens` false a case may still open, but it must then end. In the first case the length
  // byte 0xff claims 4080 bytes and three follow. Its string is split in two because "abc" would
  // otherwise be read as part of the hex escape.
  const struct {
    const char* what;
    std::string answer;
    bool opens;
  } cases[] = {
      {"metadata that claims more than comes",
       Head("audio/mpeg", "icy-metaint: 3000\r\n") + Mp3Song().substr(0, 3000) + "\xff" + "abc",
       false},
      {"a metaint of 0", Head("audio/mpeg", "icy-metaint: 0\r\n") + Mp3Song(), true},
      {"an absurd metaint", Head("audio/mpeg", "icy-metaint: 99999999999999\r\n") + Mp3Song(),
       true},
      {"random bytes as MP3", Head("audio/mpeg") + noise, false},
      {"Ogg cut inside a page", Head("application/ogg") + ogg, true},
  };
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
  for (const auto& c : cases) {
    StreamServer station(
        [&](int connection, const std::string&) { station.Send(connection, c.answer); });
    const DWORD stream =
        BASS_StreamCreateURL(station.Url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    if (stream == 0) {
      // A case that has to open fails the test here. The others need only leave an error code.
      EXPECT_FALSE(c.opens) << c.what << ": error " << BASS_ErrorGetCode();
      EXPECT_NE(BASS_ErrorGetCode(), 0) << c.what;
      continue;
    }
    const std::vector<float> decoded = DecodeAll(stream);
    // DecodeAll also returns at its deadline, so the state is what proves that the stream ended.
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED)) << c.what;
    if (c.opens) {
      // 22050 floats are 11025 stereo frames, a quarter of a second: enough to show that the good
      // part was played.
      EXPECT_GT(decoded.size(), size_t(kRate / 2)) << c.what;
    }
    EXPECT_TRUE(BASS_StreamFree(stream));
  }
}

TEST_F(RadioStreams, ErrorsNameTheirCause) {
  const struct {
    const char* what;
    std::string answer;
    // A redirect to another protocol gives the error of a bad parameter, while an answer that
    // cannot be taken as HTTP gives that of no connection.
    int error;
  } cases[] = {
      {"a redirect to FTP", "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x.mp3\r\n\r\n",
       BASS_ERROR_ILLPARAM},
      {"a redirect to a file", "HTTP/1.1 301 Moved\r\nLocation: file:///etc/passwd\r\n\r\n",
       BASS_ERROR_ILLPARAM},
      {"a garbage status line", "SPAM 200 OK\r\n\r\nbody", BASS_ERROR_NONET},
      {"a header of 10 MB", "HTTP/1.0 200 OK\r\nX-Big: " + std::string(10 << 20, 'a') + "\r\n\r\n",
       BASS_ERROR_NONET},
  };
  for (const auto& c : cases) {
    // A new server for each case, so that no answer or connection of the last one is left over.
    StreamServer station(
        [&](int connection, const std::string&) { station.Send(connection, c.answer); });
    EXPECT_EQ(BASS_StreamCreateURL(station.Url("/").c_str(), 0, 0, nullptr, nullptr), 0u) << c.what;
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
  }
}

TEST_F(RadioStreams, APlaylistOfAMegabyteIsFollowed) {
  StreamServer station([&](int connection, const std::string& head) {
    // The space after the name makes the whole path match. Any other request, such as the one for
    // the entry, gets the song.
    if (head.find("GET /list.m3u ") == 0) {
      std::string list = "#EXTM3U\n";
      // Lines that start with # are skipped in an M3U list. The only entry follows this padding,
      // so it is found only if the list is read to its end.
      while (list.size() < 1000 * 1000)
        list += "# a comment line that only takes room in the playlist\n";
      station.Send(connection, Head("audio/x-mpegurl") + list + station.Url("/song.mp3") + "\n");
    } else {
      station.Send(connection, Head("audio/mpeg") + Mp3Song());
    }
  });
  BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
  const DWORD stream = BASS_StreamCreateURL(station.Url("/list.m3u").c_str(), 0, BASS_STREAM_DECODE,
                                            nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
  // The type shows that the stream is the song behind the list.
  EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_MP3));
  BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
}

// Written by the download callback. The test reads it after downloadEnded is set, and as that flag
// is atomic, the text is complete by then.
std::string statusSeen;
std::atomic<bool> downloadEnded = false;
// A null buffer marks the end of the download. Otherwise only the first block is kept, since the
// text is no longer empty after it.
void KeepFirst(const void* buffer, DWORD length, void*) {
  if (buffer == nullptr)
    downloadEnded = true;
  else if (statusSeen.empty())
    statusSeen.assign(static_cast<const char*>(buffer), length);
}

TEST_F(RadioStreams, FilePositionsAndTheStatusFlag) {
  const std::string& wav = ToneWav();
  StreamServer station([&](int connection, const std::string&) {
    station.Send(connection, "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                                 std::to_string(wav.size()) + "\r\n\r\n" + wav);
  });
  // Cleared before the stream is made, as the callback may run before the call returns.
  statusSeen.clear();
  downloadEnded = false;
  const DWORD stream =
      BASS_StreamCreateURL(station.Url("/tone.wav").c_str(), 0,
                           BASS_STREAM_DECODE | BASS_STREAM_STATUS, KeepFirst, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!downloadEnded && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED), 0u);
  // The headers came first, as BASS lists them.
  EXPECT_EQ(statusSeen.substr(0, 16), std::string("HTTP/1.0 200 OK\0", 16));
  // The size, what was downloaded and the end all equal the WAV's length: the HTTP headers are not
  // counted, although the callback was given them.
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_SIZE), wav.size());
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD), wav.size());
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END), wav.size());
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_START), 0u);
  const QWORD current = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CURRENT);
  // Already past 0, as opening the decoder has read the WAV header.
  EXPECT_GT(current, 0u);
  // What is buffered is what has been downloaded but not yet read by the decoder.
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER), wav.size() - current);
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFERING), 0u);
  DecodeAll(stream);
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CURRENT), wav.size());

  // A file: all there at once.
  const DWORD file = BASS_StreamCreateFile(0, TEST_MATERIAL_DIR "/tone.wav", 0, 0, 0);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(BASS_StreamGetFilePosition(file, BASS_FILEPOS_SIZE), wav.size());
  EXPECT_EQ(BASS_StreamGetFilePosition(file, BASS_FILEPOS_DOWNLOAD), wav.size());
  // A file has no connection, so this is a failure with an error code and not the 0 of a closed
  // connection.
  EXPECT_EQ(BASS_StreamGetFilePosition(file, BASS_FILEPOS_CONNECTED), kFailed);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  // A push stream has no file behind it at all, so even its current position fails, and with a
  // different error.
  const DWORD push = BASS_StreamCreate(kRate, 2, 0, STREAMPROC_PUSH, nullptr);
  EXPECT_EQ(BASS_StreamGetFilePosition(push, BASS_FILEPOS_CURRENT), kFailed);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTFILE);
}

} // namespace
