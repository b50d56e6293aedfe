/*
 * Derives the colour, reader and writer settings of one export from its codec, size and delivery
 * target. makeVideoOutputSettings() starts from effectiveCodec(), so an HDR target replaces the
 * codec before codec type, profile and encoder are chosen. The static functions see only the codec
 * they are given, so for an HDR export the caller has to pass them the effective codec to get
 * 16-bit buffers.
 */
#include "Engine/Export/ExportSettings.h"

#include <cmath>

#include "Engine/Color/Rec709LimitedRangeHandoff.h"
#include "Engine/Export/HardwareEncodeContract.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin {

namespace {

// Shared by the writer settings and the wide pixel buffers, so both round a fractional size to the
// same whole pixels.
int roundedSide(double side) { return platform::saturatingInt32(std::round(side)); }

}  // namespace

ExportCodec ExportSettings::effectiveCodec() const {
  return deliveryTarget == DeliveryTarget::sdrRec709 ? codec : ExportCodec::of(ExportCodec::Kind::hevc10);
}

platform::VideoColorProperties ExportSettings::rec709ColorProperties() {
  return {platform::kCVImageBufferColorPrimaries_ITU_R_709_2, platform::kCVImageBufferTransferFunction_ITU_R_709_2,
          platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2};
}

// Both HDR targets use the BT.2020 primaries and matrix and differ only in the transfer function.
// An SDR target gets the Rec.709 set, so callers need not test for HDR first.
platform::VideoColorProperties ExportSettings::hdrColorProperties() const {
  switch (deliveryTarget) {
    case DeliveryTarget::sdrRec709: return rec709ColorProperties();
    case DeliveryTarget::hdrPQ:
      return {platform::kCVImageBufferColorPrimaries_ITU_R_2020, platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ,
              platform::kCVImageBufferYCbCrMatrix_ITU_R_2020};
    case DeliveryTarget::hdrHLG:
      return {platform::kCVImageBufferColorPrimaries_ITU_R_2020, platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG,
              platform::kCVImageBufferYCbCrMatrix_ITU_R_2020};
  }
  return rec709ColorProperties();
}

platform::VideoOutputSettings ExportSettings::makeVideoOutputSettings(const platform::CGSize& size) const {
  const ExportCodec effective = effectiveCodec();
  platform::VideoOutputSettings settings;
  settings.width = roundedSide(size.width);
  settings.height = roundedSide(size.height);
  settings.codec = effective.avCodec();
  settings.colorProperties = hdrColorProperties();
  platform::VideoCompressionProperties compression;
  switch (effective.kind) {
    case ExportCodec::Kind::h264:
      // Only h264 carries a bit rate; the other branches leave averageBitRate as constructed.
      compression.averageBitRate = effective.averageBitRate;
      compression.profileLevel = platform::AVVideoProfileLevelH264HighAutoLevel;
      settings.compressionProperties = compression;
      break;
    case ExportCodec::Kind::hevc8:
      compression.profileLevel = platform::kVTProfileLevel_HEVC_Main_AutoLevel;
      settings.compressionProperties = compression;
      break;
    case ExportCodec::Kind::hevc10:
      // hevc8 and hevc10 have the same codec type, so the profile level is what asks the encoder
      // for 10-bit output.
      compression.profileLevel = platform::kVTProfileLevel_HEVC_Main10_AutoLevel;
      settings.compressionProperties = compression;
      break;
    case ExportCodec::Kind::proRes4444:
      // ProRes 4444 can hold an alpha channel; this declares the colour values as already
      // multiplied by it.
      compression.alphaChannelMode = platform::kVTAlphaChannelMode_PremultipliedAlpha;
      settings.compressionProperties = compression;
      break;
    // Nothing to tune here, so compressionProperties stays as constructed.
    case ExportCodec::Kind::proRes422: break;
  }
  // Uses the effective codec's type, so an HDR export asks for an HEVC encoder even when the
  // settings carry ProRes.
  settings.encoderSpecification = HardwareEncodeContract::encoderSpecification(effective.avCodecType(), size);
  return settings;
}

platform::PixelBufferAttributes ExportSettings::readerVideoSettings(const ExportCodec& codec) {
  platform::PixelBufferAttributes attributes;
  // The wide format is the same one sourcePixelBufferAttributes() gives the writer side; BGRA
  // frames instead pass through the Rec.709 hand-off.
  attributes.pixelFormatType =
      codec.wantsWideReadback() ? platform::kCVPixelFormatType_64RGBALE : platform::kCVPixelFormatType_32BGRA;
  return attributes;
}

platform::AudioOutputSettings ExportSettings::readerAudioSettings() {
  platform::AudioOutputSettings settings;
  // Uncompressed, interleaved, little-endian 32-bit float samples.
  settings.formatID = platform::kAudioFormatLinearPCM;
  settings.linearPCMBitDepth = 32;
  settings.linearPCMIsFloat = true;
  settings.linearPCMIsNonInterleaved = false;
  settings.linearPCMIsBigEndian = false;
  return settings;
}

platform::AudioEncoderSettings ExportSettings::writerAudioSettings() {
  platform::AudioEncoderSettings settings;
  settings.formatID = platform::kAudioFormatMPEG4AAC;
  settings.numberOfChannels = 2;
  settings.sampleRate = 48000;
  // ExportPreflightSummary::make() adds the same 192000 to its size estimate, so the two numbers
  // have to change together.
  settings.encoderBitRate = 192000;
  return settings;
}

platform::PixelBufferAttributes ExportSettings::sourcePixelBufferAttributes(const platform::CGSize& size,
                                                                            const ExportCodec& codec) {
  if (codec.usesRec709LimitedRangeWriterHandoff()) return Rec709LimitedRangeHandoff::sourcePixelBufferAttributes(size);
  platform::PixelBufferAttributes attributes;
  attributes.pixelFormatType = platform::kCVPixelFormatType_64RGBALE;
  attributes.width = roundedSide(size.width);
  attributes.height = roundedSide(size.height);
  // Even an empty property set matters: in Core Video its presence asks for IOSurface-backed
  // buffers.
  attributes.ioSurfaceProperties = platform::IOSurfaceProperties{};
  return attributes;
}

}  // namespace tamrin
