/*
 * Checks hashing, hex, Base64 and random bytes, mostly against fixed vectors. One table of inputs
 * and digests drives three routes into SHA-256 (whole buffer, uneven stream, file descriptor), so
 * a mismatch in one route alone points at that route. The decoders are also fed malformed text and
 * must answer nullopt, while a failed read must surface as a CryptoError.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Crypto/Base64.h"
#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Support/TempDir.h"

using namespace platform;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

const std::string kMillionA(1'000'000, 'a');

struct DigestCase {
  std::string input;
  const char* hex;
};

// The empty input must stay first, because a later test takes its digest by index. The 56-byte
// text leaves no room for SHA-256's length field in its first 64-byte block, so the padding spills
// into a second.
const DigestCase kDigestCases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

}  // namespace

TEST(SHA256, KnownVectorsOneShotStreamedAndFromADescriptor) {
  tamrin::test::TempDir dir;
  for (const auto& c : kDigestCases) {
    SCOPED_TRACE(c.input.substr(0, 16));
    EXPECT_EQ(sha256Hex(c.input), c.hex);
    const auto bytes = bytesOf(c.input);
    EXPECT_EQ(sha256Hex(std::span<const std::uint8_t>(bytes)), c.hex);

    // Uneven pieces, so block boundaries fall inside updates.
    SHA256 streamed;
    // Steps run 1, 4, 13, 40, 121, 364, 72 and so on, and cannot exceed 1021; `at` advances by the
    // old step before the next is worked out. Empty input makes no update at all.
    for (std::size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 % 1021 + 1) {
      streamed.update(std::string_view(c.input).substr(at, step));
    }
    EXPECT_EQ(hexEncode(streamed.finalize()), c.hex);

    const auto path = dir / "input.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.input;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sha256HexOfDescriptor(fd), c.hex);
    ::close(fd);
  }
}

TEST(SHA256, FinalizeStartsAFreshDigest) {
  SHA256 sha;
  sha.update("abc");
  (void)sha.finalize();
  EXPECT_EQ(hexEncode(sha.finalize()), kDigestCases[0].hex);
}

TEST(SHA256, UnreadableDescriptorIsACryptoError) {
  tamrin::test::TempDir dir;
  // On Linux a folder can be opened read-only but read() on it fails, which gives a valid
  // descriptor that cannot be hashed.
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  try {
    (void)SHA256::hashDescriptor(fd);
    ADD_FAILURE() << "reading a folder must fail";
  } catch (const CryptoError& error) {
    EXPECT_EQ(error.kind(), CryptoError::Kind::readFailed);
  }
  ::close(fd);
}

TEST(Hex, EncodesLowerCaseAndDecodesStrictly) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0F, 0xAB, 0xFF};
  EXPECT_EQ(hexEncode(bytes), "000fabff");
  EXPECT_EQ(hexDecode("000FabFF"), bytes);
  EXPECT_EQ(hexDecode(""), std::vector<std::uint8_t>{});
  for (const char* bad : {"abc", "zz", "0x", "a "}) EXPECT_EQ(hexDecode(bad), std::nullopt) << bad;
}

TEST(Base64, StandardVectorsAndStrictDecoding) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
  }
  // "Zh==" has the right shape but non-zero bits below its last whole byte: h is 33, whose low
  // four bits are 0001, where the g of "Zg==" is 32.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zh==", "Zm9=", "Zm=v", "Zg==Zg==", "Zm9v YmFy",
                          "Zm9v\n", "Zm9-", "Zm9_"}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
  std::vector<std::uint8_t> every(256);
  for (int i = 0; i < 256; ++i) every[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(base64Decode(base64Encode(every)), every);
}

TEST(SecureRandom, FillsEveryByteAndDiffersBetweenDraws) {
  EXPECT_TRUE(secureRandomBytes(0).empty());
  const auto first = secureRandomBytes(64);
  const auto second = secureRandomBytes(64);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  // A fill that stopped early leaves the tail zero; 64 random bytes ending in 16 zeros is
  // a 2^-128 event.
  EXPECT_NE(std::vector<std::uint8_t>(first.end() - 16, first.end()), std::vector<std::uint8_t>(16));
}
