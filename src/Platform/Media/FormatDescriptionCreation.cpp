/*
 * Checks the arguments, fills a new description from them and publishes it through the out pointer
 * only when it is complete, so a rejected call leaves the caller's pointer as it was. Codec
 * records and cookies are copied without being parsed.
 */
#include "Platform/Media/FormatDescriptionCreation.h"

#include <cmath>

namespace platform {

OSStatus CMVideoFormatDescriptionCreate(FourCharCode codecType, std::int32_t width, std::int32_t height,
                                        const FormatDescriptionExtensions& extensions,
                                        std::shared_ptr<const FormatDescription>* description) {
  if (!description || codecType == 0 || width < 1 || height < 1) return kCMFormatDescriptionError_InvalidParameter;
  auto made = std::make_shared<FormatDescription>();
  made->mediaType = kCMMediaType_Video;
  made->mediaSubType = codecType;
  made->dimensions = {width, height};
  made->extensions = extensions.values;
  made->extensionAtoms = extensions.sampleDescriptionExtensionAtoms;
  *description = std::move(made);
  return noErr;
}

OSStatus CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription& asbd, const std::vector<std::uint8_t>& magicCookie,
                                        std::shared_ptr<const FormatDescription>* description) {
  // The finite test is needed beside the sign test: NaN <= 0 is false, so a NaN rate would
  // otherwise pass.
  if (!description || asbd.mFormatID == 0 || asbd.mChannelsPerFrame == 0 || !std::isfinite(asbd.mSampleRate) ||
      asbd.mSampleRate <= 0)
    return kCMFormatDescriptionError_InvalidParameter;
  auto made = std::make_shared<FormatDescription>();
  made->mediaType = kCMMediaType_Audio;
  // The subtype repeats mFormatID, so the codec is found in the same field for audio and video.
  made->mediaSubType = asbd.mFormatID;
  made->audioStreamBasicDescription = asbd;
  made->magicCookie = magicCookie;
  *description = std::move(made);
  return noErr;
}

}  // namespace platform
