#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Colour signalling shared by pixel buffers (as attachments) and format descriptions (as
// extensions): one set of keys and values, spelled as the platform spells them.
namespace platform {

inline constexpr const char* kCVImageBufferColorPrimariesKey = "ColorPrimaries";
inline constexpr const char* kCVImageBufferTransferFunctionKey = "TransferFunction";
inline constexpr const char* kCVImageBufferYCbCrMatrixKey = "YCbCrMatrix";
inline constexpr const char* kCVImageBufferMasteringDisplayColorVolumeKey = "MasteringDisplayColorVolume";
inline constexpr const char* kCVImageBufferContentLightLevelInfoKey = "ContentLightLevelInfo";
inline constexpr const char* kCMFormatDescriptionExtension_FullRangeVideo = "FullRangeVideo";
inline constexpr const char* kCMFormatDescriptionExtension_BitsPerComponent = "BitsPerComponent";

inline constexpr const char* kCVImageBufferColorPrimaries_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr const char* kCVImageBufferColorPrimaries_ITU_R_2020 = "ITU_R_2020";
inline constexpr const char* kCVImageBufferColorPrimaries_SMPTE_C = "SMPTE_C";
inline constexpr const char* kCVImageBufferColorPrimaries_P3_D65 = "P3_D65";
inline constexpr const char* kCVImageBufferColorPrimaries_EBU_3213 = "EBU_3213";

inline constexpr const char* kCVImageBufferTransferFunction_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr const char* kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ = "SMPTE_ST_2084_PQ";
inline constexpr const char* kCVImageBufferTransferFunction_ITU_R_2100_HLG = "ITU_R_2100_HLG";
inline constexpr const char* kCVImageBufferTransferFunction_ITU_R_2020 = "ITU_R_2020";
inline constexpr const char* kCVImageBufferTransferFunction_Linear = "Linear";
inline constexpr const char* kCVImageBufferTransferFunction_IEC_sRGB = "IEC_sRGB";

inline constexpr const char* kCVImageBufferYCbCrMatrix_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr const char* kCVImageBufferYCbCrMatrix_ITU_R_2020 = "ITU_R_2020";
inline constexpr const char* kCVImageBufferYCbCrMatrix_ITU_R_601_4 = "ITU_R_601_4";

// The matrix of Y'CbCr pictures that signal none, the one rule for every reader and converter:
// standard definition (below 720 lines) is BT.601, anything larger BT.709.
inline const char* defaultYCbCrMatrix(long height) {
  return height < 720 ? kCVImageBufferYCbCrMatrix_ITU_R_601_4 : kCVImageBufferYCbCrMatrix_ITU_R_709_2;
}

// The colour tags of one picture. An absent member means "not signalled", which callers
// distinguish from any value.
struct ColorTags {
  std::optional<std::string> colorPrimaries;
  std::optional<std::string> transferFunction;
  std::optional<std::string> yCbCrMatrix;
  std::optional<bool> fullRangeVideo;
  // SMPTE ST 2086 as the platform packs it: 24 bytes, big-endian (display primaries G,B,R and
  // white point in 0.00002 units, max and min luminance in 0.0001 cd/m²).
  std::optional<std::vector<std::uint8_t>> masteringDisplayColorVolume;
  // MaxCLL and MaxFALL, two big-endian 16-bit values in cd/m².
  std::optional<std::vector<std::uint8_t>> contentLightLevelInfo;

  bool operator==(const ColorTags&) const = default;
};

}  // namespace platform
