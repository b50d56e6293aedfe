/*
 * Turns chosen files into clips on the overlay track or in a video lane. Both ways share one
 * admission step, which canonicalizes and probes the files one after another and reports those it
 * refuses. The import coroutines then build their clips, insert them into a copy of the project
 * and set that copy once, before selecting the new clips. The document epoch taken at the start
 * travels through the waits, and a dead object or a stopped import makes the whole call end
 * without touching the project.
 */
#include "Editor/Liveness.h"
#include "Editor/OffMainActor.h"
#include "Editor/ViziState.h"
#include "Engine/Import/MediaImport.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Localization/L10n.h"
#include "Platform/Media/Asset.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;
using Support = MediaImport::VideoDecodeSupport;

// A file the admission step let in: the reference to play and what the probe measured.
struct ViziState::AdmittedSource {
  MediaReference reference;
  platform::CMTimeRange range;  // the stretch of the file the clip covers, as MediaSourceProbe::clipRange gives it
  std::optional<platform::CGAffineTransform> orientation;
  std::optional<platform::CGSize> naturalSize;
};

// Admitted, refused with the sentence the user reads, or abandoned (nothing of the call may land).
struct ViziState::AdmissionOutcome {
  std::optional<AdmittedSource> admitted;
  std::optional<std::string> refusal;
  bool abandoned = false;
};

namespace {

// A clip of the admitted file at `start`, with the file's orientation and stored size.
VideoClip admittedClip(const MediaReference& reference, const platform::CMTimeRange& range,
                       const std::optional<platform::CGAffineTransform>& orientation,
                       const std::optional<platform::CGSize>& naturalSize, const CMTime& start) {
  VideoClip clip(UUID::random(), reference, range.start, range.duration, start);
  if (orientation && !orientation->isIdentity()) clip.sourceTransform = CodableCGAffineTransform(*orientation);
  if (naturalSize) clip.sourceNaturalSize = CodableCGSize(*naturalSize);
  return clip;
}

}  // namespace

// Canonicalizes one file, probes the result off the main actor and sorts it into admitted, refused
// or abandoned. It changes no member itself; messages and clips are left to the callers.
platform::Task<ViziState::AdmissionOutcome> ViziState::admitFile(std::weak_ptr<bool> alive, std::filesystem::path url,
                                                                 std::shared_ptr<ImportRemuxing> remuxer,
                                                                 std::uint64_t epoch) {
  const auto token = co_await platform::currentCancellation();
  AdmissionOutcome out;
  // Tasks are made apart from their co_await: g++ 12 may destroy a co_await expression's
  // temporaries twice.
  auto canonicalizing = remuxer->canonicalized(url).withCancellation(platform::CancellationToken());
  MediaReference reference = co_await std::move(canonicalizing);
  co_await platform::continueOn(platform::MainActor::shared());
  // Liveness is tested first because importShouldStop is called on this object. The same pair
  // follows the probe, since that is another wait.
  if (!living(alive) || importShouldStop(epoch, token)) {
    out.abandoned = true;
    co_return out;
  }
  // The probe reads the canonical file, while the refusals below name url, the file the user
  // picked. The path is copied because the probe runs on another thread.
  const std::filesystem::path canonical = reference.lastKnownPath;
  auto probing = offMainActor([canonical] {
    const auto asset = platform::Asset::make(canonical);
    return MediaSourceProbe::importProbe(*asset);
  });
  const auto probe = co_await std::move(probing);
  if (!living(alive) || importShouldStop(epoch, token)) {
    out.abandoned = true;
    co_return out;
  }
  // A missing, non-numeric or non-positive duration is refused before the decode support is looked
  // at, as a clip needs a stretch of time to cover.
  if (!probe.duration || !platform::CMTimeIsNumeric(*probe.duration) || !(probe.duration->seconds() > 0)) {
    out.refusal = MediaImport::loadFailureMessage(url);
  } else if (probe.support == Support::undecodable) {
    out.refusal = MediaImport::undecodableVideoMessage(url);
  } else if (probe.support == Support::inconclusive) {
    out.refusal = MediaImport::loadFailureMessage(url);
  } else {
    // Reached with a positive duration and a support value that is neither undecodable nor
    // inconclusive. The reading of clipRange relies on that duration.
    out.admitted = AdmittedSource{std::move(reference), *MediaSourceProbe::clipRange(probe), probe.orientation,
                                  probe.naturalSize};
  }
  co_return out;
}


