#include "Engine/Remux/MatroskaDemuxer.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace tamrin::MatroskaDemuxer {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t saturated(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(kInt64Max) ? kInt64Max : static_cast<std::int64_t>(value);
}

std::uint64_t nonNegative(std::int64_t size) { return static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)); }

struct Element {
  std::uint32_t id = 0;
  std::optional<std::int64_t> size;  // absent: unknown size
};

// ---- a file read piece by piece ----

// The bytes of a file read through ReadAt, with one window of the latest bytes kept: headers of
// neighbouring elements and blocks come from one refill.
class FileSource {
 public:
  FileSource(std::uint64_t size, const ReadAt& readAt) : size_(saturated(size)), readAt_(readAt) {}
  std::int64_t size() const { return size_; }

  // `count` bytes at `offset`, both within the file; valid until the next call.
  std::span<const std::uint8_t> view(std::int64_t offset, std::int64_t count) {
    if (count == 0) return {};
    if (count > maxReadElementBytes) throw MatroskaError::malformed("element of " + std::to_string(count) + " bytes", offset);
    if (offset < start_ || offset + count > start_ + static_cast<std::int64_t>(window_.size())) {
      constexpr std::int64_t kRefill = 4096;
      window_.clear();
      start_ = -1;
      window_.resize(static_cast<std::size_t>(std::min(std::max(count, kRefill), size_ - offset)));
      readAt_(static_cast<std::uint64_t>(offset), window_);
      start_ = offset;
    }
    return std::span<const std::uint8_t>(window_).subspan(static_cast<std::size_t>(offset - start_),
                                                          static_cast<std::size_t>(count));
  }

 private:
  std::int64_t size_;
  const ReadAt& readAt_;
  std::vector<std::uint8_t> window_;
  std::int64_t start_ = -1;
};

// A range [cursor, end) of a file on disk, read as the demuxer asks: what EBMLReader is for bytes
// in memory, with the same checks and the same errors, offsets counted from the file's start.
class FileRange {
 public:
  FileRange(FileSource& source, std::int64_t cursor, std::int64_t end) : source_(&source), cursor_(cursor), end_(end) {}

  FileSource& source() const { return *source_; }
  std::int64_t cursor() const { return cursor_; }
  std::int64_t end() const { return end_; }
  std::int64_t remaining() const { return end_ - cursor_; }

  void skip(std::int64_t count) {
    if (count < 0 || count > remaining()) throw MatroskaError::truncated(count, remaining(), cursor_);
    cursor_ += count;
  }
  void skipToEnd() { cursor_ = end_; }
  std::uint32_t readElementID() {
    EBMLReader r = window(4);
    const std::uint32_t id = r.readElementID();
    cursor_ = r.cursor();
    return id;
  }
  EBMLReader::VINT readVINT() {
    EBMLReader r = window(8);
    const EBMLReader::VINT v = r.readVINT();
    cursor_ = r.cursor();
    return v;
  }
  // The next `length` bytes (at most what is left) in memory, valid until the source is read again.
  EBMLReader read(std::int64_t length) {
    EBMLReader r(source_->view(cursor_, length), cursor_);
    cursor_ += length;
    return r;
  }
  FileRange subRange(std::int64_t length) {
    FileRange child(*source_, cursor_, cursor_ + length);
    cursor_ += length;
    return child;
  }

 private:
  EBMLReader window(std::int64_t most) { return {source_->view(cursor_, std::min(most, remaining())), cursor_}; }

  FileSource* source_;
  std::int64_t cursor_;
  std::int64_t end_;
};

// A child's body as bytes in hand, and as a range read lazily; in memory both are a sub-reader.
EBMLReader childBytes(EBMLReader& r, std::int64_t size) { return r.subReader(size); }
EBMLReader childBytes(FileRange& r, std::int64_t size) { return r.read(size); }
EBMLReader childRange(EBMLReader& r, std::int64_t size) { return r.subReader(size); }
FileRange childRange(FileRange& r, std::int64_t size) { return r.subRange(size); }

// The bytes [start, start + size) of a block, or (read from disk) at least its first `want`;
// offsets count from `origin`.
EBMLReader blockBytes(const EBMLReader& r, std::int64_t start, std::int64_t size, std::int64_t origin, std::int64_t) {
  return {r.bytes().subspan(static_cast<std::size_t>(start - r.origin()), static_cast<std::size_t>(size)), origin};
}
EBMLReader blockBytes(const FileRange& r, std::int64_t start, std::int64_t size, std::int64_t origin, std::int64_t want) {
  return {r.source().view(start, std::min(size, want)), origin};
}

