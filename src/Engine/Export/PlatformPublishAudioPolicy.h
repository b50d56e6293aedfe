#pragma once

// The request to attach a platform sound natively when publishing to that one platform. Pure;
// dates are seconds since 2001-01-01 UTC.

#include <optional>
#include <string>

#include "Engine/Document/PlatformAudioReference.h"

namespace tamrin {

struct PlatformAudioAttachRequest {
  TemplateAudioPlatform platform = TemplateAudioPlatform::none;
  std::string soundID;
  std::optional<double> soundStartOffset;
  bool operator==(const PlatformAudioAttachRequest&) const = default;
};

namespace PlatformPublishAudioPolicy {
// Nothing unless the reference is of the target platform, has a usable identifier and has not
// expired at `at`.
std::optional<PlatformAudioAttachRequest> attachRequest(const std::optional<PlatformAudioReference>& reference,
                                                        TemplateAudioPlatform publishingTo, double at);
}

}  // namespace tamrin
