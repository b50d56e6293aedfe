/*
 * Produces one still picture, either from the lowest-numbered video track of an asset or from a
 * rendered composition. copyImage hands over to copyCompositionImage when a composition is set;
 * otherwise it picks a start time, decodes one frame scaled down to fit, and turns it upright.
 * Both paths use a short-lived reader, registered with reading() before it starts and released
 * with doneReading(). The mutex-guarded cancel_ state lets another thread stop that reader, and
 * both calls throw once it is cancelled.
 */
#include "Platform/Media/AssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/SampleCursor.h"

namespace platform {
namespace {

// Bounds the keyframe search in copyImage, which takes at most this many steps in each direction.
constexpr int kKeyframeSearchSteps = 300;

// The mirror, a left-right flip, is applied before the turn, so a vertical flip is a mirror plus
// two turns.
struct QuarterTurn {
  int turns = 0;  // clockwise quarter turns applied to the stored picture
  bool mirror = false;
};

// The transform read as quarter turns; anything else (a shear, a free angle) is not applied.
QuarterTurn quarterTurnOf(const CGAffineTransform& t) {
  // Just a, b, c and d are compared, within 1e-6; the translation is ignored, because turned()
  // fits the picture to its own buffer.
  const auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
  if (near(t.a, 1) && near(t.b, 0) && near(t.c, 0) && near(t.d, 1)) return {0, false};
  if (near(t.a, 0) && near(t.b, 1) && near(t.c, -1) && near(t.d, 0)) return {1, false};
  if (near(t.a, -1) && near(t.b, 0) && near(t.c, 0) && near(t.d, -1)) return {2, false};
  if (near(t.a, 0) && near(t.b, -1) && near(t.c, 1) && near(t.d, 0)) return {3, false};
  if (near(t.a, -1) && near(t.b, 0) && near(t.c, 0) && near(t.d, 1)) return {0, true};
  if (near(t.a, 1) && near(t.b, 0) && near(t.c, 0) && near(t.d, -1)) return {2, true};
  if (near(t.a, 0) && near(t.b, 1) && near(t.c, 1) && near(t.d, 0)) return {3, true};
  if (near(t.a, 0) && near(t.b, -1) && near(t.c, -1) && near(t.d, 0)) return {1, true};
  return {0, false};
}

// Returns nullptr when there is nothing to do, and copyImage then hands out the decoded buffer
// itself. An odd number of turns swaps width and height.
std::shared_ptr<PixelBuffer> turned(const PixelBuffer& source, QuarterTurn turn) {
  if (turn.turns == 0 && !turn.mirror) return nullptr;
  const int w = source.width(), h = source.height();
  const bool swap = turn.turns % 2 == 1;
  auto out = PixelBuffer::create(kCVPixelFormatType_32BGRA, swap ? h : w, swap ? w : h);
  if (!out) return nullptr;
  const int ow = out->width(), oh = out->height();
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(source.baseAddress() + y * source.bytesPerRow());
    for (int x = 0; x < w; ++x) {
      const int sx = turn.mirror ? w - 1 - x : x;
      int dx = sx, dy = y;
      // Maps a stored pixel to its shown place. In a 4 x 3 picture with one turn, the top-left
      // pixel goes to dx = 3 - 1 - 0 = 2, dy = 0, the top-right corner of the 3 x 4 result.
      switch (turn.turns) {
        case 1: dx = h - 1 - y; dy = sx; break;
        case 2: dx = w - 1 - sx; dy = h - 1 - y; break;
        case 3: dx = y; dy = w - 1 - sx; break;
        default: break;
      }
      if (dx < 0 || dy < 0 || dx >= ow || dy >= oh) continue;
      reinterpret_cast<std::uint32_t*>(out->baseAddress() + dy * out->bytesPerRow())[dx] = row[x];
    }
  }
  PixelBuffer::propagateAttachments(source, *out);
  return out;
}

// An invalid or infinite time is not zero here, so it counts as a tolerance.
bool isZero(const CMTime& time) { return CMTimeIsNumeric(time) && time.value == 0; }

}  // namespace

