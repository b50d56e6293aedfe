#pragma once

#include <filesystem>
#include <memory>

#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/Player.h"

namespace tamrin {

// The stills behind the preview: the picture the paused player shows, or a poster frame of a
// source file. Both come upright and at most `maxEdge` pixels on their longer edge; every failure
// is no still (never reported). Decoding and scaling run off the main actor; cancelling the task
// ends its decoding at once.
namespace EditorAmbientStill {

inline constexpr int maxEdge = 1440;

// Reads the player on the main actor and renders its current item at the item's time: nothing
// without a current item or when that frame cannot be rendered. Where the player shows that
// frame already, the still is its picture.
platform::Task<std::shared_ptr<platform::PixelBuffer>> pausedFrame(platform::Player& player);
// The frame whose interval holds `time` (no tolerance). The file is opened through the media
// layer's guarded open: a FIFO, a device or a folder gives no still at once.
platform::Task<std::shared_ptr<platform::PixelBuffer>> posterFrame(std::filesystem::path url, platform::CMTime time);

// A BGRA copy fitting `maxEdge` × `maxEdge` with its aspect kept (the buffer itself when it fits).
std::shared_ptr<platform::PixelBuffer> bounded(const std::shared_ptr<platform::PixelBuffer>& buffer);

}  // namespace EditorAmbientStill

}  // namespace tamrin
