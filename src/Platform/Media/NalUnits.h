#pragma once

// Inside the media layer only: what the NAL units of an H.264 or HEVC packet tell without
// decoding it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

// The NAL units of an Annex B stream, without their start codes (nor the leading zero of a
// four-byte one), as pointer and length into `data`.
std::vector<std::pair<const std::uint8_t*, std::size_t>> annexBUnits(const std::uint8_t* data, std::size_t size);

// A NAL unit's bytes (or a part of them) without its emulation prevention bytes: each 03 after
// two zero bytes dropped, as the unit's syntax is read.
std::vector<std::uint8_t> withoutEmulationPrevention(std::span<const std::uint8_t> bytes);

// How a stream's packets frame their NAL units: by big-endian lengths of this many bytes (avcC
// and hvcC, as in MP4 and Matroska), or 0 for start codes (Annex B, as in MPEG-TS).
int nalLengthSizeOf(const AVCodecParameters& parameters);

// Whether the packet holds nothing but the slices of a picture no other picture refers to
// (H.264: nal_ref_idc 0; HEVC: a sub-layer non-reference picture), with at most access unit
// delimiters, filler, SEI that concerns that picture alone (its timing, its captions, its hash) and
// HEVC's Dolby Vision units (its display mapping, its enhancement layer) beside them: what a
// decoder told to skip unreferenced frames would pass over whole, so the packet can go unsent.
// False for other codecs, for a packet with parameter sets, SEI that holds for later pictures too,
// or other units, or with side data (new parameter sets from the container, say), and for one it
// cannot read.
bool isUnreferencedPicture(const AVPacket& packet, AVCodecID codec, int nalLengthSize);

}  // namespace platform
