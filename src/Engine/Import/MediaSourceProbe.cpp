/*
 * Opens a media file through the platform asset, reads facts about its first video and audio
 * tracks, and judges time ranges against them. `bounds` turns failures into thrown errors, while
 * `naturalSize` and `importProbe` turn media errors into empty or inconclusive results. Both
 * `clipRange` overloads share one trimming rule, the one for bounds first building a probe result
 * from its tracks. The `validate` for a clip measures the source with `bounds` and passes the
 * outcome to the `validate` that only compares ranges.
 */
#include "Engine/Import/MediaSourceProbe.h"

#include "Localization/L10n.h"
#include "Platform/Media/Asset.h"

namespace tamrin {

namespace {

using platform::CMTimeRange;
using VideoDecodeSupport = MediaImport::VideoDecodeSupport;
using Tracks = std::vector<std::shared_ptr<platform::AssetTrack>>;

const char* caseName(MediaSourceProbeError::Case kind) {
  using C = MediaSourceProbeError::Case;
  switch (kind) {
    case C::offline: return "offline";
    case C::unreadable: return "unreadable";
    case C::missingVideoTrack: return "missingVideoTrack";
    case C::missingAudioTrack: return "missingAudioTrack";
    case C::sourceOutOfBounds: return "sourceOutOfBounds";
  }
  return "unreadable";
}

// A NaN side fails the comparison as well, so a size that comes back has two positive sides.
std::optional<platform::CGSize> usableSize(const platform::CGSize& size) {
  if (size.width > 0 && size.height > 0) return size;
  return std::nullopt;
}

bool numeric(const platform::CMTime& time) { return time.isNumeric(); }

// Exact containment: both valid and not empty, all four ends numeric, starts and ends inside.
bool liesInside(const CMTimeRange& requested, const CMTimeRange& track) {
  if (!track.isValid() || track.isEmpty() || !requested.isValid() || requested.isEmpty()) return false;
  const platform::CMTime trackEnd = track.end();
  const platform::CMTime requestedEnd = requested.end();
  // An end is derived from start and duration, so an indefinite or infinite duration is caught
  // here even when the start is an ordinary number. Without this, a request could count as inside
  // a track that has no definite end.
  if (!numeric(track.start) || !numeric(trackEnd) || !numeric(requested.start) || !numeric(requestedEnd)) {
    return false;
  }
  // Times compare by value and not by timescale: a track ending at 300/30 accepts a request ending
  // at 10/1, but not one ending at 301/30.
  return platform::CMTimeCompare(requested.start, track.start) >= 0 &&
         platform::CMTimeCompare(requestedEnd, trackEnd) <= 0;
}

}  // namespace

MediaSourceProbeError::MediaSourceProbeError(Case kind, std::string name, std::string reason)
    : kind_(kind), name_(std::move(name)), reason_(std::move(reason)) {
  // Built once here so that `what()` can stay noexcept and return a pointer that lives as long as
  // the exception. A name "a.mov" gives "offline(a.mov)"; with the reason "denied" an unreadable
  // source gives "unreadable(a.mov, denied)".
  whatText_ = std::string(caseName(kind_)) + "(" + name_ + (reason_.empty() ? "" : ", " + reason_) + ")";
}

std::string MediaSourceProbeError::errorDescription() const {
  constexpr std::string_view comment = "Media source validation error";
  switch (kind_) {
    case Case::offline: return L10n::trf("Media is offline: %@", std::nullopt, {name_}, comment);
    case Case::unreadable: return L10n::trf("Could not inspect media %@: %@", std::nullopt, {name_, reason_}, comment);
    case Case::missingVideoTrack: return L10n::trf("No video track in %@", std::nullopt, {name_}, comment);
    case Case::missingAudioTrack: return L10n::trf("No audio track in %@", std::nullopt, {name_}, comment);
    case Case::sourceOutOfBounds:
      return L10n::trf("The requested source range is outside %@", std::nullopt, {name_}, comment);
  }
  return whatText_;
}

namespace MediaSourceProbe {

Bounds bounds(const MediaReference& reference) {
  using C = MediaSourceProbeError::Case;
  const auto url = reference.resolve();
  if (!url) throw MediaSourceProbeError(C::offline, reference.lastKnownPath);
  const auto asset = platform::Asset::make(*url);
  Tracks video, audio;
  // Both loads share one try, so a failure in either discards everything. An empty `audio` in the
  // result therefore means the file has no audio track, not that loading it failed.
  try {
    video = asset->loadTracks(platform::kCMMediaType_Video);
    audio = asset->loadTracks(platform::kCMMediaType_Audio);
  } catch (const platform::MediaError& error) {
    throw MediaSourceProbeError(C::unreadable, reference.lastKnownPath, error.description());
  }
  Bounds out;
  if (!video.empty()) {
    out.video = video.front()->timeRange();
    out.naturalSize = usableSize(video.front()->naturalSize());
  }
  if (!audio.empty()) out.audio = audio.front()->timeRange();
  return out;
}

std::optional<platform::CGSize> naturalSize(const MediaReference& reference) {
  const auto url = reference.resolve();
  if (!url) return std::nullopt;
  try {
    const Tracks video = platform::Asset::make(*url)->loadTracks(platform::kCMMediaType_Video);
    if (video.empty()) return std::nullopt;
    return usableSize(video.front()->naturalSize());
  } catch (const platform::MediaError&) {
    return std::nullopt;
  }
}

ImportProbeResult importProbe(platform::Asset& asset) {
  ImportProbeResult out;
  // A failed duration does not end the probe, since the decode verdict does not depend on it. The
  // field stays empty, and `clipRange` then gives no range.
  try {
    out.duration = asset.loadDuration();
  } catch (const platform::MediaError&) {
  }
  Tracks video;
  try {
    video = asset.loadTracks(platform::kCMMediaType_Video);
  } catch (const platform::MediaError&) {
    // A failed load says nothing about whether there is video, so it is kept apart from the
    // `noVideoTrack` verdict below.
    out.support = VideoDecodeSupport::inconclusive;
    return out;
  }
  if (video.empty()) {
    out.support = VideoDecodeSupport::noVideoTrack;
    return out;
  }
  const auto& first = *video.front();
  out.orientation = first.preferredTransform();
  out.naturalSize = usableSize(first.naturalSize());
  out.videoRange = first.timeRange();
  out.support = first.isDecodable() ? VideoDecodeSupport::decodable : VideoDecodeSupport::undecodable;
  return out;
}

std::optional<CMTimeRange> clipRange(const ImportProbeResult& probe) {
  if (!probe.duration) return std::nullopt;
  platform::CMTime start = platform::kCMTimeZero, end = *probe.duration;
  if (probe.videoRange && numeric(end)) {
    // Strict at both ends: a track time at or before zero, or at or after the current `end`,
    // leaves the file's own limit in place. `end` is captured by reference, so the test follows
    // its changes.
    const auto within = [&](const platform::CMTime& time) {
      return numeric(time) && platform::CMTimeCompare(time, platform::kCMTimeZero) > 0 &&
             platform::CMTimeCompare(time, end) < 0;
    };
    // The end is narrowed first, so the start is then tested against the narrowed end and cannot
    // reach or pass it. With a duration of 10 s and a track from 0.5 s to 9.8 s, the result starts
    // at 0.5 s and lasts 9.3 s.
    if (within(probe.videoRange->end())) end = probe.videoRange->end();
    if (within(probe.videoRange->start)) start = probe.videoRange->start;
  }
  return CMTimeRange{start, end - start};
}

std::optional<CMTimeRange> clipRange(const Bounds& bounds) {
  ImportProbeResult probe;
  probe.videoRange = bounds.video;
  // The latest track end stands in for the duration. Video 0–8 s with audio 0–10 s gives 10 s,
  // which the call below trims to 0–8 s. Audio alone from 1 s to 5 s gives 0–5 s, because only a
  // video range trims.
  for (const auto& track : {bounds.video, bounds.audio}) {
    if (!track) continue;
    const platform::CMTime end = track->end();
    if (!probe.duration || platform::CMTimeCompare(end, *probe.duration) > 0) probe.duration = end;
  }
  return clipRange(probe);
}

void validate(const CMTimeRange& requested, const Bounds& bounds, const std::string& sourceName, bool requiresVideo,
              bool requiresAudio, bool validatesOptionalAudio) {
  using C = MediaSourceProbeError::Case;
  // Video is checked before audio, so a source lacking both required tracks reports
  // `missingVideoTrack`.
  if (requiresVideo) {
    if (!bounds.video) throw MediaSourceProbeError(C::missingVideoTrack, sourceName);
    if (!liesInside(requested, *bounds.video)) throw MediaSourceProbeError(C::sourceOutOfBounds, sourceName);
  }
  if (requiresAudio) {
    if (!bounds.audio) throw MediaSourceProbeError(C::missingAudioTrack, sourceName);
    if (!liesInside(requested, *bounds.audio)) throw MediaSourceProbeError(C::sourceOutOfBounds, sourceName);
  } else if (validatesOptionalAudio && bounds.audio && !liesInside(requested, *bounds.audio)) {
    throw MediaSourceProbeError(C::sourceOutOfBounds, sourceName);
  }
}

void validate(const VideoClip& clip, bool requiresVideo, bool requiresAudio, bool validatesOptionalAudio) {
  const Bounds measured = bounds(clip.source);
  validate(clip.sourceRange(), measured, clip.source.lastKnownPath, requiresVideo, requiresAudio,
           validatesOptionalAudio);
}

std::string cacheKey(const MediaReference& reference) {
  // The normalisation is purely textual: "/a/./b/../c.mov" becomes "/a/c.mov", and this step
  // resolves no links.
  if (const auto url = reference.resolve()) return url->lexically_normal().string();
  return reference.lastKnownPath;
}

}  // namespace MediaSourceProbe

}  // namespace tamrin
