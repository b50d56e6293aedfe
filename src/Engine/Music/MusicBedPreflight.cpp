/*
 * Decides whether a music bed can play under a plan and later checks that the decision still
 * holds. evaluate resolves the source, probes its audio, fits the bed and keeps what it was asked
 * as input, with hashes of the file if evidence is wanted. Before a build reads the file,
 * validatedResolvedURL and authorizesLoadedAudio compare the current bed and plan with that input.
 * Evaluation turns failures into outcomes without a bed, while validatedResolvedURL throws.
 */
#include "Engine/Music/MusicBedPreflight.h"

#include <system_error>

#include "Platform/Media/Asset.h"

namespace tamrin {

using platform::CMTime;

namespace {

// Any exception, cancellation included, becomes none, which lets evaluate keep its promise not to
// fail.
std::optional<SourceEvidence> captureOrNothing(const std::filesystem::path& url,
                                               const MusicBedPreflight::IsCancelled& isCancelled) {
  try {
    return SourceEvidence::capture(url, isCancelled);
  } catch (...) {
    return std::nullopt;
  }
}

struct Probe {
  bool failedOrEmpty = true;
  CMTime duration = platform::kCMTimeZero;
};

// The first audio track's duration; a failed request and a file without audio are alike here.
Probe probeAudio(const std::filesystem::path& url) {
  try {
    const auto tracks = platform::Asset::make(url)->loadTracks(platform::kCMMediaType_Audio);
    if (tracks.empty()) return {};
    return {false, tracks.front()->timeRange().duration};
  } catch (const platform::MediaError&) {
    return {};
  }
}

}  // namespace

MusicBedPreflight::Input::Input(const std::optional<MusicBed>& music, const CMTime& planDuration)
    : planDuration(planDuration) {
  // Without music the source stays empty and both starts stay zero, so two such inputs can differ
  // only by plan duration.
  if (!music) return;
  source = music->source;
  sourceStart = platform::CMTimeMake(music->sourceStart.value, music->sourceStart.timescale);
  timelineStart = platform::CMTimeMake(music->startOffset.value, music->startOffset.timescale);
}

MusicBedPreflight::MusicBedPreflight(Input unverifiedInput, bool willInsert,
                                     std::optional<std::filesystem::path> resolvedURL)
    : input(std::move(unverifiedInput)), willInsert(willInsert), resolvedURL(std::move(resolvedURL)) {}

MusicBedPreflight MusicBedPreflight::omittedNoMusicBed(const CMTime& planDuration) {
  MusicBedPreflight outcome;
  outcome.input.planDuration = planDuration;
  return outcome;
}

std::optional<std::filesystem::path> MusicBedPreflight::resolvedRegularFile(const MediaReference& source) {
  const auto url = source.resolve();
  if (!url) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*url, error) || error) return std::nullopt;
  return url;
}

// With 180 s of audio from 30 s and a 60 s plan from 10 s, the result is the smaller of 150 and
// 50, so 50 s. A start beyond the end gives a negative time, which the callers here treat as no
// bed.
CMTime MusicBedPreflight::clampedBedDuration(const CMTime& audioDuration, const CMTime& sourceStart,
                                             const CMTime& planDuration, const CMTime& timelineStart) {
  return platform::CMTimeMinimum(audioDuration - sourceStart, planDuration - timelineStart);
}