// ---- elements ----

// The next element's header, with Void and CRC-32 elements passed over; nothing at the end.
template <typename R>
std::optional<Element> nextElement(R& r) {
  while (r.cursor() < r.end()) {
    const std::uint32_t id = r.readElementID();
    const auto v = r.readVINT();
    const std::optional<std::int64_t> size = v.allOnes ? std::nullopt : std::optional(saturated(v.value));
    if (id != MKV::void_ && id != MKV::crc32) return Element{id, size};
    if (!size) {
      r.skipToEnd();
    } else if (*size > r.remaining()) {
      throw MatroskaError::truncated(*size, r.remaining(), r.cursor());
    } else {
      r.skip(*size);
    }
  }
  return std::nullopt;
}

// An unnamed child: an unknown size abandons the rest of the enclosing element.
template <typename R>
void skipElement(R& r, std::optional<std::int64_t> size) {
  if (!size) {
    r.skipToEnd();
    return;
  }
  if (*size < 0 || *size > r.remaining()) throw MatroskaError::truncated(*size, r.remaining(), r.cursor());
  r.skip(*size);
}

// The size of a named child, which must be known and fit.
template <typename R>
std::int64_t boundedSize(const R& r, std::optional<std::int64_t> size) {
  if (!size) throw MatroskaError::malformed("unexpected unknown size", r.cursor());
  if (*size < 0 || *size > r.remaining()) throw MatroskaError::elementOverflow(nonNegative(*size), r.cursor());
  return *size;
}

// A named child: its body as a sub-reader.
template <typename R>
EBMLReader boundedChild(R& r, std::optional<std::int64_t> size) {
  return childBytes(r, boundedSize(r, size));
}

template <typename R>
std::uint64_t unsignedChild(R& r, const Element& e) {
  EBMLReader body = boundedChild(r, e.size);
  return body.readUInt(body.remaining());
}
template <typename R>
std::int64_t signedChild(R& r, const Element& e) {
  EBMLReader body = boundedChild(r, e.size);
  return body.readInt(body.remaining());
}
double floatChild(EBMLReader& r, const Element& e) {
  EBMLReader body = boundedChild(r, e.size);
  return body.readFloat(body.remaining());
}
std::string textChild(EBMLReader& r, const Element& e) {
  EBMLReader body = boundedChild(r, e.size);
  return body.readString(body.remaining());
}

template <typename R>
std::string parseHeaderAndDocType(R& r) {
  const auto header = nextElement(r);
  if (!header || !header->size || header->id != MKV::ebml) {
    throw MatroskaError::malformed("missing EBML header", r.cursor());
  }
  if (*header->size > r.remaining()) throw MatroskaError::elementOverflow(nonNegative(*header->size), r.cursor());
  EBMLReader body = childBytes(r, *header->size);
  std::string docType = "matroska";
  while (const auto child = nextElement(body)) {
    if (child->id == MKV::docType && child->size) {
      if (*child->size > body.remaining()) {
        throw MatroskaError::elementOverflow(nonNegative(*child->size), body.cursor());
      }
      docType = body.readString(*child->size);
    } else {
      skipElement(body, child->size);
    }
  }
  if (!supportedDocTypes.contains(docType)) throw MatroskaError::unsupportedDocType(docType);
  return docType;
}

template <typename R>
auto openSegment(R& r) {
  const auto segment = nextElement(r);
  if (!segment || segment->id != MKV::segment) throw MatroskaError::malformed("missing Segment", r.cursor());
  if (!segment->size) return childRange(r, r.remaining());
  if (*segment->size > r.remaining()) {
    throw MatroskaError::elementOverflow(nonNegative(*segment->size), r.cursor());
  }
  return childRange(r, *segment->size);
}
MatroskaColour parseColour(EBMLReader& r) {
  MatroskaColour colour;
  while (const auto e = nextElement(r)) {
    switch (e->id) {
      case MKV::matrixCoefficients: colour.matrixCoefficients = saturated(unsignedChild(r, *e)); break;
      case MKV::colourRange: colour.range = saturated(unsignedChild(r, *e)); break;
      case MKV::transferCharacteristics: colour.transferCharacteristics = saturated(unsignedChild(r, *e)); break;
      case MKV::primaries: colour.primaries = saturated(unsignedChild(r, *e)); break;
      default: skipElement(r, e->size);
    }
  }
  return colour;
}

