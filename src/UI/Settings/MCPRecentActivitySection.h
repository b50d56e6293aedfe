#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "VelkaMCP/AuditEntry.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tamrin {

class TamrinMCPService;

// One audit entry of the section: tool and time, the phase word and, when there is one, the
// detail. Spoken as one element: its label the entry's sentence, its value the time.
class MCPActivityRow final : public QWidget {
  Q_OBJECT

 public:
  MCPActivityRow(const velka::AuditEntry& entry, QWidget* parent);
  // Shows another entry in the same widgets: a burst of entries moves rows from the bottom of the
  // list to its top rather than making and laying out new ones.
  void showEntry(const velka::AuditEntry& entry);
  const QString& spokenLabel() const { return label_; }
  const QString& spokenTime() const { return time_; }

 private:
  QVBoxLayout* column_ = nullptr;
  QLabel* tool_ = nullptr;
  QLabel* timeLine_ = nullptr;
  QLabel* phase_ = nullptr;
  QLabel* detail_ = nullptr;
  QString label_;
  QString time_;
};

// The lower part of the agent settings pane: the newest agent audit entries, the line that says
// when the audit log is unusable or an export failed, and the export of the whole retained log.
// Audit texts are plain text. Re-read by the pane as the service changes, at most once a frame.
class MCPRecentActivitySection final : public QWidget {
 public:
  static constexpr int maximumListHeight = 160;
  static constexpr int emptyMinimumHeight = 76;

  explicit MCPRecentActivitySection(std::shared_ptr<TamrinMCPService> service, QWidget* parent = nullptr);

  // What the service has now; while the window is closed, once it shows again.
  void refresh();

  QPushButton& exportButton() const { return *export_; }
  // Hidden while there is nothing to report.
  QLabel& problemLine() const { return *problem_; }
  QLabel& emptyLine() const { return *empty_; }
  QScrollArea& list() const { return *list_; }
  std::vector<MCPActivityRow*> rows() const;
  int dividerCount() const;

  // The entry's time as hour, minute and second in the current locale.
  static std::string timeText(velka::AuditDate at);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showHeader();
  void showRows();
  void showEntries(const std::vector<velka::AuditEntry>& entries);

  std::shared_ptr<TamrinMCPService> service_;
  QPushButton* export_ = nullptr;
  QWidget* problemRow_ = nullptr;
  QLabel* problem_ = nullptr;
  QLabel* empty_ = nullptr;
  QScrollArea* list_ = nullptr;
  QWidget* listBody_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  std::vector<velka::AuditEntry> shown_;
};

}  // namespace tamrin
