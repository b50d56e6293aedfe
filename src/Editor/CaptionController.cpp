/*
 * Makes captions from the speech in one clip and handles edits to the captions and their style. A
 * start request is either refused with a reason or launches a coroutine holding a snapshot of the
 * project, the clip and the host. That coroutine prepares the engine and transcribes, and after
 * each wait it returns to the main actor and checks that its generation is current and the project
 * still equals the snapshot. Recognised words are mapped from source time to timeline time,
 * grouped into segments and written back in one project update. Invalidating a run advances the
 * generation, so a late result is dropped.
 */
#include "Editor/CaptionController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Engine/Analysis/SpeechTranscriber.h"
#include "Engine/Analysis/TranscribeError.h"
#include "Engine/Document/UnicodeText.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/System/Log.h"

namespace tamrin {

namespace {

using platform::CMTime;

const platform::Log& log() {
  static const platform::Log instance("CaptionController");
  return instance;
}

// Lines of at most 32 characters and 7 words; a pause longer than 0.9 s starts a new one.
constexpr std::int64_t maxCaptionChars = 32;
// Passed with the character limit and the gap to Captions::segment, which does the grouping.
constexpr std::int64_t maxCaptionWords = 7;
constexpr double maxCaptionGap = 0.9;

bool finite(const RGBColor& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Guards updateCaptionStyle; a new numeric field in the style needs a test here as well.
bool allFinite(const CaptionStyle& style) {
  return std::isfinite(style.fontScale) && finite(style.textColor) && finite(style.highlightColor) &&
         std::isfinite(style.backgroundOpacity);
}

// The clip whose speech is captioned: the first clip of the first audio track, else (no audio
// track, or an empty one) the first clip of the first base-lane video track.
std::optional<VideoClip> eligibleClip(const VideoProject& project) {
  // Returns a pointer into the project's tracks, or null when no track matches, so it must not
  // outlive the project.
  const auto first = [&](auto&& matches) -> const VideoTrack* {
    const auto it = std::find_if(project.tracks.begin(), project.tracks.end(), matches);
    return it == project.tracks.end() ? nullptr : &*it;
  };
  // Only the first audio track is considered. If it is empty the search moves on to video, even
  // when a second audio track has clips.
  if (const auto* audio = first([](const VideoTrack& t) { return t.kind == VideoTrack::Kind::audio; });
      audio && !audio->clips.empty()) {
    return *audio->clips.begin();
  }
  if (const auto* video =
          first([](const VideoTrack& t) { return t.kind == VideoTrack::Kind::video && !t.isOverlay; });
      video && !video->clips.empty()) {
    return *video->clips.begin();
  }
  return std::nullopt;
}

// A source offset of the clip as a timeline offset through its speed map.
CMTime timelineOffset(const SpeedMap& map, CMTime offset) {
  // Offsets are clamped to the clip before mapping, and both ends are answered directly, so only
  // offsets inside the clip reach the unbounded lookup. With a 10 s source, -1 maps to zero and 12
  // is cut to 10, which gives the full timeline duration.
  if (map.segments().empty()) return platform::kCMTimeZero;
  if (platform::CMTimeCompare(offset, platform::kCMTimeZero) < 0) offset = platform::kCMTimeZero;
  const CMTime& bound = map.sourceDuration();
  if (bound.isValid() && platform::CMTimeCompare(offset, bound) > 0) offset = bound;
  if (platform::CMTimeCompare(offset, platform::kCMTimeZero) == 0) return platform::kCMTimeZero;
  if (bound.isValid() && platform::CMTimeCompare(offset, bound) == 0) return map.timelineDuration();
  return map.timelineOffsetUnbounded(offset);
}

std::string errorTitle() { return L10n::tr("Captions failed", {}, "Caption error title"); }

}  // namespace

// The localised text for the window; a start that succeeded has no message. wireRejectionReason
// covers the same cases.
std::optional<std::string> rejectionMessage(CaptionStartResult result) {
  constexpr const char* comment = "Caption generation start rejection";
  switch (result) {
    case CaptionStartResult::started: return std::nullopt;
    case CaptionStartResult::unavailable: return L10n::tr("Caption generation is unavailable.", {}, comment);
    case CaptionStartResult::alreadyRunning: return L10n::tr("Caption generation is already running.", {}, comment);
    case CaptionStartResult::noEligibleClip: return L10n::tr("Add a clip with speech first", {}, comment);
    case CaptionStartResult::sourceUnavailable:
      return L10n::tr("The caption source is unavailable — relink the clip and retry.", {}, comment);
  }
  return std::nullopt;
}

// Fixed English text that does not go through L10n, so it stays the same whatever the interface
// language.
std::optional<std::string> wireRejectionReason(CaptionStartResult result) {
  switch (result) {
    case CaptionStartResult::started: return std::nullopt;
    case CaptionStartResult::unavailable: return "Caption generation is unavailable.";
    case CaptionStartResult::alreadyRunning: return "Caption generation is already running.";
    case CaptionStartResult::noEligibleClip: return "Add a clip with speech first.";
    case CaptionStartResult::sourceUnavailable:
      return "The caption source is unavailable — relink the clip and retry.";
  }
  return std::nullopt;
}

// What one run was started with. The host is a plain pointer taken at the start, so the run
// reports to that host even if the controller is given another; it is used only after the
// controller and the generation have been checked.
struct CaptionController::Run {
  std::uint64_t generation = 0;
  VideoProject snapshot;
  CaptionHost* host = nullptr;
  std::shared_ptr<SpeechTranscribing> engine;
  std::filesystem::path url;
  VideoClip clip;
};

CaptionController::CaptionController() : alive_(std::make_shared<Alive>(Alive{this})) {}

// Releases alive_, after which a returning run finds its handle expired and ends without touching
// controller or host.
CaptionController::~CaptionController() = default;

std::string CaptionController::projectChangedTerminalReason() {
  return L10n::tr("Caption generation stopped because the project changed.", {}, "Caption generation terminal reason");
}

CaptionStartResult CaptionController::generateCaptions() {
  // Created on the first call and shared by later runs that name no engine of their own.
  static const auto onDevice = std::make_shared<SpeechTranscriber>();
  return generateCaptions(onDevice);
}

CaptionStartResult CaptionController::generateCaptions(std::shared_ptr<SpeechTranscribing> engine) {
  if (!host) {
    // Without a host there is no status line, so the reason goes to lastCaptionError alone.
    publish(lastCaptionError, rejectionMessage(CaptionStartResult::unavailable));
    return CaptionStartResult::unavailable;
  }
  // Returns without publishing anything, so a second request does not disturb the messages of the
  // run in progress.
  if (isGeneratingCaptions.value()) return CaptionStartResult::alreadyRunning;
  // Sends the same reason to the error property and the status line. It needs a host, which has
  // been tested above.
  const auto refuse = [&](CaptionStartResult result) {
    publish(lastCaptionError, rejectionMessage(result));
    host->setStatusMessage(rejectionMessage(result));
    return result;
  };
  const auto clip = eligibleClip(host->project());
  if (!clip) return refuse(CaptionStartResult::noEligibleClip);
  auto url = clip->source.resolve();
  if (!url) return refuse(CaptionStartResult::sourceUnavailable);

  // Raised only after all refusals are past, so a refused start never has to lower it.
  publish(isGeneratingCaptions, true);
  publish(lastCaptionError, std::nullopt);
  const auto started = runs_.start();
  // The project and clip are copied, because later edits must be detected against the state the
  // transcription was started for.
  auto run = std::make_shared<const Run>(
      Run{started.generation, host->project(), host, std::move(engine), std::move(*url), *clip});
  platform::detach(runTask(alive_, std::move(run)).withCancellation(started.token));
  return CaptionStartResult::started;
}

// More than a query: when the project has changed it also publishes the reason and sets the
// status. A caller that gets false should stop without a message of its own.
bool CaptionController::runStillTargetsSnapshot(std::uint64_t generation, const VideoProject& projectSnapshot,
                                                CaptionHost& runHost) {
  // The generation comes first, so a run that was cancelled or superseded stays silent and does
  // not touch its host.
  if (!runs_.isCurrent(generation)) return false;
  if (runHost.project() == projectSnapshot) return true;
  publish(lastCaptionError, projectChangedTerminalReason());
  runHost.setStatusMessage(projectChangedTerminalReason());
  return false;
}

platform::Task<void> CaptionController::runTask(std::weak_ptr<Alive> self, std::shared_ptr<const Run> run) {
  platform::MainActor& main = platform::MainActor::shared();
  // The controller, while it exists and this run is still the one to act.
  const auto current = [&]() -> CaptionController* {
    // Locks anew at each call, since the controller may have gone during the wait before it.
    const auto alive = self.lock();
    if (!alive) return nullptr;
    return alive->controller->runStillTargetsSnapshot(run->generation, run->snapshot, *run->host) ? alive->controller
                                                                                                : nullptr;
  };
  std::optional<std::vector<CaptionWord>> words;
  std::exception_ptr error;
  bool stopped = false;
  try {
    // The start returns first; the run begins on a later turn of the main actor.
    co_await platform::resumeOn(main);
    // Edits can arrive between the start and this later turn, so the snapshot is compared before
    // any engine work.
    if (!current()) {
      stopped = true;
    } else {
      co_await run->engine->prepare();
      // The engine may resume on another thread; the cancellation and snapshot checks come after
      // the return to the main actor.
      co_await platform::continueOn(main);
      co_await platform::checkCancellation();
      // Preparation may take long enough for the project to change, and this check spares a
      // transcription that would be thrown away.
      if (!current()) {
        stopped = true;
      } else {
        run->host->setStatusMessage(L10n::tr("Transcribing…", {}, "Caption generation status"));
        words = co_await run->engine->transcribe(run->url);
        co_await platform::continueOn(main);
        co_await platform::checkCancellation();
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  // Repeated outside the try block because an exception can leave the coroutine on whatever thread
  // the engine was using.
  co_await platform::continueOn(main);
  const auto alive = self.lock();
  if (!alive) co_return;
  CaptionController& controller = *alive->controller;
  // A stopped run has either been superseded or has already given its reason, so only endRun is
  // left to do.
  if (!stopped) {
    if (error) {
      controller.reportFailure(*run, error);
    } else if (words && controller.runStillTargetsSnapshot(run->generation, run->snapshot, *run->host)) {
      controller.applyWords(*run, *words);
    }
  }
  // Reached by finished, failed and stopped runs alike, so the busy flag cannot stay raised after
  // any of them.
  controller.endRun(*run);
}

void CaptionController::applyWords(const Run& run, const std::vector<CaptionWord>& words) {
  auto segments = Captions::segment(mapToTimeline(words, run.clip), maxCaptionChars, maxCaptionWords, maxCaptionGap);
  // Also taken when words were recognised but none of them survived the mapping to the clip.
  // Existing captions are kept.
  if (segments.empty()) {
    publish(lastCaptionError, L10n::tr("No speech was recognized in this clip.", {}, "Speech recognition error"));
    run.host->setStatusMessage(L10n::tr("No speech detected", {}, "Caption generation status"));
    return;
  }
  if (!runStillTargetsSnapshot(run.generation, run.snapshot, *run.host)) return;
  // Counted before the segments are moved into the project, after which the vector can no longer
  // be relied on.
  const auto count = static_cast<long long>(segments.size());
  VideoProject project = run.host->project();
  // Replaces the whole caption list; older captions are not merged with the new ones.
  project.captions = std::move(segments);
  run.host->setProject(std::move(project));
  publish(lastCaptionError, std::nullopt);
  run.host->setStatusMessage(
      L10n::trf("Generated %lld caption segments", std::nullopt, {count}, "Caption generation completion status"));
}

void CaptionController::reportFailure(const Run& run, const std::exception_ptr& error) {
  // Cancellation is not a failure to the user, so no error is shown for it.
  if (platform::isCancellation(error)) return;
  if (!runStillTargetsSnapshot(run.generation, run.snapshot, *run.host)) return;
  // The kind used for exceptions that are not a TranscribeError. Their details go to the log,
  // while the user sees the general message.
  auto kind = TranscribeError::Case::recognitionFailed;
  try {
    // Rethrown so that the handlers below can sort the stored exception by type.
    std::rethrow_exception(error);
  } catch (const TranscribeError& e) {
    kind = e.kind();
  } catch (const std::exception& e) {
    log().error("caption transcriber failed: {}", e.what());
  } catch (...) {
    log().error("caption transcriber failed: unknown error");
  }
  const std::string message = TranscribeError(kind).userMessage();
  publish(lastCaptionError, message);
  run.host->presentError(errorTitle(), message);
}

void CaptionController::endRun(const Run& run) {
  // An invalidated run is refused here and leaves the flag alone, as a newer run may own it by
  // now.
  if (!runs_.end(run.generation)) return;
  publish(isGeneratingCaptions, false);
}

void CaptionController::invalidateActiveRun(const std::optional<std::string>& terminalReason) {
  // Read before anything changes, because both later steps depend on whether a run was active. A
  // terminal reason is published only if there was one to end.
  const bool wasRunning = isGeneratingCaptions.value();
  runs_.advance();
  if (wasRunning) publish(isGeneratingCaptions, false);
  if (wasRunning && terminalReason) {
    publish(lastCaptionError, terminalReason);
    if (host) host->setStatusMessage(*terminalReason);
  }
}

void CaptionController::cancelCaptions() {
  invalidateActiveRun(std::nullopt);
  if (host) host->setStatusMessage(L10n::tr("Caption generation cancelled", {}, "Caption status"));
}

void CaptionController::clearCaptions() {
  // Done first, so a run about to finish cannot put captions back after they have been cleared.
  invalidateActiveRun(std::nullopt);
  if (!host) return;
  VideoProject project = host->project();
  project.captions.clear();
  host->setProject(std::move(project));
}

void CaptionController::updateCaptionStyle(const std::function<void(CaptionStyle&)>& edit) {
  if (!host) return;
  VideoProject project = host->project();
  // The edit works on a copy, so a rejected style leaves the host's project as it was.
  edit(project.captionStyle);
  // The document cannot hold a non-finite number: such an edit is not written.
  if (!allFinite(project.captionStyle)) return;
  host->setProject(std::move(project));
}

void CaptionController::updateCaption(const platform::UUID& id, const std::string& text) {
  if (!host) return;
  const auto& captions = host->project().captions;
  // The iterator points into the host's live project and is valid only until setProject; the index
  // carries the position over to the copy.
  const auto it = std::find_if(captions.begin(), captions.end(), [&](const Caption& c) { return c.id == id; });
  if (it == captions.end()) return;
  const auto index = static_cast<std::size_t>(it - captions.begin());
  VideoProject project = host->project();
  // Empty or blank text deletes the caption, so none is left without words.
  if (whitespaceSeparatedTokens(text).empty()) {
    project.captions.erase(project.captions.begin() + static_cast<std::ptrdiff_t>(index));
  } else {
    Caption edited = it->replacingText(text);
    // An edit that changes nothing is not written back.
    if (edited == *it) return;
    project.captions[index] = std::move(edited);
  }
  host->setProject(std::move(project));
}

// Moves words from source time to timeline time. For a clip at 20 s that plays source 5 to 15 s at
// double speed, a word at 7 s lasting 1 s has offsets 2 and 3, which map to 1 and 1.5, so it lands
// at 21 s and lasts 0.5 s.
std::vector<CaptionWord> CaptionController::mapToTimeline(const std::vector<CaptionWord>& words,
                                                          const VideoClip& clip) {
  std::optional<SpeedMap> map;
  try {
    map = clip.validatedSpeedMap();
  } catch (const std::exception&) {
    // A clip whose speed map does not validate yields no words, because their timeline positions
    // would be undefined.
    return {};
  }
  const platform::CMTimeRange source = clip.sourceRange();
  const CMTime sourceStart = source.start;
  const CMTime sourceEnd = source.end();
  const CMTime timelineStart = clip.timelineStart.cmTime();
  std::vector<CaptionWord> out;
  for (const auto& word : words) {
    const CMTime s = word.start.cmTime();
    const CMTime wordEnd = platform::CMTimeAdd(s, word.duration.cmTime());
    // The start decides membership, and the end of the range is excluded. With a source of 5 to 15
    // s, a word starting at 4.8 is dropped even if it ends at 5.2, and so is one starting at 15.
    if (platform::CMTimeCompare(s, sourceStart) < 0 || platform::CMTimeCompare(s, sourceEnd) >= 0) continue;
    if (!wordEnd.isValid() || platform::CMTimeCompare(wordEnd, s) < 0) continue;
    // A word that runs past the clip is shortened: one from 14.5 to 15.5 ends at 15.
    const CMTime e = platform::CMTimeMinimum(wordEnd, sourceEnd);
    const CMTime a = timelineOffset(*map, platform::CMTimeSubtract(s, sourceStart));
    const CMTime b = timelineOffset(*map, platform::CMTimeSubtract(e, sourceStart));
    // The floor keeps a duration from going negative should the mapped end fall before the mapped
    // start.
    const CMTime duration = platform::CMTimeMaximum(platform::kCMTimeZero, platform::CMTimeSubtract(b, a));
    out.emplace_back(word.text, platform::CMTimeAdd(timelineStart, a), duration);
  }
  return out;
}

}  // namespace tamrin