std::optional<double> parseProjectionRoll(EBMLReader& r) {
  std::optional<double> roll;
  while (const auto e = nextElement(r)) {
    if (e->id == MKV::projectionPoseRoll) {
      roll = floatChild(r, *e);
    } else {
      skipElement(r, e->size);
    }
  }
  return roll;
}

MatroskaVideoMeta parseVideo(EBMLReader& r) {
  MatroskaVideoMeta video;
  while (const auto e = nextElement(r)) {
    switch (e->id) {
      case MKV::pixelWidth: video.pixelWidth = saturated(unsignedChild(r, *e)); break;
      case MKV::pixelHeight: video.pixelHeight = saturated(unsignedChild(r, *e)); break;
      case MKV::pixelCropBottom: video.pixelCropBottom = saturated(unsignedChild(r, *e)); break;
      case MKV::pixelCropTop: video.pixelCropTop = saturated(unsignedChild(r, *e)); break;
      case MKV::pixelCropLeft: video.pixelCropLeft = saturated(unsignedChild(r, *e)); break;
      case MKV::pixelCropRight: video.pixelCropRight = saturated(unsignedChild(r, *e)); break;
      case MKV::displayWidth: video.displayWidth = saturated(unsignedChild(r, *e)); break;
      case MKV::displayHeight: video.displayHeight = saturated(unsignedChild(r, *e)); break;
      case MKV::displayUnit: video.displayUnit = saturated(unsignedChild(r, *e)); break;
      case MKV::colour: {
        EBMLReader body = boundedChild(r, e->size);
        video.colour = parseColour(body);
        break;
      }
      case MKV::projection: {
        EBMLReader body = boundedChild(r, e->size);
        video.rotationDegrees = parseProjectionRoll(body);
        break;
      }
      default: skipElement(r, e->size);
    }
  }
  return video;
}

MatroskaAudioMeta parseAudio(EBMLReader& r) {
  MatroskaAudioMeta audio;
  while (const auto e = nextElement(r)) {
    switch (e->id) {
      case MKV::samplingFrequency: audio.samplingFrequency = floatChild(r, *e); break;
      case MKV::outputSamplingFrequency: audio.outputSamplingFrequency = floatChild(r, *e); break;
      case MKV::channels: audio.channels = saturated(unsignedChild(r, *e)); break;
      case MKV::bitDepth: audio.bitDepth = saturated(unsignedChild(r, *e)); break;
      default: skipElement(r, e->size);
    }
  }
  return audio;
}

std::optional<MatroskaTrack> parseTrackEntry(EBMLReader& r) {
  if (r.isAtEnd()) return std::nullopt;
  MatroskaTrack track;
  bool hasNumber = false;
  while (const auto e = nextElement(r)) {
    switch (e->id) {
      case MKV::trackNumber:
        track.number = unsignedChild(r, *e);
        hasNumber = true;
        break;
      case MKV::trackType: track.type = matroskaTrackType(unsignedChild(r, *e)); break;
      case MKV::codecID: track.codecID = textChild(r, *e); break;
      case MKV::flagLacing: track.lacingAllowed = unsignedChild(r, *e) != 0; break;
      case MKV::video: {
        EBMLReader body = boundedChild(r, e->size);
        track.video = parseVideo(body);
        break;
      }
      case MKV::audio: {
        EBMLReader body = boundedChild(r, e->size);
        track.audio = parseAudio(body);
        break;
      }
      case MKV::trackOffset: track.trackOffsetNs = signedChild(r, *e); break;
      case MKV::codecDelay: track.codecDelayNs = unsignedChild(r, *e); break;
      case MKV::seekPreRoll: track.seekPreRollNs = unsignedChild(r, *e); break;
      case MKV::codecPrivate: {
        if (e->size && *e->size > maxCodecPrivateBytes) {
          throw MatroskaError::malformed("CodecPrivate size " + std::to_string(*e->size), r.cursor());
        }
        EBMLReader body = boundedChild(r, e->size);
        track.codecPrivate = body.readBytes(body.remaining());
        break;
      }
      case MKV::trackTimestampScale: track.trackTimestampScale = floatChild(r, *e); break;
      case MKV::defaultDuration:
        if (const auto d = unsignedChild(r, *e); d != 0) track.defaultDurationNs = d;
        break;
      default: skipElement(r, e->size);
    }
  }
  if (!hasNumber) return std::nullopt;
  return track;
}

