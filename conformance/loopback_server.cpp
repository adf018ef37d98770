// The loopback HTTP server: one thread accepts, one thread serves each
// connection. Every wait polls the connection and a pipe that Stop writes
// to, so that a stalled or endless answer ends as soon as the case is done.
#include "loopback_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixture_files.h"

namespace conformance {

namespace {

// How long a connection waits for its request.
constexpr int kRequestMs = 2000;

std::string Header(const std::string& request, const char* name) {
  const std::string key = std::string("\r\n") + name + ":";
  for (size_t at = 0; (at = request.find("\r\n", at)) != std::string::npos; at += 2) {
    if (strncasecmp(request.c_str() + at, key.c_str(), key.size()) != 0) continue;
    size_t from = at + key.size();
    while (from < request.size() && request[from] == ' ')
      ++from;
    return request.substr(from, request.find("\r\n", from) - from);
  }
  return "";
}

std::string Mp3Frames(unsigned count) {
  std::string frames;
  const std::string frame = SilentMp3Frame();
  for (unsigned i = 0; i < count; ++i)
    frames += frame;
  return frames;
}

std::string Answer(const char* status, const char* type, const std::string& body,
                   const char* more = "") {
  char head[512];
  snprintf(head, sizeof head,
           "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nX-Conformance: "
           "yes\r\n%sConnection: close\r\n\r\n",
           status, type, body.size(), more);
  return head + body;
}

// The metadata block for the `block`th stretch of a station's audio.
std::string MetaBlock(unsigned block) {
  const unsigned title = block / kTitleBlocks < 3 ? block / kTitleBlocks : 2;
  std::string text = std::string("StreamTitle='") + kStationTitles[title] + "';";
  const size_t sixteens = (text.size() + 15) / 16;
  text.resize(sixteens * 16, '\0');
  return static_cast<char>(sixteens) + text;
}

} // namespace

bool LoopbackServer::Start() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe(wake_) != 0) {
    const int error = errno;
    close(listener_);
    listener_ = -1;
    errno = error;
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
  return true;
}

void LoopbackServer::Stop() {
  if (listener_ < 0) return;
  stopping_ = true;
  const char byte = 0;
  while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  acceptor_.join();
  // No new connection comes once the acceptor has ended.
  for (std::thread& connection : connections_)
    connection.join();
  connections_.clear();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
  listener_ = -1;
}

std::string LoopbackServer::Url(const char* path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd); // bound but never listening: refused until another takes it
  return ntohs(address.sin_port);
}

std::string LoopbackServer::LastRequest(const char* path) {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
    if (it->first == path) return it->second;
  return "";
}

int LoopbackServer::Requests(const char* path) {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& request : requests_)
    count += request.first == path;
  return count;
}

void LoopbackServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      Serve(fd);
      close(fd);
    });
  }
}

bool LoopbackServer::Idle(int fd, int ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  const int ready = poll(fds, 2, ms);
  if (stopping_ || fds[1].revents != 0) return false;
  // Readable after the request: the client closed (or sent what we ignore).
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char byte;
    if (recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) return false;
  }
  return true;
}

bool LoopbackServer::Send(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, 5000) <= 0 || stopping_ || fds[1].revents != 0) return false;
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return false;
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void LoopbackServer::Serve(int fd) {
  std::string request;
  char block[2048];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, kRequestMs) <= 0 || stopping_ || fds[1].revents != 0) return;
    const ssize_t n = recv(fd, block, sizeof block, 0);
    if (n <= 0) return;
    request.append(block, static_cast<size_t>(n));
  }
  const size_t space = request.find(' ');
  const size_t end = request.find(' ', space + 1);
  const std::string path = space == std::string::npos || end == std::string::npos
                               ? ""
                               : request.substr(space + 1, end - space - 1);
  {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(path, request.substr(0, request.find("\r\n\r\n") + 2));
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  if (path == "/file.wav") {
    // In blocks a little apart, so that a case sees the download under way.
    const std::string answer = Answer("200 OK", "audio/wav", PlainWav(4 * 44100));
    for (size_t at = 0; at < answer.size(); at += 65536)
      if (!Send(fd, answer.substr(at, 65536)) || !Idle(fd, 10)) return;
  } else if (path == "/file.mp3") {
    const std::string frames = Mp3Frames(kNetMp3Frames);
    const std::string range = Header(request, "Range");
    unsigned long from = 0;
    if (sscanf(range.c_str(), "bytes=%lu-", &from) == 1 && from < frames.size()) {
      char more[96];
      snprintf(more, sizeof more, "Content-Range: bytes %lu-%zu/%zu\r\n", from, frames.size() - 1,
               frames.size());
      Send(fd, Answer("206 Partial Content", "audio/mpeg", frames.substr(from), more));
    } else {
      Send(fd, Answer("200 OK", "audio/mpeg", frames));
    }
  } else if (path == "/chained.ogg") {
    Send(fd, Answer("200 OK", "application/ogg", ChainedOgg()));
  } else if (path == "/station.mp3") {
    const bool meta = Header(request, "Icy-MetaData") == "1";
    char head[256];
    snprintf(
        head, sizeof head,
        meta ? "ICY 200 OK\r\nicy-name: %s\r\nicy-metaint: %u\r\nContent-Type: audio/mpeg\r\n\r\n"
             : "HTTP/1.0 200 OK\r\nicy-name: %s\r\nContent-Type: audio/mpeg\r\n\r\n",
        kStationName, kStationMetaint);
    if (!Send(fd, head)) return;
    // Endless: frame after frame, the metadata between every metaint bytes.
    const std::string frames = Mp3Frames(64);
    size_t at = 0;
    for (unsigned block = 0;; ++block) {
      std::string audio;
      while (audio.size() < kStationMetaint) {
        const size_t take = std::min(kStationMetaint - audio.size(), frames.size() - at);
        audio.append(frames, at, take);
        at = (at + take) % frames.size();
      }
      if (!Send(fd, audio) || (meta && !Send(fd, MetaBlock(block))) || !Idle(fd, 0)) return;
    }
  } else if (path == "/stall.mp3") {
    if (!Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + Mp3Frames(kStallFrames)))
      return;
    while (Idle(fd, 100)) {
    }
  } else if (path == "/silent") {
    while (Idle(fd, 100)) {
    }
  } else if (path == "/list.pls") {
    Send(fd, Answer("200 OK", "audio/x-scpls",
                    "[playlist]\nFile1=" + base + "/file.mp3\nNumberOfEntries=1\nVersion=2\n"));
  } else if (path == "/list.m3u") {
    Send(fd, Answer("200 OK", "audio/x-mpegurl", "#EXTM3U\n" + base + "/file.mp3\n"));
  } else if (path == "/nested.m3u") {
    Send(fd, Answer("200 OK", "audio/x-mpegurl", "#EXTM3U\n" + base + "/list.pls\n"));
  } else if (path == "/redirect") {
    Send(fd, Answer("302 Found", "text/plain", "", "Location: /file.mp3\r\n"));
  } else {
    Send(fd, Answer("404 Not Found", "text/plain", "not here\n"));
  }
}

} // namespace conformance
