#pragma once

#include "Engine/Document/Sticker.h"

namespace tamrin {

// The one sticker that carries the project's progress bar. The editor draws and times it over
// what the project holds; it is no content of its own.
inline bool isProgressBarSticker(const Sticker& sticker) {
  return sticker.id == ProgressOverlay::synthesizedStickerID();
}

}  // namespace tamrin
