#pragma once

#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <memory>
#include <optional>

#include "Editor/ViziState.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "UI/EditorView/EditorChromeButton.h"
#include "UI/EditorView/FootageFrameRateProbe.h"

namespace tamrin {

// The project bar's frame-rate pill: the project's rate, a menu of presets and "Match footage",
// and an orange warning while the footage runs at another rate than the project. Owns the probe
// that measures the footage; a new footage source cancels the running measurement.
class ProjectFrameRatePill : public QWidget {
  Q_OBJECT

 public:
  explicit ProjectFrameRatePill(ViziState& state, QWidget* parent = nullptr);
  ~ProjectFrameRatePill() override;

  // The project with this rate (every other field kept), assigned even when it is the same.
  void apply(const FrameRate& rate);
  void refresh();

  FootageFrameRateProbe& probe() const { return *probe_; }
  EditorPillButton& menuButton() const { return *button_; }
  QMenu& menu() const { return *menu_; }
  QAction& matchFootageAction() const { return *match_; }
  // Shown only with a deviation; its tooltip is the deviation text.
  const QLabel& warning() const { return *warning_; }

 private:
  void remeasure(const std::optional<MediaReference>& source);

  ViziState& state_;
  std::shared_ptr<FootageFrameRateProbe> probe_;
  EditorPillButton* button_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* match_ = nullptr;
  QLabel* warning_ = nullptr;
  std::optional<MediaReference> measuredSource_;
  bool hasMeasured_ = false;
  std::optional<platform::CancellationToken> measuring_;
  platform::Subscription probeChanged_;
};

}  // namespace tamrin
