#pragma once

#include <QWidget>

#include <vector>

#include "Engine/Export/ExportPreflightSummary.h"

class QLabel;

namespace tamrin {

// The export popover's read-only summary of what an export would write: the heading, seven rows
// of label and value (the same words as the export's review alert) and one orange line per
// warning. Built afresh from each summary; no state, no actions. GUI thread only.
class ExportPreflightSection : public QWidget {
  Q_OBJECT

 public:
  explicit ExportPreflightSection(ExportPreflightSummary summary, QWidget* parent = nullptr);

  const ExportPreflightSummary& summary() const { return summary_; }
  QLabel& heading() const { return *heading_; }
  // The rows' label and value, in order.
  const std::vector<std::pair<QLabel*, QLabel*>>& rows() const { return rows_; }
  const std::vector<QLabel*>& warnings() const { return warnings_; }

 private:
  ExportPreflightSummary summary_;
  QLabel* heading_ = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> rows_;
  std::vector<QLabel*> warnings_;
};

}  // namespace tamrin
