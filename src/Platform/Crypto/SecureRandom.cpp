/*
 * Fills memory with random bytes from getrandom, looping because one call may deliver fewer bytes
 * than asked or be interrupted by a signal.
 */
#include "Platform/Crypto/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace platform {

void secureRandomBytes(void* out, std::size_t count) {
  auto* cursor = static_cast<std::uint8_t*>(out);
  while (count > 0) {
    const ssize_t got = getrandom(cursor, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // Moving past the bytes already delivered makes the next call request the remainder only. A
    // count of 0 never enters the loop.
    cursor += got;
    count -= static_cast<std::size_t>(got);
  }
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  secureRandomBytes(bytes.data(), count);
  return bytes;
}

}  // namespace platform