MusicBedPreflight MusicBedPreflight::evaluate(const std::optional<MusicBed>& music, const CMTime& planDuration,
                                              bool captureSourceEvidence, const IsCancelled& isCancelled) {
  MusicBedPreflight outcome(Input(music, planDuration), false, std::nullopt);
  if (!music) return outcome;
  const auto url = resolvedRegularFile(music->source);
  if (!url) return outcome;
  outcome.resolvedURL = url;

  std::optional<SourceEvidence> before;
  if (captureSourceEvidence) {
    before = captureOrNothing(*url, isCancelled);
    if (!before) return outcome;
  }
  const Probe probe = probeAudio(*url);
  // Without evidence the probe is never asked during an evaluation.
  const bool unchanged = !captureSourceEvidence ||
                         (!(isCancelled && isCancelled()) && captureOrNothing(*url, isCancelled) == before);
  if (probe.failedOrEmpty) {
    // Evidence makes even a file without usable audio a retainable outcome, since the same file
    // can be recognised later.
    if (unchanged) outcome.sourceEvidence = before;
    return outcome;
  }
  // A second capture that failed or was cancelled also counts as a change; the outcome then leaves
  // without evidence and is not retainable.
  if (!unchanged) return outcome;

  const CMTime bed = clampedBedDuration(probe.duration, outcome.input.sourceStart, planDuration,
                                        outcome.input.timelineStart);
  outcome.audioDuration = probe.duration;
  outcome.sourceEvidence = before;
  // A bed of zero or less keeps the measured audio duration and any evidence but leaves willInsert
  // false and bedDuration zero.
  if (bed > platform::kCMTimeZero) {
    outcome.willInsert = true;
    outcome.bedDuration = bed;
  }
  return outcome;
}

// The bed and the plan come by value because the coroutine may suspend, after which references to
// a caller's temporaries could dangle.
platform::Task<MusicBedPreflight> MusicBedPreflight::evaluate(std::optional<MusicBed> music, CMTime planDuration,
                                                              bool captureSourceEvidence) {
  const auto token = co_await platform::currentCancellation();
  co_return evaluate(music, planDuration, captureSourceEvidence, [token] { return token.isCancelled(); });
}

bool MusicBedPreflight::isRetainableForUIExport() const {
  // Three cases by how far evaluation got: no source, a source that resolved to no file, and a
  // resolved file, which needs evidence and, if inserted, a measured duration and a positive bed.
  if (!input.source) return !willInsert && !resolvedURL && !sourceEvidence;
  if (!resolvedURL) return !willInsert && !sourceEvidence;
  return sourceEvidence && (!willInsert || (audioDuration && bedDuration > platform::kCMTimeZero));
}

std::optional<std::filesystem::path> MusicBedPreflight::validatedResolvedURL(const std::optional<MusicBed>& music,
                                                                             const CMTime& planDuration,
                                                                             const IsCancelled& isCancelled) const {
  if (isCancelled && isCancelled()) throw platform::CancellationError();
  if (Input(music, planDuration) != input) throw EvidenceError::stale();
  if (!input.source) return std::nullopt;
  const auto current = resolvedRegularFile(*input.source);
  // Missing then and missing now still agree, so no music is read; a file that has since vanished
  // is stale.
  if (!current) {
    if (!resolvedURL && !sourceEvidence) return std::nullopt;
    throw EvidenceError::stale();
  }
  // A file that appeared after the evaluation, or one evaluated without evidence, has nothing to
  // be compared with.
  if (!resolvedURL || !sourceEvidence) throw EvidenceError::stale();
  // The stored URL is not compared: the measured file, unchanged, is accepted where it is now.
  if (SourceEvidence::capture(*current, isCancelled) != *sourceEvidence) throw EvidenceError::stale();
  return current;
}

bool MusicBedPreflight::authorizesLoadedAudio(const CMTime& duration, const std::optional<MusicBed>& music,
                                              const CMTime& planDuration) const {
  if (!willInsert) return false;
  const Input now(music, planDuration);
  if (now != input) return false;
  if (!audioDuration || *audioDuration != duration) return false;
  // Fitted again from the loaded duration, so the stored bedDuration counts only if the same
  // inputs still produce it.
  const CMTime bed = clampedBedDuration(duration, now.sourceStart, planDuration, now.timelineStart);
  return bed == bedDuration && bed > platform::kCMTimeZero;
}

bool MusicBedPreflight::stillMatchesSource(const std::filesystem::path& url, const IsCancelled& isCancelled) const {
  if (!sourceEvidence) return false;
  // An exception from the capture reaches the caller here, unlike in evaluate.
  return SourceEvidence::capture(url, isCancelled) == *sourceEvidence;
}

SourceEvidence::Digest MusicBedPreflight::sourceEvidenceDigest(const std::filesystem::path& url,
                                                               const IsCancelled& isCancelled) {
  return SourceEvidence::capture(url, isCancelled).sha256;
}

}  // namespace tamrin
