#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "Platform/Media/FourCharCode.h"

namespace tamrin {

// The container a movie is written in, by its platform file-type identifier.
enum class ExportFileType { quickTimeMovie, mpeg4 };

std::string fileTypeIdentifier(ExportFileType type);  // "com.apple.quicktime-movie", "public.mpeg-4"
std::string fileExtension(ExportFileType type);        // "mov", "mp4"

// A movie export's codec; h264 carries its average bit rate in bits per second.
struct ExportCodec {
  enum class Kind { h264, proRes422, proRes4444, hevc8, hevc10 };

  Kind kind = Kind::h264;
  std::int64_t averageBitRate = 0;  // h264 only

  static ExportCodec h264(std::int64_t averageBitRate) { return {Kind::h264, averageBitRate}; }
  static ExportCodec of(Kind kind) { return {kind, 0}; }

  // "h264(averageBitRate: 20000000)", "proRes422", …
  std::string description() const;
  std::set<ExportFileType> allowedFileTypes() const;
  // The plain label the encoder refusal names ("H.264", "HEVC Main10" …).
  std::string displayName() const;
  // The writer's codec type ("avc1", "hvc1", "apcn", "ap4h").
  std::string avCodec() const;
  platform::FourCharCode avCodecType() const { return platform::makeFourCharCode(avCodec()); }
  // Frames are read back at 16 bits per component ('l64r') instead of 8 ('BGRA').
  bool wantsWideReadback() const;
  // The 8-bit codecs take their frames through the Rec.709 video-range hand-off.
  bool usesRec709LimitedRangeWriterHandoff() const { return !wantsWideReadback(); }

  bool operator==(const ExportCodec&) const = default;
};

}  // namespace tamrin
