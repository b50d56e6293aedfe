#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Bytes from the kernel's CSPRNG (getrandom). Throws std::system_error when the kernel refuses.
void secureRandomBytes(void* out, std::size_t count);
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

}  // namespace platform
