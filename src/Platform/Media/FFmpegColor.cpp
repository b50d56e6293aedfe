/*
 * Translates colour signalling in both directions between FFmpeg's enum codes and the text names
 * the platform uses for pixel buffers. Reading starts at a stream or a decoded frame: the stored
 * fields pass through `storedColorCode` and become names, the HDR side data is packed into
 * big-endian bytes, and the result is one `ColorTags`. `mergedColorTags` then combines a frame's
 * tags with its container's. A code or name outside the tables turns into nullopt or the
 * unspecified code, so another source can still fill the gap. The functions keep no state between
 * calls.
 */
#include "Platform/Media/FFmpegColor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace platform {
namespace {

// High byte first: 0x1234 goes out as 0x12, 0x34. Bits above the sixteenth are dropped silently,
// so callers bring the value into range before the call.
void putBE16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void putBE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  putBE16(out, value >> 16);
  putBE16(out, value & 0xFFFF);
}
// Expresses a rational as a whole number of `unit` steps, rounded to the nearest and held between
// 0 and `max`. A chromaticity of 0.708 in steps of 0.00002 gives 35400. A zero denominator counts
// as 0, since the division would have no finite result.
unsigned scaled(AVRational value, double unit, double max) {
  if (value.den == 0) return 0;
  const double scaledValue = av_q2d(value) / unit + 0.5;
  // The limits are tested while the value is still a double, because converting a double that does
  // not fit into an unsigned is undefined behaviour.
  return scaledValue <= 0 ? 0u : scaledValue >= max ? static_cast<unsigned>(max) : static_cast<unsigned>(scaledValue);
}

// Presence decides, not the value: for the optional bool of the range, a `false` in `first` still
// wins over a `true` in `second`.
template <typename T>
std::optional<T> fill(const std::optional<T>& first, const std::optional<T>& second) {
  return first ? first : second;
}

}  // namespace

// SMPTE170M and SMPTE240M share one name, so the way back through `colorPrimariesCode` is not
// exact: SMPTE240M returns as SMPTE170M.
std::optional<std::string> colorPrimariesName(AVColorPrimaries value) {
  switch (value) {
    case AVCOL_PRI_BT709: return kCVImageBufferColorPrimaries_ITU_R_709_2;
    case AVCOL_PRI_BT2020: return kCVImageBufferColorPrimaries_ITU_R_2020;
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: return kCVImageBufferColorPrimaries_SMPTE_C;
    case AVCOL_PRI_SMPTE432: return kCVImageBufferColorPrimaries_P3_D65;
    case AVCOL_PRI_BT470BG: return kCVImageBufferColorPrimaries_EBU_3213;
    case AVCOL_PRI_SMPTE431: return std::string("DCI_P3");
    default: return std::nullopt;
  }
}

// Several codes fall onto one name here too. GAMMA22 and GAMMA28 both become "UseGamma", a text
// that no longer tells which exponent was meant.
std::optional<std::string> transferFunctionName(AVColorTransferCharacteristic value) {
  switch (value) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_BT1361_ECG: return kCVImageBufferTransferFunction_ITU_R_709_2;
    case AVCOL_TRC_SMPTE2084: return kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ;
    case AVCOL_TRC_ARIB_STD_B67: return kCVImageBufferTransferFunction_ITU_R_2100_HLG;
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: return kCVImageBufferTransferFunction_ITU_R_2020;
    case AVCOL_TRC_LINEAR: return kCVImageBufferTransferFunction_Linear;
    case AVCOL_TRC_IEC61966_2_1: return kCVImageBufferTransferFunction_IEC_sRGB;
    case AVCOL_TRC_SMPTE240M: return std::string("SMPTE_240M_1995");
    case AVCOL_TRC_GAMMA22:
    case AVCOL_TRC_GAMMA28: return std::string("UseGamma");
    case AVCOL_TRC_SMPTE428: return std::string("SMPTE_ST_428_1");
    default: return std::nullopt;
  }
}

