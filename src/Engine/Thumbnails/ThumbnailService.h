#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Concurrency/Executor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

// Still pictures of a media file for small previews (project posters, gallery backgrounds):
// upright (the track's rotation applied), fitted inside `maxPixel` by `maxPixel`, each taken
// from a frame within a tenth of a second of its time. Work runs on `executor`, never on the
// caller's thread; nothing throws: what cannot be made, or was not made before the task was
// cancelled, is simply missing from the result.
struct ThumbnailService {
  ThumbnailService() = delete;

  using Image = std::shared_ptr<platform::PixelBuffer>;  // BGRA

  // One image per time that could be made, in the order of the times. A failed time leaves no
  // gap, so positions identify times only when nothing failed. One reader serves every time,
  // one request after another.
  static platform::Task<std::vector<Image>> thumbnails(std::filesystem::path url, std::vector<platform::CMTime> times,
                                                       double maxPixel, platform::Executor& executor);
  static platform::Task<std::vector<Image>> thumbnails(std::filesystem::path url, std::vector<platform::CMTime> times,
                                                       double maxPixel);
  // The image of one time, or null.
  static platform::Task<Image> poster(std::filesystem::path url, platform::CMTime time, double maxPixel,
                                      platform::Executor& executor);
  static platform::Task<Image> poster(std::filesystem::path url, platform::CMTime time, double maxPixel);
};

}  // namespace tamrin
