#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Text/TextStyle.h"

namespace platform {

// One paragraph shaped and broken into lines, ready to be measured and drawn on a `TextCanvas`.
// Lines are stacked from the top; positions are in pixels. Needs the Qt Gui application
// (TextError(noApplication) otherwise); layouts may be made and drawn on any thread.
class TextLayout {
 public:
  // Lines broken at word boundaries (inside a word only when it alone is wider than `width`),
  // each aligned within `width`. Line feeds start new lines. TextError(invalidSize) when `width`
  // is not finite and positive.
  static TextLayout wrapped(std::string_view utf8, const TextStyle& style, double width);

  // One line that never breaks (line feeds are laid out as spaces). With `maxWidth`, a line wider
  // than that is cut at the end at a character boundary, with no ellipsis.
  static TextLayout singleLine(std::string_view utf8, const TextStyle& style,
                               std::optional<double> maxWidth = std::nullopt);

  TextLayout(TextLayout&&) noexcept;
  TextLayout& operator=(TextLayout&&) noexcept;
  ~TextLayout();

  // The laid-out text (after any cut), and its length in UTF-16 code units.
  std::string text() const;
  std::size_t utf16Length() const;
  const TextStyle& style() const;
  ResolvedFont font() const;

  int lineCount() const;
  // The wrap width for wrapped layouts, the line's natural width for a single line.
  double width() const;
  // The widest line's natural width.
  double naturalWidth() const;
  // Sum of the line heights (ascent + descent + leading of each line, unrounded).
  double height() const;
  // Of the first and the last line.
  double ascent() const;
  double descent() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit TextLayout(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