// SMPTE170M and BT470BG have the same matrix coefficients, so one 601 name serves both. RGB is no
// Y'CbCr matrix and ends in the default.
std::optional<std::string> yCbCrMatrixName(AVColorSpace value) {
  switch (value) {
    case AVCOL_SPC_BT709: return kCVImageBufferYCbCrMatrix_ITU_R_709_2;
    case AVCOL_SPC_BT2020_NCL: return kCVImageBufferYCbCrMatrix_ITU_R_2020;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return kCVImageBufferYCbCrMatrix_ITU_R_601_4;
    case AVCOL_SPC_SMPTE240M: return std::string("SMPTE_240M_1995");
    default: return std::nullopt;
  }
}

// Unspecified stays nullopt instead of becoming false, which lets `fill` take the container's
// answer.
std::optional<bool> fullRange(AVColorRange value) {
  if (value == AVCOL_RANGE_JPEG) return true;
  if (value == AVCOL_RANGE_MPEG) return false;
  return std::nullopt;
}

// A missing name and an unknown one give the same unspecified code, so callers need no separate
// test for null.
AVColorPrimaries colorPrimariesCode(const std::optional<std::string>& name) {
  if (!name) return AVCOL_PRI_UNSPECIFIED;
  if (*name == kCVImageBufferColorPrimaries_ITU_R_709_2) return AVCOL_PRI_BT709;
  if (*name == kCVImageBufferColorPrimaries_ITU_R_2020) return AVCOL_PRI_BT2020;
  if (*name == kCVImageBufferColorPrimaries_SMPTE_C) return AVCOL_PRI_SMPTE170M;
  if (*name == kCVImageBufferColorPrimaries_P3_D65) return AVCOL_PRI_SMPTE432;
  if (*name == kCVImageBufferColorPrimaries_EBU_3213) return AVCOL_PRI_BT470BG;
  if (*name == "DCI_P3") return AVCOL_PRI_SMPTE431;
  return AVCOL_PRI_UNSPECIFIED;
}

// The 2020 name returns as the 10-bit code even if it was made from BT2020_12; both codes describe
// the same curve.
AVColorTransferCharacteristic transferFunctionCode(const std::optional<std::string>& name) {
  if (!name) return AVCOL_TRC_UNSPECIFIED;
  if (*name == kCVImageBufferTransferFunction_ITU_R_709_2) return AVCOL_TRC_BT709;
  if (*name == kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ) return AVCOL_TRC_SMPTE2084;
  if (*name == kCVImageBufferTransferFunction_ITU_R_2100_HLG) return AVCOL_TRC_ARIB_STD_B67;
  if (*name == kCVImageBufferTransferFunction_ITU_R_2020) return AVCOL_TRC_BT2020_10;
  if (*name == kCVImageBufferTransferFunction_Linear) return AVCOL_TRC_LINEAR;
  if (*name == kCVImageBufferTransferFunction_IEC_sRGB) return AVCOL_TRC_IEC61966_2_1;
  return AVCOL_TRC_UNSPECIFIED;
}

// The 601 name returns as SMPTE170M, also for a BT470BG source. The coefficients are equal, so the
// colours computed from them do not change.
AVColorSpace yCbCrMatrixCode(const std::optional<std::string>& name) {
  if (!name) return AVCOL_SPC_UNSPECIFIED;
  if (*name == kCVImageBufferYCbCrMatrix_ITU_R_709_2) return AVCOL_SPC_BT709;
  if (*name == kCVImageBufferYCbCrMatrix_ITU_R_2020) return AVCOL_SPC_BT2020_NCL;
  if (*name == kCVImageBufferYCbCrMatrix_ITU_R_601_4) return AVCOL_SPC_SMPTE170M;
  return AVCOL_SPC_UNSPECIFIED;
}

