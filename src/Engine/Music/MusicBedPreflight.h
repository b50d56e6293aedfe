#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/MusicBed.h"
#include "Engine/Music/SourceEvidence.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// Whether, and for how long, the music bed plays under a plan: decided before anything is
// rendered, kept by an export started from the user interface, and checked again against the file
// the build is about to read. A plain value.
struct MusicBedPreflight {
  using IsCancelled = std::function<bool()>;
  using SourceEvidence = tamrin::SourceEvidence;
  using EvidenceError = SourceEvidenceError;

  // What was evaluated. Gain, fades and ducking are not part of it.
  struct Input {
    std::optional<MediaReference> source;
    platform::CMTime sourceStart = platform::kCMTimeZero;
    platform::CMTime timelineStart = platform::kCMTimeZero;
    platform::CMTime planDuration = platform::kCMTimeZero;

    Input() = default;
    Input(const std::optional<MusicBed>& music, const platform::CMTime& planDuration);
    bool operator==(const Input&) const = default;
  };

  Input input;
  bool willInsert = false;
  std::optional<std::filesystem::path> resolvedURL;
  platform::CMTime bedDuration = platform::kCMTimeZero;  // zero whenever willInsert is false
  std::optional<platform::CMTime> audioDuration;        // the first audio track's duration as probed
  std::optional<SourceEvidence> sourceEvidence;

  bool operator==(const MusicBedPreflight&) const = default;

  MusicBedPreflight() = default;
  // An outcome made without probing: no bed duration, no audio duration, no evidence.
  MusicBedPreflight(Input unverifiedInput, bool willInsert, std::optional<std::filesystem::path> resolvedURL);

  static MusicBedPreflight omitted() { return {}; }
  static MusicBedPreflight omittedNoMusicBed(const platform::CMTime& planDuration);

  // Resolves the bed's source, probes its first audio track and fits the bed under the plan.
  // Never fails: whatever goes wrong becomes an outcome that does not insert the bed. With
  // evidence, the file is hashed before and after the probe and must not change in between.
  static MusicBedPreflight evaluate(const std::optional<MusicBed>& music, const platform::CMTime& planDuration,
                                    bool captureSourceEvidence, const IsCancelled& isCancelled);
  // The same, asked with the running task's cancellation.
  static platform::Task<MusicBedPreflight> evaluate(std::optional<MusicBed> music, platform::CMTime planDuration,
                                                    bool captureSourceEvidence = true);

  // Safe for an export to keep: it either reads nothing, or carries evidence of what it measured.
  bool isRetainableForUIExport() const;

  // The file to read now, or nothing when no music is to be read. Throws CancellationError, or
  // EvidenceError.stale when the outcome no longer applies to this bed and plan or the file it
  // resolves to now is not the one measured (a file that moved unchanged is accepted).
  std::optional<std::filesystem::path> validatedResolvedURL(const std::optional<MusicBed>& music,
                                                            const platform::CMTime& planDuration,
                                                            const IsCancelled& isCancelled) const;

  // Whether the duration the build loaded itself is the one this outcome measured and fits.
  bool authorizesLoadedAudio(const platform::CMTime& duration, const std::optional<MusicBed>& music,
                             const platform::CMTime& planDuration) const;

  // Whether the file at `url` is still the one measured; false without evidence, without a read.
  bool stillMatchesSource(const std::filesystem::path& url, const IsCancelled& isCancelled) const;

  // The regular file the reference resolves to, or nothing.
  static std::optional<std::filesystem::path> resolvedRegularFile(const MediaReference& source);
  // The shorter of what the file holds after `sourceStart` and what the plan holds after
  // `timelineStart`; not limited at zero.
  static platform::CMTime clampedBedDuration(const platform::CMTime& audioDuration, const platform::CMTime& sourceStart,
                                             const platform::CMTime& planDuration,
                                             const platform::CMTime& timelineStart);

  static SourceEvidence::Digest sourceEvidenceDigest(const std::filesystem::path& url, const IsCancelled& isCancelled);
};

// How a composition build treats the music bed.
struct MusicBedPreflightMode {
  struct Retained {
    MusicBedPreflight preflight;
    bool operator==(const Retained&) const = default;
  };
  struct Autonomous {
    bool operator==(const Autonomous&) const = default;
  };
  struct RequiredMissing {
    bool operator==(const RequiredMissing&) const = default;
  };

  // An outcome kept by an export started from the user interface, revalidated by the build.
  static MusicBedPreflightMode retained(MusicBedPreflight preflight) { return {Retained{std::move(preflight)}}; }
  // Evaluated on the spot without evidence: preview playback and single-frame export.
  static MusicBedPreflightMode autonomous() { return {Autonomous{}}; }
  // An outcome was required but none was kept: the build refuses.
  static MusicBedPreflightMode requiredMissing() { return {RequiredMissing{}}; }

  std::variant<Autonomous, Retained, RequiredMissing> value;
  bool operator==(const MusicBedPreflightMode&) const = default;
};

}  // namespace tamrin
