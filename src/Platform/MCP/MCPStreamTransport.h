#pragma once

#include "Platform/MCP/MCPTransport.h"
#include "Platform/MCP/NamedThread.h"

#include <cstddef>
#include <memory>
#include <mutex>

namespace platform {

// Newline-delimited messages over a pair of file descriptors (a pipe, a socket, stdin/stdout).
// A line longer than maximumLineBytes ends the stream, as does end of input or a read error.
class MCPStreamTransport : public MCPTransport {
 public:
  static constexpr std::size_t kMaximumLineBytes = 8 * 1024 * 1024;

  // The descriptors stay owned by the caller unless closeOnDisconnect is set.
  MCPStreamTransport(int readFD, int writeFD, bool closeOnDisconnect = false,
                     std::size_t maximumLineBytes = kMaximumLineBytes);
  ~MCPStreamTransport() override;

  void connect() override;
  void disconnect() override;
  void send(const std::string& message) override;
  std::shared_ptr<MCPMessageStream> receive() override;

 private:
  void readLoop(std::shared_ptr<MCPMessageStream> stream);

  std::mutex mutex_;
  int readFD_;
  int writeFD_;
  int stopPipe_[2] = {-1, -1};
  bool closeOnDisconnect_;
  std::size_t maximumLineBytes_;
  bool connected_ = false;
  bool receiveStarted_ = false;
  NamedThread reader_;
};

// The process's standard input and output.
class MCPStdioTransport : public MCPStreamTransport {
 public:
  MCPStdioTransport();
};

}  // namespace platform
