/*
 * Finds a track's sample entry by reading the movie file's box structure directly. The top-level
 * boxes are walked on disk until moov, whose payload is loaded whole; the track is then matched by
 * its ID and followed down through nested boxes to stsd. Failures along the way give an empty map,
 * so a caller cannot tell damage from absence.
 */
#include "Platform/Media/SampleDescriptionAtoms.h"

#include <unistd.h>

#include <optional>
#include <span>
#include <string_view>

#include "Platform/Media/Demuxer.h"
#include "Platform/Media/IsoBoxes.h"

namespace platform {
namespace {

// Bounds the memory taken for moov, as its size comes from the file; a larger box is treated as
// not found.
constexpr std::int64_t kMaxMovieHeader = 256LL * 1024 * 1024;
constexpr std::size_t kVisualSampleEntryHeader = 86;  // box header + the fixed visual fields

using isoBoxes::be32;
using isoBoxes::be64;
using isoBoxes::Box;
using isoBoxes::child;
using isoBoxes::forEachBox;

std::optional<std::int32_t> trackIdOf(std::span<const std::uint8_t> tkhd) {
  if (tkhd.size() < 4) return std::nullopt;
  // The ID follows the version and flags (4 bytes) and two times, which take 8 bytes each in
  // version 1 and 4 each otherwise: offset 20 or 12.
  const std::size_t offset = tkhd[0] == 1 ? 4 + 16 : 4 + 8;
  if (tkhd.size() < offset + 4) return std::nullopt;
  return static_cast<std::int32_t>(be32(tkhd.data() + offset));
}

std::vector<std::uint8_t> readMovieBox(const MediaFile& file) {
  std::int64_t offset = 0;
  std::uint8_t header[16];
  while (offset + 8 <= file.size()) {
    // Sixteen bytes cover the long header form, but eight are enough, since a short last box may
    // end the file.
    if (::pread(file.fd(), header, 16, offset) < 8) return {};
    std::int64_t size = be32(header);
    std::int64_t headerSize = 8;
    if (size == 1) {
      size = static_cast<std::int64_t>(be64(header + 8));
      headerSize = 16;
    } else if (size == 0) {
      size = file.size() - offset;
    }
    // The lower bound makes every round advance and rejects 64-bit sizes that turned negative; the
    // upper one is written as a subtraction so that a huge size cannot overflow a sum.
    if (size < headerSize || size > file.size() - offset) return {};
    if (std::string_view(reinterpret_cast<const char*>(header + 4), 4) == "moov") {
      if (size > kMaxMovieHeader) return {};
      std::vector<std::uint8_t> payload(static_cast<std::size_t>(size - headerSize));
      const auto read = ::pread(file.fd(), payload.data(), payload.size(), offset + headerSize);
      if (read != static_cast<ssize_t>(payload.size())) return {};
      return payload;
    }
    offset += size;
  }
  return {};
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>> sampleDescriptionAtoms(const MediaFile& file, std::int32_t trackID) {
  std::map<std::string, std::vector<std::uint8_t>> atoms;
  const auto movie = readMovieBox(file);
  forEachBox(movie, [&](const Box& trak) {
    if (trak.type != "trak") return true;
    const auto tkhd = child(trak.payload, "tkhd");
    if (!tkhd || trackIdOf(*tkhd) != trackID) return true;
    auto box = child(trak.payload, "mdia");
    if (box) box = child(*box, "minf");
    if (box) box = child(*box, "stbl");
    if (box) box = child(*box, "stsd");
    // Eight bytes of stsd fields, then at least the size and type of one entry.
    if (!box || box->size() < 8 + 8) return false;
    const auto entries = box->subspan(8);  // version, flags, entry count
    const std::uint32_t entrySize = be32(entries.data());
    if (entrySize < kVisualSampleEntryHeader || entrySize > entries.size()) return false;
    // Only the first entry is looked at. One of 150 bytes leaves 64 bytes of inner boxes after the
    // fixed 86.
    const auto inner = entries.subspan(kVisualSampleEntryHeader, entrySize - kVisualSampleEntryHeader);
    forEachBox(inner, [&](const Box& atom) {
      // The payload is copied because the views point into movie, which ends with this function.
      // When a type repeats, emplace keeps the first.
      atoms.emplace(std::string(atom.type), std::vector<std::uint8_t>(atom.payload.begin(), atom.payload.end()));
      return true;
    });
    return false;
  });
  return atoms;
}

}  // namespace platform
