/*
 * Runs the choice of a pin target from the first request to the hand-over to tracking. Choosing a
 * target opens a session in the loading phase and decodes the anchor frame in a detached task; the
 * decoded frame moves the session to region selection, where finished drags set or refuse a
 * region. Analysis checks the timeline again before passing the region to the host. The run
 * generation ties a decode to its session, so a result that comes back after a cancel or a newer
 * choice is dropped.
 */
#include "Editor/TitlePinTargetController.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include "Editor/TrackingController.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Compositor/PinnedTitleProjection.h"
#include "Engine/Tracking/TrackingAnalyzerError.h"
#include "Engine/TitlePins/TitlePinAcquisition.h"
#include "Engine/TitlePins/TitlePinPresentation.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Image/Image.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

using platform::CGRect;
using platform::CGSize;
using platform::CMTime;
using platform::UUID;

namespace {

const std::string& errorTitle() {
  static const std::string title = L10n::tr("Can't pin title", {}, "Title pin error title");
  return title;
}

}  // namespace

// What the anchor task holds of its session.
struct TitlePinTargetController::Request {
  // The generation this decode was started under; the result counts only while anchorRuns_ still
  // calls it current.
  std::uint64_t ticket = 0;
  std::filesystem::path url;
  platform::CMTimeRange sourceRange;
  CMTime requestedSourcePTS;
  PinnedBaseLayerRef base;
  CGSize renderSize;
};

// The decode task keeps just a weak reference to this handle, so after the controller is destroyed
// the lock fails and the raw pointer inside is not followed.
TitlePinTargetController::TitlePinTargetController() : alive_(std::make_shared<Alive>(Alive{this})) {}

TitlePinTargetController::~TitlePinTargetController() = default;

void TitlePinTargetController::presentError(const std::string& message) {
  if (host) host->presentError(errorTitle(), message);
}

// Checks eligibility, title, clip and source file before it touches any state, so a refused choice
// shows an error and leaves a session that is already open as it was.
void TitlePinTargetController::chooseTarget(const UUID& titleID, std::shared_ptr<TitlePinAnchorProviding> provider) {
  if (!host) return;
  const auto eligibility =
      TitlePinAcquisition::eligibleBase(titleID, host->currentCompositionPlan(), host->currentProject());
  if (const auto* rejection = std::get_if<TitlePinAcquisition::Rejection>(&eligibility)) {
    presentError(TitlePinPresentation::acquisitionText(*rejection));
    return;
  }
  const auto& base = std::get<PinnedBaseLayerRef>(eligibility);
  const auto title = host->title(titleID);
  const auto clip = title ? host->videoTrackClip(base.clipID) : std::nullopt;
  const auto url = clip ? clip->source.resolve() : std::nullopt;
  if (!url) {
    presentError(L10n::tr("The pinned clip or its source file is no longer available.", {}, "Title tracking error"));
    return;
  }

  // The cancel must come before the start: it advances the generation, and done afterwards it
  // would make the new ticket stale at once.
  cancel();
  const auto started = anchorRuns_.start();
  // Pausing comes before the session is published, so playhead or playback reports raised during
  // the call find no new session to cancel. The playhead time stored below is read after the pause
  // for the same reason.
  host->pausePreview();
  publish(session, Session{titleID, base, host->currentProjectRevision(), Phase::loadingAnchor, std::nullopt, nullptr,
                           host->currentPlayheadTime()});

  const auto& project = host->currentProject();
  // The task gets its own copies of the path, times and render size, so it reads nothing from the
  // project while it is suspended.
  auto request = std::make_shared<const Request>(
      Request{started.generation, *url, clip->sourceRange(), base.sourceTime(title->start.cmTime()), base,
              CGSize{static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())}});
  platform::detach(anchorTask(alive_, std::move(provider), std::move(request)).withCancellation(started.token));
}

