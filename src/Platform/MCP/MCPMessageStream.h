#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// A stream of inbound messages between one producer (a reader thread) and one consumer (the
// server's dispatch loop). The producer finishes it normally or with an error; the consumer may
// terminate it, which runs the termination handler once (transports close their socket there).
// With a byte capacity, push() waits while that many bytes are queued, so a peer that sends faster
// than the server answers is slowed down instead of growing memory without bound.
class MCPMessageStream {
 public:
  explicit MCPMessageStream(std::size_t byteCapacity = 0);

  static std::shared_ptr<MCPMessageStream> failed(std::exception_ptr error);

  // Producer side. push() returns false once the consumer has terminated the stream.
  bool push(std::string message);
  void finish(std::exception_ptr error = nullptr);

  // Consumer side. next() blocks; nullopt at the normal end; rethrows the finishing error.
  std::optional<std::string> next();
  void terminate();
  void setOnTermination(std::function<void()> handler);

  bool isTerminated() const;
  bool isFinished() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t byteCapacity_;
  bool finished_ = false;
  bool terminated_ = false;
  std::exception_ptr error_;
  std::function<void()> onTermination_;
};

}  // namespace platform
