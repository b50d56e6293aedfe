#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Observation/Subscription.h"
#include "Platform/System/UUID.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;

namespace tamrin {

class PlaybackController;
class ViziState;

// The selected clip ids as one refresh saw them. While the state's selection revision holds, a
// snapshot shares the last one's ids, so refreshes during a drag over a large selection copy and
// compare none of them.
struct PanelSelectionSnapshot {
  std::uint64_t revision = 0;
  std::shared_ptr<const std::set<platform::UUID>> ids = std::make_shared<const std::set<platform::UUID>>();

  static PanelSelectionSnapshot of(const ViziState& state, const PanelSelectionSnapshot* last);
  const std::set<platform::UUID>& operator*() const { return *ids; }
  friend bool operator==(const PanelSelectionSnapshot& a, const PanelSelectionSnapshot& b) {
    return a.ids == b.ids || *a.ids == *b.ids;
  }
};

// A section of the inspector that redraws from the editor state: every announcement of the
// state or the player posts one refresh per event-loop turn, which reads the state after the
// write. A refresh only sets controls (signals blocked); it never writes.
class InspectorObservingSection : public QWidget {
 public:
  InspectorObservingSection(ViziState& state, PlaybackController& playback, QWidget* parent);
  ~InspectorObservingSection() override;

  // Runs a pending refresh now (tests and benchmarks paint right after a write).
  void refreshNow();
  void scheduleRefresh();

 protected:
  virtual void refresh() = 0;

  ViziState& state_;
  PlaybackController& playback_;

 private:
  std::vector<platform::Subscription> subscriptions_;
  bool refreshPosted_ = false;
};

namespace InspectorControls {

// A text of the default table in the current language.
std::string loc(const char* key, const char* comment);

// Upper-cased, caption font, bold, supporting-text tone.
QLabel* heading(const std::string& text, QWidget* parent);
// Small caption text in the supporting-text tone, wrapping; plain text.
QLabel* caption(const std::string& text, QWidget* parent);
QPushButton* button(const std::string& text, QWidget* parent, std::function<void()> action);
// A pop-up menu; `choose` gets the chosen row.
QComboBox* menu(const std::vector<std::string>& entries, QWidget* parent, std::function<void(int)> choose);
void setMenuIndex(QComboBox& menu, int index);
void setText(QLabel& label, const std::string& text);
void setChecked(QAbstractButton& button, bool on);

}  // namespace InspectorControls

}  // namespace tamrin
