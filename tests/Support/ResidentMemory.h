#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tamrin::test {

// This process's memory as the kernel counts it, in bytes: "VmRSS" now, "VmHWM" at its peak
// since the peak was last reset; -1 when the field is missing.
inline std::int64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return -1;
}

// From here on, VmHWM is the peak of what follows.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tamrin::test