std::shared_ptr<PixelBuffer> AssetImageGenerator::copyCompositionImage(const CMTime& requestedTime,
                                                                      CMTime* actualTime) {
  if (!isZero(requestedTimeToleranceBefore) || !isZero(requestedTimeToleranceAfter)) {
    throw MediaError(MediaError::Kind::invalidArgument, "a composition frame is rendered at zero tolerance only");
  }
  // Valid times run from zero up to but not including the duration: for 10 s, a request at 10 s is
  // refused.
  if (!CMTimeIsNumeric(requestedTime) || CMTimeCompare(requestedTime, kCMTimeZero) < 0 ||
      CMTimeCompare(requestedTime, composition_->duration()) >= 0) {
    throw MediaError(MediaError::Kind::invalidArgument, "time is outside the composition");
  }
  // The read range is one frame long; 1/30 s is used when the video composition gives no positive
  // frame duration.
  const CMTime frame = videoComposition_ && CMTimeIsNumeric(videoComposition_->frameDuration) &&
                               CMTimeCompare(videoComposition_->frameDuration, kCMTimeZero) > 0
                           ? videoComposition_->frameDuration
                           : CMTimeMake(1, 30);
  auto reader = AssetReader::make(composition_);
  // The composition output renders its first frame at the range's start, exactly.
  reader->setTimeRange(CMTimeRangeMake(requestedTime, frame));
  auto output = AssetReaderVideoCompositionOutput::make(composition_->tracks(kCMMediaType_Video),
                                                        PixelBufferAttributes{kCVPixelFormatType_32BGRA});
  if (!output) throw MediaError(MediaError::Kind::noSuchTrack, "composition");
  output->videoComposition = videoComposition_;
  output->maximumFramesInFlight = 1;
  reader->addOutput(output);
  // Registered before startReading, so a cancel from another thread can reach the reader during
  // the read.
  reading(reader);
  if (!reader->startReading()) throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "cannot read"));
  auto sample = output->copyNextSampleBuffer();
  reader->cancelReading();
  doneReading();
  if (!sample || !sample->imageBuffer()) {
    throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "no frame at this time"));
  }
  if (actualTime) *actualTime = sample->presentationTimeStamp();
  return sample->imageBuffer();
}

