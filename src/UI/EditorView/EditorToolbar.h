#pragma once

#include <QLabel>
#include <QWidget>

#include "UI/EditorView/EditorChromeButton.h"

namespace tamrin {

class EditorView;

// The first row: library, previous versions, import, export, the export spinner, the jobs
// button and the two one-line status texts (plain text, one line, truncated).
class EditorToolbar : public QWidget {
  Q_OBJECT

 public:
  EditorToolbar(EditorView& view, QWidget* parent = nullptr);
  void refresh();

  EditorChromeButton& libraryButton() const { return *library_; }
  EditorChromeButton& previousVersionsButton() const { return *previousVersions_; }
  EditorChromeButton& importButton() const { return *import_; }
  EditorChromeButton& exportButton() const { return *export_; }
  QWidget& spinner() const { return *spinner_; }
  QLabel& importStatus() const { return *importStatus_; }
  QLabel& status() const { return *status_; }

 private:
  EditorView& view_;
  EditorChromeButton* library_ = nullptr;
  EditorChromeButton* previousVersions_ = nullptr;
  EditorChromeButton* import_ = nullptr;
  EditorChromeButton* export_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* importStatus_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tamrin
