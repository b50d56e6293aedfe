/*
 * Makes a token by writing random bytes as hex, and compares a presented string with it without
 * stopping at the first difference.
 */
#include "VelkaMCP/Transport/SessionToken.h"

#include "Platform/Crypto/SecureRandom.h"

#include <fmt/format.h>

namespace velka {

SessionToken SessionToken::generate() {
  auto bytes = platform::secureRandomBytes(32);
  std::string hex;
  // The leading zero is kept, so byte 10 becomes "0a" and the length never varies.
  for (auto b : bytes) hex += fmt::format("{:02x}", b);
  return SessionToken(hex);
}

bool SessionToken::matches(std::string_view presented) const {
  if (presented.size() != hex_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < hex_.size(); ++i)
    difference |= static_cast<unsigned char>(hex_[i] ^ presented[i]);
  return difference == 0;
}

}  // namespace velka
