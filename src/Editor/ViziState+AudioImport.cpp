/*
 * Imports sound files onto audio lanes and detaches the sound of selected video clips. Every
 * import entry point ends in `runAudioImport`, a detached coroutine that probes the files off the
 * main actor and then edits the project. Since the project can change during those waits, a target
 * lane is carried by id, not index, and the run checks after each probe whether it may go on. Both
 * features edit a working copy, store it with one `setProject`, and then select the new audio
 * clips and show the audio tab.
 */
#include "Editor/Liveness.h"
#include "Editor/OffMainActor.h"
#include "Editor/ViziState.h"
#include "Engine/Timeline/AudioTrackOps.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Localization/L10n.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/MediaError.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;
using Kind = VideoTrack::Kind;

namespace {

constexpr std::string_view audioComment = "Audio import status";
constexpr std::string_view detachComment = "Detach audio status";

std::string laneRemoved() { return L10n::tr("Couldn't add \u2014 the audio lane was removed", {}, audioComment); }

// The duration of a file that has sound, or none: unreadable, no positive length or no audio
// track. Only the header is read.
std::optional<CMTime> soundDuration(const std::filesystem::path& file) {
  // The two loads fail separately. A `MediaError` leaves its default in place, no duration or no
  // sound, and the test below turns either into none.
  const auto asset = platform::Asset::make(file);
  std::optional<CMTime> duration;
  try {
    duration = asset->loadDuration();
  } catch (const platform::MediaError&) {
  }
  bool hasSound = false;
  try {
    hasSound = !asset->loadTracks(platform::kCMMediaType_Audio).empty();
  } catch (const platform::MediaError&) {
  }
  // The order matters: the duration must exist before it is read, and be numeric before its
  // seconds are compared, which rules out indefinite and infinite lengths.
  if (!duration || !platform::CMTimeIsNumeric(*duration) || !(duration->seconds() > 0) || !hasSound) {
    return std::nullopt;
  }
  return duration;
}

// The kind is checked along with the id, so the id of a lane that isn't audio counts as not found.
std::optional<int> audioLaneIndex(const VideoProject& project, const UUID& id) {
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    if (project.tracks[i].id == id && project.tracks[i].kind == Kind::audio) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

void ViziState::presentAudioPanel(std::optional<int> trackIndex) {
  std::optional<UUID> target;
  if (trackIndex) {
    const auto& tracks = project().tracks;
    if (*trackIndex < 0 || static_cast<std::size_t>(*trackIndex) >= tracks.size()) return;
    const auto& lane = tracks[static_cast<std::size_t>(*trackIndex)];
    if (lane.kind != Kind::audio) return;
    // Keeping the id rather than the index lets the lane be looked up again once the panel has
    // closed.
    target = lane.id;
  }
  if (!fileChooser) return;
  OpenPanelRequest request;
  request.allowsMultipleSelection = true;
  request.content = OpenPanelRequest::Content::audioAndMovie;
  request.prompt = L10n::tr("Add Audio", {}, "Audio open-panel action");
  auto urls = fileChooser->chooseOpenFiles(request);
  if (urls.empty()) return;
  (void)completeAudioPickerSelection(std::move(urls), target);
}

// True means that an import was started, not that clips were added: the files are probed later and
// may all turn out to have no sound.
bool ViziState::completeAudioPickerSelection(std::vector<std::filesystem::path> urls,
                                             const std::optional<UUID>& targetTrackID) {
  if (urls.empty()) return false;
  if (!targetTrackID) {
    // The empty time asks for the end of the lane instead of a fixed start; its explicit type
    // selects the overload without a target.
    addAudioClips(std::move(urls), std::optional<CMTime>());
    return true;
  }
  if (!audioLaneIndex(project(), *targetTrackID)) {
    setStatusMessage(laneRemoved());
    return false;
  }
  addAudioClips(std::move(urls), *targetTrackID, platform::kCMTimeZero, MissingAudioLanePolicy::reject);
  return true;
}

// An index that is out of range or not an audio lane is no error: the files then go in without a
// target, at the same time.
void ViziState::addAudioClips(std::vector<std::filesystem::path> urls, int toTrackIndex, const CMTime& at) {
  if (urls.empty()) return;
  const auto& tracks = project().tracks;
  if (toTrackIndex >= 0 && static_cast<std::size_t>(toTrackIndex) < tracks.size() &&
      tracks[static_cast<std::size_t>(toTrackIndex)].kind == Kind::audio) {
    // The index is turned into an id now, because it could point at another lane by the time the
    // probes finish.
    addAudioClips(std::move(urls), tracks[static_cast<std::size_t>(toTrackIndex)].id, at,
                  MissingAudioLanePolicy::fallBackToFirst);
    return;
  }
  addAudioClips(std::move(urls), std::optional<CMTime>(at));
}

void ViziState::addAudioClips(std::vector<std::filesystem::path> urls, const std::optional<CMTime>& startingAt) {
  if (urls.empty()) return;
  // The epoch is taken when the import is requested, so the run can tell later whether the
  // document was replaced meanwhile. The policy has no effect here, as it is read only when a
  // target lane is given.
  platform::detach(runAudioImport(alive_, std::move(urls), documentReplacementEpoch_, startingAt, std::nullopt,
                                  MissingAudioLanePolicy::reject)
                       .withCancellation(platform::CancellationToken()));
}

void ViziState::addAudioClips(std::vector<std::filesystem::path> urls, const UUID& targetTrackID, const CMTime& at,
                              MissingAudioLanePolicy ifMissing) {
  if (urls.empty()) return;
  platform::detach(
      runAudioImport(alive_, std::move(urls), documentReplacementEpoch_, at, targetTrackID, ifMissing)
          .withCancellation(platform::CancellationToken()));
}

platform::Task<void> ViziState::runAudioImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                               std::uint64_t epoch, std::optional<CMTime> at,
                                               std::optional<UUID> targetTrackID, MissingAudioLanePolicy ifMissing) {
  const auto token = co_await platform::currentCancellation();
  std::vector<std::pair<std::filesystem::path, CMTime>> qualified;
  for (const auto& url : urls) {
    // Made apart from the co_await: g++ 12 may destroy a co_await expression's temporaries twice.
    auto probing = offMainActor([url] { return soundDuration(url); });
    const auto duration = co_await std::move(probing);
    // `living` has to be tested first: after a wait this object may be gone, and the second check
    // already uses its members.
    if (!living(alive) || importShouldStop(epoch, token)) co_return;
    if (!duration) {
      setStatusMessage(L10n::trf("No audio in %@", std::nullopt, {url.filename().string()}, audioComment));
      // A file without sound is reported and skipped; the others are still imported.
      continue;
    }
    qualified.emplace_back(url, *duration);
  }
  if (qualified.empty()) co_return;

  // Read only after the last probe, so edits made while the files were being probed are kept.
  // Nothing below suspends, so the project can't change between this copy and `setProject`.
  VideoProject working = project();
  int lane = 0;
  if (targetTrackID) {
    const auto found = audioLaneIndex(working, *targetTrackID);
    if (!found) {
      if (ifMissing == MissingAudioLanePolicy::reject) {
        setStatusMessage(laneRemoved());
      } else {
        std::vector<std::filesystem::path> again;
        // The fallback starts a new run without a target, which finds or makes a lane itself. Only
        // the files that passed are handed on, and they are probed again.
        for (const auto& file : qualified) again.push_back(file.first);
        addAudioClips(std::move(again), at);
      }
      co_return;
    }
    lane = *found;
  } else {
    // The index belongs to the returned project, so both have to be taken over together.
    auto ensured = AudioTrackOps::ensureAudioTrack(working);
    working = std::move(ensured.project);
    lane = ensured.index;
  }

  const CMTime frame = working.frameDuration();
  std::vector<UUID> ids;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < qualified.size(); ++k) {
    // Only the first clip uses the requested time. With two files and a start of 5 s, the first
    // asks for 5 s and the second for the lane's duration measured after the first was added.
    CMTime wanted = k == 0 && at ? *at : working.tracks[static_cast<std::size_t>(lane)].duration();
    // A negative start such as -2 s becomes zero before rounding. An invalid time skips the
    // comparison and is passed on as it is.
    if (platform::CMTimeIsValid(wanted) && platform::CMTimeCompare(wanted, platform::kCMTimeZero) < 0) {
      wanted = platform::kCMTimeZero;
    }
    wanted = TimeMath::roundToFrame(wanted, frame);
    VideoClip clip(UUID::random(), MediaReference::make(qualified[k].first), platform::kCMTimeZero,
                   qualified[k].second, wanted);
    ids.push_back(clip.id);
    names.push_back(qualified[k].first.filename().string());
    working = TimelineOps::addClip(std::move(clip), working, lane);
  }

