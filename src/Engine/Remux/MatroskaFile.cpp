/*
 * Answers questions about an already parsed Matroska model: track type, colour class, cropped
 * size, pixel shape and the first track of a type. Both geometry methods go through one checked
 * crop helper, which keeps an invalid size (nothing) apart from a picture cropped away (0), and
 * each picks its own fallback. The track lookups return pointers into the tracks vector, so these
 * hold only while that vector is left unchanged.
 */
#include "Engine/Remux/MatroskaFile.h"

#include <cmath>

namespace tamrin {

MatroskaTrackType matroskaTrackType(std::uint64_t raw) {
  if (raw == 1) return MatroskaTrackType::video;
  if (raw == 2) return MatroskaTrackType::audio;
  return MatroskaTrackType::other;
}

std::optional<MatroskaTrackType> matroskaTrackTypeFromRawValue(std::int64_t rawValue) {
  if (rawValue < 0 || rawValue > 2) return std::nullopt;
  return static_cast<MatroskaTrackType>(rawValue);
}

bool MatroskaColour::isHDRTransfer() const {
  return transferCharacteristics == 16 || transferCharacteristics == 18;
}

bool MatroskaColour::isWideGamut() const { return primaries == 9 || matrixCoefficients == 9; }

namespace {

// size − crop1 − crop2 floored at 0, or nothing for an invalid size or crop (or an overflow).
std::optional<std::int64_t> cropped(std::int64_t size, std::int64_t crop1, std::int64_t crop2) {
  if (size < 1 || crop1 < 0 || crop2 < 0) return std::nullopt;
  std::int64_t out = 0;
  if (__builtin_sub_overflow(size, crop1, &out) || __builtin_sub_overflow(out, crop2, &out)) return std::nullopt;
  return out < 0 ? 0 : out;
}

}  // namespace

MatroskaVideoMeta::Dimensions MatroskaVideoMeta::croppedPixelDimensions() const {
  return {cropped(pixelWidth, pixelCropLeft, pixelCropRight).value_or(0),
          cropped(pixelHeight, pixelCropTop, pixelCropBottom).value_or(0)};
}

double MatroskaVideoMeta::pixelAspectRatio() const {
  const auto cw = cropped(pixelWidth, pixelCropLeft, pixelCropRight);
  const auto ch = cropped(pixelHeight, pixelCropTop, pixelCropBottom);
  if (!cw || !ch || *cw < 1 || *ch < 1) return 1.0;
  std::int64_t dw = 0;
  std::int64_t dh = 0;
  if (displayUnit == 0) {
    // In pixel units a missing display side defaults to the cropped one, so with neither stored
    // the ratio is 1.
    dw = displayWidth.value_or(*cw);
    dh = displayHeight.value_or(*ch);
  } else if (displayUnit >= 1 && displayUnit <= 3) {
    if (!displayWidth || !displayHeight) return 1.0;
    dw = *displayWidth;
    dh = *displayHeight;
  } else {
    return 1.0;
  }
  if (dw < 1 || dh < 1) return 1.0;
  // Display shape over cropped shape: 720x576 shown at 1024x576 gives 1.7778 / 1.25 = 1.4222, so
  // each pixel is wider than it is tall.
  const double r = (static_cast<double>(dw) / static_cast<double>(dh)) /
                   (static_cast<double>(*cw) / static_cast<double>(*ch));
  return std::isfinite(r) && r > 0 ? r : 1.0;
}

const MatroskaTrack* MatroskaFile::firstVideoTrack() const {
  for (const auto& track : tracks) {
    if (track.type == MatroskaTrackType::video) return &track;
  }
  return nullptr;
}

const MatroskaTrack* MatroskaFile::firstAudioTrack() const {
  for (const auto& track : tracks) {
    if (track.type == MatroskaTrackType::audio) return &track;
  }
  return nullptr;
}

}  // namespace tamrin
