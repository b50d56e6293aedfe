/*
 * Turns a VideoProject into a BuiltComposition: a composition with its video instructions and,
 * where there is sound to shape, an audio mix. The build overloads only fill in defaults and hand
 * over to run, which makes a CompositionPlan and then awaits the stages one after another. The
 * stages share one BuildContext, through which they add media to the same composition, fill the
 * audio tables and collect opened assets. Their order matters: the filler measures what the
 * earlier stages placed, and the pins, compositor flags and audio mix are read from the context
 * after placement has filled it.
 */
#include <algorithm>
#include <numeric>
#include <set>

#include "Engine/Composition/BlackBackingSource.h"
#include "Engine/Composition/CompositionBuilder+Pipeline.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"

namespace tamrin {

using platform::CMTime;

namespace {

// Indices of `items` in the order key(a) < key(b), equal keys in plan order.
template <class Item, class Key>
std::vector<std::size_t> orderedBy(const std::vector<Item>& items, Key key) {
  // Sorting indices leaves the plan untouched and its items uncopied. For keys (2, 0 s), (1, 5 s),
  // (1, 0 s) the result is 2, 1, 0.
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key(items[a]) < key(items[b]); });
  return order;
}

// One composition video track per distinct compVideoTrackID, ascending; a refused one is left out.
std::map<std::int32_t, std::shared_ptr<platform::MutableCompositionTrack>> makeVideoTracks(
    const CompositionPlan& plan, platform::MutableComposition& composition) {
  // The set drops repeated ids and sorts them, so several placements on one track ask for a single
  // composition track.
  std::set<std::int32_t> ids;
  for (const auto& placement : plan.placements) ids.insert(placement.compVideoTrackID);
  std::map<std::int32_t, std::shared_ptr<platform::MutableCompositionTrack>> tracks;
  for (const auto id : ids) {
    // The id is passed on so that a placement's compVideoTrackID can be looked up directly in the
    // returned map.
    if (auto track = composition.addMutableTrack(platform::kCMMediaType_Video, id)) tracks.emplace(id, std::move(track));
  }
  return tracks;
}

// Places the plan's video clips one at a time, track by track and in time order within a track,
// whatever order the plan lists them in. Each clip is awaited before the next starts, so two
// placements never change the composition at once.
platform::Task<void> placeVideos(CompositionBuilder::BuildContext& build) {
  const auto& placements = build.plan.placements;
  const auto order = orderedBy(placements, [](const CompositionPlan::Placement& p) {
    return std::pair{p.compVideoTrackID, p.at};
  });
  for (const auto index : order) {
    const auto& placement = placements[index];
    const auto url = placement.source.resolve();
    // A picture that cannot be found ends the whole build, unlike an audio clip, which
    // placeAudioClips skips.
    if (!url) throw CompositionBuilder::BuildError::unresolvedSource(placement.source.lastKnownPath);
    auto& context = build.placement;
    // The lambda refers to locals of this loop pass. They live in the coroutine frame and the task
    // is awaited within the same pass, so the references hold while the work runs; starting the
    // task without awaiting it here would break that.
    auto placing = CompositionBuilder::underLease(build.readerLeases, *url, "composition-video-placement", [&] {
      return CompositionBuilder::placeVideo(*url, placement, build.project.deliveryTarget, context);
    });
    const auto placed = co_await std::move(placing);
    build.openedAssets.push_back(placed.asset);
  }
}

// Works as placeVideos does, but ordered by trackIndex and start time, and an unresolved source is
// passed over. The gains and roles gathered on the way go into the shared audio tables, from which
// run assembles the mix at the end.
platform::Task<void> placeAudioClips(CompositionBuilder::BuildContext& build) {
  const auto& placements = build.plan.audioPlacements;
  const auto order = orderedBy(placements, [](const CompositionPlan::AudioPlacement& p) {
    return std::pair{p.trackIndex, p.at};
  });
  for (const auto index : order) {
    const auto& placement = placements[index];
    const auto url = placement.source.resolve();
    if (!url) continue;  // a missing audio clip is left out of the mix
    auto& context = build.placement;
    auto placing = CompositionBuilder::underLease(build.readerLeases, *url, "composition-audio-placement", [&] {
      return CompositionBuilder::placeAudio(*url, placement, *context.composition, context.audio);
    });
    // A null asset is kept out of openedAssets, so the list holds real assets only.
    if (auto asset = co_await std::move(placing)) build.openedAssets.push_back(std::move(asset));
  }
}

