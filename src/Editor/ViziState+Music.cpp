#include <cmath>
#include <cstdio>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

using platform::CMTime;

namespace {
constexpr std::string_view validationComment = "Music section suggestion validation";

std::string minutesAndSeconds(const CMTime& time) {
  const double seconds = std::max(0.0, time.seconds());
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}
}  // namespace

bool ViziState::isSuggestingMusicSection() const { return isSuggestingMusicSection_.value(); }

void ViziState::suggestMusicSection(const CMTime& targetDuration, std::shared_ptr<MusicSectionSuggesting> suggester) {
  invalidateMusicSectionSuggestion();
  if (!platform::CMTimeIsNumeric(targetDuration) || !(targetDuration.seconds() > 0) ||
      !std::isfinite(targetDuration.seconds())) {
    setStatusMessage(L10n::tr("Choose a vizi length before suggesting a music section", {}, validationComment));
    return;
  }
  const auto url = project().music ? project().music->source.resolve() : std::nullopt;
  if (!url || !suggester) {
    setStatusMessage(L10n::tr("Add music before suggesting a section", {}, validationComment));
    return;
  }
  const std::uint64_t generation = ++musicSectionSuggestionGeneration_;
  const std::string progress =
      L10n::tr("Finding the most energetic section…", {}, "Music section suggestion progress");
  musicSectionSuggestionStatusMessage_ = progress;
  setStatusMessage(progress);
  publish(isSuggestingMusicSection_, true);

  platform::CancellationToken token;
  musicSectionSuggestionTask_ = token;
  std::weak_ptr<bool> alive = alive_;
  const MusicBed bed = *project().music;
  platform::WorkerPool::shared().post([this, alive, token, generation, suggester, path = *url, targetDuration, bed] {
    if (token.isCancelled()) return;
    std::optional<CMTime> start;
    bool failed = false;
    try {
      // The analysis reads on this worker; a superseded request stops it at its next buffer.
      start = platform::syncWait(suggester->suggestStart(path, targetDuration).withCancellation(token));
    } catch (...) {
      failed = true;
    }
    if (!platform::MainActor::hasShared()) return;  // the process is shutting down
    platform::MainActor::shared().post([this, alive, token, generation, start, failed, bed] {
      const auto stillAlive = alive.lock();
      if (!stillAlive || !*stillAlive || token.isCancelled() || generation != musicSectionSuggestionGeneration_) {
        return;
      }
      std::string status;
      if (failed) {
        status = L10n::tr("Couldn't analyze the music for a suggested section", {}, "Music section suggestion failure");
      } else if (!start) {
        status = L10n::tr("Couldn't find an energetic section in this music", {},
                          "Music section suggestion empty result");
      } else if (project().music && project().music->source == bed.source) {
        modifyProject([&](VideoProject& p) { p.music->sourceStart = CodableCMTime(*start); });
        status = L10n::trf("Suggested music start at %@", std::nullopt, {minutesAndSeconds(*start)},
                           "Music section suggestion completion");
      }
      musicSectionSuggestionTask_.reset();
      musicSectionSuggestionStatusMessage_.reset();
      publish(isSuggestingMusicSection_, false);
      if (!status.empty()) setStatusMessage(status);
    });
  });
}

}  // namespace tamrin
