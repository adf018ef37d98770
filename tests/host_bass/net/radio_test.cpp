// A real radio station on loopback: Debian's icecast2, fed by ezstream with
// two short songs in a loop on an Ogg mount and an MP3 mount, started by the
// test's fixture (scripts/radio_server.sh, outside any emulator). Each mount
// is played through "BASS", Sonarch started with the host BASS, across song
// changes in real time, as a radio mod plays it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bass/bass_client.h"
#include "fresh_library.h"
#include "kivo_stub.h"
#include "started_library.h"

namespace {

// The tags named `name` in a NUL-separated list, "" when none.
std::string TagValue(const char* list, const std::string& name) {
  if (list == nullptr) return "";
  for (const char* tag = list; *tag != 0; tag += strlen(tag) + 1) {
    const std::string text = tag;
    if (text.size() > name.size() && strncasecmp(text.c_str(), name.c_str(), name.size()) == 0 &&
        text[name.size()] == '=')
      return text.substr(name.size() + 1);
  }
  return "";
}

std::string HeaderValue(const char* list, const std::string& name) {
  if (list == nullptr) return "";
  for (const char* line = list; *line != 0; line += strlen(line) + 1) {
    const std::string text = line;
    if (strncasecmp(text.c_str(), (name + ":").c_str(), name.size() + 1) == 0) {
      size_t start = name.size() + 1;
      while (start < text.size() && text[start] == ' ')
        ++start;
      return text.substr(start);
    }
  }
  return "";
}

// What one stream's syncs saw, in order.
struct Seen {
  BASS* bass = nullptr;
  std::vector<std::string> titles; // OGG's TITLE at each OGG_CHANGE, or META texts
  std::vector<size_t> at;          // the frame decoded when each came
  size_t frames = 0;
};

void OnChange(HSYNC, DWORD channel, DWORD, void* user) {
  auto* seen = static_cast<Seen*>(user);
  seen->titles.push_back(TagValue(seen->bass->ChannelGetTags(channel, BASS_TAG_OGG), "TITLE"));
  seen->at.push_back(seen->frames);
}

void OnMeta(HSYNC, DWORD channel, DWORD, void* user) {
  auto* seen = static_cast<Seen*>(user);
  const char* meta = seen->bass->ChannelGetTags(channel, BASS_TAG_META);
  seen->titles.push_back(meta != nullptr ? meta : "");
  seen->at.push_back(seen->frames);
}

class Radio : public testing::Test {
protected:
  void SetUp() override {
    std::ifstream in(RADIO_DIR "/port");
    in >> port_;
    ASSERT_GT(port_, 0) << "no radio station at " RADIO_DIR;
    library_ = std::make_unique<FreshLibrary>("radio");
    ASSERT_TRUE(library_->loaded()) << dlerror();
    ASSERT_TRUE(StartInLoader(*library_, library_->dir() + "/output.wav"));
    bass_ = GetBassInterface();
    ASSERT_NE(bass_, nullptr);
    // A short buffer, so that playback starts soon after connecting.
    ASSERT_TRUE(bass_->SetConfig(BASS_CONFIG_NET_BUFFER, 2000));
    ASSERT_TRUE(bass_->SetConfig(BASS_CONFIG_NET_PREBUF, 25));
  }

  std::string Url(const char* mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + mount;
  }