// Pads the composition's video to the plan with one frame of the first placement's source.
platform::Task<void> fillToPlan(CompositionBuilder::BuildContext& build) {
  auto& composition = *build.placement.composition;
  // Measured after videos, music and audio clips are in, so whatever they added counts as covered.
  const CMTime covered = composition.duration();
  // Nothing to do when the plan is already covered. The check for empty placements must come
  // before front() below. With a plan of 10 s and 8 s covered, the code goes on with a gap of 2 s
  // starting at 8 s.
  if (!(build.plan.duration > covered) || build.plan.placements.empty()) co_return;
  const auto url = build.plan.placements.front().source.resolve();
  // The filler is optional here: an unresolved source ends this stage quietly instead of failing
  // the build.
  if (!url) co_return;
  const CMTime frame = build.project.frameDuration();
  const CMTime gap = build.plan.duration - covered;
  auto filling = CompositionBuilder::underLease(build.readerLeases, *url, "composition-video-filler", [&] {
    return CompositionBuilder::fillVideo(*url, composition, frame, covered, gap);
  });
  if (auto asset = co_await std::move(filling)) build.openedAssets.push_back(std::move(asset));
}

// Writer export only: the postrolls of spectrally retimed clips, by destination track.
platform::Task<void> appendPostrolls(CompositionBuilder::BuildContext& build) {
  // The table is keyed by the destination's track id, so it is already in ascending order.
  for (const auto& entry : build.placement.audio.postrolls) {
    const auto& postroll = entry.second;
    // Parameters may be null, so that test has to come before the algorithm is read. Postrolls
    // with another pitch algorithm are left alone.
    if (!postroll.parameters ||
        postroll.parameters->audioTimePitchAlgorithm() != platform::AVAudioTimePitchAlgorithmSpectral) {
      continue;
    }
    auto appending = CompositionBuilder::underLease(build.readerLeases, postroll.sourceURL,
                                                    "composition-writer-audio-postroll",
                                                    [&postroll, &build] {
                                                      CompositionBuilder::appendWriterAudioPostroll(postroll,
                                                                                                    build.isCancelled);
                                                    });
    // Waits for each postroll before the next one, as the lambda refers to the current table entry
    // and to the cancellation test in build.
    co_await std::move(appending);
  }
}

// Bundles the frame settings and the drawing instructions. The compositor class depends on both
// the delivery target and the wide-path flags, so this has to be called once the flags are final.
std::shared_ptr<const platform::VideoComposition> makeVideoComposition(
    const VideoProject& project, const CompositionPlan& plan, const CompositionBuilder::BuildOverlays& overlays,
    const std::map<platform::UUID, TitlePinStateResolver::Candidate>& pins,
    const std::shared_ptr<CropSuspension>& cropSuspension, const CompositionBuilder::WidePathFlags& flags) {
  auto video = std::make_shared<platform::VideoComposition>();
  video->customVideoCompositorClass = CompositionBuilder::compositorClass(project.deliveryTarget, flags);
  video->frameDuration = project.frameDuration();
  video->renderSize = {static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
  video->renderScale = 1;
  video->perFrameHDRDisplayMetadataPolicy = platform::HDRMetadataInsertionPolicy::propagate;
  // The instructions come in a fresh vector that nobody else reads, so each is moved out and
  // wrapped, keeping the plan's order.
  for (auto& instruction : CompositionBuilder::makeInstructions(plan, project, overlays, pins, cropSuspension)) {
    video->instructions.push_back(ViziPlatformInstruction::make(std::move(instruction)));
  }
  return video;
}

// The body shared by all build overloads. Project, validation project and crop suspension are
// taken by value, so they live in the coroutine frame across suspensions. readerLeases is a
// reference, and its owner must outlive the returned task.
platform::Task<BuiltComposition> run(VideoProject project, bool forWriterExport,
                                     std::optional<VideoProject> pinValidationProject,
                                     std::shared_ptr<CropSuspension> cropSuspension,
                                     MusicBedPreflightMode musicBedPreflightMode,
                                     CompositionBuilder::CancellationTest isCancelled,
                                     SourceReaderLeasing& readerLeases) {
  using namespace CompositionBuilder;
  // Off the caller's executor first; the stages are blocking work.
  co_await platform::continueOn(platform::WorkerPool::shared());
  // Without a test from the caller, the task's own cancellation is used. The token is fetched once
  // here because the stages call isCancelled as a plain function and cannot await inside it.
  if (!isCancelled) {
    const auto token = co_await platform::currentCancellation();
    isCancelled = [token] { return token.isCancelled(); };
  }
  if (isCancelled()) throw platform::CancellationError();

  const auto plan = CompositionPlan::make(project, cropSuspension != nullptr);
  VideoPlacementContext context;
  context.composition = platform::MutableComposition::make();
  context.audio.forWriterExport = forWriterExport;

  // Pins are checked against the separate validation project when there is one, else against the
  // project being built. The reference stays valid as both live in this frame.
  const VideoProject& validation = pinValidationProject ? *pinValidationProject : project;
  const auto candidates = TitlePinStateResolver::pinCandidates(
      project, plan, &validation, [&validation](const TitlePin& pin) { return livePinIdentity(pin, validation); }, {});
  // Recorded before any video is placed, as the context goes to placeVideo. Later renderablePins
  // drops a pin whose base clip has no entry in loadedRawSizes.
  for (const auto& entry : candidates) context.pinBaseClipIDs.insert(entry.second.base.clipID);

  // The tracks must exist before placeVideos, which receives them through the context.
  context.videoTracks = makeVideoTracks(plan, *context.composition);
  checkBeforeOpening(plan);

  std::vector<std::shared_ptr<platform::Asset>> openedAssets;
  // From here on the stages reach plan, context and openedAssets through build. The music mode is
  // moved in, so it must not be read from the parameter afterwards.
  BuildContext build{project, plan, isCancelled, readerLeases, context, openedAssets, std::move(musicBedPreflightMode)};
  // Each stage is awaited by name: g++ 12 may destroy an awaited temporary task twice.
  auto probes = probeVideoSources(build);
  co_await std::move(probes);
  auto videos = placeVideos(build);
  co_await std::move(videos);
  auto bed = placeMusicBedStage(build);
  co_await std::move(bed);
  auto audio = placeAudioClips(build);
  co_await std::move(audio);
  auto filler = fillToPlan(build);
  co_await std::move(filler);
  // Comes after the filler, so that fillToPlan does not count the backing as covered time. Its
  // asset joins the others when one is returned.
  if (auto backing = addBlackBacking(*context.composition, plan.duration, project.frameDuration(),
                                     BlackBackingSource::defaultFolder())) {
    openedAssets.push_back(std::move(backing));
  }

  // The preview rides on a crop suspension; an export's stickers are drawn from their files.
  const auto overlays = renderOverlays(project, cropSuspension == nullptr);
  // Needs the raw sizes loaded during placement, so it cannot move up to where the candidates are
  // made.
  const auto pins = renderablePins(candidates, project, validation, plan, context.loadedRawSizes);
  auto videoComposition = makeVideoComposition(project, plan, overlays, pins, cropSuspension, context.widePath);

  // Runs after the music and clip audio stages, because it walks the postroll table of the
  // finished audio context.
  if (forWriterExport) {
    auto postrolls = appendPostrolls(build);
    co_await std::move(postrolls);
  }
  std::shared_ptr<const platform::AudioMix> audioMix;
  // Without a mix the pointer stays null, and the result carries no audio mix at all.
  if (auto mix = assembleAudioMix(context.audio)) audioMix = std::make_shared<const platform::AudioMix>(std::move(*mix));
  co_return BuiltComposition(context.composition, std::move(videoComposition), std::move(audioMix),
                            context.audio.roles);
}

}  // namespace

