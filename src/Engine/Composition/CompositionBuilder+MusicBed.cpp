/*
 * Decides whether a music bed goes into the composition, inserts it on an audio track of its own
 * and shapes its volume. chooseMusicBed settles the file and the preflight result; placeMusicBed
 * then opens that file, checks it against the preflight, inserts it through insertMusicBed and
 * lets addMusicRamps write the gains. Failures while validating, loading or inserting the bed
 * surface as BuildError::musicBedInsertFailed, while cancellation passes through unchanged. The
 * finished parameters and the track id go into the AudioTables, from which the audio mix is made.
 */
#include <algorithm>
#include <cmath>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Music/MusicDucking.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/System/PathName.h"

namespace tamrin {

using platform::CMTime;
using platform::CMTimeRange;

namespace {

// How fast the music dips under dialogue and comes back after it, on the envelope's timescale.
const CMTime kDuckAttack = platform::CMTimeMake(180, 600);
// 240/600 is 0.4 s against 0.3 s for the attack, so the music returns a little more slowly than it
// dips.
const CMTime kDuckRelease = platform::CMTimeMake(240, 600);

CMTime timeOf(const CodableCMTime& stored) { return platform::CMTimeMake(stored.value, stored.timescale); }

// The bed's file name for messages, or `fallback` without a bed or a path.
std::string bedName(const std::optional<MusicBed>& music, const char* fallback) {
  // Testing the optional first keeps the path from being read without a bed.
  if (!music || music->source.lastKnownPath.empty()) return fallback;
  return platform::lastPathComponent(music->source.lastKnownPath);
}

// Writes fade-in, steady level and fade-out as adjoining ramps. For a start of 2 s, a duration of
// 10 s and fades of 1 s and 2 s: up over 2 to 3 s, level from 3 to 10 s, down over 10 to 12 s.
void addPlainEnvelope(platform::AudioMixInputParameters& parameters, float volume, const CMTime& start,
                      const CMTime& duration, const CMTime& fadeIn, const CMTime& fadeOut) {
  const CMTime end = start + duration;
  // Strictly less, so the steady ramp always has a length above zero. Fades of 1 s and 3 s in a 4
  // s bed add up exactly and take the branch below, with the peak at 2 s.
  if (fadeIn + fadeOut < duration) {
    // A zero fade gets no ramp, as its range would be empty.
    if (fadeIn > platform::kCMTimeZero) parameters.setVolumeRamp(0, volume, {start, fadeIn});
    parameters.setVolumeRamp(volume, volume, {start + fadeIn, (end - fadeOut) - (start + fadeIn)});
    if (fadeOut > platform::kCMTimeZero) parameters.setVolumeRamp(volume, 0, {end - fadeOut, fadeOut});
    return;
  }
  // The fades do not fit: up to the middle and down again, whatever the two fades were.
  const CMTime mid = start + platform::CMTimeMultiplyByRatio(duration, 1, 2);
  parameters.setVolumeRamp(0, volume, {start, mid - start});
  parameters.setVolumeRamp(volume, 0, {mid, end - mid});
}

}  // namespace

// Returns the bed to insert, or nothing when the build should go on without music. In retained
// mode an earlier preflight is validated again and a failure throws; in autonomous mode the
// preflight is made here. Any other mode is refused with an error.
std::optional<CompositionBuilder::MusicBedChoice> CompositionBuilder::chooseMusicBed(
    const MusicBedPreflightMode& mode, const std::optional<MusicBed>& music, const CMTime& planDuration,
    const MusicBedPreflight::IsCancelled& isCancelled) {
  MusicBedChoice choice;
  std::optional<std::filesystem::path> url;
  if (const auto* retained = std::get_if<MusicBedPreflightMode::Retained>(&mode.value)) {
    try {
      // Cancellation is caught first and passed on, since the catch-all below would otherwise
      // report it as a failed music bed.
      url = retained->preflight.validatedResolvedURL(music, planDuration, isCancelled);
    } catch (const platform::CancellationError&) {
      throw;
    } catch (...) {
      throw BuildError::musicBedInsertFailed(bedName(music, "music bed"));
    }
    choice.preflight = retained->preflight;
    // Tells placeMusicBed to compare the file with the retained preflight once more after
    // inserting it.
    choice.recheckSource = true;
  } else if (std::holds_alternative<MusicBedPreflightMode::Autonomous>(mode.value)) {
    // Without evidence the evaluation asks no cancellation probe.
    choice.preflight = MusicBedPreflight::evaluate(music, planDuration, false, nullptr);
    url = choice.preflight.resolvedURL;
  } else {
    throw BuildError::musicBedInsertFailed(bedName(music, "music bed preflight"));
  }
  // All three are needed: a returned choice guarantees that music holds a value, which the caller
  // relies on when dereferencing it.
  if (!music || !choice.preflight.willInsert || !url) return std::nullopt;
  choice.url = *url;
  return choice;
}

// Takes the audible clips of the audio tracks only, not the sound that belongs to video
// placements. Ranges stay in plan order and may overlap; they are not merged here.
std::vector<CMTimeRange> CompositionBuilder::dialogueRanges(const CompositionPlan& plan) {
  std::vector<CMTimeRange> ranges;
  for (const auto& placement : plan.audioPlacements) {
    if (!placement.isMuted) ranges.push_back({placement.at, placement.timelineDuration});
  }
  return ranges;
}

// Inserts as much of the bed as the file can supply and reports the length really used. With a 60
// s track, a source start of 50 s and 20 s wanted, 10 s are inserted.
CompositionBuilder::InsertedMusicBed CompositionBuilder::insertMusicBed(
    platform::MutableComposition& composition, const std::shared_ptr<platform::AssetTrack>& bedTrack, const CMTime& at,
    const CMTime& sourceStart, const CMTime& duration, const std::string& sourceName) {
  const auto fail = [&] { return BuildError::musicBedInsertFailed(sourceName); };
  const CMTime available = bedTrack->timeRange().duration - sourceStart;
  const CMTime inserted = platform::CMTimeMinimum(duration, available);
  // A source start at or past the end of the track leaves zero or less and is refused before a
  // track is added.
  if (!platform::CMTimeIsValid(inserted) || !(inserted > platform::kCMTimeZero)) throw fail();
  // The invalid id leaves the choice of a free track id to the composition, so callers must read
  // it from the returned track.
  auto track = composition.addMutableTrack(platform::kCMMediaType_Audio, platform::kCMPersistentTrackID_Invalid);
  if (!track) throw fail();
  try {
    track->insertTimeRange({sourceStart, inserted}, bedTrack, at);
  } catch (const platform::MediaError&) {
    // Takes the new track out again, so a failed insert leaves no empty track behind.
    composition.removeTrack(track);
    throw fail();
  }
  return {track, inserted};
}

// Writes the bed's gains over its inserted range: the plain envelope without ducking or dialogue,
// else ramps between the points MusicDucking computes. Negative gains and fades are raised to zero
// first.
void CompositionBuilder::addMusicRamps(platform::AudioMixInputParameters& parameters, const MusicBed& music,
                                       const CMTime& bedStart, const CMTime& bedDuration,
                                       const std::vector<CMTimeRange>& duckRanges) {
  if (!(bedDuration > platform::kCMTimeZero)) return;
  const double gain = std::max(music.gain, 0.0);
  const CMTime fadeIn = std::max(timeOf(music.fadeIn), platform::kCMTimeZero);
  const CMTime fadeOut = std::max(timeOf(music.fadeOut), platform::kCMTimeZero);
  if (!music.ducksUnderDialogue || duckRanges.empty()) {
    addPlainEnvelope(parameters, static_cast<float>(gain), bedStart, bedDuration, fadeIn, fadeOut);
    return;
  }
  // The level kept while dialogue plays: a duck amount of 1 or more is silence, 0 or less no dip.
  const double level = std::clamp(1.0 - music.duckAmount, 0.0, 1.0);
  // The level is a share: a duckAmount of 0.75 gives 0.25.
  const auto points = MusicDucking::volumePoints(bedStart, bedDuration, static_cast<float>(gain), fadeIn, fadeOut,
                                                 duckRanges, static_cast<float>(level), kDuckAttack, kDuckRelease);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& from = points[i - 1];
    const auto& to = points[i];
    // Joins neighbouring points and skips pairs that do not advance in time, so no ramp has an
    // empty or negative range.
    if (!(from.time < to.time)) continue;
    parameters.setVolumeRamp(from.volume, to.volume, {from.time, to.time - from.time});
  }
}