platform::Task<void> TitlePinTargetController::anchorTask(std::weak_ptr<Alive> self,
                                                          std::shared_ptr<TitlePinAnchorProviding> provider,
                                                          std::shared_ptr<const Request> request) {
  platform::MainActor& main = platform::MainActor::shared();
  std::optional<AnchorSample> sample;
  std::exception_ptr error;
  try {
    // The decode starts on a later turn of the main actor, as a task does.
    co_await platform::resumeOn(main);
    sample = co_await provider->anchorSample(request->url, request->sourceRange, request->requestedSourcePTS);
  } catch (...) {
    // The error is kept for later because a coroutine may not co_await inside a catch handler, and
    // the way back to the main actor is needed after a failure too.
    error = std::current_exception();
  }
  co_await platform::continueOn(main);
  const auto alive = self.lock();
  if (!alive) co_return;
  if (sample) {
    alive->controller->anchorDecoded(*request, *sample);
  } else {
    alive->controller->anchorFailed(*request, error);
  }
}

// A cancelled or superseded decode ends silently, leaving alone a session that may belong to a
// newer run. Otherwise the session closes before the error is shown.
void TitlePinTargetController::anchorFailed(const Request& request, std::exception_ptr error) {
  if (platform::isCancellation(error) || !anchorRuns_.isCurrent(request.ticket)) return;
  clearSession();
  presentError(trackingErrorDescription(error));
}

void TitlePinTargetController::anchorDecoded(const Request& request, const AnchorSample& sample) {
  if (!anchorRuns_.isCurrent(request.ticket) || !session.value()) return;
  // The base and its timing were worked out for one project revision. If the project has changed
  // since, the session closes without an error.
  if (!host || host->currentProjectRevision() != session.value()->projectRevision) {
    clearSession();
    return;
  }
  auto image = renderDisplayImage(sample, request.base, request.renderSize);
  if (!image) {
    clearSession();
    presentError(L10n::tr("The anchor frame could not be decoded.", {}, "Title tracking error"));
    return;
  }
  Session updated = *session.value();
  updated.anchor = sample;
  updated.displayImage = std::move(image);
  // The decoder may return a frame at another time than the one requested, so the paused time is
  // derived again from the frame's own timestamp.
  updated.expectedPausedTime = request.base.placedTime(sample.sourcePTS);
  updated.phase = Phase::roiSelection;
  // Copied out because the session is moved away on the next line. Publishing before the seek lets
  // playhead reports from the seek be measured against the new paused time, not the one taken when
  // loading began.
  const CMTime pausedAt = updated.expectedPausedTime;
  publish(session, std::move(updated));
  host->seekPreviewPaused(pausedAt);
}

bool TitlePinTargetController::isChoosing(const UUID& titleID) const {
  return session.value() && session.value()->titleID == titleID;
}

// Turns a drag into a region of the raw frame. Exactly one of effectiveROI and roiRejection is set
// afterwards, so a refused drag also discards the region accepted before it and canAnalyze turns
// false.
void TitlePinTargetController::commitDrag(const CGRect& renderRect) {
  if (!host || !session.value()) return;
  const Session& open = *session.value();
  if (open.phase != Phase::roiSelection || !open.anchor || !open.displayImage) return;
  const auto& project = host->currentProject();
  const auto result = TitlePinROIMapping::effectiveROI(
      renderRect, open.base, open.anchor->sourcePTS,
      CGSize{static_cast<double>(open.anchor->rawWidth), static_cast<double>(open.anchor->rawHeight)},
      CGSize{static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())});
  if (const auto* accepted = std::get_if<TitlePinROIMapping::EffectiveROI>(&result)) {
    publish(effectiveROI, *accepted);
    publish(roiRejection, std::nullopt);
  } else {
    publish(effectiveROI, std::nullopt);
    publish(roiRejection, std::get<TitlePinROIMapping::Rejection>(result));
  }
}

bool TitlePinTargetController::canAnalyze() const {
  return session.value() && session.value()->phase == Phase::roiSelection && effectiveROI.value().has_value();
}

void TitlePinTargetController::analyze() {
  if (!host || !session.value() || !session.value()->anchor || !effectiveROI.value()) return;
  // A copy, because the calls below clear the published session while its values are still in use.
  const Session open = *session.value();
  const auto eligibility =
      TitlePinAcquisition::eligibleBase(open.titleID, host->currentCompositionPlan(), host->currentProject());
  const auto* base = std::get_if<PinnedBaseLayerRef>(&eligibility);
  // Eligibility is computed afresh and its base compared with the session's, so a region drawn on
  // one placement of the clip is not handed to tracking for another.
  if (host->currentProjectRevision() != open.projectRevision || !base || !(*base == open.base)) {
    cancel();
    presentError(L10n::tr("The timeline changed — choose the target again.", {}, "Title pin revalidation error"));
    return;
  }
  const NormalizedSourceRect roi = effectiveROI.value()->roi;
  host->startTrackingAnalysis(open.titleID, open.base.clipID, roi, open.anchor->sourcePTS);
  anchorRuns_.advance();
  clearSession();
}

