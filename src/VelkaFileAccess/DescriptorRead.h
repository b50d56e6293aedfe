#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velka {

// The whole content of an open file, read with positional reads from offset 0 (the descriptor's
// own offset never moves). More than `sizeLimit` bytes is refused with fileTooLarge, also when
// the file grows while it is read; `path` only names the file in that error.
std::vector<std::uint8_t> readWholeDescriptor(int fd, std::uint64_t sizeLimit,
                                              const std::string& path);

}  // namespace velka
