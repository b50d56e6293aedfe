/*
 * Works out what an export is going to write, together with its warnings and a size estimate.
 * make() fills the summary in an order that matters: the rounded size feeds the aspect check, and
 * size, length and codec feed the byte estimate. The summary's codec follows the delivery target
 * of the settings, while the HDR flag and HDR warnings follow that of the project.
 */
#include "Engine/Export/ExportPreflightSummary.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Engine/Export/ExportContent.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

// Rounds a side and keeps it at 1 or more, so 0.3 becomes 1 and the aspect division below has no
// zero divisor.
std::int64_t side(double value) {
  return std::max<std::int64_t>(1, platform::saturatingInt64(std::round(value)));
}

// The frame shape a share target is made for, when it has one.
std::optional<std::pair<double, double>> targetShape(ShareTarget target) {
  switch (target) {
    case ShareTarget::reels: return std::pair{1080.0, 1920.0};
    case ShareTarget::youtube: return std::pair{1920.0, 1080.0};
    case ShareTarget::square: return std::pair{1080.0, 1080.0};
    case ShareTarget::standard:
    case ShareTarget::proResMaster:
    case ShareTarget::custom: return std::nullopt;
  }
  return std::nullopt;
}

// Densities for the size estimate; h264 gives 0 because make() uses its bit rate instead.
double bitsPerPixel(ExportCodec::Kind kind) {
  switch (kind) {
    case ExportCodec::Kind::proRes422: return 2.2;
    case ExportCodec::Kind::proRes4444: return 3.3;
    case ExportCodec::Kind::hevc8: return 0.1;
    case ExportCodec::Kind::hevc10: return 0.12;
    case ExportCodec::Kind::h264: return 0;
  }
  return 0;
}

}  // namespace

ExportPreflightSummary ExportPreflightSummary::make(const VideoProject& project, const ExportSettings& settings,
                                                    ShareTarget shareTarget, const platform::CMTime& duration) {
  ExportPreflightSummary summary;
  const double requestedWidth = settings.resolution ? settings.resolution->width : double(project.renderWidth());
  const double requestedHeight = settings.resolution ? settings.resolution->height : double(project.renderHeight());
  summary.width = side(requestedWidth);
  summary.height = side(requestedHeight);

  const double seconds = duration.seconds();
  // A non-finite or negative length becomes 0, which skips the estimate below and leaves
  // estimatedBytes at 0.
  summary.durationSeconds = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;

  summary.codec = settings.deliveryTarget != DeliveryTarget::sdrRec709 ? ExportCodec::of(ExportCodec::Kind::hevc10)
                                                                        : settings.codec;
  summary.container = settings.fileType == ExportFileType::mpeg4 ? Container::mp4 : Container::mov;

  const bool hdr = project.deliveryTarget != DeliveryTarget::sdrRec709;
  bool checkAspect = true;
  if (hdr) {
    // Tests the codec carried by the settings, since summary.codec may already have been replaced
    // by hevc10.
    if (settings.codec.kind != ExportCodec::Kind::hevc10) summary.warnings.push_back(Warning::hdrForcesHEVC10);
    if (shareTarget == ShareTarget::custom) {
      checkAspect = false;
    } else {
      // The target is reported as ignored, yet its shape is still compared below.
      summary.warnings.push_back(Warning::shareTargetIgnoredForHDR);
    }
  }
  if (checkAspect) {
    if (const auto shape = targetShape(shareTarget)) {
      const double expected = shape->first / shape->second;
      const double actual = double(summary.width) / double(summary.height);
      // For reels, 1080 × 1350 gives 0.8 against 0.5625 and warns; 1080 × 1918 is off by about
      // 0.0006 and passes.
      if (std::abs(expected - actual) > 0.01) summary.warnings.push_back(Warning::aspectDoesNotMatchTarget);
    }
  }
  if (!holdsTimelineClip(project)) summary.warnings.push_back(Warning::noTimelineMedia);

  double fps = project.fps;
  // NTSC rates run at 1000/1001 of the nominal rate, so 30 becomes about 29.97.
  if (project.ntsc) fps = fps * 1000.0 / 1001.0;
  if (summary.durationSeconds > 0) {
    const double videoBits =
        summary.codec.kind == ExportCodec::Kind::h264
            ? double(std::max<std::int64_t>(1, summary.codec.averageBitRate))
            : double(summary.width) * double(summary.height) * std::max(fps, 1.0) * bitsPerPixel(summary.codec.kind);
    // The 192000 is the audio bit rate of writerAudioSettings(). For h264 at 20,000,000 bits per
    // second over 10 s, 20,192,000 × 10 / 8 gives 25,240,000 bytes.
    const double bytes = std::round((videoBits + 192000.0) * summary.durationSeconds / 8.0);
    summary.estimatedBytes = std::max<std::int64_t>(0, platform::saturatingInt64(bytes));
  }

  summary.shareTarget = shareTarget;
  summary.fps = project.fps;
  summary.ntsc = project.ntsc;
  summary.deliveryTarget = project.deliveryTarget;
  summary.usesCustomHDRTarget = hdr;
  return summary;
}

}  // namespace tamrin