void parseInfo(EBMLReader& r, MatroskaFile& file) {
  while (const auto e = nextElement(r)) {
    if (e->id == MKV::duration) {
      file.durationTicks = floatChild(r, *e);
    } else if (e->id == MKV::timecodeScale) {
      if (const auto scale = unsignedChild(r, *e); scale != 0) file.timecodeScaleNs = scale;
    } else {
      skipElement(r, e->size);
    }
  }
}

std::vector<MatroskaTrack> parseTracks(EBMLReader& r) {
  std::vector<MatroskaTrack> tracks;
  while (const auto e = nextElement(r)) {
    if (e->id != MKV::trackEntry) {
      skipElement(r, e->size);
      continue;
    }
    EBMLReader body = boundedChild(r, e->size);
    if (auto track = parseTrackEntry(body)) tracks.push_back(std::move(*track));
  }
  return tracks;
}

// ---- clusters and blocks ----

// The frame sizes of a block ending at `blockEnd` (in the reader's offsets), from the reader just
// after the flags byte. The reader may hold less than the whole block, but always the lace
// header: every size is checked against the bytes left as soon as it is read, so the header can
// never run further than laceHeaderBound says.
std::vector<std::int64_t> laceSizes(EBMLReader& r, std::uint8_t lacing, std::int64_t blockEnd) {
  const auto left = [&] { return blockEnd - r.cursor(); };
  if (lacing == 0) return {left()};
  const std::int64_t count = r.readByte();  // frames minus one
  if (count == 0) return {left()};
  std::vector<std::int64_t> sizes;
  std::int64_t total = 0;
  const auto adding = [&](std::int64_t size) {
    if (size < 0) throw MatroskaError::badLacing("negative frame size", r.cursor());
    if (__builtin_add_overflow(total, size, &total) || total > left()) {
      throw MatroskaError::badLacing("lace sizes exceed block", r.cursor());
    }
    sizes.push_back(size);
  };
  switch (lacing) {
    case 0x02: {  // Xiph
      for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t size = 0;
        for (;;) {
          const std::uint8_t b = r.readByte();
          size += b;
          if (b != 255) break;
          if (size > left()) throw MatroskaError::badLacing("xiph overrun", r.cursor());
        }
        adding(size);
      }
      break;
    }
    case 0x04: {  // fixed
      const std::int64_t available = left();
      if (available % (count + 1) != 0) throw MatroskaError::badLacing("fixed not divisible", r.cursor());
      return std::vector<std::int64_t>(static_cast<std::size_t>(count + 1), available / (count + 1));
    }
    default: {  // EBML
      std::int64_t size = saturated(r.readVINT().value);
      std::vector<std::int64_t> coded{size};
      for (std::int64_t i = 1; i < count; ++i) {
        const auto v = r.readVINT();
        const std::int64_t bias = (std::int64_t{1} << (7 * v.length - 1)) - 1;
        const std::int64_t difference = static_cast<std::int64_t>(v.value) - bias;
        if (__builtin_add_overflow(size, difference, &size) || size < 0 || size > left()) {
          throw MatroskaError::badLacing("ebml delta", r.cursor());
        }
        coded.push_back(size);
      }
      for (const std::int64_t s : coded) adding(s);
      break;
    }
  }
  sizes.push_back(left() - total);
  return sizes;
}

// The most a block of `size` bytes can need for its header (track number, time, flags, lace
// header): EBML sizes take at most 8 bytes each, and Xiph sizes a byte per 255 of the block
// twice over at worst (the running total is checked after each size).
constexpr std::int64_t laceHeaderBound(std::int64_t size) { return 16 + 2048 + 512 + 2 * (size / 255); }
constexpr std::int64_t kUnlacedHeaderBytes = 16;

struct BlockFraming {
  std::uint64_t trackNumber = 0;
  std::int64_t timecode = 0;
  std::uint8_t flags = 0;
  std::vector<std::int64_t> sizes;
  std::int64_t firstFrame = 0;  // in the file
};

