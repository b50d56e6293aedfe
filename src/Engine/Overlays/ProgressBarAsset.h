#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Engine/Document/ProgressOverlay.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The progress bar's full-canvas PNG: transparent, with the bar along the bottom edge in the
// overlay colour (untagged sRGB values, 8-bit). Files live in "tamrin-progress-overlay" inside
// our private temporary folder under a name that holds every parameter of the image, so a file
// of that name is reused, but only while it still decodes to exactly that image; a damaged or
// foreign one is written again. Writes are staged and renamed, so the preview and an export
// asking at once both see whole files.
struct ProgressBarAsset {
  struct Geometry {
    int width = 1;
    int height = 1;
    int barHeight = 1;  // max(1, round(heightFraction × height))

    bool operator==(const Geometry&) const = default;
  };

  static std::optional<Geometry> geometry(const ProgressOverlay& overlay, const platform::CGSize& renderSize);
  // "bar_%.4f_%.4f_%.4f_%d_%dx%d.png": r, g, b, bar height, width, height.
  static std::string fileName(const ProgressOverlay& overlay, const Geometry& geometry);
  static std::filesystem::path folder();

  // The PNG's path; nothing when the image could not be drawn or written.
  static std::optional<std::filesystem::path> write(const ProgressOverlay& overlay,
                                                    const platform::CGSize& renderSize);
};

}  // namespace tamrin
