/*
 * Finds one exact video frame for a requested source time and decodes it. The public call moves to
 * the worker pool, takes the caller's cancellation token and runs the decode under a reader lease.
 * The decode first walks the track's sample index to gather presentation times and picks one of
 * them, with no frame decoded yet. It then reads from that time until a sample carries exactly the
 * same timestamp. Cancellation is checked before the asset is opened, after the index walk and
 * after each sample read.
 */
#include "Engine/Tracking/TrackingAnchorFrameProvider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Engine/Tracking/TrackingSource.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/SampleCursor.h"
#include "Platform/System/Log.h"

namespace tamrin {

namespace {

using platform::CMTime;
using Case = TrackingAnalyzerError::Case;

// Both limits keep the index walk short on long files. A full 64 steps back still leaves room
// among the 256 recorded times for 191 after the point where the cursor started.
constexpr int kMaxBackwardSteps = 64;
constexpr std::size_t kMaxVisited = 256;

const platform::Log& log() {
  static const platform::Log instance("TrackingAnchorFrameProvider");
  return instance;
}

[[noreturn]] void fail(Case kind) { throw TrackingAnalyzerError(kind); }

// Being valid is not enough, because infinite and indefinite times also count as valid in Core
// Media while their seconds are not finite.
bool isUsable(const CMTime& t) { return t.isValid() && std::isfinite(t.seconds()); }

// An open end becomes positive infinity, so every finite time compares as before it and callers
// need no separate case.
CMTime endOf(const platform::CMTimeRange& range) {
  return range.duration.isValid() ? range.end() : platform::kCMTimePositiveInfinity;
}

bool before(const CMTime& a, const CMTime& b) { return platform::CMTimeCompare(a, b) < 0; }

// Starts at the request when it is a number, otherwise at the first sample in decode order, which
// is also the fallback when no cursor comes back for the request. A null result gives an empty
// list of timings, which decode turns into anchorDecodeFailed.
std::unique_ptr<platform::SampleCursor> cursorNear(const platform::AssetTrack& track, const CMTime& requested) {
  try {
    std::unique_ptr<platform::SampleCursor> cursor;
    if (requested.isNumeric()) cursor = track.makeSampleCursor(requested);
    if (!cursor) cursor = track.makeSampleCursorAtFirstSampleInDecodeOrder();
    return cursor;
  } catch (const platform::MediaError&) {
    return nullptr;  // no timings: nothing to choose from
  }
}

// The presentation times around the request, within bounded walks of the index.
std::vector<SampleTiming> physicalTimings(const platform::AssetTrack& track, const CMTime& requested,
                                          const platform::CMTimeRange& range) {
  const CMTime end = endOf(range);
  const auto cursor = cursorNear(track, requested);
  if (!cursor) return {};
  std::vector<CMTime> visited;
  try {
    // Backing up gives the forward walk earlier samples to offer as well. It may stop on a sample
    // just before the range, which presentationTimings later drops.
    for (int steps = 0; steps < kMaxBackwardSteps; ++steps) {
      if (before(cursor->presentationTimeStamp(), range.start)) break;
      if (cursor->stepInPresentationOrder(-1) != -1) break;
    }
    while (visited.size() < kMaxVisited) {
      const CMTime pts = cursor->presentationTimeStamp();
      visited.push_back(pts);
      // The time is recorded before this test, so the first one at or past the end is kept. It
      // cannot be chosen, but it gives the last sample inside the range its duration.
      if (!before(pts, end)) break;
      // One time past the request is enough to close the interval that holds it. The check against
      // the range start keeps the walk going when the request lies before the range, so that it
      // can still reach a sample inside.
      if (!before(pts, range.start) && platform::CMTimeCompare(pts, requested) > 0) break;
      if (cursor->stepInPresentationOrder(1) != 1) break;
    }
  } catch (const platform::MediaError&) {
    // What was visited before the index stopped answering still counts.
  }
  return TrackingAnchorFrameProvider::presentationTimings(visited, range);
}

struct Decoded {
  CMTime pts;
  std::shared_ptr<platform::PixelBuffer> image;
};

// Returns nothing when the stream ends or passes the target without an exact match, and throws
// when the reader cannot be set up or fails.
std::optional<Decoded> decodeExactSample(const std::shared_ptr<platform::Asset>& asset,
                                         const std::shared_ptr<platform::AssetTrack>& track, const CMTime& target,
                                         const platform::CMTimeRange& range, const std::string& file,
                                         const platform::CancellationToken& token) {
  std::shared_ptr<platform::AssetReader> reader;
  try {
    reader = platform::AssetReader::make(asset);
  } catch (const platform::MediaError& e) {
    log().error("anchor AVAssetReader(asset:) threw for {}: {}", file, e.errorDescription());
    fail(Case::readerInitFailed);
  }
  const auto stop = [&] {
    if (reader->status() == platform::AssetReaderStatus::reading) reader->cancelReading();
  };
  reader->setTimeRange(platform::CMTimeRangeFromTimeToTime(target, endOf(range)));
  const auto output = TrackingSource::addBGRAOutput(*reader, track, std::nullopt);
  if (!output) fail(Case::readerInitFailed);
  if (!reader->startReading()) {
    log().error("anchor startReading failed for {}: {}", file, TrackingSource::readerErrorText(*reader));
    fail(Case::readFailed);
  }
  while (reader->status() == platform::AssetReaderStatus::reading) {
    const auto sample = output->copyNextSampleBuffer();
    if (!sample) break;
    // Checked after each copied sample, so a cancelled task gives up between samples, and the
    // reader is stopped before the exception leaves.
    if (token.isCancelled()) {
      stop();
      throw platform::CancellationError();
    }
    if (!sample->imageBuffer()) continue;
    const int order = platform::CMTimeCompare(sample->presentationTimeStamp(), target);
    if (order == 0) {
      stop();
      return Decoded{sample->presentationTimeStamp(), sample->imageBuffer()};
    }
    // Past the chosen time without meeting it: never a neighbour instead.
    if (order > 0) {
      stop();
      return std::nullopt;
    }
  }
  // A null sample ends the loop both at the end of the data and on an error; only the reader's
  // status tells the two apart.
  if (reader->status() == platform::AssetReaderStatus::failed) {
    log().error("anchor reader failed for {}: {}", file, TrackingSource::readerErrorText(*reader));
    fail(Case::readFailed);
  }
  stop();
  return std::nullopt;
}

AnchorSample decode(const std::filesystem::path& url, const platform::CMTimeRange& range, const CMTime& requested,
                    const platform::CancellationToken& token) {
  if (token.isCancelled()) throw platform::CancellationError();
  const std::string file = TrackingSource::fileName(url);
  const auto asset = platform::Asset::make(url, platform::AssetOptions{true});
  const auto track = TrackingSource::firstVideoTrack(*asset, log(), file);
  // The chosen time is matched by exact comparison, so a source without precise timing is refused
  // before its index is read.
  TrackingAnchorFrameProvider::validatePreciseTiming(TrackingSource::providesPreciseTiming(*asset));
  if (!track->canProvideSampleCursors()) fail(Case::anchorDecodeFailed);
  const auto timings = physicalTimings(*track, requested, range);
  if (token.isCancelled()) throw platform::CancellationError();
  const auto pts = TrackingAnchorFrameProvider::selectAnchorPTS(timings, requested);
  if (!pts) fail(Case::anchorDecodeFailed);
  const auto decoded = decodeExactSample(asset, track, *pts, range, file, token);
  if (!decoded || !decoded->image) fail(Case::anchorDecodeFailed);
  return AnchorSample{decoded->pts, decoded->image, decoded->image->width(), decoded->image->height()};
}

// The parameters are taken by value so that they live in the coroutine's own frame. decode
// receives references to them, which stay valid however late the body runs.
platform::Task<AnchorSample> leasedDecode(std::filesystem::path url, platform::CMTimeRange range, CMTime requested,
                                          platform::CancellationToken token) {
  co_return decode(url, range, requested, token);
}

}  // namespace

platform::Task<AnchorSample> TrackingAnchorFrameProvider::anchorSample(std::filesystem::path url,
                                                                       platform::CMTimeRange sourceRange,
                                                                       CMTime requestedSourcePTS,
                                                                       SourceReaderLeasing& readerLeases) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  const auto token = co_await platform::currentCancellation();
  // A separate copy is needed because the order in which arguments are evaluated is not fixed:
  // passing both url and std::move(url) in the call below could hand over an emptied path.
  const std::filesystem::path leased = url;
  co_return co_await readerLeases.withLease<AnchorSample>(
      leased, "title-tracking-anchor", leasedDecode(std::move(url), sourceRange, requestedSourcePTS, token));
}

