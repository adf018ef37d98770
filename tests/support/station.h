// What the tests of the host BASS's internet streams and the radio benchmark
// share: a station's answers made by hand, BASS started as stations meet it,
// and what the process itself holds (threads, memory).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "bass/bass_types.h"
#include "bass_host.h"

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A station's answer without a length: the body ends when the connection
// does. `more` holds further header lines, each ending in CRLF.
inline std::string StationHead(const std::string& type, const std::string& more = "") {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n" + more + "\r\n";
}

// `audio` with a Shoutcast metadata block after every `interval` bytes, the
// n-th made by `text(n)`; an empty text is an empty block (length 0).
template <class Text> std::string WithMeta(const std::string& audio, size_t interval, Text text) {
  std::string out;
  for (size_t at = 0, n = 0; at < audio.size(); at += interval, ++n) {
    out += audio.substr(at, interval);
    if (at + interval > audio.size()) break;
    const std::string t = text(n);
    const size_t blocks = (t.size() + 15) / 16;
    out += static_cast<char>(blocks);
    out += t;
    out.append(blocks * 16 - t.size(), '\0');
  }
  return out;
}

// BASS on "No sound" into the WAV file `output`, with BASS's own network
// defaults but a timeout of 5 s; false with BASS's error when Init fails.
inline bool StartForStations(const char* output) {
  setenv("SONARCH_BASS_OUTPUT", output, 1);
  if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) return false;
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
  BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 0);
  BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 5000);
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 75);
  BASS_SetConfig(BASS_CONFIG_NET_META, 1);
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 1);
  return true;
}

inline void StopForStations() {
  BASS_Free();
  unsetenv("SONARCH_BASS_OUTPUT");
}

// The threads this process runs now.
inline int Threads() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// The threads this process runs once those that are ending have gone: a
// thread that has told it is done may still be on its way out for a moment.
inline int ThreadsSettledAt(int expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int n = Threads();
  while (n != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = Threads();
  }
  return n;
}

inline size_t ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  size_t total = 0, resident = 0;
  in >> total >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
