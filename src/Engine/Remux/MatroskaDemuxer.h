#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/EBMLReader.h"
#include "Engine/Remux/MatroskaElementIDs.h"
#include "Engine/Remux/MatroskaError.h"
#include "Engine/Remux/MatroskaFile.h"

// Reads Matroska and WebM files, held whole in memory or read piece by piece from disk, front to
// back (SeekHead and Cues are not used), into the MatroskaFile model and one MatroskaPacket per
// frame in file order. Every fault is a MatroskaError and ends the read; there is no
// resynchronisation and no CRC-32 check. Pure functions of their input: any thread, several at
// once.
namespace tamrin::MatroskaDemuxer {

inline const std::set<std::string> supportedDocTypes{"matroska", "webm"};
inline constexpr std::int64_t maxCodecPrivateBytes = 33554432;  // 32 MiB

struct DemuxResult {
  MatroskaFile file;
  std::vector<MatroskaPacket> packets;
};

using PacketHandler = std::function<void(MatroskaPacket&&)>;
// A frame whose bytes are not copied: the packet's `data` is empty and `frame` points into the
// caller's bytes (valid as long as they are).
using FrameHandler = std::function<void(MatroskaPacket&&, std::span<const std::uint8_t> frame)>;

// Everything in front of the first Cluster; delivers no packets.
MatroskaFile probe(std::span<const std::uint8_t> bytes);
// The whole Segment; onPacket runs on the calling thread once per frame, in file order. An
// exception it throws ends the demux at once and is passed on unchanged.
MatroskaFile demux(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket);
// demux without copying frame bytes, for callers that only look at them or copy them elsewhere.
MatroskaFile demuxFrames(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame);
// Fills `into` with the file's bytes from `offset` (the range always lies within the file's size
// as given), or throws.
using ReadAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;
// A frame by where its bytes lie in the file: the packet's `data` is empty.
using PlacedFrameHandler = std::function<void(MatroskaPacket&&, std::uint64_t offset, std::uint64_t size)>;
// The most demuxPlaced reads of one element into memory (the EBML header, Info, Tracks).
inline constexpr std::int64_t maxReadElementBytes = std::int64_t{64} << 20;
// demuxFrames of a file of `fileSize` bytes read through `readAt`: only element headers, the
// header, Info and Tracks, and each block's own header are read, in a few kilobytes at a time,
// never a frame's bytes. The model, the frames and the faults (their offsets too) are those of
// demuxFrames over the same bytes, but an element read whole that is larger than
// maxReadElementBytes is refused as malformed. What readAt throws passes on unchanged.
MatroskaFile demuxPlaced(std::uint64_t fileSize, const ReadAt& readAt, const PlacedFrameHandler& onFrame);
// The model of the whole file (Tracks that follow a Cluster too), copying no frame.
MatroskaFile model(std::span<const std::uint8_t> bytes);
// demux with every packet collected; nothing partial on error.
DemuxResult demuxAll(std::span<const std::uint8_t> bytes);

// The frame sizes of one block, from a reader just after the block's flags byte (lacing = the
// flags' bits 0x06); they always add up to the bytes left after the lace header.
std::vector<std::int64_t> laceFrameSizes(EBMLReader& reader, std::uint8_t lacing);

}  // namespace tamrin::MatroskaDemuxer
