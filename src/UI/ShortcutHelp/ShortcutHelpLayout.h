#pragma once

namespace tamrin {

// The keyboard-shortcut sheet's measures, in points.
struct ShortcutHelpLayout {
  static constexpr int tightSpacing = 8;
  static constexpr int relatedSpacing = 16;
  static constexpr int contentInset = 16;
  static constexpr int sheetWidth = 720;
  static constexpr int sheetHeight = 560;
  static constexpr int keyColumnWidth = 104;
  // Cards of at least this width, as many to a row as fit (two at the sheet's width).
  static constexpr int minimumCardWidth = 300;
  static constexpr int cardPadding = 12;
  static constexpr int cardRadius = 8;

  ShortcutHelpLayout() = delete;
};

}  // namespace tamrin