// Returns the opened asset so that the caller can keep it with the others. The tables are written
// last, after all checks have passed, so a refused bed leaves no parameters or role behind.
std::shared_ptr<platform::Asset> CompositionBuilder::placeMusicBed(const MusicBedChoice& choice, const MusicBed& music,
                                                                   const CompositionPlan& plan,
                                                                   platform::MutableComposition& composition,
                                                                   const MusicBedPreflight::IsCancelled& isCancelled,
                                                                   AudioTables& tables) {
  const std::string name = choice.url.filename().string();
  const auto fail = [&] { return BuildError::musicBedInsertFailed(name); };
  auto asset = platform::Asset::make(choice.url);
  std::vector<std::shared_ptr<platform::AssetTrack>> audioTracks;
  try {
    audioTracks = asset->loadTracks(platform::kCMMediaType_Audio);
  } catch (const platform::MediaError&) {
    throw fail();
  }
  if (audioTracks.empty()) throw fail();
  const auto& bedTrack = audioTracks.front();
  // The build's own look at the file must give the duration the preflight measured.
  if (!choice.preflight.authorizesLoadedAudio(bedTrack->timeRange().duration, music, plan.duration)) throw fail();

  const CMTime bedStart = timeOf(music.startOffset);
  const CMTime fileStart = timeOf(music.sourceStart);
  const CMTime wanted = choice.preflight.bedDuration;
  // Stored times can be invalid, so they are checked before being used for the insert.
  if (!platform::CMTimeIsValid(bedStart) || !platform::CMTimeIsValid(fileStart) || !platform::CMTimeIsValid(wanted)) {
    throw fail();
  }
  const auto inserted = insertMusicBed(composition, bedTrack, bedStart, fileStart, wanted, name);

  // Checked after the insert, so that a change to the file while it was being opened and inserted
  // is noticed too. Any error apart from cancellation counts as changed.
  if (choice.recheckSource) {
    bool unchanged = false;
    try {
      unchanged = choice.preflight.stillMatchesSource(choice.url, isCancelled);
    } catch (const platform::CancellationError&) {
      throw;
    } catch (...) {
      unchanged = false;
    }
    if (!unchanged) throw fail();
  }

  auto parameters = std::make_shared<platform::AudioMixInputParameters>(inserted.track->trackID());
  // Uses the inserted length, not the wanted one, so the fade-out ends where the music does even
  // when the file ran short.
  addMusicRamps(*parameters, music, bedStart, inserted.duration,
                music.ducksUnderDialogue ? dialogueRanges(plan) : std::vector<CMTimeRange>{});
  // Stored under a fixed key rather than the track id, replacing any earlier entry for the bed.
  tables.inputParameters.insert_or_assign(musicBedParametersKey, std::move(parameters));
  tables.roles.musicBed = inserted.track->trackID();
  return asset;
}

}  // namespace tamrin
