#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tamrin {

// One LUT file known to the LUT library: its file name, where it is, the cube's edge length when
// it parsed (0 otherwise) and whether it parsed as a 3D cube.
struct LUTEntry {
  std::string name;
  std::filesystem::path url;
  std::int64_t size = 0;
  bool valid = false;

  bool operator==(const LUTEntry&) const = default;
};

}  // namespace tamrin
