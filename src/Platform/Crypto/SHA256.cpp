/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, piecewise or in one call. An object
 * owns one EVP context: the constructor starts it, update feeds it, and finalize reads the result
 * and starts it again. The one-shot functions run a local object through that sequence, and the
 * hex functions encode what they return. OpenSSL failures surface as CryptoError.
 */
#include "Platform/Crypto/SHA256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/Hex.h"

namespace platform {

// Defined here so that the header needs no OpenSSL types. EVP_MD_CTX_free accepts null, which
// covers a failed allocation in the constructor.
struct SHA256::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

namespace {

// The EVP digest calls return 1 on success, so any other value is thrown as a failure.
void check(int ok, const char* call) {
  if (ok != 1) throw CryptoError(CryptoError::Kind::libraryFailure, std::string(call) + " failed");
}

void begin(EVP_MD_CTX* md) { check(EVP_DigestInit_ex(md, EVP_sha256(), nullptr), "EVP_DigestInit_ex"); }

}  // namespace

SHA256::SHA256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (!context_->md) throw CryptoError(CryptoError::Kind::libraryFailure, "EVP_MD_CTX_new failed");
  begin(context_->md);
}

// These are defaulted here because unique_ptr needs the complete Context to delete it. A
// moved-from object holds no context, so assign to it before using it again.
SHA256::~SHA256() = default;
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::update(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer; returning early keeps it away from OpenSSL and leaves
  // the digest unchanged.
  if (bytes.empty()) return;
  check(EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()), "EVP_DigestUpdate");
}

void SHA256::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

SHA256::Digest SHA256::finalize() {
  Digest digest{};
  unsigned int length = 0;
  check(EVP_DigestFinal_ex(context_->md, digest.data(), &length), "EVP_DigestFinal_ex");
  // A finalised EVP context takes no more data until it is initialised again, so this line is what
  // makes the object reusable.
  begin(context_->md);
  return digest;
}

SHA256::Digest SHA256::hash(std::span<const std::uint8_t> bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.finalize();
}

SHA256::Digest SHA256::hash(std::string_view bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.finalize();
}

SHA256::Digest SHA256::hashDescriptor(int fd) {
  SHA256 sha;
  // Input is digested in pieces of at most 1 MiB, so memory use does not grow with the file.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before it delivered data, so repeating it loses nothing.
      if (errno == EINTR) continue;
      throw CryptoError(CryptoError::Kind::readFailed,
                        std::string("reading the file to digest failed: ") + std::strerror(errno));
    }
    // A read may fill only part of the buffer; bytes past got can be left over from an earlier
    // round and must not be hashed.
    sha.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  return sha.finalize();
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hexEncode(SHA256::hash(bytes)); }
std::string sha256Hex(std::string_view bytes) { return hexEncode(SHA256::hash(bytes)); }
std::string sha256HexOfDescriptor(int fd) { return hexEncode(SHA256::hashDescriptor(fd)); }

}  // namespace platform
