#pragma once

// How one movie export is encoded, and the exact reader and writer settings that follow from it.
// Every function is pure except makeVideoOutputSettings, which asks the encoder contract for its
// (probed, cached) choice of encoder.

#include <optional>

#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Export/ExportCodec.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

struct ExportSettings {
  ExportCodec codec;
  std::optional<platform::CGSize> resolution;  // absent: the project's render size
  ExportFileType fileType = ExportFileType::quickTimeMovie;
  DeliveryTarget deliveryTarget = DeliveryTarget::sdrRec709;

  bool operator==(const ExportSettings&) const = default;

  // Every HDR export is HEVC Main10, whatever codec the settings carry.
  ExportCodec effectiveCodec() const;

  static platform::VideoColorProperties rec709ColorProperties();
  platform::VideoColorProperties hdrColorProperties() const;
  // The writer video input's settings; sides rounded half away from zero.
  platform::VideoOutputSettings makeVideoOutputSettings(const platform::CGSize& size) const;

  static platform::PixelBufferAttributes readerVideoSettings(const ExportCodec& codec);
  static platform::AudioOutputSettings readerAudioSettings();
  static platform::AudioEncoderSettings writerAudioSettings();
  // The writer adaptor's buffers: '420v' through the range hand-off for 8-bit codecs, else 'l64r'.
  static platform::PixelBufferAttributes sourcePixelBufferAttributes(const platform::CGSize& size,
                                                                     const ExportCodec& codec);
};

}  // namespace tamrin
