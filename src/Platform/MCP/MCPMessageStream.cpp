/*
 * Passes messages in order from pushing threads to a reader, with one mutex and one condition
 * guarding all state. finish lets the reader drain the queue before it sees the end or the error,
 * while terminate discards what is queued and releases everyone waiting.
 */
#include "Platform/MCP/MCPMessageStream.h"

namespace platform {

MCPMessageStream::MCPMessageStream(std::size_t byteCapacity) : byteCapacity_(byteCapacity) {}

std::shared_ptr<MCPMessageStream> MCPMessageStream::failed(std::exception_ptr error) {
  auto stream = std::make_shared<MCPMessageStream>();
  stream->finish(std::move(error));
  return stream;
}

bool MCPMessageStream::push(std::string message) {
  std::unique_lock lock(mutex_);
  if (byteCapacity_ > 0) {
    changed_.wait(lock, [&] {
      // An empty queue admits a message of any size; otherwise one larger than the capacity would
      // wait forever. Capacity 0 means no limit.
      return terminated_ || finished_ || queue_.empty() || queuedBytes_ + message.size() <= byteCapacity_;
    });
  }
  // The wait may have ended through finish or terminate, in which case the message is not queued.
  if (terminated_ || finished_) return false;
  queuedBytes_ += message.size();
  queue_.push_back(std::move(message));
  changed_.notify_all();
  return true;
}

void MCPMessageStream::finish(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  error_ = std::move(error);
  changed_.notify_all();
}

std::optional<std::string> MCPMessageStream::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !queue_.empty() || finished_ || terminated_; });
  if (!queue_.empty() && !terminated_) {
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= message.size();
    changed_.notify_all();
    return message;
  }
  // Reached only once the queue is drained or terminated; termination suppresses the error.
  if (error_ && !terminated_) std::rethrow_exception(error_);
  return std::nullopt;
}

void MCPMessageStream::terminate() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (terminated_) return;
    terminated_ = true;
    queue_.clear();
    queuedBytes_ = 0;
    handler = std::move(onTermination_);
    changed_.notify_all();
  }
  // Runs without the mutex, so the handler may call back into the stream.
  if (handler) handler();
}

void MCPMessageStream::setOnTermination(std::function<void()> handler) {
  bool runNow = false;
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as terminate, so a handler set during termination is neither
    // lost nor run twice.
    if (terminated_) runNow = true;
    else onTermination_ = std::move(handler);
  }
  if (runNow && handler) handler();
}

bool MCPMessageStream::isTerminated() const {
  std::lock_guard lock(mutex_);
  return terminated_;
}

bool MCPMessageStream::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

}  // namespace platform
