#pragma once

// Inside the media layer only: what the NAL units of an H.264 or HEVC packet tell without
// decoding it.

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

// How a stream's packets frame their NAL units: by big-endian lengths of this many bytes (avcC
// and hvcC, as in MP4 and Matroska), or 0 for start codes (Annex B, as in MPEG-TS).
int nalLengthSizeOf(const AVCodecParameters& parameters);

// Whether the packet holds nothing but the slices of a picture no other picture refers to
// (H.264: nal_ref_idc 0; HEVC: a sub-layer non-reference picture), with at most access unit
// delimiters and filler beside them: what a decoder told to skip unreferenced frames would pass
// over whole, so the packet can go unsent. False for other codecs, for a packet with parameter
// sets, SEI or other units, or with side data (new parameter sets from the container, say), and
// for one it cannot read.
bool isUnreferencedPicture(const AVPacket& packet, AVCodecID codec, int nalLengthSize);

}  // namespace platform
