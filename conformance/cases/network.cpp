// Internet streams from the suite's own server on 127.0.0.1: errors, the
// NET options by what the server sees and what the stream holds, the
// download callback, tags, syncs and file positions.
#include <time.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cases/decoding.h"
#include "fixture_files.h"
#include "fixtures.h"
#include "loopback_server.h"
#include "suite.h"

namespace {

using conformance::ErrorOf;
using conformance::LoopbackServer;

// Options the cases set, each put back when the case ends.
class SavedOptions {
public:
  SavedOptions() {
    for (DWORD option : kOptions)
      values_.push_back(BASS_GetConfig(option));
    const auto* agent = static_cast<const char*>(BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT));
    hadAgent_ = agent != nullptr;
    if (hadAgent_) agent_ = agent;
  }
  ~SavedOptions() {
    for (size_t i = 0; i < std::size(kOptions); ++i)
      BASS_SetConfig(kOptions[i], values_[i]);
    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, hadAgent_ ? agent_.c_str() : nullptr);
  }

private:
  static constexpr DWORD kOptions[] = {
      BASS_CONFIG_NET_TIMEOUT,  BASS_CONFIG_NET_READTIMEOUT,    BASS_CONFIG_NET_BUFFER,
      BASS_CONFIG_NET_PREBUF,   BASS_CONFIG_NET_PREBUF_WAIT,    BASS_CONFIG_NET_META,
      BASS_CONFIG_NET_PLAYLIST, BASS_CONFIG_NET_PLAYLIST_DEPTH,
  };
  std::vector<DWORD> values_;
  bool hadAgent_ = false;
  std::string agent_;
};

