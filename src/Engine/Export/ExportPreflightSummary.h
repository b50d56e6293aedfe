#pragma once

// What a movie export with given settings will write, stated before it starts: container,
// codec, size, rate, length, an estimate of the file size, and the contradictions between the
// choices. It decides nothing; the encoder follows the export settings.

#include <cstdint>
#include <vector>

#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Export/ExportCodec.h"
#include "Engine/Export/ExportSettings.h"
#include "Engine/Export/ShareTarget.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

struct ExportPreflightSummary {
  enum class Container { mov, mp4 };
  // The same cases as the settings' codec; h264 carries its average bit rate.
  using Codec = ExportCodec;
  enum class Warning { hdrForcesHEVC10, shareTargetIgnoredForHDR, aspectDoesNotMatchTarget, noTimelineMedia };

  ShareTarget shareTarget = ShareTarget::standard;
  bool usesCustomHDRTarget = false;
  Container container = Container::mov;
  Codec codec;
  DeliveryTarget deliveryTarget = DeliveryTarget::sdrRec709;
  std::int64_t width = 1;
  std::int64_t height = 1;
  std::int32_t fps = 30;
  bool ntsc = false;
  double durationSeconds = 0;
  std::int64_t estimatedBytes = 0;
  std::vector<Warning> warnings;

  bool operator==(const ExportPreflightSummary&) const = default;

  static ExportPreflightSummary make(const VideoProject& project, const ExportSettings& settings,
                                     ShareTarget shareTarget, const platform::CMTime& duration);
};

}  // namespace tamrin
