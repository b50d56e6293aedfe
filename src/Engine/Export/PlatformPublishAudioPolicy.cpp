/*
 * Builds the native attach request only when the reference matches the publishing platform and its
 * sound is still usable, and otherwise returns nothing. The start offset is passed on as it is,
 * even when absent.
 */
#include "Engine/Export/PlatformPublishAudioPolicy.h"

namespace tamrin {

std::optional<PlatformAudioAttachRequest> PlatformPublishAudioPolicy::attachRequest(
    const std::optional<PlatformAudioReference>& reference, TemplateAudioPlatform publishingTo, double at) {
  if (publishingTo == TemplateAudioPlatform::none) return std::nullopt;
  if (!reference || reference->platform != publishingTo) return std::nullopt;
  auto soundID = reference->usableSoundID();
  if (!soundID || reference->isExpired(at)) return std::nullopt;
  return PlatformAudioAttachRequest{publishingTo, std::move(*soundID), reference->soundStartOffset()};
}

}  // namespace tamrin