// The server started, or the case a SKIP.
bool Started(conformance::Case& c, LoopbackServer& server) {
  if (server.Start()) return true;
  char reason[96];
  snprintf(reason, sizeof reason, "no socket opens on 127.0.0.1 here (%s)", strerror(errno));
  return c.Skip(reason);
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits up to `seconds` for `done`.
template <typename Done> bool WaitFor(Done done, double seconds = 3) {
  const double end = Now() + seconds;
  while (!done()) {
    if (Now() > end) return false;
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

long long Pos(HSTREAM stream, DWORD mode) {
  return static_cast<long long>(BASS_StreamGetFilePosition(stream, mode));
}

HSTREAM Open(const std::string& url, DWORD flags = 0, DOWNLOADPROC* proc = nullptr,
             void* user = nullptr, DWORD offset = 0) {
  return BASS_StreamCreateURL(url.c_str(), offset, BASS_STREAM_DECODE | flags, proc, user);
}

// Whether a NUL-separated list holds `entry`.
bool ListHas(const char* list, const char* entry) {
  for (; list != nullptr && *list != '\0'; list += strlen(list) + 1)
    if (strcmp(list, entry) == 0) return true;
  return false;
}

// Decodes up to `bytes` bytes of a decoding stream; what it got.
size_t DecodeUpTo(HSTREAM stream, size_t bytes, double seconds = 3) {
  std::vector<char> block(16384);
  size_t total = 0;
  const double end = Now() + seconds;
  while (total < bytes && Now() < end) {
    const DWORD want = static_cast<DWORD>(std::min(block.size(), bytes - total));
    const DWORD got = BASS_ChannelGetData(stream, block.data(), want);
    if (got == DWORD(-1)) break;
    if (got == 0) {
      if (BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED) break;
      const timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    total += got;
  }
  return total;
}

// What a download callback was given, from the download's thread.
struct Downloaded {
  std::mutex mutex;
  size_t bytes = 0;
  int calls = 0;
  bool ended = false;    // a null buffer came
  bool afterEnd = false; // and something after it
  std::string first;     // the first call's bytes
};

void Download(const void* buffer, DWORD length, void* user) {
  auto* d = static_cast<Downloaded*>(user);
  std::lock_guard lock(d->mutex);
  if (d->ended) d->afterEnd = true;
  if (buffer == nullptr) {
    d->ended = true;
    return;
  }
  if (d->calls++ == 0) d->first.assign(static_cast<const char*>(buffer), length);
  d->bytes += length;
}

constexpr size_t kMp3Bytes = conformance::kNetMp3Frames * conformance::kMp3FrameBytes;

} // namespace

// Each failure by effect: nothing listens, nothing answers, no address, no
// file. A timeout is BASS's error 40; the others' codes are left open.
CONFORMANCE_CASE(network, errors_of_a_refused_port_a_timeout_a_bad_address_and_a_404) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(LoopbackServer::RefusedPort()) + "/file.mp3";
  const HSTREAM none = Open(refused);
  const int noneError = ErrorOf(none == 0);
  c.Check(none == 0, "a refused port: %s", none == 0 ? "no stream" : "a stream");
  c.Note("the error of a refused port", "32", "%d", noneError);
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 500);
  const double start = Now();
  const HSTREAM silent = Open(server.Url("/silent"));
  const int silentError = ErrorOf(silent == 0);
  const double waited = Now() - start;
  c.Check(silent == 0 && silentError == BASS_ERROR_TIMEOUT && waited > 0.4 && waited < 3,
          "a server that never answers, NET_TIMEOUT 500 ms: error %d after %.1f s", silentError,
          waited);
  const HSTREAM bad = Open("http://[::1/file.mp3");
  const int badError = ErrorOf(bad == 0);
  c.Check(bad == 0, "a bad address: %s", bad == 0 ? "no stream" : "a stream");
  c.Note("the error of a bad address", "20", "%d", badError);
  const HSTREAM missing = Open(server.Url("/missing.mp3"));
  const int missingError = ErrorOf(missing == 0);
  c.Check(missing == 0, "a 404: %s", missing == 0 ? "no stream" : "a stream");
  c.Note("the error of a 404", "2", "%d", missingError);
  for (HSTREAM stream : {none, silent, bad, missing})
    if (stream != 0) BASS_StreamFree(stream);
}

// NET_AGENT is the request's User-Agent.
CONFORMANCE_CASE(network, the_agent_is_sent) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const char* agent = "SonarchConformance/1 (agent case)";
  BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, agent);
  const HSTREAM stream = Open(server.Url("/file.mp3"));
  const std::string request = server.LastRequest("/file.mp3");
  const bool sent =
      request.find(std::string("\r\nUser-Agent: ") + agent + "\r\n") != std::string::npos;
  c.Check(stream != 0 && sent, "stream %s (error %d); User-Agent %s", stream ? "made" : "not made",
          ErrorOf(stream == 0), sent ? "as set" : "other");
  BASS_StreamFree(stream);
}

// A file of known length: its size, all of it downloaded and decoded, the
// connection closed after, the DOWNLOAD sync once; HTTP tags, no ICY ones.
CONFORMANCE_CASE(network, a_file_of_known_length) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
  const HSTREAM stream = Open(server.Url("/file.wav"));
  c.Check(stream != 0, "WAV over HTTP opened (error %d)", ErrorOf(stream == 0));
  if (stream == 0) return;
  conformance::SyncLog log;
  conformance::SyncTag tag{&log, 1};
  BASS_ChannelSetSync(stream, BASS_SYNC_DOWNLOAD, 0, conformance::LogSync, &tag);
  c.Check(Pos(stream, BASS_FILEPOS_SIZE) == conformance::kNetWavBytes, "SIZE %lld of %u",
          Pos(stream, BASS_FILEPOS_SIZE), conformance::kNetWavBytes);
  const size_t pcm = conformance::kNetWavBytes - 44;
  const size_t decoded = DecodeUpTo(stream, pcm + 4096);
  c.Check(decoded == pcm, "%zu of %zu bytes decoded", decoded, pcm);
  WaitFor([&] { return Pos(stream, BASS_FILEPOS_CONNECTED) == 0; });
  c.Check(Pos(stream, BASS_FILEPOS_DOWNLOAD) == conformance::kNetWavBytes &&
              Pos(stream, BASS_FILEPOS_CONNECTED) == 0,
          "DOWNLOAD %lld, CONNECTED %lld at the end", Pos(stream, BASS_FILEPOS_DOWNLOAD),
          Pos(stream, BASS_FILEPOS_CONNECTED));
  WaitFor([&] { return !log.calls.empty(); }, 1);
  c.Check(log.calls.size() == 1, "DOWNLOAD sync %zu times", log.calls.size());
  const char* http = BASS_ChannelGetTags(stream, BASS_TAG_HTTP);
  c.Check(ListHas(http, "X-Conformance: yes") && http != nullptr &&
              strncmp(http, "HTTP/1.", 7) == 0,
          "HTTP tags %s", http == nullptr ? "null" : http);
  c.Check(BASS_ChannelGetTags(stream, BASS_TAG_ICY) == nullptr, "no ICY tags");
  BASS_StreamFree(stream);
}

