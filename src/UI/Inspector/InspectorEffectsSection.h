#pragma once

#include <QWidget>

#include <vector>

#include "Editor/ViziState.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tamrin {

class InspectorSpokenSlider;

// The primary clip's effects: an add menu of the six kinds, and per effect its amount, a remove
// button and its amount envelope. The amount and the removal reach every selected video clip
// carrying the same effect; the keyframe buttons act on the primary clip alone. Row widgets are
// made once and bound to whichever effects the primary clip shows.
class InspectorEffectsSection : public QWidget {
 public:
  explicit InspectorEffectsSection(ViziState& state, QWidget* parent = nullptr);

  void refresh();

  QToolButton& addMenuButton() const { return *add_; }
  QLabel& emptyText() const { return *empty_; }
  struct Row {
    platform::UUID id;
    std::optional<ClipEffectKind> kind;  // the kind its texts name
    QWidget* widget = nullptr;
    InspectorSpokenSlider* amount = nullptr;
    QToolButton* remove = nullptr;
    QWidget* addKeyframe = nullptr;
    QWidget* clear = nullptr;
    QLabel* envelope = nullptr;
  };
  const std::vector<Row>& rows() const { return rows_; }

 private:
  Row makeRow();
  void bind(Row& row, const ClipEffect& effect);
  // The row's effect at the time it is used, not when the row was made.
  platform::UUID rowEffect(const QWidget* widget) const;

  ViziState& state_;
  QToolButton* add_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  std::vector<Row> rows_;   // one per effect shown
  std::vector<Row> spare_;  // hidden, for the next effects
};

}  // namespace tamrin
