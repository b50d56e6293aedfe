/*
 * Shows a modal alert, blocks in its own event loop until it ends and maps the clicked button back
 * to its index. A shared pointer to the box on screen lets presented() and dismiss() reach it from
 * code running inside that loop.
 */
#include "UI/Settings/MCPConfirmationAlert.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <vector>

namespace tamrin::MCPConfirmationAlert {
namespace {

// QPointer clears itself when the box is destroyed, so it can't dangle.
QPointer<QMessageBox>& current() {
  static QPointer<QMessageBox> box;
  return box;
}

}  // namespace

std::optional<std::size_t> run(const TamrinMCPService::ConfirmationAlert& alert) {
  QMessageBox box;
  box.setObjectName(QStringLiteral("mcpConfirmationAlert"));
  box.setWindowModality(Qt::ApplicationModal);
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(alert.messageText));
  box.setInformativeText(QString::fromStdString(alert.informativeText));
  // The summary comes from an agent's arguments: whatever it holds is shown as written.
  for (auto* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  std::vector<QAbstractButton*> buttons;
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    auto* button = box.addButton(QString::fromStdString(alert.buttons[i]),
                                 i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    button->setObjectName(QStringLiteral("mcpAlertButton%1").arg(i));
    buttons.push_back(button);
  }
  if (!buttons.empty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  // The second button answers Escape; with a single button none is assigned here.
  if (buttons.size() > 1) box.setEscapeButton(buttons[1]);
  auto& presented = current();
  // exec() runs a nested loop in which another alert may start, so the outer box is put back once
  // the inner one ends.
  const QPointer<QMessageBox> previous = presented;
  presented = &box;
  const int result = box.exec();
  presented = previous;
  // Dismissed from outside: no button ended it.
  if (result == QMessageBox::Cancel && box.clickedButton() == nullptr) return std::nullopt;
  QAbstractButton* ended = box.clickedButton();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i] == ended) return i;
  return std::nullopt;
}

QMessageBox* presented() { return current().data(); }

void dismiss() {
  // Ends exec() with no clicked button, which run() reports as nullopt.
  if (auto* box = current().data()) box->done(QMessageBox::Cancel);
}

}  // namespace tamrin::MCPConfirmationAlert