// A station: ICY headers, the first title at once, SIZE -1, a buffer of
// NET_BUFFER's length that StreamCreateURL fills to NET_PREBUF before it
// returns; then one META sync for each of the two changes of title.
CONFORMANCE_CASE(network, a_station_with_icy_metadata) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 2000);
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
  const HSTREAM stream = Open(server.Url("/station.mp3"));
  c.Check(stream != 0, "station opened (error %d)", ErrorOf(stream == 0));
  if (stream == 0) return;
  // 128 kbit/s: 16000 bytes a second.
  const long long buffered = Pos(stream, BASS_FILEPOS_BUFFER);
  c.Check(buffered >= 14000, "BUFFER %lld bytes at the return, NET_PREBUF 50 %% of 2 s", buffered);
  c.Check(Pos(stream, BASS_FILEPOS_BUFFERING) == 0, "BUFFERING %lld",
          Pos(stream, BASS_FILEPOS_BUFFERING));
  const timespec pause{0, 500 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  // Bounded by the buffer's time at the station's rate, with room for a
  // BASS that guesses the rate before it knows it.
  c.Check(Pos(stream, BASS_FILEPOS_BUFFER) <= 4 * 2 * 16000,
          "BUFFER %lld bytes half a second on, NET_BUFFER 2 s", Pos(stream, BASS_FILEPOS_BUFFER));
  c.Check(Pos(stream, BASS_FILEPOS_SIZE) == -1 && Pos(stream, BASS_FILEPOS_CONNECTED) == 1,
          "SIZE %lld, CONNECTED %lld", Pos(stream, BASS_FILEPOS_SIZE),
          Pos(stream, BASS_FILEPOS_CONNECTED));
  const bool asked =
      server.LastRequest("/station.mp3").find("\r\nIcy-MetaData: 1\r\n") != std::string::npos;
  c.Check(asked, "Icy-MetaData %s", asked ? "asked" : "not asked");
  const char* icy = BASS_ChannelGetTags(stream, BASS_TAG_ICY);
  const std::string name = std::string("icy-name: ") + conformance::kStationName;
  c.Check(ListHas(icy, name.c_str()), "ICY tags %s", icy == nullptr ? "null" : icy);
  const std::string first = std::string("StreamTitle='") + conformance::kStationTitles[0] + "';";
  const char* meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
  c.Check(meta != nullptr && first == meta, "META %s", meta != nullptr ? meta : "null");
  conformance::SyncLog log;
  conformance::SyncTag tag{&log, 1};
  BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, conformance::LogSync, &tag);
  // Past the sixth block of audio: 6 * 8192 bytes, 3 s at 16000 bytes a
  // second; decoded 16-bit mono at 44100 Hz.
  const size_t decoded = DecodeUpTo(stream, 4 * 44100 * 2);
  meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
  const std::string third = std::string("StreamTitle='") + conformance::kStationTitles[2] + "';";
  c.Check(log.calls.size() == 2 && meta != nullptr && third == meta,
          "%zu bytes decoded: %zu META syncs, then META %s", decoded, log.calls.size(),
          meta != nullptr ? meta : "null");
  BASS_StreamFree(stream);
}

