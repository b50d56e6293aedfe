/*
 * Keeps at most one login sheet in step with the presenting flag: raising the flag opens one, and
 * its finished signal lowers the flag again.
 */
#include "VelkaUpdate/Views/VelkaLoginSheetPresenter.h"

#include <QWidget>

#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/Views/VelkaLoginView.h"

namespace velka {

VelkaLoginSheetPresenter::VelkaLoginSheetPresenter(VelkaAuth& auth, QWidget* window)
    : QObject(window), auth_(auth), window_(window) {
  subscription_ = auth_.observePresentingLogin([this](bool presenting) { presentingChanged(presenting); });
}

VelkaLoginView* VelkaLoginSheetPresenter::sheet() const { return sheet_.data(); }

VelkaLoginSheetPresenter::~VelkaLoginSheetPresenter() {
  subscription_ = {};
  if (sheet_) delete sheet_.data();
}

void VelkaLoginSheetPresenter::presentingChanged(bool presenting) {
  if (!presenting) {
    if (sheet_) sheet_->reject();
    return;
  }
  if (sheet_ || !window_) return;
  auto* sheet = new VelkaLoginView(auth_, auth_.pendingLoginMode().value(), window_);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    // Cleared before the flag is lowered, so the resulting notification finds no sheet to reject
    // again. The dialog deletes itself later, yet a new request can already open another.
    if (sheet_ == sheet) sheet_ = nullptr;
    auth_.setPresentingLogin(false);
  });
  sheet->open();
}

}  // namespace velka
