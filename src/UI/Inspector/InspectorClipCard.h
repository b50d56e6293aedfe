#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstddef>

#include "Editor/ViziState.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tamrin {

class InspectorFramingSection;
class InspectorView;

// The clip card: heading, the primary clip's name with the batch line, the Picture-in-Picture
// and enable buttons, the quick framing rows and the copy/paste style row with its popover. The
// popover's choices live in the panel, so they survive reopening and selection changes.
class InspectorClipCard : public QWidget {
 public:
  InspectorClipCard(InspectorView& panel, ViziState& state, QWidget* parent = nullptr);

  void refresh();

  QLabel& nameLabel() const { return *name_; }
  QLabel& batchLine() const { return *batch_; }
  QToolButton& pipButton() const { return *pip_; }
  QToolButton& enableButton() const { return *enable_; }
  QPushButton& copyStyleButton() const { return *copyStyle_; }
  QPushButton& pasteStyleButton() const { return *pasteStyle_; }
  InspectorFramingSection& framing() const { return *framing_; }
  // The open paste-style popover, or null.
  QWidget* pastePopover() const { return popover_; }
  void openPastePopover();

 private:
  QWidget* buildPastePopover();
  void applyPaste();

  InspectorView& panel_;
  ViziState& state_;
  QWidget* nameBlock_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* batch_ = nullptr;
  // The selection line and its spoken hint, worded again only when the count of selected clips
  // changes: a drag over many clips refreshes the card at every step.
  std::size_t wordedCount_ = 0;
  QString batchSummary_;
  QString batchHint_;
  QToolButton* pip_ = nullptr;
  QToolButton* enable_ = nullptr;
  InspectorFramingSection* framing_ = nullptr;
  QPushButton* copyStyle_ = nullptr;
  QPushButton* pasteStyle_ = nullptr;
  QPointer<QWidget> popover_;
};

}  // namespace tamrin
