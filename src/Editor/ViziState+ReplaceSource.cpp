/*
 * Swaps the media behind the primary selected clip for another file without holding up the main
 * actor. The entry point checks the selection, copies what the job depends on into a shared
 * request and detaches a task. The task prepares the file, measures its bounds off the main actor,
 * edits the request's own copy of the project and returns to the main actor to install it. An
 * edit, a selection change or a newer request in the meantime makes the result stale, and it is
 * dropped without a message.
 */
#include "Editor/ErrorDescription.h"
#include "Editor/Liveness.h"
#include "Editor/OffMainActor.h"
#include "Editor/ProjectLookup.h"
#include "Editor/ViziState.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Engine/Proxy/ProxyService.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::UUID;

namespace {

constexpr std::string_view replaceComment = "Replace source status";

std::string selectAClip() { return L10n::tr("Select a clip to replace", {}, replaceComment); }

}  // namespace

// What a replacement request was made against; it may only land while all of it still holds.
struct ViziState::ReplaceSourceRequest {
  // The providers travel with the request, so the task uses the ones that were set when it
  // started.
  SourceProviders::PreparationProvider prepare;
  SourceProviders::BoundsProvider bounds;
  std::filesystem::path url;
  std::uint64_t generation = 0;
  // Serves twice: the candidate is built from it, and it is compared with the live project before
  // the commit. The candidate replaces the whole project, so an edit made in between would be lost
  // without that comparison.
  VideoProject project;
  std::set<UUID> selectedClipIDs;
  std::optional<UUID> selectedClipID;
  UUID clipID;
  int trackIndex = 0;
  // The clip as it was before the swap, kept for invalidating its proxy.
  VideoClip clip;
};

// The selection is tested before the panel opens, so nobody picks a file with nothing to replace.
// An empty choice ends quietly and leaves a running replacement alone.
void ViziState::presentReplaceClipPanel() {
  if (!selectedClipID()) {
    setStatusMessage(selectAClip());
    return;
  }
  const auto urls = chooseMediaFiles(L10n::tr("Replace", {}, "Replace source open-panel action"), false);
  if (urls.empty()) return;
  replaceSelectedClipSource(urls.front());
}

void ViziState::replaceSelectedClipSource(const std::filesystem::path& url) {
  // Even a request refused here supersedes the one before.
  const auto started = replaceSourceRuns_.start();
  // Ends the run that was just started, so a refusal leaves no run open. Without a message the
  // status line stays as it is.
  const auto refuse = [&](std::optional<std::string> message) {
    replaceSourceRuns_.end(started.generation);
    if (message) setStatusMessage(*message);
  };
  const auto primary = selectedClipID();
  const auto index = primary ? trackIndex(*primary) : std::nullopt;
  if (!index) return refuse(selectAClip());
  const auto& track = project().tracks[static_cast<std::size_t>(*index)];
  if (track.kind != VideoTrack::Kind::video) {
    return refuse(L10n::tr("Replace source works on video clips only", {}, replaceComment));
  }
  const auto& clips = track.clips;
  const auto found = std::find_if(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.id == *primary; });
  if (found == clips.end()) return refuse(std::nullopt);

  // Initialized by position, so the order here must follow the fields of the struct. The clip is
  // copied because `found` points into the live project, which may change before the task ends.
  auto request = std::make_shared<ReplaceSourceRequest>(ReplaceSourceRequest{
      replacementSourcePreparationProvider, mediaSourceBoundsProvider, url, started.generation, project(),
      selectedClipIDs(), primary, *primary, *index, *found});
  platform::detach(runReplaceSource(alive_, std::move(request)).withCancellation(started.token));
}

// The project and selection are compared by value, so an edit that is undone in time, leaving an
// equal project, does not void the request.
bool ViziState::replaceRequestIsCurrent(const ReplaceSourceRequest& request,
                                        const platform::CancellationToken& token) const {
  return replaceSourceRuns_.isCurrent(request.generation) && !token.isCancelled() && project() == request.project &&
         selectedClipIDs() == request.selectedClipIDs && selectedClipID() == request.selectedClipID;
}