// The header and frame sizes of the block at [start, start + size) of the file. `relative`: the
// block is read on its own, its offsets (also in errors) counting from its first byte.
template <typename R>
BlockFraming readBlock(const R& r, std::int64_t start, std::int64_t size, bool relative, std::int64_t clusterTimecode) {
  const std::int64_t origin = relative ? 0 : start;
  const std::int64_t blockEnd = origin + size;
  EBMLReader block = blockBytes(r, start, size, origin, kUnlacedHeaderBytes);
  if (block.end() < blockEnd) {
    EBMLReader peek = block;
    peek.readVINT();
    peek.skip(2);
    if (peek.readByte() & 0x06) block = blockBytes(r, start, size, origin, laceHeaderBound(size));
  }
  BlockFraming framing;
  framing.trackNumber = block.readVINT().value;
  const std::int64_t relativeTime = block.readInt(2);
  framing.flags = block.readByte();
  framing.sizes = laceSizes(block, framing.flags & 0x06, blockEnd);
  // Wraps rather than fails: the sum of two stored values is only a presentation time.
  framing.timecode = static_cast<std::int64_t>(static_cast<std::uint64_t>(clusterTimecode) +
                                               static_cast<std::uint64_t>(relativeTime));
  framing.firstFrame = start + (block.cursor() - origin);
  return framing;
}

// Every frame of a block with its place in the file; `packet` fills in what the block says.
template <typename Fill, typename Emit>
void emitFrames(const BlockFraming& framing, Fill&& fill, const Emit& emit) {
  std::int64_t offset = framing.firstFrame;
  for (std::size_t i = 0; i < framing.sizes.size(); ++i) {
    MatroskaPacket packet;
    packet.trackNumber = framing.trackNumber;
    packet.timecode = framing.timecode;
    fill(packet, i);
    emit(std::move(packet), offset, framing.sizes[i]);
    offset += framing.sizes[i];
  }
}

template <typename R, typename Emit>
void parseBlockGroup(R& r, std::int64_t clusterTimecode, const Emit& emit) {
  std::optional<std::pair<std::int64_t, std::int64_t>> payload;  // where the Block lies
  std::optional<std::uint64_t> duration;
  std::optional<std::int64_t> discardPadding;
  bool references = false;
  bool codecState = false;
  while (const auto e = nextElement(r)) {
    switch (e->id) {
      case MKV::blockDuration: duration = unsignedChild(r, *e); break;
      case MKV::block: {
        const std::int64_t size = boundedSize(r, e->size);
        payload = {r.cursor(), size};
        r.skip(size);
        break;
      }
      case MKV::referenceBlock:
        skipElement(r, e->size);
        references = true;
        break;
      case MKV::codecState:
        skipElement(r, e->size);
        codecState = true;
        break;
      case MKV::discardPadding: discardPadding = signedChild(r, *e); break;
      default: skipElement(r, e->size);
    }
  }
  if (!payload) return;
  // The Block is read on its own: its offsets, also in errors, count from its first byte.
  const BlockFraming framing = readBlock(r, payload->first, payload->second, true, clusterTimecode);
  const std::size_t paddedFrame = discardPadding && *discardPadding > 0 ? framing.sizes.size() - 1 : 0;
  emitFrames(
      framing,
      [&](MatroskaPacket& packet, std::size_t i) {
        packet.isKeyframe = !references;
        packet.durationTicks = duration;
        if (discardPadding && i == paddedFrame) packet.discardPaddingNs = discardPadding;
        packet.hasCodecState = codecState && i == 0;
      },
      emit);
}

// Whether the next element (past any Void or CRC-32 in front of it) is a Segment child, which
// ends a cluster of unknown size. Looking past Void keeps a cluster that follows padding from
// being read, and skipped, as a child of the one before.
template <typename R>
bool nextIsLevel1(R peek) {
  try {
    while (peek.cursor() < peek.end()) {
      const std::uint32_t id = peek.readElementID();
      if (MKV::isLevel1(id)) return true;
      if (id != MKV::void_ && id != MKV::crc32) return false;
      const auto size = peek.readVINT();
      if (size.allOnes || saturated(size.value) > peek.remaining()) return false;
      peek.skip(saturated(size.value));
    }
  } catch (const MatroskaError&) {
    // The fault is reported when the element is read for real.
  }
  return false;
}

