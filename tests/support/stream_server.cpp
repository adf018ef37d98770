/*
 * Accepts loopback connections on one thread and gives each a worker thread, which reads the
 * request head and then calls the test's function. Blocking steps here are cut into short waits so
 * that the atomic stop flag is noticed soon. Sockets stay open until the destructor has joined the
 * workers.
 */
#include "stream_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

StreamServer::StreamServer(Answer answer) : answer_(std::move(answer)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

StreamServer::~StreamServer() {
  stopping_ = true;
  // The accepting thread is joined first, so no worker or socket can be added while the lists are
  // walked.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (std::thread& worker : workers_)
    worker.join();
  for (int s : sockets_)
    close(s);
  if (listener_ >= 0) close(listener_);
}

std::string StreamServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool StreamServer::Send(int connection, const std::string& bytes) const {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (stopping_) return false;
    pollfd p{connection, POLLOUT, 0};
    // A peer that reads slowly only causes another round, with the stop flag checked each time.
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool StreamServer::Drip(int connection, const std::string& bytes, int gapMs) const {
  for (char c : bytes) {
    if (!Send(connection, std::string(1, c))) return false;
    // Sleeps in steps of 10 ms, so a gap of 25 takes three steps, about 30 ms.
    for (int waited = 0; waited < gapMs && !stopping_; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_;
}

void StreamServer::Run() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    sockets_.push_back(connection);
    workers_.emplace_back([this, connection] {
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
        pollfd r{connection, POLLIN, 0};
        if (poll(&r, 1, 50) <= 0) continue;
        // Reading single bytes leaves anything after the blank line in the socket for the answer
        // function.
        if (recv(connection, &c, 1, 0) != 1) return;
        head += c;
      }
      if (!stopping_) answer_(connection, head);
      // Ends the body for the peer, while the descriptor stays valid until the destructor closes
      // it.
      shutdown(connection, SHUT_WR);
    });
  }
}
