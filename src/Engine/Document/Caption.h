#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/RGBColor.h"
#include "Engine/Document/TitlePosition.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// One recognised word, placed on the project timeline.
struct CaptionWord {
  std::string text;
  CodableCMTime start;
  CodableCMTime duration;

  CaptionWord(std::string text, const platform::CMTime& start, const platform::CMTime& duration)
      : text(std::move(text)), start(start), duration(duration) {}

  platform::CMTimeRange timeRange() const;
  platform::CMTime end() const;

  bool operator==(const CaptionWord&) const = default;
};

// One caption line; its words are in time order.
struct Caption {
  platform::UUID id;
  std::vector<CaptionWord> words;

  // The words joined by single spaces.
  std::string text() const;
  // First word's start to last word's end; 0…0 without words.
  platform::CMTimeRange timeRange() const;
  // The last word starting at or before `time` (word ends are not consulted).
  std::optional<std::int64_t> activeWordIndex(const platform::CMTime& time) const;
  // New words for an edited text, keeping the timing where the word count allows.
  Caption replacingText(const std::string& text) const;

  bool operator==(const Caption&) const = default;
};

// How every caption of a project looks.
struct CaptionStyle {
  double fontScale = 0.06;
  TitlePosition position = TitlePosition::lowerThird;
  RGBColor textColor = RGBColor::white();
  RGBColor highlightColor{1, 0.85, 0.1};
  bool bold = true;
  double backgroundOpacity = 0.4;
  std::optional<std::string> fontName;

  bool operator==(const CaptionStyle&) const = default;
};

namespace Captions {
// Groups recognised words into lines: a new line starts at a pause longer than maxGap seconds,
// after maxWords words, or when the line would grow beyond maxChars characters.
std::vector<Caption> segment(const std::vector<CaptionWord>& words, std::int64_t maxChars, std::int64_t maxWords,
                             double maxGap);
// Spreads tokens evenly over a range; the last ends exactly at the range's end.
std::vector<CaptionWord> words(const std::vector<std::string>& tokens, const platform::CMTimeRange& spanning);
}  // namespace Captions

nlohmann::json toJson(const CaptionWord& word);
nlohmann::json toJson(const Caption& caption);
nlohmann::json toJson(const CaptionStyle& style);
// Each throws only when `json` is not an object.
CaptionWord captionWordFromJson(const nlohmann::json& json);
Caption captionFromJson(const nlohmann::json& json);
CaptionStyle captionStyleFromJson(const nlohmann::json& json);

}  // namespace tamrin
