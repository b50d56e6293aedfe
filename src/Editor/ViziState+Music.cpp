/*
 * Edits the project's music bed and runs the search that suggests where in the song it should
 * start. The setters go through modifyProject or setProject, and those that change the song or its
 * start first invalidate a running suggestion. A suggestion checks its input, records what it was
 * started against, searches on a worker and posts the answer back to the main actor. There it is
 * applied if the record still matches, and the progress state is cleared by generation, so that an
 * older run can't clear a newer one's.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Editor/ErrorDescription.h"
#include "Editor/Liveness.h"
#include "Editor/ViziState.h"
#include "Engine/Music/MusicSourceStartMath.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

using platform::CMTime;

namespace {
constexpr std::string_view validationComment = "Music section suggestion validation";

// Whole seconds (the fraction cut off) as m:ss.
std::string minutesAndSeconds(const CMTime& time) {
  const std::int64_t whole = std::max<std::int64_t>(0, platform::saturatingInt64(time.seconds()));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                static_cast<long long>(whole % 60));
  return text;
}

// At most 1 (not a number: 1), then at least 0.
double unitClamped(double value) {
  const double capped = std::isnan(value) ? 1.0 : std::min(value, 1.0);
  return std::max(capped, 0.0);
}

}  // namespace

// --- The music bed ---------------------------------------------------------------------------------

void ViziState::setMusic(const std::filesystem::path& url) {
  invalidateMusicSectionSuggestion();
  beat.invalidateActiveDetection();
  // A failed bookmark still gives a reference by path.
  MusicBed bed(MediaReference::make(url), 0.7, platform::kCMTimeZero, platform::kCMTimeZero, platform::CMTimeMake(300, 600),
               platform::CMTimeMake(600, 600), false, 0.7);
  // The callback moves bed out, so it can run no more than once and must do so before this method
  // returns.
  modifyProject([&](VideoProject& p) { p.music = std::move(bed); });
  setStatusMessage(L10n::trf("Added music %@", std::nullopt, {url.filename().string()}, "Music status"));
}

void ViziState::presentMusicPanel() {
  if (!fileChooser) return;
  OpenPanelRequest request;
  request.content = OpenPanelRequest::Content::audio;
  request.prompt = L10n::tr("Add Music", {}, "Music open-panel action");
  if (auto url = fileChooser->chooseOpen(request)) setMusic(*url);
}

void ViziState::removeMusic() {
  invalidateMusicSectionSuggestion();
  modifyProject([](VideoProject& p) { p.music.reset(); });
}

void ViziState::setMusicGain(double gain) {
  // Without a bed there is nothing to set, and the callback reads p.music unchecked, so this test
  // has to come first. The two setters below follow the same rule.
  if (!project().music) return;
  modifyProject([gain](VideoProject& p) { p.music->gain = unitClamped(gain); });
}

void ViziState::setMusicDucking(bool ducks) {
  if (!project().music) return;
  modifyProject([ducks](VideoProject& p) { p.music->ducksUnderDialogue = ducks; });
}

void ViziState::setMusicDuckAmount(double amount) {
  if (!project().music) return;
  modifyProject([amount](VideoProject& p) { p.music->duckAmount = unitClamped(amount); });
}

// Moves the start within the song and shifts the beat grid with it. A negative start becomes zero
// before the difference is taken, so the grid moves by the distance really applied: from 10 s to
// -5 s the delta is -10 s, not -15 s.
void ViziState::setMusicSourceStart(const CMTime& start) {
  invalidateMusicSectionSuggestion();
  if (!project().music) return;
  const CMTime newStart = platform::CMTimeMaximum(start, platform::kCMTimeZero);
  const CMTime delta = platform::CMTimeSubtract(newStart, project().music->sourceStart.cmTime());
  // Start and grid offset are changed in one copy and set together, so no state with the new start
  // and the old grid is seen.
  VideoProject next = project();
  next.music->sourceStart = CodableCMTime(newStart);
  // The beat marks stay on the same beats of the song.
  if (next.beatGrid && next.beatGrid->bpm > 0) {
    next.beatGrid->offset = CodableCMTime(MusicSourceStartMath::adjustedGridOffset(
        next.beatGrid->offset.cmTime(), 60.0 / next.beatGrid->bpm, delta, next.timescale < 1 ? 600 : next.timescale));
  }
  beat.invalidateActiveDetection();
  setProject(std::move(next));
}

// --- Suggesting a section --------------------------------------------------------------------------
// The search reads the song on a worker; its answer counts on the main actor only while the run is
// the latest and the bed is still the song and in-point it searched.

// What a run was started against.
struct ViziState::MusicSuggestionRun {
  std::uint64_t generation = 0;
  // The exact text shown, kept so that the end of the run can tell its own message from one set
  // later.
  std::string progress;
  std::uint64_t projectRevision = 0;
  MediaReference source;
  CMTime sourceStart;
};

// What the search gave: a start, or the error it stopped with.
struct ViziState::MusicSuggestionAnswer {
  std::optional<CMTime> start;
  std::exception_ptr error;
};

bool ViziState::isSuggestingMusicSection() const { return isSuggestingMusicSection_.value(); }

// Ends the earlier suggestion before it checks the new request, so a refused request also stops a
// running one. The order of checking, beginning and posting matters: beginMusicSectionSuggestion
// reads the bed without a test of its own.
void ViziState::suggestMusicSection(const CMTime& targetDuration, std::shared_ptr<MusicSectionSuggesting> suggester) {
  invalidateMusicSectionSuggestion();
  const auto path = musicToSuggestSectionOf(targetDuration, suggester);
  if (!path) return;
  const MusicSuggestionRun run = beginMusicSectionSuggestion();
  platform::CancellationToken token;
  musicSectionSuggestionTask_ = token;
  std::weak_ptr<bool> alive = alive_;
  // The job holds the suggester through its shared pointer and the object just through a weak
  // handle. Members are read after the hop to the main actor, once that handle is found living.
  platform::WorkerPool::shared().post([this, alive, token, run, suggester, path = *path, targetDuration] {
    // A run cancelled before it starts posts nothing back, so finishMusicSectionSuggestion isn't
    // reached for it.
    if (token.isCancelled()) return;
    const auto answer = searchMusicSection(*suggester, path, targetDuration, token);
    if (!platform::MainActor::hasShared()) return;  // the process is shutting down
    platform::MainActor::shared().post([this, alive, token, run, answer] {
      if (!living(alive)) return;
      if (musicSuggestionIsCurrent(run) && !token.isCancelled()) takeMusicSuggestionAnswer(answer);
      // Runs for taken and rejected answers alike, so a failed, empty or outdated search doesn't
      // leave the progress state on.
      finishMusicSectionSuggestion(run.generation, run.progress);
    });
  });
}

std::optional<std::filesystem::path> ViziState::musicToSuggestSectionOf(
    const CMTime& targetDuration, const std::shared_ptr<MusicSectionSuggesting>& suggester) {
  const double targetSeconds = targetDuration.seconds();
  // Refuses zero, negative, infinite and not-a-number lengths.
  if (!std::isfinite(targetSeconds) || !(targetSeconds > 0)) {
    setStatusMessage(L10n::tr("Choose a vizi length before suggesting a music section", {}, validationComment));
    return std::nullopt;
  }
  // A bed whose file can't be found is treated like no bed at all and gets the same message.
  const auto url = project().music ? project().music->source.resolve() : std::nullopt;
  if (!url || !suggester) {
    setStatusMessage(L10n::tr("Add music before suggesting a section", {}, validationComment));
    return std::nullopt;
  }
  return url;
}

ViziState::MusicSuggestionRun ViziState::beginMusicSectionSuggestion() {
  // Raising the generation makes earlier runs outdated, even when song and start are unchanged.
  MusicSuggestionRun run{++musicSectionSuggestionGeneration_,
                         L10n::tr("Finding the most energetic section…", {}, "Music section suggestion progress"),
                         projectRevision_, project().music->source, project().music->sourceStart.cmTime()};
  musicSectionSuggestionStatusMessage_ = run.progress;
  setStatusMessage(run.progress);
  publish(isSuggestingMusicSection_, true);
  return run;
}

ViziState::MusicSuggestionAnswer ViziState::searchMusicSection(MusicSectionSuggesting& suggester,
                                                               const std::filesystem::path& path,
                                                               const CMTime& targetDuration,
                                                               const platform::CancellationToken& token) {
  MusicSuggestionAnswer answer;
  try {
    // The analysis reads on this worker; a superseded request stops it at its next buffer.
    answer.start = platform::syncWait(suggester.suggestStart(path, targetDuration).withCancellation(token));
  } catch (...) {
    answer.error = std::current_exception();
  }
  return answer;
}

// The revision is compared too, so an edit elsewhere in the project also discards the answer. The
// test for a bed stands before the two comparisons that read it.
bool ViziState::musicSuggestionIsCurrent(const MusicSuggestionRun& run) const {
  return run.generation == musicSectionSuggestionGeneration_ && run.projectRevision == projectRevision_ &&
         project().music && project().music->source == run.source &&
         platform::CMTimeCompare(project().music->sourceStart.cmTime(), run.sourceStart) == 0;
}

void ViziState::takeMusicSuggestionAnswer(const MusicSuggestionAnswer& answer) {
  // A cancelled search is no failure to report; clearing the progress state is left to
  // finishMusicSectionSuggestion.
  if (platform::isCancellation(answer.error)) return;
  if (answer.error) {
    musicSectionSuggestionStatusMessage_.reset();
    setStatusMessage(
        L10n::tr("Couldn't analyze the music for a suggested section", {}, "Music section suggestion failure"));
    return;
  }
  if (!answer.start || !answer.start->isNumeric()) {
    musicSectionSuggestionStatusMessage_.reset();
    setStatusMessage(
        L10n::tr("Couldn't find an energetic section in this music", {}, "Music section suggestion empty result"));
    return;
  }
  // The run's state is cleared before setMusicSourceStart, which itself invalidates the current
  // suggestion. The completion message comes last, so it is what the user is left with.
  publish(isSuggestingMusicSection_, false);
  musicSectionSuggestionTask_.reset();
  musicSectionSuggestionStatusMessage_.reset();
  const CMTime chosen = platform::CMTimeMaximum(*answer.start, platform::kCMTimeZero);
  setMusicSourceStart(chosen);
  setStatusMessage(L10n::trf("Suggested music start at %@", std::nullopt, {minutesAndSeconds(chosen)},
                             "Music section suggestion completion"));
}

void ViziState::finishMusicSectionSuggestion(std::uint64_t generation, const std::string& analyzingMessage) {
  // A newer run owns the state by now, so this one must leave it alone.
  if (generation != musicSectionSuggestionGeneration_) return;
  musicSectionSuggestionTask_.reset();
  if (isSuggestingMusicSection_.value()) publish(isSuggestingMusicSection_, false);
  // Clears the status line just when it still shows this run's progress text; a result or error
  // message set in the meantime stays.
  if (statusMessage() == analyzingMessage) setStatusMessage(std::nullopt);
  if (musicSectionSuggestionStatusMessage_ == analyzingMessage) musicSectionSuggestionStatusMessage_.reset();
}

}  // namespace tamrin