template <typename R, typename Emit>
void parseCluster(R& r, bool bounded, const Emit& emit) {
  std::int64_t clusterTimecode = 0;
  while (r.cursor() < r.end()) {
    if (!bounded && nextIsLevel1(r)) return;
    const auto e = nextElement(r);
    if (!e) return;
    switch (e->id) {
      case MKV::clusterTimecode: clusterTimecode = saturated(unsignedChild(r, *e)); break;
      case MKV::simpleBlock: {
        const std::int64_t size = boundedSize(r, e->size);
        const std::int64_t start = r.cursor();
        r.skip(size);
        const BlockFraming framing = readBlock(r, start, size, false, clusterTimecode);
        emitFrames(
            framing, [&](MatroskaPacket& packet, std::size_t) { packet.isKeyframe = (framing.flags & 0x80) != 0; },
            emit);
        break;
      }
      case MKV::blockGroup: {
        auto body = childRange(r, boundedSize(r, e->size));
        parseBlockGroup(body, clusterTimecode, emit);
        break;
      }
      default: skipElement(r, e->size);
    }
  }
}

// The file's model; with `emit`, every frame as (packet, offset, size) on the way.
template <typename R, typename Emit>
MatroskaFile read(R reader, const Emit* emit) {
  MatroskaFile file;
  file.docType = parseHeaderAndDocType(reader);
  auto segment = openSegment(reader);
  while (const auto e = nextElement(segment)) {
    switch (e->id) {
      case MKV::info: {
        EBMLReader body = boundedChild(segment, e->size);
        parseInfo(body, file);
        break;
      }
      case MKV::tracks: {
        EBMLReader body = boundedChild(segment, e->size);
        file.tracks = parseTracks(body);
        break;
      }
      case MKV::cluster: {
        if (!emit) return file;
        if (!e->size) {
          parseCluster(segment, false, *emit);
          break;
        }
        if (*e->size < 0 || *e->size > segment.remaining()) {
          throw MatroskaError::elementOverflow(nonNegative(*e->size), segment.cursor());
        }
        auto body = childRange(segment, *e->size);
        parseCluster(body, true, *emit);
        break;
      }
      default: skipElement(segment, e->size);
    }
  }
  return file;
}

// Frames of bytes in memory, handed on as views of them.
struct InMemory {
  std::span<const std::uint8_t> bytes;
  const FrameHandler& onFrame;
  void operator()(MatroskaPacket&& packet, std::int64_t offset, std::int64_t size) const {
    onFrame(std::move(packet), bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
  }
};

MatroskaFile readInMemory(std::span<const std::uint8_t> bytes, const FrameHandler* onFrame) {
  if (!onFrame) return read<EBMLReader, InMemory>(EBMLReader(bytes), nullptr);
  const InMemory emit{bytes, *onFrame};
  return read(EBMLReader(bytes), &emit);
}

}  // namespace

std::vector<std::int64_t> laceFrameSizes(EBMLReader& r, std::uint8_t lacing) { return laceSizes(r, lacing, r.end()); }

MatroskaFile probe(std::span<const std::uint8_t> bytes) { return readInMemory(bytes, nullptr); }

MatroskaFile demux(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket) {
  const FrameHandler copying = [&](MatroskaPacket&& packet, std::span<const std::uint8_t> frame) {
    packet.data.assign(frame.begin(), frame.end());
    onPacket(std::move(packet));
  };
  return readInMemory(bytes, &copying);
}

MatroskaFile demuxFrames(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame) {
  return readInMemory(bytes, &onFrame);
}

MatroskaFile demuxPlaced(std::uint64_t fileSize, const ReadAt& readAt, const PlacedFrameHandler& onFrame) {
  FileSource source(fileSize, readAt);
  const auto emit = [&](MatroskaPacket&& packet, std::int64_t offset, std::int64_t size) {
    onFrame(std::move(packet), static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(size));
  };
  return read(FileRange(source, 0, source.size()), &emit);
}

MatroskaFile model(std::span<const std::uint8_t> bytes) {
  return demuxFrames(bytes, [](MatroskaPacket&&, std::span<const std::uint8_t>) {});
}

DemuxResult demuxAll(std::span<const std::uint8_t> bytes) {
  DemuxResult result;
  result.file = demux(bytes, [&](MatroskaPacket&& packet) { result.packets.push_back(std::move(packet)); });
  return result;
}

}  // namespace tamrin::MatroskaDemuxer
