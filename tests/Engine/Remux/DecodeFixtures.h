#pragma once

// Matroska and WebM files made with ffmpeg for the decoder tests, once per test process, read
// back by our demuxer; and the MD5 of a decoded picture the way ffmpeg's framemd5 writes it for
// the same planar layout. Test-only.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "Engine/Remux/MatroskaDemuxer.h"
#include "Platform/Media/PixelBuffer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {

inline const char* const kFfmpegQuiet = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

// `recipe` is an ffmpeg (or mkvmerge) command with {out} for the file it makes.
inline std::filesystem::path decodeFixture(const std::string& name, const std::string& recipe) {
  static std::mutex lock;
  static TempDir dir("tamrin-decode-fixtures");
  static std::map<std::string, std::filesystem::path> made;
  std::lock_guard guard(lock);
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::filesystem::path out = dir / name;
  std::string command = recipe;
  for (std::size_t at = command.find("{out}"); at != std::string::npos; at = command.find("{out}"))
    command.replace(at, 5, shellQuoted(out));
  runCommand(command);
  return made[name] = out;
}

struct DemuxedTrack {
  MatroskaTrack track;
  std::vector<MatroskaPacket> packets;
  std::int32_t tickTimescale = 1000;
};

inline DemuxedTrack demuxVideo(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto result = MatroskaDemuxer::demuxAll(bytes);
  const MatroskaTrack* video = result.file.firstVideoTrack();
  if (!video) throw std::runtime_error("no video track in " + file.string());
  DemuxedTrack out{*video, {}, static_cast<std::int32_t>(1'000'000'000 / result.file.timecodeScaleNs)};
  for (const auto& packet : result.packets)
    if (packet.trackNumber == video->number) out.packets.push_back(packet);
  return out;
}

// ffmpeg's frame MD5s without the padding in front of each.
inline std::vector<std::string> trimmedFrameMD5s(const std::filesystem::path& file, const std::string& map) {
  auto hashes = frameMD5s(file, map);
  for (auto& hash : hashes) hash.erase(0, hash.find_first_not_of(' '));
  return hashes;
}

// MD5 (hex) of a 4:2:0 picture's planes written out as planar 8-bit Y, U, V — what
// `ffmpeg -f framemd5 -pix_fmt yuv420p` hashes.
inline std::string planarMD5(const platform::PixelBuffer& image) {
  const int w = static_cast<int>(image.width()), h = static_cast<int>(image.height());
  std::vector<std::uint8_t> planar;
  planar.reserve(static_cast<std::size_t>(w * h * 3 / 2));
  const auto* y = image.baseAddressOfPlane(0);
  for (int row = 0; row < h; ++row) planar.insert(planar.end(), y + row * image.bytesPerRowOfPlane(0), y + row * image.bytesPerRowOfPlane(0) + w);
  const auto* uv = image.baseAddressOfPlane(1);
  for (int c = 0; c < 2; ++c)
    for (int row = 0; row < (h + 1) / 2; ++row)
      for (int col = 0; col < (w + 1) / 2; ++col) planar.push_back(uv[row * image.bytesPerRowOfPlane(1) + col * 2 + c]);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(planar.data(), planar.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return text;
}

}  // namespace tamrin::test
