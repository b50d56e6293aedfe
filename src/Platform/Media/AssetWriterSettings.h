#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Media/FourCharCode.h"

namespace platform {

inline constexpr const char* AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline constexpr const char* AVFileTypeMPEG4 = "public.mpeg-4";

inline constexpr const char* AVVideoCodecTypeH264 = "avc1";
inline constexpr const char* AVVideoCodecTypeHEVC = "hvc1";
inline constexpr const char* AVVideoCodecTypeAppleProRes422 = "apcn";
inline constexpr const char* AVVideoCodecTypeAppleProRes4444 = "ap4h";

inline constexpr const char* AVVideoProfileLevelH264HighAutoLevel = "H264_High_AutoLevel";
inline constexpr const char* kVTProfileLevel_HEVC_Main_AutoLevel = "HEVC_Main_AutoLevel";
inline constexpr const char* kVTProfileLevel_HEVC_Main10_AutoLevel = "HEVC_Main10_AutoLevel";
inline constexpr const char* kVTAlphaChannelMode_PremultipliedAlpha = "PremultipliedAlpha";

// The colour tags written into the stream (VUI and the container's colr box); no conversion.
struct VideoColorProperties {
  std::optional<std::string> colorPrimaries;
  std::optional<std::string> transferFunction;
  std::optional<std::string> yCbCrMatrix;
  bool operator==(const VideoColorProperties&) const = default;
};

struct VideoCompressionProperties {
  std::optional<std::int64_t> averageBitRate;  // bit/s
  std::optional<std::string> profileLevel;
  std::optional<std::string> alphaChannelMode;
  std::optional<double> quality;                // 0…1, constant quality (crf 40 − 25q)
  std::optional<bool> allowFrameReordering;     // false: no B-frames
  std::optional<int> maxKeyFrameInterval;
  std::optional<double> expectedSourceFrameRate;
  std::optional<bool> realTime;
  // HDR10 metadata in the platform's packing (24 and 4 bytes); when absent the writer takes
  // them from the first frame's attachments.
  std::optional<std::vector<std::uint8_t>> masteringDisplayColorVolume;
  std::optional<std::vector<std::uint8_t>> contentLightLevelInfo;
  // Ours: the software encoder's speed preset ("ultrafast" … "veryslow"); absent: "faster"
  // for H.264, "fast" for HEVC.
  std::optional<std::string> encoderPreset;
  bool operator==(const VideoCompressionProperties&) const = default;
};

// Accepted as the platform takes it; every encoder here is software, so the hardware
// requirement changes nothing (the capability query answers for them).
struct VideoEncoderSpecification {
  std::optional<bool> requireHardwareAcceleratedVideoEncoder;
  bool operator==(const VideoEncoderSpecification&) const = default;
};

struct VideoOutputSettings {
  std::string codec;  // AVVideoCodecType…
  std::optional<int> width;
  std::optional<int> height;
  std::optional<VideoColorProperties> colorProperties;
  std::optional<VideoCompressionProperties> compressionProperties;
  std::optional<VideoEncoderSpecification> encoderSpecification;
  bool operator==(const VideoOutputSettings&) const = default;
};

// Compressed audio for a writer input: only MPEG-4 AAC ('aac ') is encoded.
struct AudioEncoderSettings {
  FourCharCode formatID = 0;
  std::optional<int> numberOfChannels;
  std::optional<double> sampleRate;
  std::optional<std::int64_t> encoderBitRate;
  bool operator==(const AudioEncoderSettings&) const = default;
};

// No settings (monostate): samples pass through as they are.
using AssetWriterOutputSettings = std::variant<std::monostate, VideoOutputSettings, AudioEncoderSettings>;

}  // namespace platform
