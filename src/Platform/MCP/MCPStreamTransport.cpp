/*
 * Splits bytes from a descriptor into lines on a reader thread and writes outgoing messages as
 * lines. connect() creates a stop pipe, receive() starts the reader, and the reader polls the
 * input together with that pipe, so one byte from disconnect() wakes it. The mutex guards the
 * connection flags and sends; the reader takes it at its end to give up descriptors the transport
 * owns.
 */
#include "Platform/MCP/MCPStreamTransport.h"

#include "Platform/MCP/MCPError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kReadChunk = 16384;

// write() may take part of the data, so the loop advances until nothing is left. A signal is
// retried, and a return of zero is reported as EIO so the loop cannot spin.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

MCPStreamTransport::MCPStreamTransport(int readFD, int writeFD, bool closeOnDisconnect,
                                       std::size_t maximumLineBytes)
    : readFD_(readFD), writeFD_(writeFD), closeOnDisconnect_(closeOnDisconnect),
      maximumLineBytes_(maximumLineBytes) {}

// The reader must be gone before the pipe is closed, since it polls that descriptor. If it has
// already closed the data descriptors they are -1 here and are skipped.
MCPStreamTransport::~MCPStreamTransport() {
  disconnect();
  reader_.join();
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
  if (closeOnDisconnect_) {
    if (readFD_ >= 0) ::close(readFD_);
    // A socket may serve as both ends; its descriptor is closed once.
    if (writeFD_ >= 0 && writeFD_ != readFD_) ::close(writeFD_);
  }
}

void MCPStreamTransport::connect() {
  std::lock_guard lock(mutex_);
  if (connected_) return;
  // The pipe is created on the first connect and kept until destruction. Being non-blocking, it
  // cannot make disconnect() hang when it is full.
  if (stopPipe_[0] < 0 && ::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
  connected_ = true;
}

void MCPStreamTransport::disconnect() {
  std::lock_guard lock(mutex_);
  if (!connected_ && stopPipe_[1] < 0) return;
  connected_ = false;
  if (stopPipe_[1] >= 0) {
    // The byte is not read back, so the pipe stays readable and the reader sees the stop even if
    // it was not in poll() at that moment.
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(stopPipe_[1], &byte, 1);
  }
  if (closeOnDisconnect_) {
    if (readFD_ >= 0) ::shutdown(readFD_, SHUT_RDWR);
  }
}

// The lock covers the whole line, so concurrent sends cannot mix their bytes. The message must
// hold no raw newline, as that is the separator; mcpEncode() yields a single line.
void MCPStreamTransport::send(const std::string& message) {
  std::lock_guard lock(mutex_);
  if (!connected_) throw MCPError(MCPError::internalError, "Transport is not connected");
  std::string line = message;
  line.push_back('\n');
  writeAll(writeFD_, line.data(), line.size());
}

std::shared_ptr<MCPMessageStream> MCPStreamTransport::receive() {
  std::lock_guard lock(mutex_);
  // Misuse is reported through a stream that has already failed, not by an exception from this
  // call.
  if (!connected_)
    return MCPMessageStream::failed(
        std::make_exception_ptr(MCPError(MCPError::internalError, "Transport is not connected")));
  if (receiveStarted_)
    return MCPMessageStream::failed(
        std::make_exception_ptr(MCPError(MCPError::internalError, "Receive already started")));
  receiveStarted_ = true;
  // The queue may hold four lines of maximum length, 32 MiB at the default limit, before the
  // reader has to wait.
  auto stream = std::make_shared<MCPMessageStream>(4 * maximumLineBytes_);
  reader_ = NamedThread("mcp.stream.reader", 1 << 20, [this, stream] { readLoop(stream); });
  return stream;
}

void MCPStreamTransport::readLoop(std::shared_ptr<MCPMessageStream> stream) {
  std::string pending;
  std::vector<char> buffer(kReadChunk);
  std::size_t scanFrom = 0;  // pending holds no newline before this offset
  for (;;) {
    // Takes out the complete lines. With "a\n\nbc" pending, "a" is pushed, the empty line is
    // skipped, "bc" stays, and scanFrom becomes 2 so those bytes are not searched again.
    std::size_t start = 0;
    for (;;) {
      auto newline = pending.find('\n', std::max(start, scanFrom));
      if (newline == std::string::npos) break;
      std::size_t length = newline - start;
      if (length > maximumLineBytes_) goto done;
      if (length > 0 && !stream->push(pending.substr(start, length))) goto done;
      start = newline + 1;
    }
    pending.erase(0, start);
    scanFrom = pending.size();
    // Limits a line whose newline has not come yet, so pending never exceeds the maximum by more
    // than one read chunk.
    if (pending.size() > maximumLineBytes_) break;
    pollfd fds[2] = {{readFD_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop pipe is tested before the input, so a stop wins over data that is still waiting.
    if (fds[1].revents != 0) break;
    ssize_t n = ::read(readFD_, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero is end of input. Text after the last newline is not pushed.
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
  }
done:
  // The endings above all finish the stream without an error, so the consumer sees a normal end.
  stream->finish();
  std::lock_guard lock(mutex_);
  if (closeOnDisconnect_) {
    if (readFD_ >= 0) ::close(readFD_);
    if (writeFD_ >= 0 && writeFD_ != readFD_) ::close(writeFD_);
    // With -1 stored, a later send fails instead of writing to a descriptor number the process has
    // since reused.
    readFD_ = writeFD_ = -1;
  }
}

MCPStdioTransport::MCPStdioTransport() : MCPStreamTransport(STDIN_FILENO, STDOUT_FILENO) {}

}  // namespace platform
