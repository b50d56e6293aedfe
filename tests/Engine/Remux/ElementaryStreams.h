/*
 * Splits raw streams into the pieces a container stores, each with its decoder configuration.
 * splitH264 loads the file through readAll, cuts it with annexBUnits and gathers the NAL units
 * between delimiters; splitADTS steps from header to header by the length each one gives. Both
 * work on the whole file in memory and keep nothing between calls.
 */
#pragma once

// Elementary streams made with ffmpeg for the writer tests: H.264 access units (length-prefixed,
// with their avcC) from an Annex-B stream with access-unit delimiters, and raw AAC frames (with
// their AudioSpecificConfig) from ADTS. Test-only.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/MediaFixtures.h"

namespace tamrin::test {

struct AccessUnit {
  std::vector<std::uint8_t> lengthPrefixed;
  bool isIDR = false;
};

struct H264Stream {
  std::vector<std::uint8_t> avcC;
  std::vector<AccessUnit> units;
};

// A file that cannot be opened reads as empty; splitH264 then throws for want of parameter sets,
// while splitADTS returns no frames.
inline std::vector<std::uint8_t> readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// NAL units of an Annex-B stream, without their start codes.
inline std::vector<std::vector<std::uint8_t>> annexBUnits(const std::vector<std::uint8_t>& b) {
  std::vector<std::vector<std::uint8_t>> units;
  std::size_t i = 0;
  const auto startCodeAt = [&](std::size_t at) {
    // The length test must come first, as it keeps the three reads inside the buffer.
    return at + 3 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1;
  };
  while (i < b.size() && !startCodeAt(i)) ++i;
  while (i < b.size()) {
    i += 3;
    std::size_t end = i;
    while (end < b.size() && !startCodeAt(end)) ++end;
    // In 65 88 00 00 00 01 the match starts at the second zero, so the first would stick to the
    // NAL unit before it. The last unit has no start code after it and keeps its bytes as they
    // are.
    std::size_t trimmed = end;
    if (end < b.size()) {
      while (trimmed > i && b[trimmed - 1] == 0) --trimmed;  // the leading zero of a 4-byte start code
    }
    units.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(trimmed));
    i = end;
  }
  return units;
}

inline H264Stream splitH264(const std::filesystem::path& annexB) {
  H264Stream stream;
  std::vector<std::uint8_t> sps, pps;
  AccessUnit current;
  // False until the first delimiter, so no blank unit is stored; NAL units ahead of that delimiter
  // are dropped from the units, though parameter sets are still noted.
  bool open = false;
  for (const auto& nal : annexBUnits(readAll(annexB))) {
    // Adjacent start codes give an empty unit, which has no header byte to read.
    if (nal.empty()) continue;
    const int type = nal[0] & 0x1F;
    if (type == 9) {  // access unit delimiter
      if (open) stream.units.push_back(std::move(current));
      current = {};
      open = true;
      continue;
    }
    if (type == 7) sps = nal;
    if (type == 8) pps = nal;
    if (type == 5) current.isIDR = true;
    const auto n = static_cast<std::uint32_t>(nal.size());
    // Four bytes, high byte first: a NAL unit of 300 bytes gets 00 00 01 2C. The avcC below must
    // announce the same width.
    for (int s = 24; s >= 0; s -= 8) current.lengthPrefixed.push_back(static_cast<std::uint8_t>(n >> s));
    current.lengthPrefixed.insert(current.lengthPrefixed.end(), nal.begin(), nal.end());
  }
  if (open) stream.units.push_back(std::move(current));
  if (sps.size() < 4 || pps.empty()) throw std::runtime_error("no parameter sets in " + annexB.string());
  // Profile, compatibility and level are copied from the SPS, hence the minimum of 4 bytes above.
  // The low bits of 0xFF store the length size minus one (3, so 4 bytes), and those of 0xE1 a
  // count of one SPS.
  stream.avcC = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, static_cast<std::uint8_t>(sps.size() >> 8),
                 static_cast<std::uint8_t>(sps.size())};
  stream.avcC.insert(stream.avcC.end(), sps.begin(), sps.end());
  stream.avcC.push_back(1);
  stream.avcC.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
  stream.avcC.push_back(static_cast<std::uint8_t>(pps.size()));
  stream.avcC.insert(stream.avcC.end(), pps.begin(), pps.end());
  return stream;
}

struct AACStream {
  std::vector<std::uint8_t> asc;
  int sampleRate = 0;
  int channels = 0;
  std::vector<std::vector<std::uint8_t>> frames;
};

inline AACStream splitADTS(const std::filesystem::path& adts) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  const auto b = readAll(adts);
  AACStream stream;
  std::size_t at = 0;
  while (at + 7 <= b.size()) {
    if (b[at] != 0xFF || (b[at + 1] & 0xF0) != 0xF0) throw std::runtime_error("lost ADTS sync");
    const bool noCRC = b[at + 1] & 1;
    const int profile = b[at + 2] >> 6;
    const int index = (b[at + 2] >> 2) & 0xF;
    const int channels = ((b[at + 2] & 1) << 2) | (b[at + 3] >> 6);
    // Thirteen bits spread over three bytes; the length includes the header, so adding it to the
    // position lands on the next frame.
    const std::size_t length = ((b[at + 3] & 3u) << 11) | (std::size_t{b[at + 4]} << 3) | (b[at + 5] >> 5);
    const std::size_t header = noCRC ? 7 : 9;
    if (stream.asc.empty()) {
      const int objectType = profile + 1;
      // The first frame's header speaks for the whole stream. AAC-LC (profile 1, object type 2) at
      // 48 kHz (index 3) in stereo gives 0x11 0x90.
      stream.asc = {static_cast<std::uint8_t>((objectType << 3) | (index >> 1)),
                    static_cast<std::uint8_t>(((index & 1) << 7) | (channels << 3))};
      stream.sampleRate = rates[index];
      stream.channels = channels;
    }
    stream.frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at + header),
                               b.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return stream;
}

}  // namespace tamrin::test
