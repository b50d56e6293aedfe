#pragma once

// Builds EBML and Matroska bytes by hand for tests and fuzz seeds: elements with minimal-length
// IDs and sizes, unknown sizes, blocks with any lacing.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <optional>
#include <ostream>

#include "Engine/Remux/MatroskaElementIDs.h"
#include "Engine/Remux/MatroskaError.h"

namespace tamrin {
inline void PrintTo(const MatroskaError& e, std::ostream* os) { *os << e.errorDescription(); }
}  // namespace tamrin

namespace tamrin::test {

// The MatroskaError that f throws, if any.
template <class F>
std::optional<MatroskaError> matroskaErrorOf(F&& f) {
  try {
    f();
  } catch (const MatroskaError& e) {
    return e;
  }
  return std::nullopt;
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes idBytes(std::uint32_t id) {
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty() || (id >> shift) != 0) out.push_back(static_cast<std::uint8_t>(id >> shift));
  }
  return out;
}

// The shortest VINT of a size that is not all ones.
inline Bytes sizeBytes(std::uint64_t size) {
  int length = 1;
  while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  Bytes out(static_cast<std::size_t>(length));
  std::uint64_t v = size | (std::uint64_t{1} << (7 * length));
  for (int i = length - 1; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  return out;
}

inline const Bytes unknownSize{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline Bytes element(std::uint32_t id, const Bytes& body) { return cat({idBytes(id), sizeBytes(body.size()), body}); }
inline Bytes unknownSizeElement(std::uint32_t id, const Bytes& body) { return cat({idBytes(id), unknownSize, body}); }

inline Bytes bigEndian(std::uint64_t value, int width) {
  Bytes out(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
  return out;
}
inline Bytes uintElement(std::uint32_t id, std::uint64_t value) {
  int width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return element(id, bigEndian(value, width));
}
inline Bytes floatElement(std::uint32_t id, double value) {
  return element(id, bigEndian(std::bit_cast<std::uint64_t>(value), 8));
}
inline Bytes textElement(std::uint32_t id, const std::string& text) { return element(id, Bytes(text.begin(), text.end())); }

inline Bytes ebmlHeader(const std::string& docType = "matroska") {
  return element(MKV::ebml, cat({uintElement(0x4286, 1), textElement(MKV::docType, docType)}));
}

struct TrackFields {
  std::uint64_t number = 1;
  std::uint64_t type = 1;
  std::string codecID = "V_MPEG4/ISO/AVC";
  Bytes extra;  // further TrackEntry children
};
inline Bytes trackEntry(const TrackFields& t) {
  return element(MKV::trackEntry, cat({uintElement(MKV::trackNumber, t.number), uintElement(MKV::trackType, t.type),
                                       textElement(MKV::codecID, t.codecID), t.extra}));
}
inline Bytes tracksElement(std::initializer_list<TrackFields> tracks) {
  Bytes body;
  for (const auto& t : tracks) {
    const Bytes entry = trackEntry(t);
    body.insert(body.end(), entry.begin(), entry.end());
  }
  return element(MKV::tracks, body);
}

// Track number (one-byte VINT), relative timecode, flags, then the lace header and frames as given.
inline Bytes blockBody(std::uint8_t track, std::int16_t relative, std::uint8_t flags, const Bytes& rest) {
  return cat({Bytes{static_cast<std::uint8_t>(0x80 | track)}, bigEndian(static_cast<std::uint16_t>(relative), 2),
              Bytes{flags}, rest});
}
inline Bytes simpleBlock(std::uint8_t track, std::int16_t relative, std::uint8_t flags, const Bytes& rest) {
  return element(MKV::simpleBlock, blockBody(track, relative, flags, rest));
}
inline Bytes filler(std::size_t size, std::uint8_t seed = 1) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// A whole file: header, then a Segment of unknown size holding the children given.
inline Bytes matroskaFile(const Bytes& segmentBody, const std::string& docType = "matroska") {
  return cat({ebmlHeader(docType), unknownSizeElement(MKV::segment, segmentBody)});
}

// A crafted WebM of a 64×64 VP9 track: `keyFrame` at 0, then `clusters` clusters one second apart,
// each of `blocksPerCluster` blocks that lace 256 one-byte frames showing the key frame again.
inline Bytes lacedRepeats(const Bytes& keyFrame, int clusters, int blocksPerCluster) {
  const Bytes video = element(MKV::video, cat({uintElement(MKV::pixelWidth, 64), uintElement(MKV::pixelHeight, 64)}));
  Bytes segment = cat({element(MKV::info, uintElement(MKV::timecodeScale, 1'000'000)),
                       tracksElement({{1, 1, "V_VP9", video}}),
                       element(MKV::cluster,
                               cat({uintElement(MKV::clusterTimecode, 0), simpleBlock(1, 0, 0x80, keyFrame)}))});
  // Fixed lacing (flags 0x04), 255 + 1 frames, each the show-existing-frame header of frame 0.
  const Bytes laced = simpleBlock(1, 0, 0x04, cat({Bytes{255}, Bytes(256, 0x88)}));
  for (int c = 1; c <= clusters; ++c) {
    Bytes body = uintElement(MKV::clusterTimecode, static_cast<std::uint64_t>(c) * 1000);
    for (int b = 0; b < blocksPerCluster; ++b) body.insert(body.end(), laced.begin(), laced.end());
    const Bytes cluster = element(MKV::cluster, body);
    segment.insert(segment.end(), cluster.begin(), cluster.end());
  }
  return matroskaFile(segment, "webm");
}

}  // namespace tamrin::test