platform::Task<AnchorSample> TrackingAnchorFrameProvider::anchorSample(std::filesystem::path url,
                                                                       platform::CMTimeRange sourceRange,
                                                                       CMTime requestedSourcePTS) {
  return anchorSample(std::move(url), sourceRange, requestedSourcePTS, SourceReaderLeasePool::shared());
}

// With samples at 0, 0.04 and 0.08 s, where only the first two have a duration (0.04 s), a request
// for 0.05 falls in the second interval and gives 0.04. A request for 0.5 lies in none and gives
// the latest, 0.08. A request for -1 gives the earliest, 0.
std::optional<CMTime> TrackingAnchorFrameProvider::selectAnchorPTS(const std::vector<SampleTiming>& samples,
                                                                   const CMTime& requested) {
  if (samples.empty()) return std::nullopt;
  // This comes before filtering and sorting, so the answer is the first entry as listed, even if
  // another entry is earlier.
  if (!isUsable(requested)) return samples.front().pts;
  std::vector<SampleTiming> kept;
  for (const auto& s : samples)
    if (isUsable(s.pts)) kept.push_back(s);
  std::stable_sort(kept.begin(), kept.end(), [](const SampleTiming& a, const SampleTiming& b) { return before(a.pts, b.pts); });
  // The stable sort keeps equal times in their listed order, so the first listed survives here and
  // its duration is the one used.
  kept.erase(std::unique(kept.begin(), kept.end(), [](const SampleTiming& a, const SampleTiming& b) { return a.pts == b.pts; }),
             kept.end());
  if (kept.empty()) return std::nullopt;
  for (const auto& s : kept) {
    // A sample with no positive, finite duration cannot hold the request, but it can still win
    // below as the latest one at or before it.
    if (!s.duration || !isUsable(*s.duration) || !(s.duration->seconds() > 0)) continue;
    if (!before(requested, s.pts) && before(requested, s.pts + *s.duration)) return s.pts;
  }
  std::optional<CMTime> latest;
  for (const auto& s : kept)
    if (!before(requested, s.pts)) latest = s.pts;
  return latest ? latest : kept.front().pts;
}

std::vector<SampleTiming> TrackingAnchorFrameProvider::presentationTimings(const std::vector<CMTime>& visited,
                                                                           const platform::CMTimeRange& range) {
  const CMTime end = endOf(range);
  std::vector<SampleTiming> timings;
  for (std::size_t i = 0; i < visited.size(); ++i) {
    const CMTime& t = visited[i];
    if (!isUsable(t) || before(t, range.start) || !before(t, end)) continue;
    SampleTiming timing{t, std::nullopt};
    // The neighbour comes from the unfiltered list. With visited times 0.96 and 1.00 and a range
    // ending at 1.00, the second is dropped, yet the first still gets its duration of 0.04. A
    // neighbour that is equal or earlier leaves the duration absent.
    if (i + 1 < visited.size() && visited[i + 1].isValid() && before(t, visited[i + 1])) timing.duration = visited[i + 1] - t;
    timings.push_back(timing);
  }
  return timings;
}

void TrackingAnchorFrameProvider::validatePreciseTiming(bool providesPreciseTiming) {
  if (!providesPreciseTiming) fail(Case::anchorDecodeFailed);
}

}  // namespace tamrin