std::shared_ptr<PixelBuffer> AssetImageGenerator::copyImage(const CMTime& requestedTime, CMTime* actualTime) {
  if (composition_) return copyCompositionImage(requestedTime, actualTime);
  auto tracks = asset_->loadTracks(kCMMediaType_Video);
  if (tracks.empty()) throw MediaError(MediaError::Kind::noSuchTrack, asset_->url().filename().string());
  const auto track = *std::min_element(tracks.begin(), tracks.end(),
                                       [](const auto& a, const auto& b) { return a->trackID() < b->trackID(); });
  if (!CMTimeIsNumeric(requestedTime)) throw MediaError(MediaError::Kind::invalidArgument, "time is not numeric");

  // With a tolerance, a keyframe in the window saves decoding up to the exact frame.
  CMTime start = requestedTime;
  // The search looks back to the nearest keyframe, then forward, and starts at the closer one
  // inside the window. For 10 s with 2 s either way and keyframes at 9 s and 10.5 s, it picks 10.5
  // s. With none inside, the exact time stays.
  if (!(isZero(requestedTimeToleranceBefore) && isZero(requestedTimeToleranceAfter))) {
    if (auto cursor = track->makeSampleCursor(requestedTime)) {
      const CMTime earliest = CMTimeSubtract(requestedTime, requestedTimeToleranceBefore);
      const CMTime latest = CMTimeAdd(requestedTime, requestedTimeToleranceAfter);
      std::optional<CMTime> best;
      auto consider = [&](const CMTime& pts) {
        if (CMTimeCompare(pts, earliest) < 0 || CMTimeCompare(pts, latest) > 0) return;
        const CMTime distance = CMTimeAbsoluteValue(CMTimeSubtract(pts, requestedTime));
        // The strict comparison keeps the first candidate on a tie, which is the earlier keyframe.
        if (!best || CMTimeCompare(distance, CMTimeAbsoluteValue(CMTimeSubtract(*best, requestedTime))) < 0) best = pts;
      };
      const CMTime here = cursor->presentationTimeStamp();
      for (int i = 0; i < kKeyframeSearchSteps; ++i) {
        if (cursor->isSync()) {
          consider(cursor->presentationTimeStamp());
          break;
        }
        if (CMTimeCompare(cursor->presentationTimeStamp(), earliest) < 0 || cursor->stepInPresentationOrder(-1) != -1) break;
      }
      // A second cursor, since the first may have moved back. It steps before testing, as the
      // starting frame was tested already.
      auto forward = track->makeSampleCursor(here);
      for (int i = 0; forward && i < kKeyframeSearchSteps; ++i) {
        if (forward->stepInPresentationOrder(1) != 1 || CMTimeCompare(forward->presentationTimeStamp(), latest) > 0) break;
        if (forward->isSync()) {
          consider(forward->presentationTimeStamp());
          break;
        }
      }
      if (best) start = *best;
    }
  }

  const QuarterTurn turn = appliesPreferredTrackTransform ? quarterTurnOf(track->preferredTransform()) : QuarterTurn{};
  double width = track->naturalSize().width, height = track->naturalSize().height;
  if (width <= 0 || height <= 0) throw MediaError(MediaError::Kind::decodeFailed, "no picture size");
  const bool swap = turn.turns % 2 == 1;
  // maximumSize bounds the picture as shown, while the decoder works on the stored one. 1920 x
  // 1080 with one turn shows as 1080 x 1920; a maximum width of 540 gives 0.5, so it decodes at
  // 960 x 540 and turns into 540 x 960.
  const double shownWidth = swap ? height : width, shownHeight = swap ? width : height;
  // Starts at 1, so the picture is never enlarged; a maximum of 0 leaves that side unbounded.
  double scale = 1.0;
  if (maximumSize.width > 0) scale = std::min(scale, maximumSize.width / shownWidth);
  if (maximumSize.height > 0) scale = std::min(scale, maximumSize.height / shownHeight);
  PixelBufferAttributes settings{kCVPixelFormatType_32BGRA};
  if (scale < 1.0) {
    settings.width = std::max(1, static_cast<int>(std::lround(width * scale)));
    settings.height = std::max(1, static_cast<int>(std::lround(height * scale)));
  }

  auto reader = AssetReader::make(asset_);
  reader->setTimeRange(CMTimeRangeMake(start, kCMTimePositiveInfinity));
  auto output = AssetReaderTrackOutput::make(track, settings);
  reader->addOutput(output);
  reading(reader);
  if (!reader->startReading()) throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "cannot read"));
  auto sample = output->copyNextSampleBuffer();
  // One frame is enough, so the rest of the read is stopped. doneReading() comes before the sample
  // check, so a cancel is reported as cancelled, not as a decoding failure.
  reader->cancelReading();
  doneReading();
  if (!sample) throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "no frame at this time"));
  if (actualTime) *actualTime = sample->presentationTimeStamp();
  if (auto rotated = turned(*sample->imageBuffer(), turn)) return rotated;
  return sample->imageBuffer();
}

void AssetImageGenerator::cancelAllCGImageGeneration() {
  std::lock_guard lock(cancel_->mutex);
  cancel_->cancelled = true;
  // The reader is cancelled under the lock, so doneReading() cannot release it at the same moment.
  if (cancel_->reader) cancel_->reader->cancelReading();
}

// Throws without registering when the flag is already set, so a cancel that came before the read
// still stops it.
void AssetImageGenerator::reading(std::shared_ptr<AssetReader> reader) {
  std::lock_guard lock(cancel_->mutex);
  if (cancel_->cancelled) throw MediaError(MediaError::Kind::cancelled, "image generation cancelled");
  cancel_->reader = std::move(reader);
}

void AssetImageGenerator::doneReading() {
  std::lock_guard lock(cancel_->mutex);
  cancel_->reader.reset();
  if (cancel_->cancelled) throw MediaError(MediaError::Kind::cancelled, "image generation cancelled");
}

}  // namespace platform
