/*
 * Builds, times, edits and serialises captions, each a list of timed words. Segmentation groups a
 * stream of words into captions, and the text and time range of a caption are derived from its
 * words instead of being stored. Editing the text keeps the word timings where it can and
 * otherwise spreads the new words evenly over the old range. The functions expect words in
 * ascending time order and do not sort them.
 */
#include "Engine/Document/Caption.h"

#include <algorithm>
#include <climits>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/DocumentFields.h"
#include "Engine/Document/DocumentList.h"
#include "Engine/Document/JsonFields.h"
#include "Engine/Document/UnicodeText.h"

namespace tamrin {

platform::CMTimeRange CaptionWord::timeRange() const {
  return platform::CMTimeRangeMake(start.cmTime(), duration.cmTime());
}

platform::CMTime CaptionWord::end() const { return platform::CMTimeAdd(start.cmTime(), duration.cmTime()); }

// Joins with single spaces, so splitting the result at whitespace gives the same words back as
// long as no word contains whitespace or is empty.
std::string Caption::text() const {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i].text;
  }
  return out;
}

// Looks only at the first start and the last end; gaps between words count as part of the range.
platform::CMTimeRange Caption::timeRange() const {
  if (words.empty()) return platform::CMTimeRangeMake(platform::kCMTimeZero, platform::kCMTimeZero);
  return platform::CMTimeRangeFromTimeToTime(words.front().start.cmTime(), words.back().end());
}

// A word stays active until the next one starts, so there is no flicker in pauses, and the last
// word stays active even after its end. With starts at 0, 1 and 2 s, a time of 1.5 s gives index
// 1. Before the first start there is no active word.
std::optional<std::int64_t> Caption::activeWordIndex(const platform::CMTime& time) const {
  if (words.empty() || platform::CMTimeCompare(time, words.front().start.cmTime()) < 0) return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (platform::CMTimeCompare(words[i].start.cmTime(), time) > 0) return static_cast<std::int64_t>(i - 1);
  }
  return static_cast<std::int64_t>(words.size() - 1);
}

Caption Caption::replacingText(const std::string& newText) const {
  const auto tokens = whitespaceSeparatedTokens(newText);
  // Blank text does not clear a caption, and a caption without words has no range to spread new
  // ones over; both return it unchanged.
  if (tokens.empty() || words.empty()) return *this;
  bool same = tokens.size() == words.size();
  for (std::size_t i = 0; same && i < tokens.size(); ++i) same = tokens[i] == words[i].text;
  if (same) return *this;
  Caption out{id, {}};
  // With equal counts each new token takes the timing of the word at its position, so correcting a
  // typo keeps the sync.
  if (tokens.size() == words.size()) {
    out.words = words;
    for (std::size_t i = 0; i < tokens.size(); ++i) out.words[i].text = tokens[i];
    return out;
  }
  // With a different count the old timings no longer map to words and are dropped; the identifier
  // and the overall range remain.
  out.words = Captions::words(tokens, timeRange());
  return out;
}