// NET_META off: no metadata asked for, none in the audio; the plain HTTP
// answer's headers are HTTP tags.
CONFORMANCE_CASE(network, net_meta_off_asks_for_none) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  BASS_SetConfig(BASS_CONFIG_NET_META, 0);
  const HSTREAM stream = Open(server.Url("/station.mp3"));
  c.Check(stream != 0, "station opened (error %d)", ErrorOf(stream == 0));
  const bool asked = server.LastRequest("/station.mp3").find("Icy-MetaData") != std::string::npos;
  c.Check(!asked, "Icy-MetaData %s", asked ? "asked" : "not asked");
  c.Check(BASS_ChannelGetTags(stream, BASS_TAG_META) == nullptr, "no META");
  const char* http = BASS_ChannelGetTags(stream, BASS_TAG_HTTP);
  c.Check(http != nullptr && strncmp(http, "HTTP/1.0 200", 12) == 0, "HTTP tags %s",
          http != nullptr ? http : "null");
  c.Check(DecodeUpTo(stream, 44100) == 44100, "it decodes");
  BASS_StreamFree(stream);
}

// A stream that stalls: NET_PREBUF_WAIT 0 returns at once with the
// prebuffer unfilled; the stream stalls once its data is used (STALL sync),
// and NET_READTIMEOUT ends the silent connection (DOWNLOAD sync).
CONFORMANCE_CASE(network, a_stall_prebuf_wait_and_readtimeout) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
  BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 300);
  const double start = Now();
  const HSTREAM stream = Open(server.Url("/stall.mp3"));
  const double took = Now() - start;
  c.Check(stream != 0 && took < 1, "opened (error %d) in %.2f s", ErrorOf(stream == 0), took);
  if (stream == 0) return;
  conformance::SyncLog log;
  conformance::SyncTag stall{&log, 1}, download{&log, 2};
  BASS_ChannelSetSync(stream, BASS_SYNC_STALL, 0, conformance::LogSync, &stall);
  BASS_ChannelSetSync(stream, BASS_SYNC_DOWNLOAD, 0, conformance::LogSync, &download);
  WaitFor([&] { return Pos(stream, BASS_FILEPOS_DOWNLOAD) > 0; }, 1);
  c.Check(Pos(stream, BASS_FILEPOS_BUFFERING) > 0, "BUFFERING %lld %% still to fill",
          Pos(stream, BASS_FILEPOS_BUFFERING));
  char block[4096];
  WaitFor([&] {
    BASS_ChannelGetData(stream, block, sizeof block);
    return BASS_ChannelIsActive(stream) != BASS_ACTIVE_PLAYING;
  });
  bool stalled = false;
  for (const auto& call : log.calls)
    stalled = stalled || (call.tag == 1 && call.data == 0);
  c.Check(stalled, "STALL sync with 0 %s", stalled ? "called" : "not called");
  WaitFor([&] { return Pos(stream, BASS_FILEPOS_CONNECTED) == 0; });
  const double ended = Now() - start;
  c.Check(Pos(stream, BASS_FILEPOS_CONNECTED) == 0 && ended < 3,
          "CONNECTED %lld after %.1f s, NET_READTIMEOUT 300 ms",
          Pos(stream, BASS_FILEPOS_CONNECTED), ended);
  WaitFor([&] { return log.calls.size() >= 2 && log.calls.back().tag == 2; }, 1);
  c.Check(!log.calls.empty() && log.calls.back().tag == 2, "then the DOWNLOAD sync: %s",
          conformance::Listed(log).c_str());
  BASS_StreamFree(stream);
}

