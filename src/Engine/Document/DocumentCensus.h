#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamrin {

// What one stored project may hold, far above any real project: a list of tens of thousands of
// clips is an edit no one makes, while each of its elements, a few bytes of text, becomes a whole
// value once read.
struct DocumentCensus {
  static constexpr std::size_t maximumTracks = 1'000;
  static constexpr std::size_t maximumClips = 20'000;
  static constexpr std::size_t maximumEffects = 100'000;
  static constexpr std::size_t maximumKeyframes = 1'000'000;
  static constexpr std::size_t maximumTitles = 10'000;
  static constexpr std::size_t maximumStickers = 10'000;
  static constexpr std::size_t maximumCaptions = 100'000;
  static constexpr std::size_t maximumCaptionWords = 1'000'000;
  static constexpr std::size_t maximumMarkers = 100'000;
  // Every JSON value of the text, each becoming a node of the parsed tree.
  static constexpr std::size_t maximumValues = 4'000'000;

  // Counts the elements of every list by the key that holds it, over the whole text and before
  // anything is built; throws DocumentCodingError (dataCorrupted, at that key) at the first kind
  // found beyond its bound. Text that is not JSON, or nests too deep, passes: the reader then
  // refuses it in its own words.
  static void check(std::string_view text);
  // The same count over the tree of a document about to be written.
  static void check(const nlohmann::json& document);
};

}  // namespace tamrin
