/*
 * Makes the sentence for one guide step in two stages: `key()` picks the English format, and
 * `text()` has it looked up and filled in. The two switches must stay in step, because the
 * argument given in `text()` has to suit the placeholder in the format from `key()`.
 */
#include "UI/Panels/PlatformAudioGuidePresentation.h"

#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"

namespace tamrin::PlatformAudioGuidePresentation {
namespace {

using Kind = PlatformAudioGuide::Step::Kind;
constexpr std::string_view kComment = "Platform audio guide step";

}  // namespace

std::string key(const PlatformAudioGuide::Step& step) {
  switch (step.kind) {
    case Kind::openComposer: return "Open %@ and create a new post with the exported video.";
    case Kind::pickSound:
      // Both forms have a single `%@`, but it stands for the sound's ID in the first and for the
      // platform's name in the second; `text()` repeats this test to pass the matching one.
      return step.soundID ? "Choose the referenced sound (ID %@)." : "Choose a trending sound directly in %@.";
    case Kind::alignSoundStart: return "Set the sound to start at %.1f s.";
    case Kind::exportVideo: return "Export the video — it never contains the platform sound.";
  }
  return {};
}

std::string text(const PlatformAudioGuide::Step& step) {
  const std::string format = key(step);
  // A lambda, so the name is looked up only for the steps that mention it.
  const auto platformName = [&] { return L10nDisplayNames::audioPlatformName(step.platform); };
  switch (step.kind) {
    case Kind::openComposer: return L10n::trf(format, std::nullopt, {platformName()}, kComment);
    case Kind::pickSound:
      // The identifier goes in verbatim: it is filled into the looked-up format, never a format itself.
      return L10n::trf(format, std::nullopt, {step.soundID ? *step.soundID : platformName()}, kComment);
    // The format shows one decimal: 12.34 reads "12.3 s".
    case Kind::alignSoundStart: return L10n::trf(format, std::nullopt, {step.seconds}, kComment);
    case Kind::exportVideo: return L10n::trf(format, std::nullopt, {}, kComment);
  }
  return {};
}

}  // namespace tamrin::PlatformAudioGuidePresentation
