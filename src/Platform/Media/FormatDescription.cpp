/*
 * Reads typed values out of a format description's extension maps and builds H.264 and HEVC video
 * descriptions from raw parameter sets. Both creation functions sort the NAL units by type, parse
 * the first SPS, pack all the sets into a configuration record and pass it to one shared helper.
 * The output pointer is written only on success, so a caller's earlier description survives an
 * error return.
 */
#include "Platform/Media/FormatDescription.h"

#include "Platform/Media/CodecConfiguration.h"

namespace platform {

std::optional<AttachmentValue> FormatDescription::extension(const std::string& key) const {
  const auto it = extensions.find(key);
  if (it == extensions.end()) return std::nullopt;
  return it->second;
}

// The lookup returns pointers into `extensions`, null for an absent key, so they hold only while
// the map is unchanged.
ColorTags FormatDescription::colorTags() const {
  return readColorTags([&](const char* key) -> const AttachmentValue* {
    const auto it = extensions.find(key);
    return it == extensions.end() ? nullptr : &it->second;
  });
}

std::optional<int> FormatDescription::bitsPerComponent() const {
  const auto value = extension(kCMFormatDescriptionExtension_BitsPerComponent);
  if (!value) return std::nullopt;
  // The number may be held as an integer or a double; a double is cut toward zero, so 10.0 reads
  // as 10. A value of another type reads as absent.
  if (const auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<int>(*i);
  if (const auto* d = std::get_if<double>(&*value)) return static_cast<int>(*d);
  return std::nullopt;
}

std::optional<int> FormatDescription::hvcCBitDepth() const {
  const auto atom = extensionAtoms.find("hvcC");
  if (atom == extensionAtoms.end()) return std::nullopt;
  return pictureFormatFromHvcC(atom->second).bitDepth;
}

// Each key that writeColorTags emits replaces the stored value; keys it does not emit keep what
// they had.
void FormatDescription::setColorTags(const ColorTags& tags) {
  writeColorTags(tags, [&](const char* key, AttachmentValue value) { extensions[key] = std::move(value); });
}

namespace {

bool validLength(int length) { return length == 1 || length == 2 || length == 4; }

std::shared_ptr<const FormatDescription> videoDescription(const char* subtype, const char* record,
                                                          std::vector<std::uint8_t> bytes, const SequenceParameters& sps) {
  auto description = std::make_shared<FormatDescription>();
  description->mediaType = kCMMediaType_Video;
  description->mediaSubType = makeFourCharCode(subtype);
  description->dimensions = {sps.width, sps.height};
  description->extensionAtoms.emplace(record, std::move(bytes));
  // Depth is stated only above 8 bits, so for an 8-bit stream bitsPerComponent() gives nullopt,
  // not 8.
  if (sps.bitDepthLuma > 8) description->extensions[kCMFormatDescriptionExtension_BitsPerComponent] = std::int64_t{sps.bitDepthLuma};
  return description;
}

}  // namespace

OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(const std::vector<std::vector<std::uint8_t>>& parameterSets,
                                                             int nalUnitHeaderLength,
                                                             std::shared_ptr<const FormatDescription>* description) {
  if (!description || !validLength(nalUnitHeaderLength)) return kCMFormatDescriptionError_InvalidParameter;
  std::vector<std::vector<std::uint8_t>> sps, pps;
  for (const auto& set : parameterSets) {
    // The record stores each set's length in 16 bits, hence the upper limit; the empty check must
    // come before set[0] is read.
    if (set.empty() || set.size() > 0xFFFF) return kCMFormatDescriptionError_InvalidParameter;
    // The NAL type is the low five bits of the header byte: 0x67 gives 7 (SPS), 0x68 gives 8
    // (PPS).
    const int type = set[0] & 0x1F;
    if (type == 7) sps.push_back(set);
    else if (type == 8) pps.push_back(set);
    else return kCMFormatDescriptionError_InvalidParameter;
  }
  // An avcC counts its SPS in five bits and its PPS in eight, so 31 and 255 are the most it can
  // hold.
  if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255) return kCMFormatDescriptionError_InvalidParameter;
  // Size and depth come from the first SPS alone; further ones go into the record unparsed.
  const auto parsed = parseH264Sps(sps.front());
  if (!parsed) return kCMFormatDescriptionError_InvalidParameter;
  *description = videoDescription("avc1", "avcC", buildAvcC(sps, pps, *parsed, nalUnitHeaderLength), *parsed);
  return noErr;
}

OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(const std::vector<std::vector<std::uint8_t>>& parameterSets,
                                                             int nalUnitHeaderLength,
                                                             std::shared_ptr<const FormatDescription>* description) {
  if (!description || !validLength(nalUnitHeaderLength)) return kCMFormatDescriptionError_InvalidParameter;
  std::vector<std::vector<std::uint8_t>> vps, sps, pps;
  for (const auto& set : parameterSets) {
    // HEVC NAL headers are two bytes long, so a shorter set cannot be valid.
    if (set.size() < 2 || set.size() > 0xFFFF) return kCMFormatDescriptionError_InvalidParameter;
    // The type is the six bits below the top bit of the first byte: 0x42 >> 1 is 33, an SPS.
    const int type = (set[0] >> 1) & 0x3F;
    if (type == 32) vps.push_back(set);
    else if (type == 33) sps.push_back(set);
    else if (type == 34) pps.push_back(set);
    else return kCMFormatDescriptionError_InvalidParameter;
  }
  if (vps.empty() || sps.empty() || pps.empty()) return kCMFormatDescriptionError_InvalidParameter;
  const auto parsed = parseHevcSps(sps.front());
  if (!parsed) return kCMFormatDescriptionError_InvalidParameter;
  *description = videoDescription("hvc1", "hvcC", buildHvcC(vps, sps, pps, *parsed, nalUnitHeaderLength), *parsed);
  return noErr;
}

}  // namespace platform
