// CPU time of the calling thread, for benchmarks that time the GUI thread's own work apart from
// what other threads and processes do meanwhile.
#pragma once

#include <sys/resource.h>

namespace tamrin::bench {

inline double threadCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double threadCPUms() { return threadCPUSeconds() * 1e3; }

}  // namespace tamrin::bench
