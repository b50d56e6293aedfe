#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Starts a detached-or-joinable POSIX thread with a name and a stack size (the kernel keeps only
// 15 bytes of a name: the last ones are kept). Throws std::system_error when the thread cannot be created.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(const std::string& name, std::size_t stackSize, std::function<void()> body);
  ~NamedThread();
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;

  bool joinable() const { return started_; }
  bool isCurrent() const;
  void join();
  void detach();

 private:
  unsigned long handle_ = 0;
  bool started_ = false;
};

}  // namespace platform
