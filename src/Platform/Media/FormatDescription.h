#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FourCharCode.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

inline constexpr FourCharCode kCMMediaType_Video = makeFourCharCode("vide");
inline constexpr FourCharCode kCMMediaType_Audio = makeFourCharCode("soun");

inline constexpr FourCharCode kAudioFormatLinearPCM = makeFourCharCode("lpcm");
inline constexpr FourCharCode kAudioFormatMPEG4AAC = makeFourCharCode("aac ");
inline constexpr FourCharCode kAudioFormatOpus = makeFourCharCode("opus");
inline constexpr FourCharCode kAudioFormatVorbis = makeFourCharCode("vorb");

struct CMVideoDimensions {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const CMVideoDimensions&) const = default;
};

struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  FourCharCode mFormatID = 0;
  std::uint32_t mFormatFlags = 0;
  std::uint32_t mBytesPerPacket = 0;
  std::uint32_t mFramesPerPacket = 0;
  std::uint32_t mBytesPerFrame = 0;
  std::uint32_t mChannelsPerFrame = 0;
  std::uint32_t mBitsPerChannel = 0;
  bool operator==(const AudioStreamBasicDescription&) const = default;
};

// What one track's samples are: codec, size, colour and codec configuration for video; the
// stream description and magic cookie for audio. A plain value; shared as
// std::shared_ptr<const FormatDescription> like the platform's references.
struct FormatDescription {
  FourCharCode mediaType = 0;
  FourCharCode mediaSubType = 0;
  CMVideoDimensions dimensions;
  // Colour keys (ColorTags.h), FullRangeVideo, BitsPerComponent: only what the container states.
  std::map<std::string, AttachmentValue> extensions;
  // SampleDescriptionExtensionAtoms: the codec configuration records by box name ("avcC", "hvcC", "vpcC").
  std::map<std::string, std::vector<std::uint8_t>> extensionAtoms;
  std::optional<AudioStreamBasicDescription> audioStreamBasicDescription;
  std::vector<std::uint8_t> magicCookie;

  std::optional<AttachmentValue> extension(const std::string& key) const;
  // The colour extensions read as typed values (a value of another type reads as absent).
  ColorTags colorTags() const;
  std::optional<int> bitsPerComponent() const;
  // The luma bit depth its "hvcC" record states, when there is one that can be read.
  std::optional<int> hvcCBitDepth() const;
  void setColorTags(const ColorTags& tags);

  bool operator==(const FormatDescription&) const = default;
};

inline constexpr OSStatus kCMFormatDescriptionError_InvalidParameter = -12710;

// Video descriptions from parameter sets (NAL units with their headers, no start codes), as
// the platform builds them: 'avc1' with an avcC, 'hvc1' with an hvcC, the size from the SPS.
// A set of the wrong type, a missing or unparsable SPS/PPS (or VPS), or a NAL length size
// other than 1, 2 or 4 gives kCMFormatDescriptionError_InvalidParameter.
OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(const std::vector<std::vector<std::uint8_t>>& parameterSets,
                                                             int nalUnitHeaderLength,
                                                             std::shared_ptr<const FormatDescription>* description);
OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(const std::vector<std::vector<std::uint8_t>>& parameterSets,
                                                             int nalUnitHeaderLength,
                                                             std::shared_ptr<const FormatDescription>* description);

}  // namespace platform