// The task does not keep the editor alive. After a suspension, `alive` has to be tested before a
// member is touched.
platform::Task<void> ViziState::runReplaceSource(std::weak_ptr<bool> alive,
                                                 std::shared_ptr<const ReplaceSourceRequest> request) {
  const auto token = co_await platform::currentCancellation();
  if (!living(alive)) co_return;
  auto& main = platform::MainActor::shared();

  // Every end of the task: the current request's handle goes.
  struct Finish {
    ViziState* state;
    const std::weak_ptr<bool>& alive;
    std::uint64_t generation;
    ~Finish() {
      if (living(alive)) state->replaceSourceRuns_.end(generation);
    }
  } finish{this, alive, request->generation};

  std::optional<ReplacementSourcePreparation> prepared;
  // The preparation gets a fresh token instead of this run's, so a stale result is discarded
  // afterwards. A throw leaves `prepared` empty, which ends the task without a message.
  try {
    // Made apart from the co_await: g++ 12 may destroy a co_await expression's temporaries twice.
    auto preparing = request->prepare(request->url).withCancellation(platform::CancellationToken());
    prepared = co_await std::move(preparing);
  } catch (...) {
  }
  co_await platform::continueOn(main);
  if (!living(alive) || !prepared || !replaceRequestIsCurrent(*request, token)) co_return;
  if (const auto* rejected = std::get_if<ReplacementSourcePreparation::Rejected>(&prepared->value)) {
    setStatusMessage(rejected->message);
    co_return;
  }
  const auto ready = std::get<ReplacementSourcePreparation::Ready>(prepared->value);

  // The exception is carried out of the handler because C++ does not allow co_await inside one,
  // and the report has to wait for the main actor.
  std::exception_ptr failure;
  VideoProject candidate = request->project;
  try {
    const auto boundsProvider = request->bounds;
    const auto reference = ready.reference;
    auto measuring = offMainActor([boundsProvider, reference] { return boundsProvider(reference); });
    const auto bounds = co_await std::move(measuring);
    if (!living(alive)) co_return;
    // Where the file's picture starts, as its import would take it: a clip's picture cannot
    // reach before its track, and the sound, read from the same place, keeps in step.
    const auto covered = MediaSourceProbe::clipRange(bounds);
    // With no covered range the clip starts at zero in the new file.
    const platform::CMTime sourceStart = covered ? covered->start : platform::kCMTimeZero;
    candidate = TimelineOps::replaceSource(request->clipID, ready.reference, sourceStart, request->project,
                                           request->trackIndex, bounds.naturalSize, ready.sourceTransform);
    const VideoClip* updated = ProjectLookup::clip(candidate, request->clipID);
    if (!updated) co_return;
    MediaSourceProbe::validate(updated->sourceRange(), bounds, ready.reference.lastKnownPath, true, false, false);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await platform::continueOn(main);
  if (!living(alive)) co_return;
  if (failure) {
    if (platform::isCancellation(failure)) co_return;
    const std::string description = sourceCheckFailureDescription(failure);
    if (!replaceRequestIsCurrent(*request, token)) co_return;
    setStatusMessage(L10n::trf("Replacement rejected: %@", std::nullopt, {description}, replaceComment));
    co_return;
  }
  // Nothing suspends between this test and setProject, so no other main actor work can slip in.
  if (!replaceRequestIsCurrent(*request, token)) co_return;

  // The stabilization was made for the old picture and does not fit the new one.
  if (const auto where = ProjectLookup::locate(candidate, request->clipID)) {
    candidate.tracks[static_cast<std::size_t>(where->trackIndex)].clips[where->clipIndex].stabilization().reset();
  }
  // The request's clip still names the old source, while the candidate's clip already names the
  // new one.
  ProxyService::shared().invalidate(request->clip);
  // Has to precede setProject, so the replacement does not merge into the previous undo step.
  breakUndoCoalescing();
  setProject(std::move(candidate));
  setStatusMessage(
      L10n::trf("Replaced source with %@", std::nullopt, {request->url.filename().string()}, replaceComment));
}

}  // namespace tamrin
