#include <algorithm>

#include "Engine/Composition/CompositionBuilder+ClipAudio.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/CompositionPlan/CompositionBuilder+VolumeRamps.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Media/MutableComposition.h"

namespace tamrin {

using platform::CGSize;
using platform::CMTime;
using platform::CMTimeRange;

namespace {

// The rendered overlays of an installed video composition, by identifier; a later instruction's
// object replaces an earlier one's. Lives for one patch.
struct OverlayCache {
  std::map<platform::UUID, std::shared_ptr<const RenderedTitle>> titles;
  std::map<platform::UUID, std::shared_ptr<const RenderedSticker>> stickers;
  std::map<platform::UUID, std::shared_ptr<const RenderedCaption>> captions;

  explicit OverlayCache(const platform::VideoComposition& composition) {
    for (const auto& instruction : composition.instructions) {
      const auto* ours = dynamic_cast<const ViziPlatformInstruction*>(instruction.get());
      if (!ours || !ours->vizi) continue;
      const auto& vizi = *ours->vizi;
      if (vizi.title()) titles.insert_or_assign(vizi.title()->id, vizi.title());
      for (const auto& sticker : vizi.stickers()) stickers.insert_or_assign(sticker->id, sticker);
      if (vizi.caption()) captions.insert_or_assign(vizi.caption()->id, vizi.caption());
    }
  }