  // Decodes `stream` as it arrives until `seen` has `changes` changes and
  // a second past the last, or 30 s have gone (the station sends in real
  // time, and a loaded machine may keep its source from it for a while);
  // the peak of each second after the first change.
  std::vector<float> Listen(DWORD stream, Seen& seen, size_t changes) {
    constexpr size_t kRate = 44100;
    std::vector<float> peaks;
    std::vector<float> block(4410 * 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const DWORD got = bass_->ChannelGetData(
          stream, block.data(), static_cast<DWORD>(block.size() * 4) | BASS_DATA_FLOAT);
      if (got == DWORD(-1)) break;
      for (size_t i = 0; i < got / 4; ++i) {
        const size_t frame = seen.frames + i / 2;
        if (seen.at.empty() || frame < seen.at.front()) continue;
        const size_t second = (frame - seen.at.front()) / kRate;
        if (peaks.size() <= second) peaks.resize(second + 1, 0.0f);
        peaks[second] = std::max(peaks[second], std::fabs(block[i]));
      }
      seen.frames += got / 8;
      if (seen.titles.size() >= changes && seen.frames > seen.at[changes - 1] + kRate) break;
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return peaks;
  }

  int port_ = 0;
  void PlaysOnAcrossSongs(const char* mount, DWORD ctype);

  std::unique_ptr<FreshLibrary> library_;
  BASS* bass_ = nullptr;
};

// Vorbis and FLAC in Ogg alike.
TEST_F(Radio, AnOggStationPlaysOnAcrossSongsAndNamesEach) {
  for (const auto& [mount, ctype] : {std::pair{"/radio.ogg", DWORD(BASS_CTYPE_STREAM_OGG)},
                                     std::pair{"/radio.oga", DWORD(BASS_CTYPE_STREAM)}}) {
    SCOPED_TRACE(mount);
    PlaysOnAcrossSongs(mount, ctype);
  }
}

void Radio::PlaysOnAcrossSongs(const char* mount, DWORD ctype) {
  const DWORD stream = bass_->StreamCreateURL(Url(mount).c_str(), 0,
                                              BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
  ASSERT_NE(stream, 0u) << bass_->ErrorGetCode();
  EXPECT_EQ(HeaderValue(bass_->ChannelGetTags(stream, BASS_TAG_HTTP), "icy-name"),
            "Sonarch Test Radio");
  EXPECT_EQ(bass_->StreamGetFilePosition(stream, BASS_FILEPOS_SIZE), QWORD(-1));
  EXPECT_EQ(bass_->StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED), 1u);
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(bass_->ChannelGetInfo(stream, &info));
  EXPECT_EQ(info.ctype, ctype);
  const std::string first = TagValue(bass_->ChannelGetTags(stream, BASS_TAG_OGG), "TITLE");
  EXPECT_TRUE(first == "Song One" || first == "Song Two") << first;

  Seen seen;
  seen.bass = bass_;
  ASSERT_NE(bass_->ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, OnChange, &seen), 0u);
  const std::vector<float> peaks = Listen(stream, seen, 3);
  ASSERT_GE(seen.titles.size(), 3u) << "frames decoded: " << seen.frames;
  // The songs take turns, and each link's format (Song Two is mono at
  // 22,050 Hz) plays at the channel's.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(seen.titles[i] == "Song One" || seen.titles[i] == "Song Two") << seen.titles[i];
    if (i > 0) {
      EXPECT_NE(seen.titles[i], seen.titles[i - 1]);
    }
  }
  // The channel has the format of the song it began with.
  EXPECT_EQ(info.freq, first == "Song One" ? 44100u : 22050u);
  for (size_t s = 0; s + 1 < peaks.size(); ++s)
    EXPECT_GT(peaks[s], 0.3f) << "second " << s << " after the first change";
  EXPECT_GE(peaks.size(), 2u);
  EXPECT_TRUE(bass_->StreamFree(stream));
}

TEST_F(Radio, AnMp3StationPlaysOnAndSaysEachSongsTitle) {
  const DWORD stream = bass_->StreamCreateURL(Url("/radio.mp3").c_str(), 0,
                                              BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
  ASSERT_NE(stream, 0u) << bass_->ErrorGetCode();
  EXPECT_EQ(HeaderValue(bass_->ChannelGetTags(stream, BASS_TAG_HTTP), "icy-name"),
            "Sonarch Test Radio");
  BASS_CHANNELINFO info{};
  ASSERT_TRUE(bass_->ChannelGetInfo(stream, &info));
  EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_MP3));
  // The title is there as soon as the stream is.
  const char* title = bass_->ChannelGetTags(stream, BASS_TAG_META);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(std::string(title) == "StreamTitle='Sonarch - Song One';" ||
              std::string(title) == "StreamTitle='Sonarch - Song Two';")
      << title;

  Seen seen;
  seen.bass = bass_;
  ASSERT_NE(bass_->ChannelSetSync(stream, BASS_SYNC_META, 0, OnMeta, &seen), 0u);
  const std::vector<float> peaks = Listen(stream, seen, 2);
  ASSERT_GE(seen.titles.size(), 2u) << "frames decoded: " << seen.frames;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(seen.titles[i] == "StreamTitle='Sonarch - Song One';" ||
                seen.titles[i] == "StreamTitle='Sonarch - Song Two';")
        << seen.titles[i];
    if (i > 0) {
      EXPECT_NE(seen.titles[i], seen.titles[i - 1]);
    }
  }
  EXPECT_GE(peaks.size(), 2u);
  for (size_t s = 0; s + 1 < peaks.size(); ++s)
    EXPECT_GT(peaks[s], 0.3f) << "second " << s << " after the first title";
  EXPECT_TRUE(bass_->StreamFree(stream));
}

} // namespace