// Advancing the generation first makes a decode still in flight stale, so it cannot bring back the
// session that is cleared next.
void TitlePinTargetController::cancel() {
  anchorRuns_.advance();
  clearSession();
}

void TitlePinTargetController::clearSession() {
  publish(session, std::nullopt);
  publish(effectiveROI, std::nullopt);
  publish(roiRejection, std::nullopt);
}

// Closes the session once the playhead is further from the paused time than the tolerance; a
// distance equal to the limit still counts as the same frame. With a tolerance of zero and a
// paused time of 2 s, a playhead at 2 s + 1/120 s keeps the session and one at 2 s + 1/60 s ends
// it. Non-numeric times are ignored.
void TitlePinTargetController::notePlayhead(const CMTime& time, const CMTime& tolerance) {
  const auto& open = session.value();
  if (!open || !platform::CMTimeIsNumeric(open->expectedPausedTime) || !platform::CMTimeIsNumeric(time)) return;
  const CMTime limit = tolerance > platform::kCMTimeZero ? tolerance : platform::CMTimeMake(1, 120);
  if (platform::CMTimeCompare(platform::CMTimeAbsoluteValue(time - open->expectedPausedTime), limit) <= 0) return;
  cancelForExternalTransport();
}

void TitlePinTargetController::notePlaybackStateChange(bool isPlaying) {
  if (isPlaying && session.value()) cancelForExternalTransport();
}

void TitlePinTargetController::cancelForExternalTransport() {
  cancel();
  if (host) {
    host->showStatus(L10n::tr("Target selection canceled — the playhead moved.", {}, "Title pin session abort status"));
  }
}

std::shared_ptr<const platform::PixelBuffer> TitlePinTargetController::renderDisplayImage(
    const AnchorSample& sample, const PinnedBaseLayerRef& base, const CGSize& renderSize) {
  // The negated comparisons also turn away NaN sizes, which a plain "less than 1" test would let
  // through.
  if (!(renderSize.width >= 1) || !(renderSize.height >= 1) || !sample.image) return nullptr;
  const CGSize rawSize{static_cast<double>(sample.rawWidth), static_cast<double>(sample.rawHeight)};
  const CMTime composition = base.placedTime(sample.sourcePTS);
  const auto chain = PinnedTitleProjection::spatialChain(base, rawSize, renderSize, sample.sourcePTS, composition,
                                                         CropSuspensionState::none());
  const CGRect renderRect{{0, 0}, renderSize};
  try {
    platform::Image image = platform::Image::fromPixelBuffer(sample.image, VideoRenderContext::rec709());
    // The order matters: the crop rectangle applies after toDisplay and before toRender, so moving
    // a step would cut a different part of the frame.
    if (!chain.toDisplay.isIdentity()) image = image.transformed(chain.toDisplay);
    if (chain.cropsAnything()) image = image.cropped(chain.cropRect);
    if (!chain.toRender.isIdentity()) image = image.transformed(chain.toRender);
    image = image.cropped(renderRect);
    // The black layer fills whatever part of the render rectangle the placed clip leaves
    // uncovered.
    const platform::Image black =
        platform::Image::constantColor(platform::Color{0, 0, 0, 1, std::nullopt}).cropped(renderRect);
    image = image.composited(black);
    // The buffer needs whole pixels, so a width of 1079.6 becomes 1080; the saturating cast keeps
    // a huge size within 32 bits.
    const int width = platform::saturatingInt32(std::round(renderSize.width));
    const int height = platform::saturatingInt32(std::round(renderSize.height));
    auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, width, height);
    if (!buffer) return nullptr;
    VideoRenderContext::context().render(image, *buffer, renderRect, VideoRenderContext::rec709());
    return buffer;
  } catch (const std::exception&) {
    // A null result makes anchorDecoded close the session and report that the frame could not be
    // decoded.
    return nullptr;
  }
}

}  // namespace tamrin
