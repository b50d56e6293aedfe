#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Composition/AudioTrackRoles.h"
#include "Engine/Composition/BuiltComposition.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Compositor/RenderedOverlays.h"
#include "Engine/Compositor/ViziCompositionInstruction.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/TitlePins/TitlePinStateResolver.h"
#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Music/MusicBedPreflight.h"
#include "Engine/SourceAccess/SourceReaderLeasePool.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/System/UUID.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/VideoComposition.h"

namespace platform {
class Asset;
class AssetTrack;
class MutableComposition;
class MutableCompositionTrack;
}  // namespace platform

namespace tamrin {

// Turns a project into the composition, video composition and audio mix that preview and export
// play; patches the preview's composition after edits. (The volume ramps of its audio mix live
// with the plan, in the same namespace.)
namespace CompositionBuilder {

// Asked at the start of a build; may be called from whatever thread runs it.
using CancellationTest = std::function<bool()>;

// The full build. It leaves the caller's executor first, then runs its stages one after the
// other in one task: layout, pins, video tracks, the retime and source checks, video placements,
// music bed, audio placements, video filler, black backing, overlays, pin filter, compositor
// choice, video composition, writer audio postroll (forWriterExport only) and audio mix. Every
// source read goes through `readerLeases`, one lease at a time, so a build never holds two files
// at once; `readerLeases` must outlive the build.
//   forWriterExport: the result feeds the export's writer, which needs audio postrolls;
//   pinValidationProject: the project pinned titles are validated against (absent: `project`);
//   cropSuspension: present for the preview; keeps clip boundaries and rides on every instruction;
//   musicBedPreflightMode: how the music bed is checked (left out: evaluated on the spot);
//   isCancelled: empty means the task's own cancellation state; also handed to the bed's checks.
// Throws CancellationError when cancelled at the start, BuildError, the lease provider's errors
// and the media layer's errors unchanged; a failed build leaves nothing behind.
platform::Task<BuiltComposition> build(VideoProject project, bool forWriterExport,
                                       std::optional<VideoProject> pinValidationProject,
                                       std::shared_ptr<CropSuspension> cropSuspension,
                                       MusicBedPreflightMode musicBedPreflightMode, CancellationTest isCancelled,
                                       SourceReaderLeasing& readerLeases);
platform::Task<BuiltComposition> build(VideoProject project, bool forWriterExport,
                                       std::optional<VideoProject> pinValidationProject,
                                       std::shared_ptr<CropSuspension> cropSuspension, CancellationTest isCancelled,
                                       SourceReaderLeasing& readerLeases);

// Preview playback and frame export: the bed evaluated on the spot, the task's cancellation
// state and the shared lease pool.
platform::Task<BuiltComposition> build(VideoProject project, bool forWriterExport = false,
                                       std::optional<VideoProject> pinValidationProject = std::nullopt,
                                       std::shared_ptr<CropSuspension> cropSuspension = nullptr);

// Movie export: no crop suspension, the export's own bed mode and cancel test, the shared pool.
platform::Task<BuiltComposition> build(VideoProject project, bool forWriterExport,
                                       std::optional<VideoProject> pinValidationProject,
                                       MusicBedPreflightMode musicBedPreflightMode, CancellationTest isCancelled = {});

// Why a build failed. Equal when the case and the carried text are equal.
class BuildError : public std::exception {
 public:
  enum class Case {
    unresolvedSource,             // the source's last known path
    missingVideoTrack,            // the source's last known path
    sourceOutOfBounds,            // the source's last known path, or "spectral audio postroll"
    unsupportedSpeedRamp,         // "Speed ramp requires Phase B"
    musicBedInsertFailed,         // the music file's name or a fixed fallback
    unsupportedTransferEvidence,  // the classification diagnostic
  };

