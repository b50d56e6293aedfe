#pragma once

#include <QWidget>

#include <optional>

#include "Editor/ViziState.h"
#include "UI/Inspector/InspectorClipInfoRows.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamrin {

// The Info tab: the primary clip's stored facts and what its speed map makes of them, with the
// missing-source warning and its Relink… button. Rows are rebuilt only when their texts change.
class InspectorClipInfoSection : public QWidget {
 public:
  explicit InspectorClipInfoSection(ViziState& state, QWidget* parent = nullptr);

  void refresh();
  // The label/value pairs shown, in order (empty without a clip).
  std::vector<InspectorClipInfoRows::Row> shownRows() const;
  QWidget& missingSourceRow() const { return *missing_; }

 private:
  void rebuild(const InspectorClipInfoRows& rows);
  bool selectedClipSourceMissing() const;
  void relinkSelectedClip();

  ViziState& state_;
  QLabel* empty_ = nullptr;
  QWidget* missing_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  std::optional<InspectorClipInfoRows> shown_;
};

}  // namespace tamrin
