// The host BASS as a radio: the memory of one endless MP3 station after 1,
// 10 and 60 minutes of rendered audio (its buffer and the process's resident
// memory), and the decoding cost of an MP3 and a chained Ogg station as a
// multiple of real time. The stations are loopback servers that send as
// fast as the stream takes, so the figures hold the download's cost too.
//   radio_benchmark [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bass/bass_types.h"
#include "bass_host.h"
#include "stream_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kRate = 44100;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t ResidentKb() {
  std::ifstream in("/proc/self/statm");
  size_t total = 0, resident = 0;
  in >> total >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// Decodes `stream` for `seconds` of audio; the wall-clock seconds it took.
double Decode(DWORD stream, double seconds) {
  std::vector<float> block(2 * 4410);
  const auto start = Clock::now();
  double done = 0;
  while (done < seconds) {
    const DWORD got = BASS_ChannelGetData(stream, block.data(), 4410 * 8 | BASS_DATA_FLOAT);
    if (got == DWORD(-1)) break;
    if (got == 0) std::this_thread::yield();
    done += got / 8.0 / kRate;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 3;
  const std::string mp3 = ReadAll(SONGS_DIR "/song_one.mp3") + ReadAll(SONGS_DIR "/song_two.mp3");
  const std::string ogg = ReadAll(SONGS_DIR "/song_one.ogg") + ReadAll(SONGS_DIR "/song_two.ogg");
  if (mp3.empty() || ogg.empty()) {
    fprintf(stderr, "radio_benchmark: no songs in %s\n", SONGS_DIR);
    return 1;
  }
  setenv("SONARCH_BASS_OUTPUT", "/dev/null", 1);
  if (!BASS_Init(-1, kRate, 0, nullptr, nullptr)) return 1;

  auto endless = [](const std::string* song, const char* type) {
    return [song, type](StreamServer& server, int connection) {
      if (!server.Send(connection, std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + type +
                                       "\r\nicy-br: 128\r\n\r\n"))
        return;
      while (server.Send(connection, *song)) {
      }
    };
  };

  {
    StreamServer* self = nullptr;
    auto answer = endless(&mp3, "audio/mpeg");
    StreamServer server([&](int connection, const std::string&) { answer(*self, connection); });
    self = &server;
    const DWORD stream =
        BASS_StreamCreateURL(server.Url("/live").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    if (stream == 0) return 1;
    printf("endless MP3 station (128 kbit/s announced, 5 s buffer):\n");
    printf("  %8s %12s %12s %14s\n", "rendered", "buffer KB", "resident KB", "downloaded KB");
    double rendered = 0;
    for (double minutes : {1.0, 10.0, 60.0}) {
      Decode(stream, minutes * 60 - rendered);
      rendered = minutes * 60;
      printf("  %5.0f min %12llu %12zu %14llu\n", minutes,
             static_cast<unsigned long long>(
                 BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER) / 1024),
             ResidentKb(),
             static_cast<unsigned long long>(
                 BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) / 1024));
    }
    BASS_StreamFree(stream);
  }

  for (const auto& [name, song, type] :
       {std::tuple{"MP3", &mp3, "audio/mpeg"},
        std::tuple{"Ogg Vorbis (chained)", &ogg, "application/ogg"}}) {
    std::vector<double> speeds;
    for (int round = 0; round < rounds; ++round) {
      StreamServer* self = nullptr;
      auto answer = endless(song, type);
      StreamServer server([&](int connection, const std::string&) { answer(*self, connection); });
      self = &server;
      const DWORD stream = BASS_StreamCreateURL(
          server.Url("/live").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
      if (stream == 0) return 1;
      constexpr double kSeconds = 120;
      speeds.push_back(kSeconds / Decode(stream, kSeconds));
      BASS_StreamFree(stream);
    }
    std::sort(speeds.begin(), speeds.end());
    printf("%s station: decoded at %.0f x real time (median of %d rounds of 2 min)\n", name,
           speeds[speeds.size() / 2], rounds);
  }
  BASS_Free();
  return 0;
}