  BuildError(Case kind, std::string carried);
  static BuildError unresolvedSource(std::string path) { return {Case::unresolvedSource, std::move(path)}; }
  static BuildError missingVideoTrack(std::string path) { return {Case::missingVideoTrack, std::move(path)}; }
  static BuildError sourceOutOfBounds(std::string path) { return {Case::sourceOutOfBounds, std::move(path)}; }
  static BuildError unsupportedSpeedRamp(std::string text) { return {Case::unsupportedSpeedRamp, std::move(text)}; }
  static BuildError musicBedInsertFailed(std::string name) { return {Case::musicBedInsertFailed, std::move(name)}; }
  static BuildError unsupportedTransferEvidence(std::string diagnostic) {
    return {Case::unsupportedTransferEvidence, std::move(diagnostic)};
  }

  Case kind() const { return kind_; }
  const std::string& carried() const { return carried_; }
  // The localised user-facing sentence; "%@" texts show the carried path's file name.
  std::string errorDescription() const;
  const char* what() const noexcept override { return whatText_.c_str(); }
  bool operator==(const BuildError& o) const { return kind_ == o.kind_ && carried_ == o.carried_; }

 private:
  Case kind_;
  std::string carried_;
  std::string whatText_;
};

// Before any file is opened: a placement of positive length whose speed map did not validate
// (no segments) fails with unsupportedSpeedRamp; then the first video placement, in the order the
// build places them, whose source does not resolve fails with unresolvedSource.
void checkBeforeOpening(const CompositionPlan& plan);

// The two per-source flags of a video placement and, folded, of a whole build.
struct WidePathFlags {
  bool anyHDR = false;
  bool anyDeepSDR = false;
  bool operator==(const WidePathFlags&) const = default;
};

// The two switches a video placement's source loading runs with: a transfer decision for SDR
// delivery; a bit-depth look only until some source has set a build flag.
struct WidePathSwitches {
  bool needsTransferDecision = false;
  bool needsDeepProbe = false;
  bool operator==(const WidePathSwitches&) const = default;
};
WidePathSwitches wideSwitches(DeliveryTarget target, const WidePathFlags& soFar);

struct ProbedVideoSource;

// Classifies one placement's source (its first video track over the range in use) under the
// switches the flags so far give, and folds the answer into `build`; every video placement of a
// build goes through here. A source `probed` ahead under those same switches is not classified
// again. Throws BuildError.unsupportedTransferEvidence for contradictory evidence, and a track
// load failure unchanged.
void loadSourceWidePath(const std::shared_ptr<platform::Asset>& asset,
                               const std::shared_ptr<platform::AssetTrack>& track,
                               const platform::CMTimeRange& sourceRange, const std::string& sourceName,
                               DeliveryTarget target, WidePathFlags& build,
                               const ProbedVideoSource* probed = nullptr);

// What a writer export needs to extend one composition audio track past its last clip: the
// clip placed last on it.
struct WriterAudioPostroll {
  std::shared_ptr<platform::MutableCompositionTrack> destination;
  std::shared_ptr<platform::AudioMixInputParameters> parameters;
  std::shared_ptr<platform::AssetTrack> source;
  std::filesystem::path sourceURL;
  platform::CMTime sourceEnd;
  platform::CMTime targetEnd;
  double effectiveRate = 1;
};

// The key of the music bed's input parameters.
inline constexpr std::int32_t musicBedParametersKey = 2'147'483'647;

// One composition audio track used by the clips of one project audio track.
struct AudioLane {
  std::shared_ptr<platform::MutableCompositionTrack> track;
  std::shared_ptr<platform::AudioMixInputParameters> params;
  platform::CMTime end = platform::kCMTimeZero;
};

// The audio tables of one build.
struct AudioTables {
  std::map<std::int32_t, std::shared_ptr<platform::MutableCompositionTrack>> audioTracks;  // by compVideoTrackID
  std::map<std::int32_t, std::shared_ptr<platform::AudioMixInputParameters>> inputParameters;
  std::map<std::int64_t, std::vector<AudioLane>> lanes;  // by trackIndex
  std::map<std::int32_t, WriterAudioPostroll> postrolls;  // by composition audio track id
  AudioTrackRoles roles;
  bool forWriterExport = false;
};

// The cached audio track for `key`, or a new one the composition numbers; nothing when refused.
std::shared_ptr<platform::MutableCompositionTrack> audioTrack(
    std::int32_t key, platform::MutableComposition& composition,
    std::map<std::int32_t, std::shared_ptr<platform::MutableCompositionTrack>>& cache);

// Places one audio-track clip on the first lane of its track that is free at its start. Never
// throws: what cannot be placed is left out. The opened asset, or nothing when it was skipped
// before opening.
std::shared_ptr<platform::Asset> placeAudio(const std::filesystem::path& url,
                                            const CompositionPlan::AudioPlacement& placement,
                                            platform::MutableComposition& composition, AudioTables& tables);

// The bed a build places, chosen by the preflight mode: the file to read, the outcome that
// authorises it, and whether the file is checked against that outcome's evidence once inserted.
struct MusicBedChoice {
  std::filesystem::path url;
  MusicBedPreflight preflight;
  bool recheckSource = false;
};
// Nothing when no bed is to be placed. `retained` revalidates the kept outcome (a failure other
// than cancellation is musicBedInsertFailed naming the bed, or "music bed"); `autonomous`
// evaluates one without evidence; `requiredMissing` always fails, naming the bed or "music bed
// preflight". Throws platform::CancellationError when the revalidation is cancelled.
std::optional<MusicBedChoice> chooseMusicBed(const MusicBedPreflightMode& mode, const std::optional<MusicBed>& music,
                                             const platform::CMTime& planDuration,
                                             const MusicBedPreflight::IsCancelled& isCancelled);

// The plan's dialogue: every audio-track clip that is not muted, in plan order. The own audio of
// video clips never ducks the music.
std::vector<platform::CMTimeRange> dialogueRanges(const CompositionPlan& plan);

struct InsertedMusicBed {
  std::shared_ptr<platform::MutableCompositionTrack> track;
  platform::CMTime duration;
};
// The bed file's track from `sourceStart` at `at` on a new composition track, for `duration` or
// as much as the file holds after `sourceStart`; never looped. Throws
// BuildError.musicBedInsertFailed(sourceName) when nothing can be inserted.
InsertedMusicBed insertMusicBed(platform::MutableComposition& composition,
                                const std::shared_ptr<platform::AssetTrack>& bedTrack, const platform::CMTime& at,
                                const platform::CMTime& sourceStart, const platform::CMTime& duration,
                                const std::string& sourceName);

// The bed's volume envelope: its gain with fade-in and fade-out (a triangle when the fades do not
// fit), dipped under every dialogue range when the bed ducks and there is dialogue.
void addMusicRamps(platform::AudioMixInputParameters& parameters, const MusicBed& music,
                   const platform::CMTime& bedStart, const platform::CMTime& bedDuration,
                   const std::vector<platform::CMTimeRange>& duckRanges = {});

// Places the chosen bed under the plan, only as the preflight authorised it, and stores its input
// parameters under musicBedParametersKey. Every refusal is BuildError.musicBedInsertFailed with the
// file's name; a cancelled re-check throws platform::CancellationError. The opened asset.
std::shared_ptr<platform::Asset> placeMusicBed(const MusicBedChoice& choice, const MusicBed& music,
                                               const CompositionPlan& plan, platform::MutableComposition& composition,
                                               const MusicBedPreflight::IsCancelled& isCancelled,
                                               AudioTables& tables);

// One more second of the last clip's source after it on its track, at its speed, silent from the
// clip's end: fresh source where the file goes on, else the stretch before where the clip stopped,
// repeated. Throws BuildError.sourceOutOfBounds("spectral audio postroll") for what cannot be
// filled, and the media layer's insertion error unchanged. Checks `isCancelled` first and before
// each piece, and stops with platform::CancellationError.
void appendWriterAudioPostroll(const WriterAudioPostroll& postroll, const CancellationTest& isCancelled);

// The build's audio mix: every input parameter, then every lane's; nothing when there are none.
std::optional<platform::AudioMix> assembleAudioMix(const AudioTables& tables);

// A video placement's source, opened and classified before its turn (see probeVideoSources).
struct ProbedVideoSource {
  std::shared_ptr<platform::Asset> asset;
  WidePathSwitches switches;  // the classification's
  bool carriesHDR = false;
  bool carriesDeepSDR = false;
};

// What the video placements of one build share; touched by one placement at a time.
struct VideoPlacementContext {
  // By placement (of the build's plan): sources probed ahead, which the placement takes over.
  std::map<const CompositionPlan::Placement*, ProbedVideoSource> probedSources;
  std::shared_ptr<platform::MutableComposition> composition;
  // The composition video track made beforehand for each compVideoTrackID; read only here.
  std::map<std::int32_t, std::shared_ptr<platform::MutableCompositionTrack>> videoTracks;
  // The clips a pinned title is anchored on, and the stored picture sizes of those placed so far.
  std::set<platform::UUID> pinBaseClipIDs;
  std::map<platform::UUID, platform::CGSize> loadedRawSizes;
  AudioTables audio;
  // The wide-path flags of the sources placed so far, in placement order.
  WidePathFlags widePath;
};

struct PlacedVideo {
  std::shared_ptr<platform::Asset> asset;
};

// Opens the placement's source (or takes over the probed one), classifies it for `target`
// (loadSourceWidePath, into `context.widePath`) and inserts its speed-map segments one after the
// other from `placement.at`, each stretched to its timeline length. Throws BuildError
// (missingVideoTrack, sourceOutOfBounds, unsupportedTransferEvidence) and the media layer's load
// and insertion errors unchanged.
PlacedVideo placeVideo(const std::filesystem::path& url, const CompositionPlan::Placement& placement,
                              DeliveryTarget target, VideoPlacementContext& context);

// Pads the composition's video: one frame of the source's first video track at `start` on a
// new track, stretched to `duration`. Nothing is padded without a video track.
std::shared_ptr<platform::Asset> fillVideo(const std::filesystem::path& url,
                                                  platform::MutableComposition& composition,
                                                  const platform::CMTime& frameDuration, const platform::CMTime& start,
                                                  const platform::CMTime& duration);

// When the composition has no video track and the plan lasts, one frame of the black backing
// movie (from `folder`) on a new track, stretched over the plan. The opened movie, or nothing
// when no backing was needed or none could be made.
std::shared_ptr<platform::Asset> addBlackBacking(platform::MutableComposition& composition,
                                                        const platform::CMTime& planDuration,
                                                        const platform::CMTime& frameDuration,
                                                        const std::filesystem::path& folder);

// A source offset inside a segment as a timeline offset: the ends map exactly, rate 1 maps to
// itself, anything else is scaled by 1/rate on the retime timescale.
platform::CMTime timelineOffset(const platform::CMTime& sourceOffset, const SpeedMap::Segment& segment);

// The overlays of one build, each rendered once and shared by every instruction showing it.
struct BuildOverlays {
  std::map<platform::UUID, Title> titlesByID;  // first of a repeated identifier
  std::map<platform::UUID, platform::Image> titleImages;
  std::map<platform::UUID, Sticker> stickersByID;
  std::map<platform::UUID, platform::Image> stickerImages;
  std::shared_ptr<const DeferredStickerPictures> deferredStickers;  // an export's, in place of stickerImages
  std::map<platform::UUID, std::shared_ptr<const RenderedCaption>> captions;
};
// Titles with visible text (offset in render space), readable stickers (scaled, turned and
// placed), captions with every word's highlight. A piece that cannot be made is left out.
// `deferStickers` (export): each sticker is decoded from its file at the canvas's size when a frame
// first shows it, and let go after; otherwise through the store of decoded stickers, at the size
// stickerDecodeLimit gives.
BuildOverlays renderOverlays(const VideoProject& project, bool deferStickers = false);
// One overlay as the build renders it: nothing (or nullptr) where it cannot be made.
std::optional<platform::Image> titleImage(const Title& title, const platform::CGSize& renderSize);
// `limit` is the longest side the sticker's file is decoded at, as stickerDecodeLimit gives it. A
// sticker drawn smaller than that is brought down through Lanczos.
std::optional<platform::Image> placedStickerImage(const Sticker& sticker, const platform::CGSize& renderSize,
                                                  double limit);
// The longest side every sticker file of `project` is decoded at on a canvas of `renderSize`;
// those files become the ones the store of decoded stickers holds.
double stickerDecodeLimit(const VideoProject& project, const platform::CGSize& renderSize);
std::shared_ptr<const RenderedCaption> renderCaption(const Caption& caption, const CaptionStyle& style,
                                                     const platform::CGSize& renderSize);

// A sticker image of `imageSize` placed on a render frame: centred on its centre (measured from
// the top left), `scale` of the render width wide, turned counter-clockwise about its centre.
platform::CGAffineTransform stickerTransform(const Sticker& sticker, const platform::CGSize& imageSize,
                                                    const platform::CGSize& renderSize);

// The live identity of a pin: the identity of its clip's file in the validation project.
std::optional<TrackingSourceIdentity> livePinIdentity(const TitlePin& pin,
                                                             const VideoProject& validationProject);

// The candidates whose base clip was placed and whose state with that size is renderable.
std::map<platform::UUID, TitlePinStateResolver::Candidate> renderablePins(
    const std::map<platform::UUID, TitlePinStateResolver::Candidate>& candidates, const VideoProject& project,
    const VideoProject& validationProject, const CompositionPlan& plan,
    const std::map<platform::UUID, platform::CGSize>& loadedRawSizes);

// One compositor instruction per plan instruction, in plan order.
std::vector<std::shared_ptr<const ViziCompositionInstruction>> makeInstructions(
    const CompositionPlan& plan, const VideoProject& project, const BuildOverlays& overlays,
    const std::map<platform::UUID, TitlePinStateResolver::Candidate>& renderablePins,
    const std::shared_ptr<CropSuspension>& cropSuspension);

// Partial rebuilds of an installed composition, for edits the rebuild policy lets through: clip
// timing, sources, tracks other than their mute flags, titles, stickers, captions and the music bed
// unchanged. Neither reads a video or audio source.
//
// A new video composition for the new project on the installed one's compositor and frame grid
// (or the project's where it has none): one instruction per plan instruction, whose titles,
// stickers and captions are taken over by identifier from the installed instructions instead of
// drawn again; only those it does not find there are rendered, and only such stickers read their
// files. Never fails.
std::shared_ptr<const platform::VideoComposition> rebuildVideoComposition(
    const VideoProject& project, const platform::VideoComposition& existing,
    const std::shared_ptr<CropSuspension>& cropSuspension);

// A new audio mix with the new project's gains, on the tracks the build recorded in `roles` for
// each clip's audio and for the music bed; each track the installed mix configured gets fresh
// parameters with the pitch algorithm it had, listed in the installed mix's order. An installed
// mix that is absent or has no parameters comes back unchanged. Reads no media data.
std::shared_ptr<const platform::AudioMix> rebuildAudioMix(const VideoProject& project,
                                                          const std::shared_ptr<const platform::AudioMix>& existing,
                                                          const platform::MutableComposition& composition,
                                                          const AudioTrackRoles& roles);

// The compositor a build's video composition names: HDR for HDR delivery or any HDR source,
// then deep SDR, then the plain one.
platform::CustomVideoCompositorClass compositorClass(DeliveryTarget target, const WidePathFlags& build);
}  // namespace CompositionBuilder

}  // namespace tamrin
