// The host BASS as a radio: after 1, 10 and 60 minutes of rendered audio,
// the buffer (its bytes and the audio time they hold, at the station's real
// rate) and the process's resident memory, for an MP3, a chained Ogg and a
// VBR Ogg station whose real rate is far below its nominal one; and the
// decoding cost of an MP3 and a chained Ogg station as a multiple of real
// time. The stations are loopback servers that send as fast as the stream
// takes, and the audio is rendered synchronously as fast as it decodes, so
// an hour takes seconds, and the figures hold the download's cost too.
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

#include <sndfile.h>

#include <cmath>

#include "bass/bass_types.h"
#include "bass_host.h"
#include "station.h"
#include "stream_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kRate = 44100;

size_t ResidentKb() { return ResidentBytes() / 1024; }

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

// The seconds of audio in `song`, decoded as a file.
double SecondsOf(const std::string& song) {
  const DWORD file = BASS_StreamCreateFile(1, song.data(), 0, song.size(), BASS_STREAM_DECODE);
  const double seconds = BASS_ChannelBytes2Seconds(file, BASS_ChannelGetLength(file, 0));
  BASS_StreamFree(file);
  return seconds;
}

// A quiet Ogg Vorbis song of 40 s at the highest quality: its header names
// about 500 kbit/s, while it needs about 30.
std::string QuietVbrSong() {
  const char* path = "/tmp/radio_benchmark_quiet.ogg";
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (file == nullptr) return {};
  double quality = 1.0;
  sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  std::vector<float> block(2 * 4410);
  for (int i = 0; i < 400; ++i) {
    for (size_t f = 0; f < 4410; ++f)
      block[2 * f] = block[2 * f + 1] = 0.001f * std::sin(float(f + size_t(i) * 4410) * 0.05f);
    sf_writef_float(file, block.data(), 4410);
  }
  sf_close(file);
  const std::string song = ReadAll(path);
  remove(path);
  return song;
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

  // A VBR link repeated: each repetition is a new link of the chain.
  const std::string quiet = QuietVbrSong();
  const double quietSeconds = SecondsOf(quiet);
  const std::string vbr = quiet + quiet;
  printf("The buffer (BASS's default of 5 s) after rendering, with the audio time it holds at\n"
         "the station's average real rate, and the process's resident memory:\n");
  printf("  %-34s %8s %10s %9s %12s %14s\n", "station", "rendered", "buffer KB", "buffer s",
         "resident KB", "downloaded KB");
  for (const auto& [name, song, type, seconds] :
       {std::tuple{"MP3, 128 kbit/s announced", &mp3, "audio/mpeg",
                   SecondsOf(ReadAll(SONGS_DIR "/song_one.mp3")) +
                       SecondsOf(ReadAll(SONGS_DIR "/song_two.mp3"))},
        std::tuple{"Ogg Vorbis (chained)", &ogg, "application/ogg",
                   SecondsOf(ReadAll(SONGS_DIR "/song_one.ogg")) +
                       SecondsOf(ReadAll(SONGS_DIR "/song_two.ogg"))},
        std::tuple{"Ogg Vorbis VBR, real rate 1/17", &vbr, "application/ogg", 2 * quietSeconds}}) {
    StreamServer* self = nullptr;
    auto answer = endless(song, type);
    StreamServer server([&](int connection, const std::string&) { answer(*self, connection); });
    self = &server;
    const DWORD stream =
        BASS_StreamCreateURL(server.Url("/live").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    if (stream == 0) return 1;
    const double bytesPerSecond = double(song->size()) / seconds;
    double rendered = 0;
    for (double minutes : {1.0, 10.0, 60.0}) {
      Decode(stream, minutes * 60 - rendered);
      rendered = minutes * 60;
      const QWORD buffer = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
      printf("  %-34s %4.0f min %10llu %9.1f %12zu %14llu\n", name, minutes,
             static_cast<unsigned long long>(buffer / 1024), double(buffer) / bytesPerSecond,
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
