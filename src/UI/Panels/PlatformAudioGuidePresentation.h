#pragma once

// The text of each step of attaching a platform sound after export. Qt-free, pure apart from the
// current locale.

#include <string>

#include "Engine/Export/PlatformAudioGuide.h"

namespace tamrin::PlatformAudioGuidePresentation {

std::string key(const PlatformAudioGuide::Step& step);
std::string text(const PlatformAudioGuide::Step& step);

}  // namespace tamrin::PlatformAudioGuidePresentation