  // One store for the whole batch, so no state with only some of the clips is ever set.
  setProject(std::move(working));
  selectClipBatch(ids, std::nullopt);
  setClipTab(ClipTab::audio);
  endCropPreviewIfContextLeft();
  // `names.front()` exists because an import with no qualified file has already returned.
  setStatusMessage(ids.size() == 1
                       ? L10n::trf("Added audio %@", std::nullopt, {names.front()}, audioComment)
                       : L10n::trf("Added %lld audio clips", std::nullopt, {static_cast<std::int64_t>(ids.size())},
                                   audioComment));
}

// --- Detach audio ------------------------------------------------------------------------------

void ViziState::detachAudioFromSelected() {
  // Read before the selection is replaced below, since it decides which new clip becomes the
  // anchor.
  const auto primary = selectedClipID();
  const auto candidates = orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt);
  if (candidates.empty()) {
    setStatusMessage(L10n::tr("Select a video clip to detach its audio", {}, detachComment));
    return;
  }
  VideoProject working = project();
  std::vector<std::pair<UUID, UUID>> pairs;
  for (const auto& id : candidates) {
    // Each detach builds on the result of the one before. A clip that yields no audio clip is
    // passed over and its returned project dropped.
    auto detached = AudioTrackOps::detachAudio(id, working);
    if (!detached.audioClipID) continue;
    working = std::move(detached.project);
    pairs.emplace_back(id, *detached.audioClipID);
  }
  if (pairs.empty()) {
    setStatusMessage(L10n::tr("Couldn't detach audio", {}, detachComment));
    return;
  }
  setProject(std::move(working));
  std::optional<UUID> anchor;
  std::vector<UUID> audioIDs;
  for (const auto& [video, audio] : pairs) {
    audioIDs.push_back(audio);
    // The anchor moves from the primary video clip to its own audio. It stays empty if nothing was
    // detached from the primary.
    if (primary && video == *primary) anchor = audio;
  }
  selectClipBatch(audioIDs, anchor);
  setClipTab(ClipTab::audio);
  endCropPreviewIfContextLeft();
  // Counts the clips that were detached, not those selected: three candidates with one passed over
  // report 2.
  setStatusMessage(pairs.size() == 1 ? L10n::tr("Detached audio", {}, detachComment)
                                     : L10n::trf("Detached audio from %lld clips", std::nullopt,
                                                 {static_cast<std::int64_t>(pairs.size())}, detachComment));
}

}  // namespace tamrin