  // The cached caption, else the project's first caption of that id rendered now (the cache
  // itself stays as it is); nullptr when there is none or it renders nothing.
  std::shared_ptr<const RenderedCaption> renderedCaption(const platform::UUID& id, const VideoProject& project,
                                                         const CGSize& renderSize) const {
    if (const auto found = captions.find(id); found != captions.end()) return found->second;
    const auto caption = std::find_if(project.captions.begin(), project.captions.end(),
                                      [&](const Caption& c) { return c.id == id; });
    if (caption == project.captions.end()) return nullptr;
    return CompositionBuilder::renderCaption(*caption, project.captionStyle, renderSize);
  }
};

// The overlays the new instructions show: cached images where the installed composition has
// them, the rest rendered as a full build would.
CompositionBuilder::BuildOverlays patchOverlays(const CompositionPlan& plan, const VideoProject& project,
                                                const OverlayCache& cache, const CGSize& renderSize) {
  const CGSize projectSize{static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
  CompositionBuilder::BuildOverlays overlays;
  for (const auto& title : project.titles) overlays.titlesByID.emplace(title.id, title);
  for (const auto& sticker : project.stickers) overlays.stickersByID.emplace(sticker.id, sticker);
  std::optional<double> stickerLimit;  // found only when a sticker is drawn again
  for (const auto& instruction : plan.instructions) {
    if (instruction.titleID && !overlays.titleImages.contains(*instruction.titleID)) {
      const auto& id = *instruction.titleID;
      if (const auto cached = cache.titles.find(id); cached != cache.titles.end()) {
        overlays.titleImages.emplace(id, cached->second->image);
      } else if (const auto title = overlays.titlesByID.find(id); title != overlays.titlesByID.end()) {
        // Titles are laid out at the project's size, whatever size the installed frame had.
        if (auto image = CompositionBuilder::titleImage(title->second, projectSize)) {
          overlays.titleImages.emplace(id, std::move(*image));
        }
      }
    }
    for (const auto& id : instruction.stickerIDs) {
      if (overlays.stickerImages.contains(id)) continue;
      if (const auto cached = cache.stickers.find(id); cached != cache.stickers.end()) {
        if (cached->second->deferred) {
          overlays.deferredStickers = cached->second->deferred;  // an export's build: still drawn from its files
        } else {
          overlays.stickerImages.emplace(id, cached->second->image);
        }
      } else if (const auto sticker = overlays.stickersByID.find(id); sticker != overlays.stickersByID.end()) {
        if (!stickerLimit) stickerLimit = CompositionBuilder::stickerDecodeLimit(project, renderSize);
        if (auto image = CompositionBuilder::placedStickerImage(sticker->second, renderSize, *stickerLimit)) {
          overlays.stickerImages.emplace(id, std::move(*image));
        }
      }
    }
    if (instruction.captionID && !overlays.captions.contains(*instruction.captionID)) {
      if (auto caption = cache.renderedCaption(*instruction.captionID, project, renderSize)) {
        overlays.captions.emplace(*instruction.captionID, std::move(caption));
      }
    }
  }
  return overlays;
}

// From the first to the last inserted stretch of a track; nothing for a track without any.
std::optional<CMTimeRange> filledSpan(const platform::MutableCompositionTrack& track) {
  std::optional<CMTimeRange> span;
  for (const auto& segment : track.segments()) {
    if (segment.isEmpty()) continue;
    const CMTime start = span ? span->start : segment.target.start;
    span = CMTimeRange{start, segment.target.end() - start};
  }
  return span;
}

}  // namespace

std::shared_ptr<const platform::VideoComposition> CompositionBuilder::rebuildVideoComposition(
    const VideoProject& project, const platform::VideoComposition& existing,
    const std::shared_ptr<CropSuspension>& cropSuspension) {
  const auto plan = CompositionPlan::make(project, cropSuspension != nullptr);
  const auto pins = TitlePinStateResolver::pinCandidates(project, plan);
  const CGSize renderSize = existing.renderSize.width > 0 && existing.renderSize.height > 0
                                ? existing.renderSize
                                : CGSize{static_cast<double>(project.renderWidth()),
                                         static_cast<double>(project.renderHeight())};
  const auto overlays = patchOverlays(plan, project, OverlayCache(existing), renderSize);

  auto video = std::make_shared<platform::VideoComposition>();
  video->customVideoCompositorClass =
      existing.customVideoCompositorClass ? *existing.customVideoCompositorClass : ViziVideoCompositor::compositorClass();
  // An invalid time compares above every other, so a positive grid is a numeric one first.
  const bool hasGrid = platform::CMTimeIsNumeric(existing.frameDuration) && existing.frameDuration > platform::kCMTimeZero;
  video->frameDuration = hasGrid ? existing.frameDuration : project.frameDuration();
  video->renderSize = renderSize;
  video->renderScale = 1;
  video->perFrameHDRDisplayMetadataPolicy = platform::HDRMetadataInsertionPolicy::propagate;
  for (auto& instruction : makeInstructions(plan, project, overlays, pins, cropSuspension)) {
    video->instructions.push_back(ViziPlatformInstruction::make(std::move(instruction)));
  }
  return video;
}

std::shared_ptr<const platform::AudioMix> CompositionBuilder::rebuildAudioMix(
    const VideoProject& project, const std::shared_ptr<const platform::AudioMix>& existing,
    const platform::MutableComposition& composition, const AudioTrackRoles& roles) {
  if (!existing || existing->inputParameters.empty()) return existing;
  const auto plan = CompositionPlan::make(project, false);

  // Fresh parameters for every track the installed mix configured, keeping its time-pitch: a
  // retimed clip's track stays spectral.
  std::map<std::int32_t, std::shared_ptr<platform::AudioMixInputParameters>> fresh;
  for (const auto& track : composition.tracks(platform::kCMMediaType_Audio)) {
    const auto installed = existing->parameters(track->trackID());
    if (!installed) continue;
    auto parameters = std::make_shared<platform::AudioMixInputParameters>(track->trackID());
    parameters->setAudioTimePitchAlgorithm(installed->audioTimePitchAlgorithm());
    fresh.emplace(track->trackID(), std::move(parameters));
  }
  const auto parametersOf = [&](std::optional<std::int32_t> trackID) -> platform::AudioMixInputParameters* {
    if (!trackID) return nullptr;
    const auto found = fresh.find(*trackID);
    return found == fresh.end() ? nullptr : found->second.get();
  };
  const auto clipRole = [&](const platform::UUID& clipID) -> const AudioTrackRoles::ClipAudio* {
    const auto found = roles.clipAudio.find(clipID);
    return found == roles.clipAudio.end() ? nullptr : &found->second;
  };

  for (const auto& placement : plan.placements) {
    const auto* role = clipRole(placement.clipID);
    if (auto* parameters = role ? parametersOf(role->trackID) : nullptr) {
      addVolumeRamps(*parameters, placement, role->window);
    }
  }
  for (const auto& placement : plan.audioPlacements) {
    const auto* role = clipRole(placement.clipID);
    if (auto* parameters = role ? parametersOf(role->trackID) : nullptr) addAudioClipRamps(*parameters, placement);
  }
  if (auto* parameters = project.music ? parametersOf(roles.musicBed) : nullptr) {
    // The bed's own stretch of its track: the track itself also spans the silence before the bed.
    if (const auto track = composition.track(*roles.musicBed)) {
      if (const auto bed = filledSpan(*track)) {
        addMusicRamps(*parameters, *project.music, bed->start, bed->duration,
                      project.music->ducksUnderDialogue ? dialogueRanges(plan) : std::vector<CMTimeRange>{});
      }
    }
  }

  auto mix = std::make_shared<platform::AudioMix>();
  for (const auto& installed : existing->inputParameters) {
    if (const auto found = fresh.find(installed->trackID()); found != fresh.end()) {
      mix->inputParameters.push_back(found->second);
    }
  }
  return mix;
}

}  // namespace tamrin
