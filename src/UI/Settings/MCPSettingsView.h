#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "Platform/Observation/Subscription.h"
#include "VelkaMCP/ConsentState.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tamrin {

class MCPRecentActivitySection;
class TamrinMCPService;

// The Settings pane through which the user lets an AI agent drive the editor: what the feature
// does, the main switch and, while agent control is on, the write and destructive permissions,
// the connection status and the two ready-made registrations for agent clients; below, the
// recent agent activity. A view over the service: it redraws whenever the service announces a
// change and keeps no state of its own.
class MCPSettingsView final : public QWidget {
 public:
  static constexpr int paneWidth = 520;
  static constexpr int paneHeight = 620;
  static constexpr qint64 frameMilliseconds = 16;
  static constexpr qint64 longestPauseMilliseconds = 500;

  // One copyable connection value under its title.
  struct ConnectField {
    QWidget* box = nullptr;
    QLabel* title = nullptr;
    QPlainTextEdit* value = nullptr;
    QToolButton* copy = nullptr;
  };

  explicit MCPSettingsView(std::shared_ptr<TamrinMCPService> service, QWidget* parent = nullptr);
  ~MCPSettingsView() override;

  QCheckBox* mainSwitch() const { return mainSwitch_; }
  QCheckBox* writeSwitch() const { return writeSwitch_; }
  QCheckBox* destructiveSwitch() const { return destructiveSwitch_; }
  // The pane's column, for the sections below the switches.
  QVBoxLayout* column() const { return column_; }
  // What holds the column: it scrolls when the column needs more than the pane's frame.
  QScrollArea* content() const { return content_; }
  QLabel* statusLabel() const { return statusText_; }
  QLabel* statusSymbol() const { return statusSymbol_; }
  const ConnectField& commandField() const { return command_; }
  const ConnectField& snippetField() const { return snippet_; }
  QLabel* noBridgeLine() const { return noBridge_; }
  MCPRecentActivitySection* activity() const { return activity_; }

  // The status line's words and symbol for a connection state.
  static std::string statusText(const velka::ConsentState::Connection& connection);
  static const char* statusSymbol(const velka::ConsentState::Connection& connection);

  // What the service has now. Its changes are followed at most once a frame, and less often
  // while its own redraws are long.
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ConnectField connectField(const QString& title);
  static void showValue(ConnectField& field, const std::string& value);
  bool switchesShowConsent() const;

  std::shared_ptr<TamrinMCPService> service_;
  QScrollArea* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QCheckBox* mainSwitch_ = nullptr;
  QCheckBox* writeSwitch_ = nullptr;
  QCheckBox* destructiveSwitch_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* status_ = nullptr;
  QLabel* statusSymbol_ = nullptr;
  QLabel* statusText_ = nullptr;
  ConnectField command_;
  ConnectField snippet_;
  QLabel* noBridge_ = nullptr;
  MCPRecentActivitySection* activity_ = nullptr;
  platform::Subscription changes_;
  QTimer refreshDue_;
  QElapsedTimer refreshed_;
  qint64 pauseMilliseconds_ = frameMilliseconds;
  bool switchCheckPosted_ = false;
  // A change arrived while the window was closed: shown again, the pane reads the service anew.
  bool stale_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tamrin
