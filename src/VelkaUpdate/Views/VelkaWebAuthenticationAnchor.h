#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "VelkaUpdate/VelkaWebAuthenticationSession.h"

// The window the sign-in sheet lives in, held weakly, and the reader that keeps it current as
// the sheet's content enters or leaves a window. The presenting-window function a sheet gives
// its web session reads only this: no anchor or no window means no provider page.

namespace velka {

class VelkaWebAuthenticationAnchor {
 public:
  QWidget* window() const { return window_; }
  void setWindow(QWidget* window) { window_ = window; }

  // Holds the anchor weakly; returns the window's identity while both live.
  static VelkaWebAuthenticationSession::PresentingWindow presentingWindow(
      const std::shared_ptr<VelkaWebAuthenticationAnchor>& anchor);

 private:
  QPointer<QWidget> window_;
};

// Records into the anchor the window that hosts `content`, now and whenever it moves.
class VelkaWebAuthenticationAnchorReader final : public QObject {
 public:
  VelkaWebAuthenticationAnchorReader(QWidget* content, std::shared_ptr<VelkaWebAuthenticationAnchor> anchor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void record();

  QPointer<QWidget> content_;
  std::shared_ptr<VelkaWebAuthenticationAnchor> anchor_;
};

}  // namespace velka
