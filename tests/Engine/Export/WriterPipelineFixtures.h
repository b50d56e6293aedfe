/*
 * Builds small projects, turns them into compositions with the real builder and runs the writer
 * pipeline over them, returning what happened as plain data. A test makes a project, passes it to
 * buildForWriter, then hands the result to runPipeline with its options. Both calls block until
 * the asynchronous work ends, so tests can read the result directly.
 */
#pragma once

// Projects built for writer export by the real builder, and the pipeline run over them.

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Export/VideoWriterPipeline.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {

// Each clip gets a random id, so clips cut from the same file remain distinct.
inline VideoClip sourceClip(const std::filesystem::path& file, platform::CMTime at, platform::CMTime duration,
                            platform::CMTime sourceStart = platform::kCMTimeZero) {
  return VideoClip(platform::UUID::random(), MediaReference::make(file), sourceStart, duration, at);
}

// Back-to-back clips of `file`, each `each` long, on one video track.
inline VideoProject sequenceOf(const std::filesystem::path& file, int count, platform::CMTime each, int width,
                               int height, DeliveryTarget target = DeliveryTarget::sdrRec709) {
  std::vector<VideoClip> clips;
  // Clip i starts at i times the clip length, so three one-second clips start at 0, 1 and 2 s with
  // no gap or overlap. Each reads the file from its beginning.
  for (int i = 0; i < count; ++i) clips.push_back(sourceClip(file, platform::CMTimeMultiply(each, i), each));
  auto p = projectWith({trackOf(VideoTrack::Kind::video, std::move(clips))});
  p.setRenderWidth(width);
  p.setRenderHeight(height);
  p.deliveryTarget = target;
  return p;
}

inline BuiltComposition buildForWriter(const VideoProject& project) {
  return platform::syncWait(CompositionBuilder::build(project, true, std::nullopt, MusicBedPreflightMode::autonomous()));
}

// One run's observations.
struct RunResult {
  // Empty when the run ended without an ExportError.
  std::optional<ExportError> error;
  std::vector<double> progress;
  std::filesystem::path movie;
  // Tells whether the pipeline got as far as asking for the writer's destination, which separates
  // early refusals from later failures.
  bool prepared = false;
};

struct RunOptions {
  ExportSettings settings{ExportCodec::h264(2000000), std::nullopt, ExportFileType::mpeg4, DeliveryTarget::sdrRec709};
  std::optional<platform::CGSize> size;  // absent: the render size
  std::optional<platform::CMTimeRange> range;
  // Tests may replace this or cancel it from onProgress; the run and that callback share the same
  // flag.
  std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
  std::function<void(double, CancelFlag&)> onProgress;
  VideoWriterPipeline::Environment environment;
};

// Runs the pipeline into `dir`/out.<ext>, through prepareWriterURL, and records what it saw.
inline RunResult runPipeline(const BuiltComposition& built, const std::filesystem::path& dir, RunOptions options) {
  RunResult result;
  result.movie = dir / ("out." + fileExtension(options.settings.fileType));
  // Guards the progress list, so the callback may arrive on a thread other than the one waiting
  // here.
  std::mutex lock;
  const auto size = options.size.value_or(built.videoComposition()->renderSize);
  auto cancel = options.cancel;
  try {
    platform::syncWait(VideoWriterPipeline::run(
        built.composition(), built.videoComposition(), built.audioMix(), options.settings, size, dir / "unused.mov",
        cancel,
        [&](double fraction) {
          {
            std::lock_guard guard(lock);
            result.progress.push_back(fraction);
          }
          // Called after the lock is released, so a slow or cancelling test callback does not run
          // while holding it.
          if (options.onProgress) options.onProgress(fraction, *cancel);
        },
        [&] {
          result.prepared = true;
          return result.movie;
        },
        options.range, options.environment));
  } catch (const ExportError& error) {
    // Other exception types pass through to the test, so an unexpected failure is not recorded as
    // an export error.
    result.error = error;
  }
  return result;
}

}  // namespace tamrin::test
