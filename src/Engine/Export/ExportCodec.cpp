/*
 * Maps export codecs and container types to the names and capabilities the reader and writer
 * settings are built from. The ExportCodec answers depend on kind alone, except description(),
 * which adds the bit rate for h264. The returns after the switches give the h264 answer for a
 * value outside the enumerators.
 */
#include "Engine/Export/ExportCodec.h"

#include "Platform/Media/AssetWriterSettings.h"

namespace tamrin {

std::string fileTypeIdentifier(ExportFileType type) {
  return type == ExportFileType::mpeg4 ? "public.mpeg-4" : "com.apple.quicktime-movie";
}

std::string fileExtension(ExportFileType type) { return type == ExportFileType::mpeg4 ? "mp4" : "mov"; }

std::string ExportCodec::description() const {
  switch (kind) {
    case Kind::h264: return "h264(averageBitRate: " + std::to_string(averageBitRate) + ")";
    case Kind::proRes422: return "proRes422";
    case Kind::proRes4444: return "proRes4444";
    case Kind::hevc8: return "hevc8";
    case Kind::hevc10: return "hevc10";
  }
  return "h264";
}

std::set<ExportFileType> ExportCodec::allowedFileTypes() const {
  // ProRes is offered in QuickTime only; H.264 and both HEVC depths may also go into MPEG-4.
  if (kind == Kind::proRes422 || kind == Kind::proRes4444) return {ExportFileType::quickTimeMovie};
  return {ExportFileType::quickTimeMovie, ExportFileType::mpeg4};
}

std::string ExportCodec::displayName() const {
  switch (kind) {
    case Kind::h264: return "H.264";
    case Kind::proRes422: return "ProRes 422";
    case Kind::proRes4444: return "ProRes 4444";
    case Kind::hevc8: return "HEVC";
    case Kind::hevc10: return "HEVC Main10";
  }
  return "H.264";
}

std::string ExportCodec::avCodec() const {
  switch (kind) {
    case Kind::h264: return platform::AVVideoCodecTypeH264;
    case Kind::proRes422: return platform::AVVideoCodecTypeAppleProRes422;
    case Kind::proRes4444: return platform::AVVideoCodecTypeAppleProRes4444;
    // Both HEVC depths share one codec type; makeVideoOutputSettings() tells them apart by profile
    // level.
    case Kind::hevc8:
    case Kind::hevc10: return platform::AVVideoCodecTypeHEVC;
  }
  return platform::AVVideoCodecTypeH264;
}

bool ExportCodec::wantsWideReadback() const {
  // usesRec709LimitedRangeWriterHandoff() is the negation of this, so a kind added here also
  // leaves the 8-bit hand-off.
  return kind == Kind::proRes422 || kind == Kind::proRes4444 || kind == Kind::hevc10;
}

}  // namespace tamrin
