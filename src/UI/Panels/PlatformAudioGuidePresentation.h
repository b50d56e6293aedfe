#pragma once

#include <string>

#include "Engine/Export/PlatformAudioGuide.h"

namespace tamrin {

// The words of one step of attaching a platform sound in the platform's own app, in the current
// language and locale. Pure, Qt-free.
namespace PlatformAudioGuidePresentation {

std::string text(const PlatformAudioGuide::Step& step);

}  // namespace PlatformAudioGuidePresentation

}  // namespace tamrin
