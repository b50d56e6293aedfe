#pragma once

#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/Media/ColorTags.h"

namespace tamrin {

// What the writers of this program are told about colour.
struct ExportSettings {
  // BT.709 primaries, transfer function and matrix: the tags of every SDR movie written.
  static inline const platform::VideoColorProperties rec709ColorProperties{
      platform::kCVImageBufferColorPrimaries_ITU_R_709_2, platform::kCVImageBufferTransferFunction_ITU_R_709_2,
      platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2};
};

}  // namespace tamrin
