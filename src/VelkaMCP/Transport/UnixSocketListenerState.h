#pragma once

#include "VelkaMCP/AuditEntry.h"
#include "VelkaMCP/Transport/UnixSocketConnection.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace velka {

// The listening side of the socket: the non-blocking listener, a wake pipe, and the two slots of
// the client presenting its token (candidate) and the client being served (active).
class UnixSocketListenerState : public std::enable_shared_from_this<UnixSocketListenerState> {
 public:
  static std::shared_ptr<UnixSocketListenerState> make(int fd);  // throws UnixSocketError
  ~UnixSocketListenerState();

  void close();
  void cancelAccept();
  void drainWakePipe();
  int acceptDescriptor();
  std::shared_ptr<UnixSocketConnectionFD> installCandidate(int fd);
  void rejectCandidate(const std::shared_ptr<UnixSocketConnectionFD>& record);
  bool promoteCandidate(const std::shared_ptr<UnixSocketConnectionFD>& record);
  void release(const UnixSocketConnectionFD* record);

  // Accept-slot bookkeeping used by the server transport.
  std::mutex& mutex() { return mutex_; }
  std::condition_variable& condition() { return condition_; }
  bool open_ = true;
  bool accepting_ = false;
  bool acceptCancelled_ = false;
  std::shared_ptr<UnixSocketConnectionFD> candidate_;
  std::shared_ptr<UnixSocketConnectionFD> active_;

 private:
  explicit UnixSocketListenerState(int fd) : fd_(fd) {}
  void wake();

  std::mutex mutex_;
  std::condition_variable condition_;
  int fd_;
  int wakeReadFD_ = -1;
  int wakeWriteFD_ = -1;
  bool descriptorsClosed_ = false;
};

}  // namespace velka
