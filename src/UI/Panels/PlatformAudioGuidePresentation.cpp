#include "UI/Panels/PlatformAudioGuidePresentation.h"

#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"

namespace tamrin::PlatformAudioGuidePresentation {
namespace {
constexpr std::string_view kComment = "Platform audio guide step";
}  // namespace

std::string text(const PlatformAudioGuide::Step& step) {
  using Kind = PlatformAudioGuide::Step::Kind;
  switch (step.kind) {
    case Kind::openComposer:
      return L10n::trf("Open %@ and create a new post with the exported video.", std::nullopt,
                       {L10nDisplayNames::audioPlatformName(step.platform)}, kComment);
    case Kind::pickSound:
      if (step.soundID) return L10n::trf("Choose the referenced sound (ID %@).", std::nullopt, {*step.soundID}, kComment);
      return L10n::trf("Choose a trending sound directly in %@.", std::nullopt,
                       {L10nDisplayNames::audioPlatformName(step.platform)}, kComment);
    case Kind::alignSoundStart:
      return L10n::trf("Set the sound to start at %.1f s.", std::nullopt, {step.seconds}, kComment);
    case Kind::exportVideo: break;
  }
  return L10n::tr("Export the video — it never contains the platform sound.", {}, kComment);
}

}  // namespace tamrin::PlatformAudioGuidePresentation
