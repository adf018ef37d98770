/*
 * Runs small HTTP or HTTPS servers on loopback ports for tests. One thread polls the listener and
 * a wake pipe, and answers one connection at a time, so a held body also delays later connections
 * until it is released or the server stops. The test's thread and the server's thread share the
 * resources, the request heads and two flags under one mutex, with one condition variable
 * announcing changes. The other servers here only listen, or give their port up at once.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A socket listening on 127.0.0.1 at a port of the kernel's choice.
int Listen(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in `address` is zero, so bind lets the kernel pick one, and getsockname then reads
  // back which it was.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::string BaseUrl(const char* scheme, uint16_t port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

// The first N of a "Range: bytes=N-" header, or -1.
long RangeStart(const std::string& head) {
  // The search starts after the first CRLF, so the request line itself is never matched. The
  // header name matches in any case, and strtol stops at the dash: "Range: bytes=100-" gives 100.
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    const char* line = head.c_str() + at + 2;
    if (strncasecmp(line, "Range: bytes=", 13) == 0) return strtol(line + 13, nullptr, 10);
  }
  return -1;
}

} // namespace

LoopbackServer::LoopbackServer() {
  // A client that goes away mid-body must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  listener_ = Listen(port_);
  if (listener_ < 0 || pipe(wake_) != 0) return;
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::LoopbackServer(const char* certificateFile, const char* keyFile) {
  tlsContext_ = SSL_CTX_new(TLS_server_method());
  if (tlsContext_ == nullptr ||
      SSL_CTX_use_certificate_file(tlsContext_, certificateFile, SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tlsContext_, keyFile, SSL_FILETYPE_PEM) != 1)
    return;
  signal(SIGPIPE, SIG_IGN);
  listener_ = Listen(port_);
  if (listener_ < 0 || pipe(wake_) != 0) return;
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // The server thread may be blocked in poll or waiting to send a held body. The flag with the
    // notification ends the second wait, and the byte in the pipe ends the first. The descriptors
    // are closed only after the join, as the thread uses them until then.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (wake_[1] >= 0 && write(wake_[1], "x", 1) != 1) abort();
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  SSL_CTX_free(tlsContext_);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return BaseUrl(tlsContext_ != nullptr ? "https" : "http", port_) + path;
}

void LoopbackServer::Serve(const std::string& path, Resource resource) {
  std::lock_guard lock(mutex_);
  resources_[path] = std::move(resource);
}

void LoopbackServer::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::WaitForRequests(size_t count) const {
  std::unique_lock lock(mutex_);
  // Counts every request since construction, so it returns at once when enough have already come.
  changed_.wait(lock, [&] { return requests_.size() >= count || stopping_; });
}

void LoopbackServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The wake pipe is checked before the listener, so a stop wins over a connection that is
    // waiting to be accepted.
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Bounds every read, so that a client that sends nothing cannot hang the server.
    const timeval limit{5, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Answer(connection);
    close(connection);
  }
}

bool LoopbackServer::Send(int connection, SSL* tls, const std::string& bytes) {
  if (bytes.empty()) return true;
  if (tls != nullptr) return SSL_write(tls, bytes.data(), static_cast<int>(bytes.size())) > 0;
  // send may take only part of the bytes, so the loop goes on from where it stopped.
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void LoopbackServer::Answer(int connection) {
  SSL* tls = nullptr;
  if (tlsContext_ != nullptr) {
    tls = SSL_new(tlsContext_);
    SSL_set_fd(tls, connection);
    if (SSL_accept(tls) != 1) {
      SSL_free(tls);
      return;
    }
  }
  std::string head;
  char buffer[4096];
  // Reads up to the blank line that ends the head, or until 64 KiB have come, the peer closes or a
  // read times out. Whatever arrived by then is still handled as a request, unless it is empty.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = tls != nullptr ? SSL_read(tls, buffer, sizeof buffer)
                                 : static_cast<int>(recv(connection, buffer, sizeof buffer, 0));
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  if (head.empty()) {
    if (tls != nullptr) SSL_free(tls);
    return;
  }
  // The path lies between the first two spaces: in "GET /a HTTP/1.1" it starts at 4 and the next
  // space is at 6, giving "/a".
  const size_t pathStart = head.find(' ') + 1;
  const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);

  Resource resource;
  bool found;
  {
    // The resource is copied so that the lock is not held while sending, and a later Serve cannot
    // change an answer under way.
    std::lock_guard lock(mutex_);
    requests_.push_back(head);
    auto it = resources_.find(path);
    found = it != resources_.end();
    if (found) resource = it->second;
  }
  changed_.notify_all();

  std::string reply;
  size_t start = 0;
  if (!found) {
    reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else if (!resource.location.empty()) {
    reply = "HTTP/1.1 302 Found\r\nLocation: " + resource.location +
            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The redirect announces a length of 0, so no body may follow it.
    resource.body.clear();
  } else {
    const size_t size = resource.body.size();
    const long range = resource.ranges ? RangeStart(head) : -1;
    // With a body of 10 bytes, "bytes=4-" gives "bytes 4-9/10" and a length of 6. A start at or
    // past the end falls back to the whole body with 200.
    if (range >= 0 && static_cast<size_t>(range) < size) {
      start = static_cast<size_t>(range);
      reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) +
              "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
    } else {
      reply = "HTTP/1.1 200 OK\r\n";
    }
    reply += "Content-Type: " + resource.contentType +
             "\r\nContent-Length: " + std::to_string(size - start) +
             "\r\nConnection: close\r\n\r\n";
  }
  const std::string body = found ? resource.body.substr(start) : "";
  // Counted from the first byte sent, not from the start of the resource: with `holdAfter` 3 and a
  // range from 4, bytes 4 to 6 go out before the wait. The head has already announced the full
  // length.
  const size_t first = resource.holdAfter < 0
                           ? body.size()
                           : std::min(body.size(), static_cast<size_t>(resource.holdAfter));
  if (Send(connection, tls, reply + body.substr(0, first)) && first < body.size()) {
    std::unique_lock lock(mutex_);
    // `released_` is never reset, so after one Release later answers do not pause here.
    changed_.wait(lock, [&] { return released_ || stopping_; });
    const bool go = !stopping_;
    lock.unlock();
    if (go) Send(connection, tls, body.substr(first));
  }
  if (tls != nullptr) {
    SSL_shutdown(tls);
    SSL_free(tls);
  }
}

SilentServer::SilentServer() { listener_ = Listen(port_); }

SilentServer::~SilentServer() {
  if (listener_ >= 0) close(listener_);
}

std::string SilentServer::Url(const std::string& path) const {
  return BaseUrl("http", port_) + path;
}

// Listening first makes the kernel choose a port that was free; the result is 0 when that fails.
uint16_t ClosedPort() {
  uint16_t port = 0;
  const int fd = Listen(port);
  if (fd >= 0) close(fd);
  return port;
}