// Admits the files in the order given, one at a time, so the clips keep that order. No value means
// the import was abandoned and the caller must not touch the object; an empty list means that no
// file got through.
platform::Task<std::optional<std::vector<ViziState::AdmittedSource>>> ViziState::admitFiles(
    std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls, std::shared_ptr<ImportRemuxing> remuxer,
    std::uint64_t epoch) {
  std::vector<AdmittedSource> admitted;
  for (const auto& url : urls) {
    auto admitting = admitFile(alive, url, remuxer, epoch);
    auto outcome = co_await std::move(admitting);
    if (outcome.abandoned) co_return std::nullopt;
    if (outcome.refusal) {
      // A refused file doesn't stop the others. With several refusals the later message takes the
      // place of the earlier one.
      setStatusMessage(*outcome.refusal);
      continue;
    }
    admitted.push_back(std::move(*outcome.admitted));
  }
  co_return admitted;
}

// Without a file chooser the list is empty, which the callers treat like a cancelled panel.
std::vector<std::filesystem::path> ViziState::chooseMediaFiles(const std::string& prompt, bool allowsMultipleSelection) {
  if (!fileChooser) return {};
  OpenPanelRequest request;
  request.allowsMultipleSelection = allowsMultipleSelection;
  request.content = OpenPanelRequest::Content::media;
  request.prompt = prompt;
  return fileChooser->chooseOpenFiles(request);
}

// --- Overlays ------------------------------------------------------------------------------------

void ViziState::presentOverlayPanel() {
  auto urls = chooseMediaFiles(L10n::tr("Add Overlay", {}, "Overlay open-panel action"), true);
  if (urls.empty()) return;
  addOverlayClips(std::move(urls), newImportRemuxer());
}

void ViziState::addOverlayClips(std::vector<std::filesystem::path> urls, std::shared_ptr<ImportRemuxing> remuxer) {
  if (urls.empty()) return;
  // The token is made here and no copy is kept, so this method leaves no handle for cancelling the
  // import. The epoch ties it to the document it was started for.
  platform::detach(runOverlayImport(alive_, std::move(urls), std::move(remuxer), documentReplacementEpoch_)
                       .withCancellation(platform::CancellationToken()));
}

// Places the admitted files end to end from the playhead. With the playhead at 4 s and files of 2
// s and 3 s, the clips start at 4 s and 6 s.
platform::Task<void> ViziState::runOverlayImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                                 std::shared_ptr<ImportRemuxing> remuxer, std::uint64_t epoch) {
  const auto token = co_await platform::currentCancellation();
  // Read before the files are admitted, so the clips land where the playhead was when the import
  // began and not where playback has got to since.
  CMTime cursor = playback().currentTime.value();
  const CMTime frame = project().frameDuration();
  // Rounding needs a valid cursor and a frame length above zero; otherwise the cursor is used as
  // it is.
  if (platform::CMTimeIsValid(cursor) && platform::CMTimeIsValid(frame) &&
      platform::CMTimeCompare(frame, platform::kCMTimeZero) > 0) {
    cursor = TimeMath::roundToFrame(cursor, frame);
  }
  auto admitting = admitFiles(alive, std::move(urls), std::move(remuxer), epoch);
  const auto admitted = co_await std::move(admitting);
  // The object may be gone here, so this return has to come before members are used again.
  if (!admitted) co_return;
  std::vector<VideoClip> clips;
  for (const auto& source : *admitted) {
    VideoClip clip = admittedClip(source.reference, source.range, source.orientation, source.naturalSize, cursor);
    applyDefaultPiPInset(clip);
    clips.push_back(std::move(clip));
    cursor = cursor + source.range.duration;
  }
  if (clips.empty() || importShouldStop(epoch, token)) co_return;
  // The copy is taken after the waits, so edits made during the admission are kept. One setProject
  // then brings in the whole batch.
  VideoProject copy = project();
  std::vector<UUID> ids;
  for (const auto& clip : clips) {
    ids.push_back(clip.id);
    insertIntoOverlayTrack(copy, clip);
  }
  setProject(std::move(copy));
  selectClipBatch(ids, std::nullopt);
}