// NET_PREBUF_WAIT 1 waits for the prebuffer: on a stream that stalls before
// it is full, until NET_TIMEOUT.
CONFORMANCE_CASE(network, prebuf_wait_waits_for_the_prebuffer) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 800);
  const double start = Now();
  const HSTREAM stream = Open(server.Url("/stall.mp3"));
  const double took = Now() - start;
  const int error = ErrorOf(stream == 0);
  c.Check(took > 0.7 && took < 3, "StreamCreateURL waited %.2f s, NET_TIMEOUT 800 ms", took);
  c.Note("what it answers then", "no stream, error 40", "%s, error %d",
         stream != 0 ? "a stream" : "no stream", error);
  if (stream != 0) BASS_StreamFree(stream);
}

// NET_PLAYLIST 0 takes a playlist for a file it cannot play; 1 follows it
// in StreamCreateURL, 2 in StreamCreateFile too; NET_PLAYLIST_DEPTH bounds
// how deep playlists in playlists are followed.
CONFORMANCE_CASE(network, playlists_and_their_depth) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const std::string local = conformance::FixtureOf(conformance::kLocalPlaylist,
                                                   "[playlist]\nFile1=" + server.Url("/file.mp3") +
                                                       "\nNumberOfEntries=1\nVersion=2\n");
  if (local.empty()) return;
  const struct {
    DWORD playlist, depth;
    const char* path; // null: the local playlist, by StreamCreateFile
    bool opens;
  } tries[] = {
      {0, 1, "/list.pls", false},   {1, 1, "/list.pls", true},   {1, 1, "/list.m3u", true},
      {1, 1, "/nested.m3u", false}, {1, 2, "/nested.m3u", true}, {1, 1, nullptr, false},
      {2, 1, nullptr, true},
  };
  for (const auto& t : tries) {
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, t.playlist);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST_DEPTH, t.depth);
    const HSTREAM stream =
        t.path != nullptr ? Open(server.Url(t.path))
                          : BASS_StreamCreateFile(FALSE, local.c_str(), 0, 0, BASS_STREAM_DECODE);
    const int error = ErrorOf(stream == 0);
    const bool file =
        stream != 0 && Pos(stream, BASS_FILEPOS_SIZE) == static_cast<long long>(kMp3Bytes);
    c.Check(t.opens ? file : stream == 0, "NET_PLAYLIST %u, DEPTH %u, %s: %s (error %d)",
            t.playlist, t.depth, t.path != nullptr ? t.path : "StreamCreateFile of a .pls",
            file          ? "the MP3 it lists"
            : stream != 0 ? "another stream"
                          : "no stream",
            error);
    if (stream != 0) BASS_StreamFree(stream);
  }
}

// A redirect is followed to the file.
CONFORMANCE_CASE(network, a_redirect_is_followed) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const HSTREAM stream = Open(server.Url("/redirect"));
  c.Check(stream != 0 && server.Requests("/file.mp3") == 1 &&
              Pos(stream, BASS_FILEPOS_SIZE) == static_cast<long long>(kMp3Bytes),
          "a stream %s (error %d), %d requests of the file it names", stream ? "made" : "not made",
          ErrorOf(stream == 0), server.Requests("/file.mp3"));
  if (stream != 0) BASS_StreamFree(stream);
}

// The download callback gets every byte served and then a null buffer;
// with STATUS, the response headers first; with an offset, the file from
// there, asked for with a Range.
CONFORMANCE_CASE(network, the_download_callback_status_and_offset) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const struct {
    const char* name;
    DWORD flags, offset;
  } tries[] = {{"plain", 0, 0}, {"STATUS", BASS_STREAM_STATUS, 0}, {"offset 4170", 0, 4170}};
  for (const auto& t : tries) {
    Downloaded got;
    const HSTREAM stream = Open(server.Url("/file.mp3"), t.flags, Download, &got, t.offset);
    WaitFor([&] {
      std::lock_guard lock(got.mutex);
      return got.ended;
    });
    std::lock_guard lock(got.mutex);
    const bool status = t.flags != 0;
    const size_t headers = status ? got.first.size() : 0;
    const size_t wanted = kMp3Bytes - t.offset;
    c.Check(stream != 0 && got.bytes - headers == wanted && got.ended && !got.afterEnd,
            "%s: %zu bytes in %d calls, %s a null buffer", t.name, got.bytes - headers, got.calls,
            got.ended ? "then" : "without");
    if (status)
      c.Check(got.first.compare(0, 12, "HTTP/1.1 200") == 0, "STATUS: first %s",
              got.first.substr(0, 15).c_str());
    if (t.offset != 0) {
      const bool range =
          server.LastRequest("/file.mp3").find("\r\nRange: bytes=4170-") != std::string::npos;
      c.Check(range, "offset: Range %s", range ? "bytes=4170-" : "not asked");
    }
    if (stream != 0) BASS_StreamFree(stream);
  }
}

