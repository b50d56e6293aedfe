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

// The next element's header, with Void and CRC-32 elements passed over; nothing at the end.
std::optional<Element> nextElement(EBMLReader& r) {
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
void skipElement(EBMLReader& r, std::optional<std::int64_t> size) {
  if (!size) {
    r.skipToEnd();
    return;
  }
  if (*size < 0 || *size > r.remaining()) throw MatroskaError::truncated(*size, r.remaining(), r.cursor());
  r.skip(*size);
}

// A named child: its body as a sub-reader.
EBMLReader boundedChild(EBMLReader& r, std::optional<std::int64_t> size) {
  if (!size) throw MatroskaError::malformed("unexpected unknown size", r.cursor());
  if (*size < 0 || *size > r.remaining()) throw MatroskaError::elementOverflow(nonNegative(*size), r.cursor());
  return r.subReader(*size);
}

std::uint64_t unsignedChild(EBMLReader& r, const Element& e) {
  EBMLReader body = boundedChild(r, e.size);
  return body.readUInt(body.remaining());
}
std::int64_t signedChild(EBMLReader& r, const Element& e) {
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

std::string parseHeaderAndDocType(EBMLReader& r) {
  const auto header = nextElement(r);
  if (!header || !header->size || header->id != MKV::ebml) {
    throw MatroskaError::malformed("missing EBML header", r.cursor());
  }
  if (*header->size > r.remaining()) throw MatroskaError::elementOverflow(nonNegative(*header->size), r.cursor());
  EBMLReader body = r.subReader(*header->size);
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

EBMLReader openSegment(EBMLReader& r) {
  const auto segment = nextElement(r);
  if (!segment || segment->id != MKV::segment) throw MatroskaError::malformed("missing Segment", r.cursor());
  if (!segment->size) return r.subReader(r.remaining());
  if (*segment->size > r.remaining()) {
    throw MatroskaError::elementOverflow(nonNegative(*segment->size), r.cursor());
  }
  return r.subReader(*segment->size);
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

std::vector<std::int64_t> appendingLastLaceFrame(std::vector<std::int64_t> sizes, const EBMLReader& r) {
  const std::int64_t available = r.remaining();
  std::int64_t total = 0;
  for (const std::int64_t size : sizes) {
    if (size < 0) throw MatroskaError::badLacing("negative frame size", r.cursor());
    if (__builtin_add_overflow(total, size, &total) || total > available) {
      throw MatroskaError::badLacing("lace sizes exceed block", r.cursor());
    }
  }
  sizes.push_back(available - total);
  return sizes;
}

struct BlockFraming {
  std::uint64_t trackNumber = 0;
  std::int64_t timecode = 0;
  std::uint8_t flags = 0;
};

// Reads a block's header and lace sizes; the reader is left at the first frame.
BlockFraming readBlockHeader(EBMLReader& r, std::int64_t clusterTimecode, std::vector<std::int64_t>& sizes) {
  BlockFraming framing;
  framing.trackNumber = r.readVINT().value;
  const std::int64_t relative = r.readInt(2);
  framing.flags = r.readByte();
  sizes = laceFrameSizes(r, framing.flags & 0x06);
  // Wraps rather than fails: the sum of two stored values is only a presentation time.
  framing.timecode = static_cast<std::int64_t>(static_cast<std::uint64_t>(clusterTimecode) +
                                               static_cast<std::uint64_t>(relative));
  return framing;
}

void parseSimpleBlock(EBMLReader& r, std::int64_t clusterTimecode, const FrameHandler& onFrame) {
  std::vector<std::int64_t> sizes;
  const BlockFraming framing = readBlockHeader(r, clusterTimecode, sizes);
  for (const std::int64_t size : sizes) {
    const auto frame = r.readSpan(size);
    MatroskaPacket packet;
    packet.trackNumber = framing.trackNumber;
    packet.timecode = framing.timecode;
    packet.isKeyframe = (framing.flags & 0x80) != 0;
    onFrame(std::move(packet), frame);
  }
}

void parseBlockGroup(EBMLReader& r, std::int64_t clusterTimecode, const FrameHandler& onFrame) {
  std::optional<std::span<const std::uint8_t>> payload;
  std::optional<std::uint64_t> duration;
  std::optional<std::int64_t> discardPadding;
  bool references = false;
  bool codecState = false;
  while (const auto e = nextElement(r)) {
    switch (e->id) {
      case MKV::blockDuration: duration = unsignedChild(r, *e); break;
      case MKV::block: {
        EBMLReader body = boundedChild(r, e->size);
        payload = body.readSpan(body.remaining());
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
  EBMLReader block(*payload);
  std::vector<std::int64_t> sizes;
  const BlockFraming framing = readBlockHeader(block, clusterTimecode, sizes);
  const std::size_t paddedFrame = discardPadding && *discardPadding > 0 ? sizes.size() - 1 : 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto frame = block.readSpan(sizes[i]);
    MatroskaPacket packet;
    packet.trackNumber = framing.trackNumber;
    packet.timecode = framing.timecode;
    packet.isKeyframe = !references;
    packet.durationTicks = duration;
    if (discardPadding && i == paddedFrame) packet.discardPaddingNs = discardPadding;
    packet.hasCodecState = codecState && i == 0;
    onFrame(std::move(packet), frame);
  }
}

// Whether the next element (past any Void or CRC-32 in front of it) is a Segment child, which
// ends a cluster of unknown size. Looking past Void keeps a cluster that follows padding from
// being read, and skipped, as a child of the one before.
bool nextIsLevel1(EBMLReader peek) {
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

void parseCluster(EBMLReader& r, bool bounded, const FrameHandler& onFrame) {
  std::int64_t clusterTimecode = 0;
  while (r.cursor() < r.end()) {
    if (!bounded && nextIsLevel1(r)) return;
    const auto e = nextElement(r);
    if (!e) return;
    switch (e->id) {
      case MKV::clusterTimecode: clusterTimecode = saturated(unsignedChild(r, *e)); break;
      case MKV::simpleBlock: {
        EBMLReader body = boundedChild(r, e->size);
        parseSimpleBlock(body, clusterTimecode, onFrame);
        break;
      }
      case MKV::blockGroup: {
        EBMLReader body = boundedChild(r, e->size);
        parseBlockGroup(body, clusterTimecode, onFrame);
        break;
      }
      default: skipElement(r, e->size);
    }
  }
}

MatroskaFile read(std::span<const std::uint8_t> bytes, const FrameHandler* onFrame) {
  EBMLReader reader(bytes);
  MatroskaFile file;
  file.docType = parseHeaderAndDocType(reader);
  EBMLReader segment = openSegment(reader);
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
        if (!onFrame) return file;
        if (!e->size) {
          parseCluster(segment, false, *onFrame);
          break;
        }
        if (*e->size < 0 || *e->size > segment.remaining()) {
          throw MatroskaError::elementOverflow(nonNegative(*e->size), segment.cursor());
        }
        EBMLReader body = segment.subReader(*e->size);
        parseCluster(body, true, *onFrame);
        break;
      }
      default: skipElement(segment, e->size);
    }
  }
  return file;
}

}  // namespace

std::vector<std::int64_t> laceFrameSizes(EBMLReader& r, std::uint8_t lacing) {
  if (lacing == 0) return {r.remaining()};
  const std::int64_t count = r.readByte();  // frames minus one
  if (count == 0) return {r.remaining()};
  std::vector<std::int64_t> sizes;
  switch (lacing) {
    case 0x02: {  // Xiph
      for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t size = 0;
        for (;;) {
          const std::uint8_t b = r.readByte();
          size += b;
          if (b != 255) break;
          if (size > r.remaining()) throw MatroskaError::badLacing("xiph overrun", r.cursor());
        }
        sizes.push_back(size);
      }
      return appendingLastLaceFrame(std::move(sizes), r);
    }
    case 0x04: {  // fixed
      const std::int64_t available = r.remaining();
      if (available % (count + 1) != 0) throw MatroskaError::badLacing("fixed not divisible", r.cursor());
      return std::vector<std::int64_t>(static_cast<std::size_t>(count + 1), available / (count + 1));
    }
    default: {  // EBML
      std::int64_t size = saturated(r.readVINT().value);
      sizes.push_back(size);
      for (std::int64_t i = 1; i < count; ++i) {
        const auto v = r.readVINT();
        const std::int64_t bias = (std::int64_t{1} << (7 * v.length - 1)) - 1;
        const std::int64_t difference = static_cast<std::int64_t>(v.value) - bias;
        if (__builtin_add_overflow(size, difference, &size) || size < 0 || size > r.remaining()) {
          throw MatroskaError::badLacing("ebml delta", r.cursor());
        }
        sizes.push_back(size);
      }
      return appendingLastLaceFrame(std::move(sizes), r);
    }
  }
}

MatroskaFile probe(std::span<const std::uint8_t> bytes) { return read(bytes, nullptr); }

MatroskaFile demux(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket) {
  const FrameHandler copying = [&](MatroskaPacket&& packet, std::span<const std::uint8_t> frame) {
    packet.data.assign(frame.begin(), frame.end());
    onPacket(std::move(packet));
  };
  return read(bytes, &copying);
}

MatroskaFile demuxFrames(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame) {
  return read(bytes, &onFrame);
}

DemuxResult demuxAll(std::span<const std::uint8_t> bytes) {
  DemuxResult result;
  result.file = demux(bytes, [&](MatroskaPacket&& packet) { result.packets.push_back(std::move(packet)); });
  return result;
}

}  // namespace tamrin::MatroskaDemuxer