platform::Task<BuiltComposition> CompositionBuilder::build(VideoProject project, bool forWriterExport,
                                                           std::optional<VideoProject> pinValidationProject,
                                                           std::shared_ptr<CropSuspension> cropSuspension,
                                                           MusicBedPreflightMode musicBedPreflightMode,
                                                           CancellationTest isCancelled,
                                                           SourceReaderLeasing& readerLeases) {
  // Not a coroutine itself: the arguments are moved into run, whose frame then owns them.
  return run(std::move(project), forWriterExport, std::move(pinValidationProject), std::move(cropSuspension),
             std::move(musicBedPreflightMode), std::move(isCancelled), readerLeases);
}

platform::Task<BuiltComposition> CompositionBuilder::build(VideoProject project, bool forWriterExport,
                                                           std::optional<VideoProject> pinValidationProject,
                                                           std::shared_ptr<CropSuspension> cropSuspension,
                                                           CancellationTest isCancelled,
                                                           SourceReaderLeasing& readerLeases) {
  // For callers without a preflight of their own: autonomous mode has the music bed evaluated
  // during the build.
  return run(std::move(project), forWriterExport, std::move(pinValidationProject), std::move(cropSuspension),
             MusicBedPreflightMode::autonomous(), std::move(isCancelled), readerLeases);
}

platform::Task<BuiltComposition> CompositionBuilder::build(VideoProject project, bool forWriterExport,
                                                           std::optional<VideoProject> pinValidationProject,
                                                           std::shared_ptr<CropSuspension> cropSuspension) {
  // The empty test makes run fall back on the task's own cancellation, and the leases come from
  // the shared pool.
  return run(std::move(project), forWriterExport, std::move(pinValidationProject), std::move(cropSuspension),
             MusicBedPreflightMode::autonomous(), {}, SourceReaderLeasePool::shared());
}

platform::Task<BuiltComposition> CompositionBuilder::build(VideoProject project, bool forWriterExport,
                                                           std::optional<VideoProject> pinValidationProject,
                                                           MusicBedPreflightMode musicBedPreflightMode,
                                                           CancellationTest isCancelled) {
  // With no crop suspension, run plans without one and has the stickers drawn from their files.
  return run(std::move(project), forWriterExport, std::move(pinValidationProject), nullptr,
             std::move(musicBedPreflightMode), std::move(isCancelled), SourceReaderLeasePool::shared());
}

}  // namespace tamrin
