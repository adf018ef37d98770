// Servers on 127.0.0.1 for the tests of internet streams, each on a port of
// its own that the kernel picks, stopped when the object goes.
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// HTTP/1.1, one request per connection: fixed bodies by path (404 for any
// other), each request's head kept. With a certificate and its key, HTTPS.
class LoopbackServer {
public:
  struct Resource {
    std::string body;
    std::string contentType = "application/octet-stream";
    // Only this many bytes of the body go out until Release(); -1: all.
    long holdAfter = -1;
    bool ranges = false;       // answers "Range: bytes=N-" with 206
    std::string location = ""; // when given, a redirect there instead of the body
  };

  LoopbackServer();
  LoopbackServer(const char* certificateFile, const char* keyFile);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  // "http://127.0.0.1:PORT/path", or https.
  std::string Url(const std::string& path) const;
  void Serve(const std::string& path, Resource resource);
  // Lets the held bodies go on to their end.
  void Release();
  // The heads of the requests received so far, in order.
  std::vector<std::string> Requests() const;
  // Blocks until `count` requests have been received.
  void WaitForRequests(size_t count) const;

private:
  void Run();
  void Answer(int connection);
  // Writes on the plain socket or over TLS; false when the peer has gone.
  bool Send(int connection, SSL* tls, const std::string& bytes);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  SSL_CTX* tlsContext_ = nullptr;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Resource> resources_;
  std::vector<std::string> requests_;
  bool released_ = false;
  bool stopping_ = false;
};

// A server that takes connections (the kernel completes them) but never
// reads or answers.
class SilentServer {
public:
  SilentServer();
  ~SilentServer();
  std::string Url(const std::string& path) const;

private:
  int listener_ = -1;
  uint16_t port_ = 0;
};

// A loopback port where nothing listens: connections are refused.
uint16_t ClosedPort();