// Both parts must be present, because the packed form has no mark for an absent half. The size
// adds up as three primaries and the white point at 4 bytes each, then two luminances at 4 bytes
// each: 16 + 8 = 24.
std::optional<std::vector<std::uint8_t>> packMasteringDisplay(const AVMasteringDisplayMetadata& metadata) {
  if (!metadata.has_primaries || !metadata.has_luminance) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(24);
  // The platform orders the primaries G, B, R (as HEVC's SEI does); FFmpeg stores R, G, B.
  for (const int index : {1, 2, 0}) {
    putBE16(out, scaled(metadata.display_primaries[index][0], 0.00002, 50000));
    putBE16(out, scaled(metadata.display_primaries[index][1], 0.00002, 50000));
  }
  putBE16(out, scaled(metadata.white_point[0], 0.00002, 50000));
  putBE16(out, scaled(metadata.white_point[1], 0.00002, 50000));
  // Luminance is counted in steps of 0.0001 cd/m², so a peak of 1000 is stored as 10000000. That
  // needs 32 bits, since 16 bits would end at 6.5535.
  putBE32(out, scaled(metadata.max_luminance, 0.0001, 4294967295.0));
  putBE32(out, scaled(metadata.min_luminance, 0.0001, 4294967295.0));
  return out;
}

// Clamps before `putBE16`, which would otherwise keep just the low bits: 70000 is stored as 65535
// and not as 4464.
std::optional<std::vector<std::uint8_t>> packContentLightLevel(const AVContentLightMetadata& metadata) {
  std::vector<std::uint8_t> out;
  putBE16(out, metadata.MaxCLL > 0xFFFF ? 0xFFFF : metadata.MaxCLL);
  putBE16(out, metadata.MaxFALL > 0xFFFF ? 0xFFFF : metadata.MaxFALL);
  return out;
}

ColorTags containerColorTags(const AVStream* stream) {
  const AVCodecParameters* parameters = stream->codecpar;
  ColorTags tags;
  tags.colorPrimaries = colorPrimariesName(storedColorCode(parameters->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED));
  tags.transferFunction = transferFunctionName(storedColorCode(parameters->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED));
  tags.yCbCrMatrix = yCbCrMatrixName(storedColorCode(parameters->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED));
  tags.fullRangeVideo = fullRange(storedColorCode(parameters->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED));
  // The side data stays owned by the stream. Packing copies its numbers out, so the returned tags
  // do not depend on the stream's lifetime.
  if (const auto* data = av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr))
    tags.masteringDisplayColorVolume = packMasteringDisplay(*reinterpret_cast<const AVMasteringDisplayMetadata*>(data));
  if (const auto* data = av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr))
    tags.contentLightLevelInfo = packContentLightLevel(*reinterpret_cast<const AVContentLightMetadata*>(data));
  return tags;
}

// Members the frame does not state stay nullopt; no default is put in, because a default would
// hide the container's value in `mergedColorTags`.
ColorTags frameColorTags(const AVFrame* frame) {
  ColorTags tags;
  tags.colorPrimaries = colorPrimariesName(storedColorCode(frame->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED));
  tags.transferFunction = transferFunctionName(storedColorCode(frame->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED));
  tags.yCbCrMatrix = yCbCrMatrixName(storedColorCode(frame->colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED));
  tags.fullRangeVideo = fullRange(storedColorCode(frame->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED));
  if (const auto* side = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
    tags.masteringDisplayColorVolume = packMasteringDisplay(*reinterpret_cast<const AVMasteringDisplayMetadata*>(side->data));
  if (const auto* side = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
    tags.contentLightLevelInfo = packContentLightLevel(*reinterpret_cast<const AVContentLightMetadata*>(side->data));
  return tags;
}

// Each member is chosen by itself, so one result can mix sources: primaries from the frame beside
// a light level that only the container gives.
ColorTags mergedColorTags(const ColorTags& frame, const ColorTags& container) {
  ColorTags tags;
  tags.colorPrimaries = fill(frame.colorPrimaries, container.colorPrimaries);
  tags.transferFunction = fill(frame.transferFunction, container.transferFunction);
  tags.yCbCrMatrix = fill(frame.yCbCrMatrix, container.yCbCrMatrix);
  tags.fullRangeVideo = fill(frame.fullRangeVideo, container.fullRangeVideo);
  tags.masteringDisplayColorVolume = fill(frame.masteringDisplayColorVolume, container.masteringDisplayColorVolume);
  tags.contentLightLevelInfo = fill(frame.contentLightLevelInfo, container.contentLightLevelInfo);
  return tags;
}

}  // namespace platform
