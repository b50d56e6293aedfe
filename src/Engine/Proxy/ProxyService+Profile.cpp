/*
 * Inspects a source video to judge how demanding it is and which kind of proxy it gets. profile()
 * opens the file, takes the first video track and fills a VideoSourceProfile from its format
 * description; isHeavy and generationPlan then decide from that record, and the HDR plan also asks
 * supportsHEVCMain10Encoding. That query remembers accepted sizes in a set guarded by lock_. The
 * transcode uses the same bit depth, colour tag and encoder checks, so both judge a source by the
 * same rules.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Export/HardwareEncodeContract.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Codec/CompressionSession.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin {

namespace {

using platform::makeFourCharCode;

bool isProRes(platform::FourCharCode subtype) {
  switch (subtype) {
    case makeFourCharCode("apcn"):
    case makeFourCharCode("apch"):
    case makeFourCharCode("apcs"):
    case makeFourCharCode("apco"):
    case makeFourCharCode("ap4h"):
    case makeFourCharCode("ap4x"): return true;
    default: return false;
  }
}

// An extension that is present but holds something other than a string reads as absent, so callers
// see one kind of missing tag.
std::optional<std::string> stringExtension(const platform::FormatDescription& description, const char* key) {
  const auto value = description.extension(key);
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

// NaN and infinity become 0, a side that supportsHEVCMain10Encoding refuses.
std::int64_t roundedSide(double side) {
  return std::isfinite(side) ? platform::saturatingInt64(std::round(side)) : 0;
}

}  // namespace

// ProRes tells its depth through the subtype, so that is settled first; other formats use the hvcC
// record, then the general bits-per-component value. An empty result means unknown, not 8.
std::optional<int> ProxyService::sourceBitDepth(const platform::FormatDescription& description) {
  switch (description.mediaSubType) {
    case makeFourCharCode("apcn"):
    case makeFourCharCode("apch"):
    case makeFourCharCode("apcs"):
    case makeFourCharCode("apco"): return 10;
    case makeFourCharCode("ap4h"):
    case makeFourCharCode("ap4x"): return 12;
    default: break;
  }
  if (auto depth = description.hvcCBitDepth()) return depth;
  return description.bitsPerComponent();
}

bool ProxyService::declaresDeepSourceFormat(const platform::FormatDescription& description) {
  const auto depth = sourceBitDepth(description);
  return depth && *depth > 8;
}

std::optional<ProxyService::HEVCChromaAndBitDepth> ProxyService::hevcChromaAndBitDepth(
    std::span<const std::uint8_t> hvcC) {
  // ISO/IEC 14496-15: version, then chroma_format_idc in byte 16 and bit_depth_luma_minus8 in 17.
  if (hvcC.size() <= 17 || hvcC[0] != 1) return std::nullopt;
  // The masks drop the other bits of each byte: 0xFD and 0xFA give chroma 1 and 2 + 8 = 10 bits.
  return HEVCChromaAndBitDepth{hvcC[16] & 3, (hvcC[17] & 7) + 8};
}

// Packs up to four characters with the first one highest: "ab" gives 97 * 256 + 98 = 24930. The
// unsigned cast keeps bytes above 127 from counting as negative.
std::uint32_t ProxyService::fourCC(std::string_view text) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i) code = code * 256 + static_cast<unsigned char>(text[i]);
  return code;
}

bool ProxyService::isHDRTransferFunction(const std::optional<std::string>& transferFunction) {
  return transferFunction && (*transferFunction == platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ ||
                              *transferFunction == platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG);
}

std::optional<ProxyService::VideoSourceProfile> ProxyService::profile(const URL& file) {
  std::shared_ptr<platform::AssetTrack> track;
  try {
    const auto tracks = platform::Asset::make(file)->loadTracks(platform::kCMMediaType_Video);
    if (tracks.empty()) return std::nullopt;
    track = tracks.front();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  VideoSourceProfile result;
  result.width = roundedSide(track->naturalSize().width);
  result.height = roundedSide(track->naturalSize().height);
  result.estimatedDataRate = static_cast<double>(track->estimatedDataRate());
  const auto& descriptions = track->formatDescriptions();
  // A track without a description still yields its size and data rate; depth and colour tags stay
  // unset.
  if (descriptions.empty() || !descriptions.front()) return result;
  const auto& description = *descriptions.front();
  result.bitDepth = sourceBitDepth(description);
  // These ProRes types are 4:2:2 or 4:4:4, so no atom has to be parsed.
  if (isProRes(description.mediaSubType)) {
    result.isWideChroma = true;
  } else if (auto atom = description.extensionAtoms.find("hvcC"); atom != description.extensionAtoms.end()) {
    const auto parsed = hevcChromaAndBitDepth(atom->second);
    // A chroma_format_idc of 1 is 4:2:0, while 2 and 3 are 4:2:2 and 4:4:4. A record that fails to
    // parse counts as not wide.
    result.isWideChroma = parsed && parsed->chromaFormatIDC > 1;
  }
  auto tags = sourceColorTags(description);
  result.colorPrimaries = std::move(tags.colorPrimaries);
  result.transferFunction = std::move(tags.transferFunction);
  result.yCbCrMatrix = std::move(tags.yCbCrMatrix);
  // Reads the string from result, because the move above has already taken it out of tags.
  result.isHDRTransfer = isHDRTransferFunction(result.transferFunction);
  return result;
}

ProxyService::SourceColorTags ProxyService::sourceColorTags(const platform::FormatDescription& description) {
  return {stringExtension(description, platform::kCVImageBufferColorPrimariesKey),
          stringExtension(description, platform::kCVImageBufferTransferFunctionKey),
          stringExtension(description, platform::kCVImageBufferYCbCrMatrixKey)};
}

bool ProxyService::SourceColorTags::isHDR() const { return isHDRTransferFunction(transferFunction); }

bool ProxyService::isHeavy(const VideoSourceProfile& profile) {
  if (profile.bitDepth && *profile.bitDepth > 9) return true;
  if (profile.isWideChroma || profile.isHDRTransfer) return true;
  // The longer side is tested so that portrait video counts too: an 8-bit 4:2:0 SDR source of
  // 2160x3840 is heavy at 100 Mbit/s but not at 60.
  return std::max(profile.width, profile.height) >= 3840 && profile.estimatedDataRate >= 80000000.0;
}

ProxyService::GenerationPlan ProxyService::generationPlan(DeliveryTarget target, const VideoSourceProfile& profile) const {
  if (target == DeliveryTarget::sdrRec709) return GenerationPlan::sdrRec709;
  // The capability query comes last: a source refused earlier never costs one.
  const bool qualifies = profile.colorPrimaries && profile.transferFunction && profile.isHDRTransfer &&
                         profile.yCbCrMatrix && profile.bitDepth == 10 &&
                         supportsHEVCMain10Encoding(profile.width, profile.height);
  return qualifies ? GenerationPlan::hdrMain10 : GenerationPlan::original;
}

// The same rule with its facts passed in, so no encoder is asked. The depth must equal 10: an
// unknown depth or 12 gives the original plan.
ProxyService::GenerationPlan ProxyService::generationPlan(DeliveryTarget target, bool sourceIsHDR,
                                                          bool sourceHasCompleteColorTags,
                                                          std::optional<int> sourceBitDepth, bool main10Available) {
  if (target == DeliveryTarget::sdrRec709) return GenerationPlan::sdrRec709;
  return sourceIsHDR && sourceHasCompleteColorTags && main10Available && sourceBitDepth == 10
             ? GenerationPlan::hdrMain10
             : GenerationPlan::original;
}

bool ProxyService::supportsHEVCMain10Encoding(std::int64_t width, std::int64_t height) const {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // Keeps the narrowing casts below lossless.
  if (width < 1 || height < 1 || width > kMax || height > kMax) return false;
  const auto key = std::to_string(width) + "x" + std::to_string(height);
  {
    std::lock_guard hold(lock_);
    if (main10SupportedDimensions_.count(key)) return true;
  }
  // The query runs without lock_, so two threads may ask about one size at once; the second insert
  // then changes nothing. Only a yes is stored, so a refused size is asked about again next time.
  if (!main10Capability_ || !main10Capability_(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height))) {
    return false;
  }
  std::lock_guard hold(lock_);
  main10SupportedDimensions_.insert(key);
  return true;
}

bool ProxyService::runtimeSupportsHEVCMain10(std::int32_t width, std::int32_t height) {
  return supportedPropertiesAdvertiseHEVCMain10(
      platform::EncoderCapability::supportedProfileLevels(HardwareEncodeContract::kCodecHEVC, width, height));
}

bool ProxyService::supportedPropertiesAdvertiseHEVCMain10(const std::vector<std::string>& supportedProfileLevels) {
  return std::find(supportedProfileLevels.begin(), supportedProfileLevels.end(),
                   platform::kVTProfileLevel_HEVC_Main10_AutoLevel) != supportedProfileLevels.end();
}

}  // namespace tamrin
