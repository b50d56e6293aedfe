#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "Platform/Observation/Subscription.h"
#include "UI/Panels/EditorJobStatusRules.h"

class QFrame;

namespace tamrin {

class ViziState;

// The toolbar's job control: nothing while no import, proxy or export job exists; otherwise a
// borderless button (spinner while a job runs, clock or warning symbol, one-line summary) that
// toggles the jobs popover, whose blocks follow the jobs live and whose buttons call the state's
// own cancel, retry and reveal. Keeps no job data. GUI thread only.
class EditorJobStatusButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit EditorJobStatusButton(ViziState& state, QWidget* parent = nullptr);
  ~EditorJobStatusButton() override;

  static EditorJobStatusRules::Jobs jobsOf(ViziState& state);
  bool isPresented() const { return popover_ != nullptr; }
  void setPresented(bool on);
  // The open popover, else null.
  QFrame* popover() const { return popover_; }
  // Re-reads the jobs now (what the posted refresh does).
  void refresh();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildPopover();

  ViziState& state_;
  EditorJobStatusRules::Jobs jobs_;
  QWidget* spinner_ = nullptr;
  QPointer<QFrame> popover_;
  platform::Subscription subscription_;
};

}  // namespace tamrin
