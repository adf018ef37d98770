// A server on 127.0.0.1 whose every connection is answered by the test's
// own function on a thread of its own: for what a real station will not do
// on demand (endless bodies sent fast, pauses, drips, ICY answers,
// metadata of any shape). Stopped, connections closed, when the object goes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StreamServer {
public:
  // `answer` gets the connection and the request's head; it should return
  // once `Stopping()` is true.
  using Answer = std::function<void(int connection, const std::string& head)>;

  explicit StreamServer(Answer answer);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  std::string Url(const std::string& path) const;
  bool Stopping() const { return stopping_; }
  int Connections() const { return connections_; }

  // Writes all of `bytes`; false once the peer has gone or the server stops.
  bool Send(int connection, const std::string& bytes) const;
  // Sends `bytes` a byte at a time, `gapMs` apart, until done or stopped.
  bool Drip(int connection, const std::string& bytes, int gapMs) const;

private:
  void Run();

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> connections_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> sockets_;
};
