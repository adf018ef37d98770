// The host BASS's internet streams on their own, against servers on
// 127.0.0.1, with the rest of the host BASS replaced by a recording decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "loopback_server.h"
#include "net/playlist.h"
#include "net/url_stream.h"

namespace hostbass {

// What the rest of the host BASS offers the internet streams, in miniature.
thread_local int lastError = 0;
std::map<DWORD, DWORD> configValues;
std::map<DWORD, std::optional<std::string>> configTexts;
// The only owner of the source, so resetting it destroys the source. The tests free a stream this
// way.
std::unique_ptr<ByteSource> decodedSource; // what the last stream decodes
std::string decodedName;

void SetError(int code) { lastError = code; }
DWORD ConfigValue(DWORD option) { return configValues[option]; }
std::optional<std::string> ConfigText(DWORD option) { return configTexts[option]; }

// Knows only bytes that begin with "RIFF", as a decoder knows its formats.
DWORD CreateDecodedStream(std::unique_ptr<ByteSource> source, DWORD, std::string name) {
  // A read may return fewer bytes than asked while a download is running, so the four bytes are
  // gathered in a loop and only a read of 0 counts as the end.
  char magic[4];
  size_t got = 0;
  while (got < sizeof magic) {
    const size_t n = source->Read(magic + got, sizeof magic - got);
    if (n == 0) break;
    got += n;
  }
  // The rewind comes last in the condition, so it is tried only on bytes that match. Without it a
  // test reading decodedSource would miss the first four bytes. On failure the source dies with
  // the parameter and decodedSource keeps its old value.
  if (got < sizeof magic || std::string(magic, 4) != "RIFF" || !source->Seek(0)) {
    SetError(41);
    return 0;
  }
  decodedSource = std::move(source);
  decodedName = std::move(name);
  SetError(0);
  return 1;
}

void FreeStream(DWORD) { decodedSource.reset(); }
void DownloadEnded(DWORD) {}

} // namespace hostbass

