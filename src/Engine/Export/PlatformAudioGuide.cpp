/*
 * Turns a template's platform sound reference into the ordered list of steps to show the user, or
 * an empty list when there is no reference or platform.
 */
#include "Engine/Export/PlatformAudioGuide.h"

namespace tamrin::PlatformAudioGuide {

std::vector<Step> steps(const std::optional<PlatformAudioReference>& reference, double at) {
  if (!reference || reference->platform == TemplateAudioPlatform::none) return {};
  const auto platform = reference->platform;
  // An expired reference keeps its pick step but without an identifier, which also rules out the
  // align step below.
  const auto soundID = reference->isExpired(at) ? std::nullopt : reference->usableSoundID();
  std::vector<Step> result{{Step::Kind::exportVideo, TemplateAudioPlatform::none, std::nullopt, 0},
                           {Step::Kind::openComposer, platform, std::nullopt, 0},
                           {Step::Kind::pickSound, platform, soundID, 0}};
  const auto& offset = reference->soundStartOffset();
  if (offset && *offset > 0 && soundID) {
    result.push_back({Step::Kind::alignSoundStart, TemplateAudioPlatform::none, std::nullopt, *offset});
  }
  return result;
}

}  // namespace tamrin::PlatformAudioGuide