namespace Captions {

// Greedy single pass: each word joins the open caption if all limits allow it, or else closes that
// caption and starts the next. The limits apply to joining only, so a single word longer than
// maxChars still gets a caption of its own.
std::vector<Caption> segment(const std::vector<CaptionWord>& input, std::int64_t maxChars, std::int64_t maxWords,
                             double maxGap) {
  std::vector<Caption> result;
  std::vector<CaptionWord> open;
  std::int64_t openCount = 0;
  const auto close = [&] {
    result.push_back(Caption{platform::UUID::random(), std::move(open)});
    // A moved-from vector has unspecified contents; clearing makes it empty for the next caption.
    // The character count is not reset here, so whoever opens the next caption must set it.
    open.clear();
  };
  for (const auto& word : input) {
    std::string trimmed = trimmedWhitespace(word.text);
    if (trimmed.empty()) continue;
    // Counts what a reader sees as characters, not bytes, so an accented letter or a joined emoji
    // counts once.
    const auto n = static_cast<std::int64_t>(graphemeCount(trimmed));
    CaptionWord stored(std::move(trimmed), word.start.cmTime(), word.duration.cmTime());
    if (open.empty()) {
      open.push_back(std::move(stored));
      openCount = n;
      continue;
    }
    const double gap = platform::CMTimeGetSeconds(word.start.cmTime()) - platform::CMTimeGetSeconds(open.back().end());
    // The extra 1 is the space text() will insert: with maxChars 10, "hello" and "world" need 5 +
    // 5 + 1 = 11 and are split. Overlapping words have a negative gap and may join, and so may
    // words whose gap is not a number, because the test is negated.
    const bool joins = !(gap > maxGap) && static_cast<std::int64_t>(open.size()) < maxWords &&
                       openCount + n + 1 <= maxChars;
    if (joins) {
      open.push_back(std::move(stored));
      openCount += n + 1;
    } else {
      close();
      open.push_back(std::move(stored));
      openCount = n;
    }
  }
  if (!open.empty()) close();
  return result;
}

// Gives each token an equal share of the range. Three tokens over 3 s from 1 s start at 1, 2 and 3
// s and last 1 s each.
std::vector<CaptionWord> words(const std::vector<std::string>& tokens, const platform::CMTimeRange& range) {
  std::vector<CaptionWord> out;
  if (tokens.empty()) return out;
  // Token counts beyond the platform's 32-bit ratio arguments cannot be spread exactly.
  const auto t = static_cast<std::int32_t>(std::min<std::size_t>(tokens.size(), INT32_MAX));
  const platform::CMTime rangeEnd = platform::CMTimeRangeGetEnd(range);
  for (std::int32_t i = 0; i < t; ++i) {
    // Each start is computed from the whole range instead of by adding up durations, so rounding
    // does not accumulate. The end of one word uses the same expression as the start of the next,
    // which leaves no gap between them.
    const platform::CMTime start =
        platform::CMTimeAdd(range.start, platform::CMTimeMultiplyByRatio(range.duration, i, t));
    const platform::CMTime end =
        i + 1 == t ? rangeEnd : platform::CMTimeAdd(range.start, platform::CMTimeMultiplyByRatio(range.duration, i + 1, t));
    // Keeps rounding or a negative range from producing a negative duration.
    const platform::CMTime duration = platform::CMTimeMaximum(platform::kCMTimeZero, platform::CMTimeSubtract(end, start));
    out.emplace_back(tokens[static_cast<std::size_t>(i)], start, duration);
  }
  return out;
}

}  // namespace Captions

nlohmann::json toJson(const CaptionWord& word) {
  return {{"text", word.text}, {"start", toJson(word.start)}, {"duration", toJson(word.duration)}};
}

nlohmann::json toJson(const Caption& caption) {
  return {{"id", caption.id.uuidString()}, {"words", encodeList(caption.words)}};
}

nlohmann::json toJson(const CaptionStyle& style) {
  nlohmann::json json = {{"fontScale", style.fontScale},
                         {"position", std::string(rawValue(style.position))},
                         {"textColor", toJson(style.textColor)},
                         {"highlightColor", toJson(style.highlightColor)},
                         {"bold", style.bold},
                         {"backgroundOpacity", style.backgroundOpacity}};
  // The key is left out when no font is chosen, which the reader takes as none.
  if (style.fontName) json["fontName"] = *style.fontName;
  return json;
}

CaptionWord captionWordFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "CaptionWord");
  CaptionWord word(fields::string(json, "text").value_or(""), platform::kCMTimeZero, platform::kCMTimeZero);
  word.start = timeField(json, "start");
  word.duration = timeField(json, "duration");
  return word;
}

Caption captionFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "Caption");
  Caption caption{identifierOrRandom(json, "id"), {}};
  try {
    // The list is assigned only after all of it has decoded, so after a failure the words are
    // still empty and the identifier is kept. Other exception types pass through.
    caption.words = decodeListField(json, "words", captionWordFromJson);
  } catch (const DocumentCodingError&) {
    // One damaged word makes the list unreadable; the caption loads without words.
  }
  return caption;
}

CaptionStyle captionStyleFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "CaptionStyle");
  // Starts from the default style, so absent numbers, flags and colours keep their defaults.
  CaptionStyle style;
  style.fontScale = fields::numberOr(json, "fontScale", style.fontScale);
  if (const auto raw = fields::string(json, "position")) {
    // An unknown position becomes the lower third, whereas a missing one leaves the default
    // style's position.
    style.position = titlePositionFromRaw(*raw).value_or(TitlePosition::lowerThird);
  }
  if (const auto* v = fields::member(json, "textColor")) style.textColor = rgbColorFromJson(*v);
  if (const auto* v = fields::member(json, "highlightColor")) style.highlightColor = rgbColorFromJson(*v);
  style.bold = fields::booleanOr(json, "bold", style.bold);
  style.backgroundOpacity = fields::numberOr(json, "backgroundOpacity", style.backgroundOpacity);
  style.fontName = fields::string(json, "fontName");
  return style;
}

}  // namespace tamrin
