/*
 * Refuses a plan that cannot be built, words the failures, and picks the compositor from what the
 * video sources carry. The plan check throws on the first problem it meets. After that, each video
 * placement is classified in turn and its answer is folded into one set of flags. Those flags feed
 * back into how much the next placement is probed, and at the end they select the compositor, so
 * the choice has to wait until the last source has been folded in.
 */
#include "Engine/Composition/CompositionBuilder.h"

#include <algorithm>
#include <filesystem>

#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Composition/SourceWidePathProbe.h"
#include "Localization/L10n.h"

namespace tamrin {

namespace {

using Case = CompositionBuilder::BuildError::Case;

// These sentences are the lookup keys handed to L10n, so changing one here also changes the key.
// Those with "%@" need the trf path in errorDescription, which supplies the file name; the others
// go through tr.
std::string_view sentence(Case kind) {
  switch (kind) {
    case Case::unresolvedSource:
      return "Media is unavailable: %@. Choose File > Relink Missing Media to find it. Your timeline is preserved.";
    case Case::missingVideoTrack: return "No video track in %@";
    case Case::sourceOutOfBounds:
      return "A clip extends beyond the available media. Relink the correct source or shorten the clip.";
    case Case::unsupportedSpeedRamp:
      return "This project contains an unsupported speed change. Adjust the clip\u2019s speed and try again.";
    case Case::musicBedInsertFailed:
      return "The music track %@ could not be added. Check that its source is available and try again.";
    case Case::unsupportedTransferEvidence:
      return "This source contains conflicting HDR information. Choose another source to continue.";
  }
  return {};
}

const char* caseName(Case kind) {
  switch (kind) {
    case Case::unresolvedSource: return "unresolvedSource";
    case Case::missingVideoTrack: return "missingVideoTrack";
    case Case::sourceOutOfBounds: return "sourceOutOfBounds";
    case Case::unsupportedSpeedRamp: return "unsupportedSpeedRamp";
    case Case::musicBedInsertFailed: return "musicBedInsertFailed";
    case Case::unsupportedTransferEvidence: return "unsupportedTransferEvidence";
  }
  return "buildError";
}

}  // namespace

// The text for what() is built once here, because what() is noexcept and returns a pointer that
// must outlive the call. It reads the carried_ member, not the moved-from parameter, which relies
// on carried_ being declared before whatText_. A missing track in /m/a.mov gives
// "missingVideoTrack(/m/a.mov)".
CompositionBuilder::BuildError::BuildError(Case kind, std::string carried)
    : kind_(kind), carried_(std::move(carried)), whatText_(std::string(caseName(kind_)) + "(" + carried_ + ")") {}

std::string CompositionBuilder::BuildError::errorDescription() const {
  const auto comment = kind_ == Case::unresolvedSource ? "Missing preview media recovery guidance" : "Composition error";
  switch (kind_) {
    case Case::unresolvedSource:
    case Case::missingVideoTrack:
    case Case::musicBedInsertFailed:
      // The file name of the carried path; a bare name shows unchanged.
      return L10n::trf(sentence(kind_), std::nullopt, {std::filesystem::path(carried_).filename().string()}, comment);
    // The carried text of these cases is not shown to the user; it stays reachable through
    // carried() and what().
    default: return L10n::tr(sentence(kind_), L10n::kDefaultTable, comment);
  }
}

void CompositionBuilder::checkBeforeOpening(const CompositionPlan& plan) {
  // A placement of zero length may have no segments, since there is nothing to stretch; only a
  // positive length without them is refused.
  const auto unretimed = [](const auto& placement) {
    return placement.retimeSegments.empty() && placement.timelineDuration > platform::kCMTimeZero;
  };
  for (const auto& placement : plan.placements) {
    if (unretimed(placement)) throw BuildError::unsupportedSpeedRamp("Speed ramp requires Phase B");
  }
  for (const auto& placement : plan.audioPlacements) {
    if (unretimed(placement)) throw BuildError::unsupportedSpeedRamp("Speed ramp requires Phase B");
  }
  // Pointers into the plan are sorted, so the plan keeps its own order and no placement is copied.
  std::vector<const CompositionPlan::Placement*> ordered;
  for (const auto& placement : plan.placements) ordered.push_back(&placement);
  // The order decides which of several missing sources is reported. With one missing on track 2 at
  // 0 s and another on track 1 at 5 s, the one on track 1 is named. Placements equal in track and
  // start keep their plan order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    if (a->compVideoTrackID != b->compVideoTrackID) return a->compVideoTrackID < b->compVideoTrackID;
    return a->at < b->at;
  });
  for (const auto* placement : ordered) {
    if (!placement->source.resolve()) throw BuildError::unresolvedSource(placement->source.lastKnownPath);
  }
}

// The depth look stops at the first flag because it could no longer change the compositor. The
// transfer decision goes on even after a deep SDR source, since a later HDR source still outranks
// it.
CompositionBuilder::WidePathSwitches CompositionBuilder::wideSwitches(DeliveryTarget target,
                                                                      const WidePathFlags& soFar) {
  const bool sdr = target == DeliveryTarget::sdrRec709;
  return {sdr, sdr && !soFar.anyHDR && !soFar.anyDeepSDR};
}

void CompositionBuilder::loadSourceWidePath(const std::shared_ptr<platform::Asset>& asset,
                                            const std::shared_ptr<platform::AssetTrack>& track,
                                            const platform::CMTimeRange& sourceRange, const std::string& sourceName,
                                            DeliveryTarget target, WidePathFlags& build,
                                            const ProbedVideoSource* probed) {
  // The switches are taken before this source is folded in, so they reflect only the sources ahead
  // of it. A source probed ahead under {true, true} no longer matches once an earlier placement
  // has set a flag and made them {true, false}; it is then decided anew.
  const auto switches = wideSwitches(target, build);
  const auto decision = probed && probed->switches == switches
                            ? SourceWidePathProbe::WidePathDecision(probed->carriesHDR, probed->carriesDeepSDR)
                            : SourceWidePathProbe::decide(asset, track, sourceRange, sourceName,
                                                          switches.needsTransferDecision, switches.needsDeepProbe);
  // Flags only ever go from false to true, so a plain source cannot undo an earlier HDR one. If
  // the decision throws, neither flag has been touched.
  build.anyHDR = build.anyHDR || decision.carriesHDR;
  build.anyDeepSDR = build.anyDeepSDR || decision.carriesDeepSDR;
}

platform::CustomVideoCompositorClass CompositionBuilder::compositorClass(DeliveryTarget target,
                                                                         const WidePathFlags& build) {
  using V = ViziVideoCompositor::Variant;
  // HDR is tested first because both flags can be set: a deep SDR source followed by an HDR one
  // ends here, not at the deep SDR variant.
  if (target != DeliveryTarget::sdrRec709 || build.anyHDR) return ViziVideoCompositor::compositorClass(V::hdr);
  if (build.anyDeepSDR) return ViziVideoCompositor::compositorClass(V::deepSDR);
  return ViziVideoCompositor::compositorClass(V::plain);
}

}  // namespace tamrin
