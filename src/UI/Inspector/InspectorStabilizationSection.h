#pragma once

#include <functional>
#include <memory>

#include "Engine/Analysis/StabilizationAnalyzer.h"
#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorSlider.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tamrin {

class ChromeChoiceButton;

// Stabilization of the primary clip: start, follow and cancel the analysis, choose the mode,
// switch and weigh the stored correction, see its zoom cost and whether the clip outgrew the
// analysed range. Every action goes through the editor state's stabilization controller.
class InspectorStabilizationSection : public InspectorObservingSection {
 public:
  InspectorStabilizationSection(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);

  // The analyser a new analysis uses; the default one unless a host replaces it.
  std::function<std::shared_ptr<StabilizationAnalyzing>()> makeAnalyzer = [] {
    return std::make_shared<DefaultStabilizationAnalyzer>();
  };

  QPushButton& analyzeButton() const { return *analyze_; }
  QPushButton& cancelButton() const { return *cancel_; }
  QLabel& progressText() const { return *progressText_; }
  ChromeChoiceButton& smoothButton() const { return *smooth_; }
  ChromeChoiceButton& tripodButton() const { return *tripod_; }
  QCheckBox& enabledToggle() const { return *enabled_; }
  InspectorSlider& strengthSlider() const { return *strength_; }
  QLabel& cropLine() const { return *cropLine_; }
  QLabel& coverageWarning() const { return *coverage_; }
  QPushButton& removeButton() const { return *remove_; }
  QLabel& explanation() const { return *explanation_; }

 protected:
  void refresh() override;

 private:
  QPushButton* analyze_;
  QWidget* progress_;
  QProgressBar* progressBar_;
  QLabel* progressText_;
  QPushButton* cancel_;
  QWidget* modeRow_;
  ChromeChoiceButton* smooth_;
  ChromeChoiceButton* tripod_;
  QWidget* stored_;
  QCheckBox* enabled_;
  InspectorSlider* strength_;
  QLabel* cropLine_;
  QLabel* coverage_;
  QPushButton* remove_;
  QLabel* explanation_;
};

}  // namespace tamrin