// --- Video clips into a lane ---------------------------------------------------------------------

void ViziState::presentVideoPanel(int trackIndex) {
  const auto& tracks = project().tracks;
  if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= tracks.size() ||
      tracks[static_cast<std::size_t>(trackIndex)].kind != VideoTrack::Kind::video) {
    return;
  }
  auto urls = chooseMediaFiles(L10n::tr("Add Video", {}, "Video open-panel action"), true);
  if (urls.empty()) return;
  addVideoClips(std::move(urls), trackIndex, platform::kCMTimeZero, newImportRemuxer());
}

void ViziState::presentImportPanel() {
  auto urls = chooseMediaFiles(L10n::tr("Import", {}, "Clip import open-panel action"), true);
  if (urls.empty()) return;
  importClips(std::move(urls), newImportRemuxer(), std::nullopt);
}

// Does nothing for an empty list, an index out of range or a lane that isn't video.
void ViziState::addVideoClips(std::vector<std::filesystem::path> urls, int toTrackIndex, const CMTime& at,
                              std::shared_ptr<ImportRemuxing> remuxer) {
  const auto& tracks = project().tracks;
  if (urls.empty() || toTrackIndex < 0 || static_cast<std::size_t>(toTrackIndex) >= tracks.size() ||
      tracks[static_cast<std::size_t>(toTrackIndex)].kind != VideoTrack::Kind::video) {
    return;
  }
  // An index may point to another lane once the files are admitted, so the lane's id is handed on
  // and looked up again at the end.
  const UUID laneID = tracks[static_cast<std::size_t>(toTrackIndex)].id;
  platform::detach(runLaneImport(alive_, std::move(urls), std::move(remuxer), documentReplacementEpoch_, laneID, at)
                       .withCancellation(platform::CancellationToken()));
}

platform::Task<void> ViziState::runLaneImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                              std::shared_ptr<ImportRemuxing> remuxer, std::uint64_t epoch,
                                              UUID laneID, CMTime at) {
  const auto token = co_await platform::currentCancellation();
  auto admitting = admitFiles(alive, std::move(urls), std::move(remuxer), epoch);
  const auto admitted = co_await std::move(admitting);
  if (!admitted || admitted->empty() || importShouldStop(epoch, token)) co_return;
  const auto& tracks = project().tracks;
  // The kind is tested along with the id. If no such lane is left, the user is told and the
  // admitted files are dropped.
  const auto lane = std::find_if(tracks.begin(), tracks.end(), [&](const VideoTrack& t) {
    return t.id == laneID && t.kind == VideoTrack::Kind::video;
  });
  if (lane == tracks.end()) {
    setStatusMessage(L10n::tr("Couldn't add \u2014 the video lane was removed", {}, "Video import status"));
    co_return;
  }
  // The index is taken from the same project state that is copied on the next line, so it fits the
  // copy.
  const int laneIndex = static_cast<int>(lane - tracks.begin());
  VideoProject copy = project();
  // The requested time decides just the first position. Later clips start at the lane's duration
  // after the insertion before them: if the lane then lasts 8 s, the next clip goes to 8 s.
  CMTime placement = TimelineOps::importPlacement(at, copy, laneIndex);
  std::vector<UUID> ids;
  for (const auto& source : *admitted) {
    VideoClip clip = admittedClip(source.reference, source.range, source.orientation, source.naturalSize, placement);
    // The id must be read here, as the clip is moved away on the next line.
    ids.push_back(clip.id);
    copy = TimelineOps::addClip(std::move(clip), copy, laneIndex);
    placement = copy.tracks[static_cast<std::size_t>(laneIndex)].duration();
  }
  // The clips must be in the project before their ids are selected.
  setProject(std::move(copy));
  selectClipBatch(ids, std::nullopt);
}

}  // namespace tamrin
