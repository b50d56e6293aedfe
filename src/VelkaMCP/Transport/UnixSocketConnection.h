#pragma once

#include "Platform/MCP/MCPTransport.h"
#include "Platform/MCP/NamedThread.h"

#include <memory>
#include <mutex>
#include <string>

namespace velka {

class UnixSocketListenerState;

// One accepted client's descriptor, shared by the listener's slots and the connection transport.
// Every use goes through a dup taken under the lock, so a closed and reused descriptor number is
// never touched; close() shuts the socket down first, waking any blocked read or write.
class UnixSocketConnectionFD : public std::enable_shared_from_this<UnixSocketConnectionFD> {
 public:
  UnixSocketConnectionFD(int fd, std::weak_ptr<UnixSocketListenerState> owner) : fd_(fd), owner_(std::move(owner)) {}
  ~UnixSocketConnectionFD();

  void close();
  bool isClosed() const;
  // Writes all bytes; throws UnixSocketError (notConnected, "dup", "write").
  void write(const std::string& bytes);
  // One read through a dup: bytes read, 0 at end of input, -1 with the error number in `error`.
  long readSome(char* buffer, std::size_t size, int& error);
  // A duplicate of the descriptor taken under the lock (the caller closes it), or -1 with errno
  // set (EBADF once closed): once the record is shared, its own number may be closed and reused
  // by another thread at any moment.
  int duplicate() const;

 private:
  mutable std::mutex mutex_;
  const int fd_;
  std::weak_ptr<UnixSocketListenerState> owner_;
  bool closed_ = false;
};

// One authenticated client as a protocol transport: newline framing, at most 8 MiB per line
// (a longer line ends the connection), bytes after the token line delivered first.
class UnixSocketConnectionTransport : public platform::MCPTransport,
                                      public std::enable_shared_from_this<UnixSocketConnectionTransport> {
 public:
  static constexpr std::size_t kMaximumMessageBytes = 8 * 1024 * 1024;

  UnixSocketConnectionTransport(std::shared_ptr<UnixSocketListenerState> listener,
                                std::shared_ptr<UnixSocketConnectionFD> connection, std::string initialBytes);
  ~UnixSocketConnectionTransport() override;

  void connect() override;
  void disconnect() override;
  void send(const std::string& message) override;
  std::shared_ptr<platform::MCPMessageStream> receive() override;

  const std::shared_ptr<UnixSocketListenerState>& listener() const { return listener_; }
  const std::shared_ptr<UnixSocketConnectionFD>& connection() const { return connection_; }
  bool isConnected() const;
  void setConnected(bool connected);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<UnixSocketListenerState> listener_;
  std::shared_ptr<UnixSocketConnectionFD> connection_;
  std::string initialBytes_;
  bool connected_ = false;
  bool receiveStarted_ = false;
  platform::NamedThread reader_;
};

}  // namespace velka