namespace {

using hostbass::decodedName;
using hostbass::decodedSource;
using hostbass::FirstPlaylistEntry;
using hostbass::lastError;
using hostbass::StreamCreateUrl;

// SetUp stores this under option 16, and the tests expect the same text back in the User-Agent
// header.
constexpr const char* kUserAgent = "BASS/Kivo_Mod/1.1.0.0";

// A body of `size` bytes that the stand-in decoder takes, with no two
// neighbouring positions alike, so that a shifted copy shows.
std::string AudioBody(size_t size) {
  // The pattern repeats every 23 bytes, so only a shift by a multiple of 23 could go unseen. The
  // 1000 used below is 43 * 23 + 11, and the offset 1500 is 65 * 23 + 5, so both would show.
  std::string body = "RIFF";
  for (size_t i = body.size(); i < size; ++i)
    body += static_cast<char>('a' + i % 23);
  // Matters only for sizes under 4, where "RIFF" itself has to be cut.
  return body.substr(0, size);
}

// Reads the decoded source to its end.
// Once open, a download's reads never wait: what is still to come is
// waited for here, up to 5 s.
std::string ReadAll(hostbass::ByteSource& source) {
  std::string bytes;
  char buffer[700];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!source.AtEnd() && std::chrono::steady_clock::now() < end) {
    const size_t n = source.Read(buffer, sizeof buffer);
    bytes.append(buffer, n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bytes;
}

// The key starts with the line break before the name, so a match must begin a line and the request
// line is never taken for a header. The name is matched with its exact case, and a missing header
// gives "", which the Range check relies on.
std::string HeaderOf(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

// Everything a download callback was given, on whichever thread.
struct Received {
  // Guards bytes and ends, which the callback may change on another thread while the test reads
  // them.
  std::mutex mutex;
  std::condition_variable changed;
  std::string bytes;
  int ends = 0;

  // The user pointer is the Received itself, so the object must stay alive for as long as the
  // download can still call back. A null buffer marks the end and is counted instead of appended.
  static void Proc(const void* buffer, DWORD length, void* user) {
    auto* self = static_cast<Received*>(user);
    {
      std::lock_guard lock(self->mutex);
      if (buffer == nullptr)
        ++self->ends;
      else
        self->bytes.append(static_cast<const char*>(buffer), length);
    }
    // Notified after the lock's scope has closed, so a woken waiter does not run straight into a
    // mutex still held here.
    self->changed.notify_all();
  }
  // Bounded only so that a fault fails instead of hanging.
  bool WaitForEnd() {
    // The predicate is checked before sleeping, so an end that arrived earlier is not missed.
    // After 30 seconds without one the result is false.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return ends > 0; });
  }
};

class UrlStream : public testing::Test {
protected:
  void SetUp() override {
    hostbass::configValues = {{11, 5000}, {21, 1}};
    hostbass::configTexts = {{16, kUserAgent}};
    decodedSource.reset();
    decodedName.clear();
    unsetenv("SONARCH_BASS_CA_FILE");
  }
  void TearDown() override { decodedSource.reset(); }

  LoopbackServer server_;
};

TEST(Playlist, FirstEntry) {
  // 527 characters, with a second '=' and a ';' in the query: the entry must be split at the first
  // '=' only and not be cut to a fixed length.
  const std::string longUrl = "http://radio.example/" + std::string(500, 'x') + "?a=b;c";
  const struct {
    const char* label;
    // A std::string because the audio case contains zero bytes. Its explicit length of 16 keeps
    // them, where a plain literal would end after 5.
    std::string text;
    std::optional<std::string> entry;
  } cases[] = {
      {"pls", "[playlist]\nNumberOfEntries=1\nFile1=http://a/b.ogg\nTitle1=A\n", "http://a/b.ogg"},
      {"pls lowest number first", "[playlist]\nFile3=http://c\nFile2=http://b\nFile10=http://j\n",
       "http://b"},
      {"pls bom crlf and case", "\xEF\xBB\xBF[Playlist]\r\nfile1 = http://a/b \r\n", "http://a/b"},
      {"pls keeps a long line whole", "[playlist]\nFile1=" + longUrl + "\n", longUrl},
      {"pls entries outside its section", "[other]\nFile1=http://a\n[playlist]\nTitle1=x\n",
       std::nullopt},
      {"pls without entries", "[playlist]\nNumberOfEntries=0\nFileX=http://a\nFile1=\n",
       std::nullopt},
      {"extended m3u, relative entry", "#EXTM3U\n#EXTINF:-1,Radio\n\nstream/low.mp3\nsecond\n",
       "stream/low.mp3"},
      {"plain m3u of addresses", "\n# comment\r\nhttp://a/live\r\nhttp://b\n", "http://a/live"},
      {"plain m3u of paths", "/sdcard/music/a.mp3\n", "/sdcard/music/a.mp3"},
      {"an error page is no playlist", "<html><body>Not here</body></html>\n", std::nullopt},
      {"a plain name without the header is no playlist", "song.mp3\n", std::nullopt},
      {"audio is no playlist", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), std::nullopt},
      {"only comments", "#EXTM3U\n#EXTINF:1,x\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FirstPlaylistEntry(c.text), c.entry) << c.label;
}

TEST_F(UrlStream, PlaysTheBodyAndSendsTheUserAgent) {
  const std::string body = AudioBody(5000);
  server_.Serve("/a.wav", {body});
  const std::string url = server_.Url("/a.wav");

  ASSERT_EQ(StreamCreateUrl(url.c_str(), 0, 0, nullptr, nullptr), 1u) << lastError;
  ASSERT_NE(decodedSource, nullptr);
  EXPECT_EQ(decodedName, url);
  EXPECT_TRUE(ReadAll(*decodedSource) == body);
  EXPECT_EQ(decodedSource->Length(), body.size());
  // Every byte read, the transfer ends on its own thread a moment later:
  // from then on reads never block again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (decodedSource->Available() != UINT64_MAX && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(decodedSource->Available(), UINT64_MAX);
  EXPECT_TRUE(decodedSource->Seek(10));
  EXPECT_FALSE(decodedSource->Seek(body.size() + 1));
  EXPECT_EQ(decodedSource->Tell(), 10u);

  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), kUserAgent);
  EXPECT_EQ(HeaderOf(requests[0], "Range"), "");
}

// Each bad address fails with its error; only an address that reaches a
// server asks it anything.
TEST_F(UrlStream, BadAddressesFailWithTheirError) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/a.wav";
  const std::string missing = server_.Url("/none.wav");
  const struct {
    const char* url;
    int error;
    size_t requests; // made of the loopback server, all cases so far
  } cases[] = {
      {nullptr, 20, 0},
      {"", 20, 0},
      {"not a url", 20, 0},
      {"a.wav", 20, 0},                    // a file's name
      {"127.0.0.1/a.wav", 20, 0},          // no scheme
      {"gopher://127.0.0.1/a.wav", 20, 0}, // a scheme no stream takes
      {refused.c_str(), 32, 0},
      {missing.c_str(), 2, 1}, // an error of opening
  };
  for (const auto& c : cases) {
    const char* label = c.url != nullptr ? c.url : "null";
    lastError = 0;
    EXPECT_EQ(StreamCreateUrl(c.url, 0, 0, nullptr, nullptr), 0u) << label;
    EXPECT_EQ(lastError, c.error) << label;
    EXPECT_EQ(server_.Requests().size(), c.requests) << label;
  }
  EXPECT_EQ(decodedSource, nullptr);
}

TEST_F(UrlStream, AStreamStillDownloadingReadsWhatHasArrived) {
  const std::string body = AudioBody(3000);
  server_.Serve("/live.wav", {body, "audio/wav", 1000});
  Received received;
  ASSERT_EQ(StreamCreateUrl(server_.Url("/live.wav").c_str(), 0, 0, &Received::Proc, &received),
            1u);
  ASSERT_NE(decodedSource, nullptr);
  EXPECT_EQ(decodedSource->Length(), body.size()); // from the response

  std::string first(1000, '\0');
  for (size_t got = 0; got < first.size();) {
    const size_t n = decodedSource->Read(first.data() + got, first.size() - got);
    ASSERT_NE(n, 0u);
    got += n;
  }
  EXPECT_TRUE(first == body.substr(0, 1000));
  EXPECT_EQ(decodedSource->Available(), 0u); // the rest is held back
  // Once open, a read never waits: the decoder reads under its channel's
  // lock. Nothing is there yet, and nothing is at its end.
  char next;
  EXPECT_EQ(decodedSource->Read(&next, 1), 0u);
  EXPECT_FALSE(decodedSource->AtEnd());
  // Within the announced length but past what has arrived: refused at once,
  // as a decoder probing for a tag at the end must not wait.
  EXPECT_FALSE(decodedSource->Seek(2500));

  server_.Release();
  ASSERT_TRUE(received.WaitForEnd());
  ASSERT_TRUE(decodedSource->Seek(1000));
  EXPECT_TRUE(ReadAll(*decodedSource) == body.substr(1000));
  std::lock_guard lock(received.mutex);
  EXPECT_TRUE(received.bytes == body);
  EXPECT_EQ(received.ends, 1);
}

TEST_F(UrlStream, FreeingAStreamStopsItsDownloadAndItsCallback) {
  server_.Serve("/held.wav", {AudioBody(4000), "audio/wav", 500});
  Received received;
  ASSERT_EQ(StreamCreateUrl(server_.Url("/held.wav").c_str(), 0, 0, &Received::Proc, &received),
            1u);
  // Must come before Release: the rest of the body is let go only once the stream is gone, so any
  // later callback would show in the counts below.
  decodedSource.reset();
  server_.Release();
  std::lock_guard lock(received.mutex);
  // An upper bound, since the stream may be freed before all 500 bytes sent have reached the
  // callback.
  EXPECT_LE(received.bytes.size(), 500u);
  EXPECT_EQ(received.ends, 0);
}

TEST_F(UrlStream, AnOffsetIsAskedForAndHonouredEvenWhenTheServerIgnoresIt) {
  const std::string body = AudioBody(4000);
  // A stream from an offset must start with what the stand-in decoder takes.
  const size_t offset = 1500;
  const std::string fromOffset = "RIFF" + body.substr(offset + 4);
  // Still 4000 bytes, with "RIFF" written over positions 1500 to 1503. The stream from the offset
  // is therefore 2500 bytes long, and that is the Length expected, not 4000.
  const std::string served = body.substr(0, offset) + fromOffset;
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "server with ranges" : "server without ranges");
    // A new server for each pass, so request 0 is this pass's own. The source is reset at the end
    // of the loop body, before this server is destroyed.
    LoopbackServer server;
    server.Serve("/a.wav", {served, "audio/wav", -1, ranges});
    ASSERT_EQ(StreamCreateUrl(server.Url("/a.wav").c_str(), offset, 0, nullptr, nullptr), 1u)
        << lastError;
    EXPECT_TRUE(ReadAll(*decodedSource) == fromOffset);
    EXPECT_EQ(decodedSource->Length(), fromOffset.size());
    EXPECT_EQ(HeaderOf(server.Requests().at(0), "Range"), "bytes=1500-");
    decodedSource.reset();
  }
}

