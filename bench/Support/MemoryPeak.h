// The process's resident memory, now and at its highest while a MemoryPeak lives.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tamrin::bench {

// From the kernel, in MiB.
inline double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// Sampled every 20 ms.
class MemoryPeak {
 public:
  MemoryPeak() : thread_([this] {
    while (!stop_) {
      peak_ = std::max(peak_.load(), residentMiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }) {}
  ~MemoryPeak() { finish(); }
  MemoryPeak(const MemoryPeak&) = delete;
  MemoryPeak& operator=(const MemoryPeak&) = delete;
  double finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

}  // namespace tamrin::bench
