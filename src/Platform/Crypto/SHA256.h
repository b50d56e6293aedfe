#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Streaming SHA-256 (OpenSSL EVP). Feed bytes with `update`, then `finalize` once; afterwards
// the object starts over as a fresh digest.
class SHA256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  SHA256();
  ~SHA256();
  SHA256(SHA256&&) noexcept;
  SHA256& operator=(SHA256&&) noexcept;
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  Digest finalize();

  static Digest hash(std::span<const std::uint8_t> bytes);
  static Digest hash(std::string_view bytes);
  // Reads `fd` from its current offset to the end. Throws CryptoError when a read fails.
  static Digest hashDescriptor(int fd);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Lower-case hex digests, as content-addressed names and manifests use them.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);
std::string sha256HexOfDescriptor(int fd);

}  // namespace platform
