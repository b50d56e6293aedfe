#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Media/FormatDescription.h"

namespace platform {

inline constexpr const char* kCMFormatDescriptionExtension_FormatName = "FormatName";
inline constexpr const char* kCMFormatDescriptionExtension_Depth = "Depth";
inline constexpr FourCharCode kCMVideoCodecType_VP9 = makeFourCharCode("vp09");

// The extensions a description is made with: plain keys, and the sample-description extension
// atoms (codec configuration records by box name, "vpcC"…).
struct FormatDescriptionExtensions {
  std::map<std::string, AttachmentValue> values;
  std::map<std::string, std::vector<std::uint8_t>> sampleDescriptionExtensionAtoms;
};

// A video description of `codecType` at width × height. Sizes below 1, or a codec type of
// zero, give kCMFormatDescriptionError_InvalidParameter.
OSStatus CMVideoFormatDescriptionCreate(FourCharCode codecType, std::int32_t width, std::int32_t height,
                                        const FormatDescriptionExtensions& extensions,
                                        std::shared_ptr<const FormatDescription>* description);

// An audio description: the stream description, no channel layout (none is kept here), the
// codec's magic cookie (may be empty) and no extensions. A rate that is not positive and finite,
// no channel, or no format gives kCMFormatDescriptionError_InvalidParameter.
OSStatus CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription& asbd, const std::vector<std::uint8_t>& magicCookie,
                                        std::shared_ptr<const FormatDescription>* description);

}  // namespace platform
