#pragma once

#include "VelkaMCP/AuditLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tamrin::test {

// A client of a newline-delimited stream: a socket path or an existing descriptor.
class LineClient {
 public:
  explicit LineClient(const std::string& socketPath) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    guardAgainstHangs();
  }
  explicit LineClient(int fd) : fd_(fd), connected_(true) { guardAgainstHangs(); }
  ~LineClient() { ::close(fd_); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return connected_; }
  int descriptor() const { return fd_; }
  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The next line without its newline; nullopt when the peer closed the connection.
  std::optional<std::string> readLine() {
    for (;;) {
      auto newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      char buffer[65536];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // True when the peer ended the connection (an orderly close, or a reset because it closed
  // with our bytes unread); false when it sent data or stayed silent for the guard's time.
  bool peerClosed() {
    char byte;
    ssize_t n = ::read(fd_, &byte, 1);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  // A broken server must fail the test, not hang it until the suite's time-out.
  void guardAgainstHangs() {
    timeval limit{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

// Blocks until the log holds an entry with this reason (the writer may be another thread).
inline velka::AuditEntry awaitAuditReason(velka::AuditLog& log, const std::string& reason) {
  auto stream = log.observeRecent(1000);
  for (;;) {
    auto snapshot = stream->next();
    if (!snapshot) throw std::runtime_error("audit log went away");
    for (const auto& entry : *snapshot)
      if (entry.reason() == reason) return entry;
  }
}

inline int fdOf(const LineClient& client) { return client.descriptor(); }

}  // namespace tamrin::test