// Decodes a second of /file.mp3 and, once all of it has come, seeks back to
// its start: whether that was taken, and the errors.
struct BackToStart {
  bool taken;
  int opened, error;
  size_t decoded;
};
BackToStart SeekBack(LoopbackServer& server, DWORD flags) {
  const HSTREAM stream = Open(server.Url("/file.mp3"), flags);
  BackToStart b{};
  b.opened = ErrorOf(stream == 0);
  b.decoded = DecodeUpTo(stream, 2 * 44100);
  WaitFor([&] { return Pos(stream, BASS_FILEPOS_CONNECTED) == 0; });
  b.taken = stream != 0 && BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE);
  b.error = ErrorOf(!b.taken);
  if (stream != 0) BASS_StreamFree(stream);
  return b;
}

// BLOCK keeps no whole file: no going back.
CONFORMANCE_CASE(network, block_keeps_no_file_to_seek_in) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const BackToStart b = SeekBack(server, BASS_STREAM_BLOCK);
  c.Check(b.opened == 0 && !b.taken, "BLOCK (error %d), %zu bytes decoded: back to 0 %s (error %d)",
          b.opened, b.decoded, b.taken ? "taken" : "refused", b.error);
}

// Without BLOCK the file is kept: back to its start.
CONFORMANCE_CASE(network, a_file_is_kept_to_seek_in) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const BackToStart b = SeekBack(server, 0);
  c.Check(b.opened == 0 && b.taken, "plain (error %d), %zu bytes decoded: back to 0 %s (error %d)",
          b.opened, b.decoded, b.taken ? "taken" : "refused", b.error);
}

// A chained Ogg stream over HTTP: the first song's tags, one OGG_CHANGE,
// then the second's.
CONFORMANCE_CASE(network, a_chained_ogg_stream) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const HSTREAM stream = Open(server.Url("/chained.ogg"));
  c.Check(stream != 0, "opened (error %d)", ErrorOf(stream == 0));
  if (stream == 0) return;
  c.Check(ListHas(BASS_ChannelGetTags(stream, BASS_TAG_OGG), "TITLE=first"), "TITLE=first");
  conformance::SyncLog log;
  conformance::SyncTag tag{&log, 1};
  BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, conformance::LogSync, &tag);
  DecodeUpTo(stream, 1 << 20);
  c.Check(log.calls.size() == 1 &&
              ListHas(BASS_ChannelGetTags(stream, BASS_TAG_OGG), "TITLE=second"),
          "%zu OGG_CHANGE syncs, then TITLE=second", log.calls.size());
  BASS_StreamFree(stream);
}

// NET_RESUME: the share of the buffer a stalled stream waits for, taken and
// read back on an internet stream.
CONFORMANCE_CASE(network, net_resume_is_an_attribute_of_internet_streams) {
  SavedOptions saved;
  LoopbackServer server;
  if (!Started(c, server)) return;
  const HSTREAM stream = Open(server.Url("/file.mp3"));
  const int set = ErrorOf(!BASS_ChannelSetAttribute(stream, BASS_ATTRIB_NET_RESUME, 50));
  float value = 0;
  const int get = ErrorOf(!BASS_ChannelGetAttribute(stream, BASS_ATTRIB_NET_RESUME, &value));
  c.Check(stream != 0 && set == 0 && get == 0 && value == 50, "set: error %d; read: error %d, %g",
          set, get, value);
  if (stream != 0) BASS_StreamFree(stream);
}