struct PlaylistCase {
  const char* label;
  const char* path;
  const char* contentType;
  // A function rather than a string, because the server's address is known only once the test
  // runs.
  std::string (*text)(const LoopbackServer&);
};

// Names the case in test listings, which would otherwise show its bytes.
void PrintTo(const PlaylistCase& c, std::ostream* out) { *out << c.label; }

class Playlists : public UrlStream, public testing::WithParamInterface<PlaylistCase> {};

TEST_P(Playlists, AreFollowedOnlyWhenTheOptionSaysSo) {
  const std::string body = AudioBody(2000);
  server_.Serve("/music/stream.wav", {body, "audio/wav"});
  server_.Serve(GetParam().path, {GetParam().text(server_), GetParam().contentType});
  const std::string url = server_.Url(GetParam().path);
  Received received;

  ASSERT_EQ(StreamCreateUrl(url.c_str(), 0, 0, &Received::Proc, &received), 1u) << lastError;
  // The name is the entry's address, not the playlist's.
  EXPECT_EQ(decodedName, server_.Url("/music/stream.wav"));
  EXPECT_TRUE(ReadAll(*decodedSource) == body);
  ASSERT_TRUE(received.WaitForEnd());
  {
    std::lock_guard lock(received.mutex);
    EXPECT_TRUE(received.bytes == body); // the stream's bytes, not the playlist's
  }
  // One request for the playlist and one for its entry. With the option off below, the count rises
  // only to 3, so the entry was not fetched again.
  EXPECT_EQ(server_.Requests().size(), 2u);
  decodedSource.reset();

  hostbass::configValues[21] = 0;
  EXPECT_EQ(StreamCreateUrl(url.c_str(), 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(lastError, 41); // the playlist itself went to the decoder
  EXPECT_EQ(server_.Requests().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Playlists,
    testing::Values(PlaylistCase{"pls", "/radio.pls", "audio/x-scpls",
                                 [](const LoopbackServer& s) {
                                   return "[playlist]\nNumberOfEntries=1\nFile1=" +
                                          s.Url("/music/stream.wav") + "\nLength1=-1\n";
                                 }},
                    PlaylistCase{"m3u_by_type_with_a_relative_entry", "/music/list",
                                 "audio/x-mpegurl",
                                 [](const LoopbackServer&) {
                                   // Resolved against /music/list, "stream.wav" becomes
                                   // /music/stream.wav.
                                   return std::string("#EXTM3U\n#EXTINF:-1,Radio\nstream.wav\n");
                                 }},
                    PlaylistCase{"m3u_by_content", "/get?list=1", "text/plain",
                                 [](const LoopbackServer& s) {
                                   return "#EXTM3U\n" + s.Url("/music/stream.wav") + "\n";
                                 }}),
    [](const testing::TestParamInfo<PlaylistCase>& info) { return std::string(info.param.label); });

class Https : public UrlStream {
protected:
  LoopbackServer tls_{TEST_CERTIFICATE, TEST_KEY};
};

TEST_F(Https, FailsWithTheSslErrorUnlessOurAddOnLoads) {
  ASSERT_TRUE(tls_.ok());
  tls_.Serve("/a.wav", {AudioBody(3000)});
  const std::string url = tls_.Url("/a.wav");
  setenv("SONARCH_BASS_CA_FILE", TEST_CERTIFICATE, 1);
  for (const char* addOn : {static_cast<const char*>(nullptr), "", TEST_WORK_DIR "/no-such-ssl.so",
                            BASS_SSL_STUB_LIBRARY}) {
    hostbass::configTexts[64] = addOn != nullptr ? std::optional<std::string>(addOn) : std::nullopt;
    lastError = 0;
    EXPECT_EQ(StreamCreateUrl(url.c_str(), 0, 0, nullptr, nullptr), 0u)
        << (addOn != nullptr ? addOn : "null");
    EXPECT_EQ(lastError, 10);
  }
  EXPECT_EQ(tls_.Requests().size(), 0u);

  hostbass::configTexts[64] = BASS_HOST_SSL_LIBRARY;
  ASSERT_EQ(StreamCreateUrl(url.c_str(), 0, 0, nullptr, nullptr), 1u) << lastError;
  EXPECT_TRUE(ReadAll(*decodedSource) == AudioBody(3000));
  EXPECT_EQ(HeaderOf(tls_.Requests().at(0), "User-Agent"), kUserAgent);
}

TEST_F(Https, ARedirectToHttpsNeedsTheAddOnToo) {
  tls_.Serve("/a.wav", {AudioBody(3000)});
  LoopbackServer::Resource moved;
  moved.location = tls_.Url("/a.wav");
  server_.Serve("/moved.wav", moved);
  setenv("SONARCH_BASS_CA_FILE", TEST_CERTIFICATE, 1);
  const std::string url = server_.Url("/moved.wav");

  hostbass::configTexts[64] = TEST_WORK_DIR "/no-such-ssl.so";
  EXPECT_EQ(StreamCreateUrl(url.c_str(), 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(lastError, 10);
  EXPECT_EQ(tls_.Requests().size(), 0u);

  hostbass::configTexts[64] = BASS_HOST_SSL_LIBRARY;
  ASSERT_EQ(StreamCreateUrl(url.c_str(), 0, 0, nullptr, nullptr), 1u) << lastError;
  EXPECT_TRUE(ReadAll(*decodedSource) == AudioBody(3000));
  EXPECT_EQ(decodedName, url);
}

TEST_F(Https, ACertificateNobodyTrustsIsRefused) {
  hostbass::configTexts[64] = BASS_HOST_SSL_LIBRARY;
  tls_.Serve("/a.wav", {AudioBody(3000)});
  EXPECT_EQ(StreamCreateUrl(tls_.Url("/a.wav").c_str(), 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(lastError, 32);
}

} // namespace
