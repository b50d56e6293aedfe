#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

class ViziState;

// Files dropped on the lanes, without the platform's drag: where a drop lands in time, what its
// completion hands to the import operations, and the button an empty lane shows instead. Dropped
// files are outside input: only local files go on, the import's own guarded open reads them, a
// project document is never opened, and a drop onto a document replaced meanwhile adds nothing.
// Qt-free; main actor only.
struct TimelineDrops {
  // What a drop captured when it was accepted.
  struct Drop {
    std::uint64_t epoch = 0;
    platform::CMTime time;
    // The lane's track; none for the placeholder lane of a kind without tracks.
    std::optional<int> trackIndex;
  };
  // The importable movies of the dropped files (folders searched, documents and the rest left out).
  using MediaOfDrop = std::function<std::vector<std::filesystem::path>(const std::vector<std::filesystem::path>&)>;

  // None (the drop is refused) unless pps > 0; a negative or not-a-number x ÷ pps gives 0.
  static std::optional<Drop> accept(const ViziState& state, double x, double pps, std::optional<int> trackIndex);
  // The last lane a drag reported entering stays lit when the one before reports leaving.
  static void setTargeted(std::optional<int>& targetLane, int lane, bool targeted);

  static void completeVideoDrop(ViziState& state, const Drop& drop, const std::vector<std::filesystem::path>& urls,
                                const MediaOfDrop& mediaOf);
  static void completeAudioDrop(ViziState& state, const Drop& drop, const std::vector<std::filesystem::path>& urls);

  // The button of an empty lane box.
  struct EmptyLaneButton {
    std::string symbol;
    std::string text;
    std::function<void()> press;
  };
  static EmptyLaneButton videoLaneButton(ViziState& state, std::optional<int> trackIndex, bool isBase);
  static EmptyLaneButton audioLaneButton(ViziState& state, std::optional<int> trackIndex);
};

}  // namespace tamrin
