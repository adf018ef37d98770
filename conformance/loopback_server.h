// The network topic's own HTTP server on 127.0.0.1: a thread and a socket
// inside the mod, so that the same cases run on a PC and in the game. It
// serves the suite's own streams (see kPaths in loopback_server.cpp) and
// records each request's headers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace conformance {

// What the server sends: a file of known length, a station with ICY
// metadata whose title changes twice, a stream that stalls, one that never
// answers, playlists, a redirect.
inline constexpr unsigned kNetWavBytes = 44 + 4 * 44100 * 4; // 4 s of 16-bit stereo
inline constexpr unsigned kNetMp3Frames = 200;
inline constexpr unsigned kMp3FrameBytes = 417; // 128 kbit/s at 44100 Hz
inline constexpr unsigned kStationMetaint = 8192;
inline constexpr const char* kStationName = "Conformance station";
// The titles, each for kTitleBlocks metadata blocks, the last for good.
inline constexpr const char* kStationTitles[3] = {"First song", "Second song", "Third song"};
inline constexpr unsigned kTitleBlocks = 2;
inline constexpr unsigned kStallFrames = 20; // sent before the stall

class LoopbackServer {
public:
  LoopbackServer() = default;
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Listens on a free port of 127.0.0.1; false where no socket opens (a game
  // without the permission, say), with errno set.
  bool Start();
  // Ends every connection and joins every thread.
  void Stop();

  // "http://127.0.0.1:PORT/path".
  std::string Url(const char* path) const;
  // A port of 127.0.0.1 that nothing listens on.
  static int RefusedPort();
  // The header block of the last request for `path`; empty if none came.
  std::string LastRequest(const char* path);
  // How many requests came for `path`.
  int Requests(const char* path);

private:
  void Accept();
  void Serve(int fd);
  bool Send(int fd, const std::string& bytes);
  // Waits `ms` or until the server stops or the client goes; false then.
  bool Idle(int fd, int ms);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<std::pair<std::string, std::string>> requests_; // path, headers
};

} // namespace conformance
