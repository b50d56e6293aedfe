/*
 * Builds the fixed-size Settings window around a single MCPSettingsView that fills it without
 * margins.
 */
#include "UI/Settings/SettingsWindow.h"

#include <QVBoxLayout>

#include "Localization/L10n.h"
#include "UI/Settings/MCPSettingsView.h"

namespace tamrin {

SettingsWindow::SettingsWindow(std::shared_ptr<TamrinMCPService> service, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(QString::fromStdString(L10n::tr("Settings", {}, "Settings window title")));
  setFixedSize(width, height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  mcp_ = new MCPSettingsView(std::move(service), this);
  layout->addWidget(mcp_);
}

// Showing a window that is already visible does not bring it forward, hence the raise and the
// activation after it.
void SettingsWindow::present() {
  show();
  raise();
  activateWindow();
}

}  // namespace tamrin
