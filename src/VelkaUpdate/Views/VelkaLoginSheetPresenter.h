#pragma once

#include <QObject>
#include <QPointer>

#include "Platform/Observation/Subscription.h"

class QWidget;

// Shows the sign-in sheet over the main window while the session owner asks for it, built for
// the pending mode of that moment; closing the sheet lowers the request, and lowering the
// request closes the sheet. Main thread.

namespace velka {

class VelkaAuth;
class VelkaLoginView;

class VelkaLoginSheetPresenter final : public QObject {
 public:
  VelkaLoginSheetPresenter(VelkaAuth& auth, QWidget* window);
  ~VelkaLoginSheetPresenter() override;

  VelkaLoginView* sheet() const;

 private:
  void presentingChanged(bool presenting);

  VelkaAuth& auth_;
  QPointer<QWidget> window_;
  QPointer<VelkaLoginView> sheet_;
  platform::Subscription subscription_;
};

}  // namespace velka
