#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Observation/Subscription.h"
#include "UI/Inspector/InspectorSliderA11y.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tamrin {

class PlaybackController;
class ViziState;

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
// Makes the slider speak `spoken` as its accessible value (instead of its step number).
void setSpokenValue(QSlider& slider, const std::string& spoken);

}  // namespace InspectorControls

// A labelled slider row over a closed range, 10,000 steps with exact ends, showing its value as
// text. Every change is reported; a press and a release are reported too (a keyboard or
// accessibility step counts as press, change, release).
class InspectorSliderRow : public QWidget {
 public:
  using Unit = InspectorSliderA11y::Unit;
  InspectorSliderRow(const std::string& label, double minimum, double maximum, Unit unit, QWidget* parent);

  std::function<void(double)> onChange;
  std::function<void(bool)> onEditing;  // true at a press, false at a release

  double value() const { return value_; }
  // Sets the knob without reporting anything.
  void setValue(double value);
  void setRange(double minimum, double maximum);
  // A bare slider: no title and no value text above it.
  void setTitleLineVisible(bool visible);
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  QSlider& slider() const { return *slider_; }
  QLabel& valueLabel() const { return *valueText_; }
  // The value as the row prints it ("%.2f" and the unit's sign).
  static std::string valueText(double value, Unit unit);

  static constexpr int kSteps = 10000;

 private:
  double toValue(int position) const;
  int toPosition(double value) const;
  void showValue();

  QSlider* slider_;
  QLabel* title_;
  QLabel* valueText_;
  double minimum_;
  double maximum_;
  Unit unit_;
  double value_ = 0;
};

}  // namespace tamrin
