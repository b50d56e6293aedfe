/*
 * Builds the list of actions possible for a file, then shows them as a popup menu. Each action
 * holds its own copy of the path, so it still works after the list and the caller's path are gone.
 * Whether an action succeeded is not reported to the user.
 */
#include "UI/Export/SharePicker.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "Localization/L10n.h"

namespace tamrin::SharePicker {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string tr(const char* key) { return L10n::tr(key, {}, "Share picker"); }

}  // namespace

std::vector<Service> services(const std::filesystem::path& file) {
  std::error_code error;
  // The overload taking an error code does not throw, so a file that cannot be examined gives an
  // empty list, as do a relative path and a directory.
  if (!file.is_absolute() || !std::filesystem::is_regular_file(file, error)) return {};
  const QString path = QString::fromStdString(file.string());
  std::vector<Service> list;
  list.push_back({tr("Copy File"), "share.copy", [path] {
                    // The clipboard takes ownership of this object, so it must not be deleted
                    // here.
                    auto* data = new QMimeData;
                    data->setUrls({QUrl::fromLocalFile(path)});
                    data->setText(path);
                    QGuiApplication::clipboard()->setMimeData(data);
                    return true;
                  }});
  list.push_back({tr("Open in Default App"), "share.open",
                  [path] { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }});
  // The path goes to the helper as one argument, never through a shell.
  const QString mail = QStandardPaths::findExecutable("xdg-email");
  if (!mail.isEmpty()) {
    list.push_back({tr("Send by Email…"), "share.email",
                    [mail, path] { return QProcess::startDetached(mail, {"--attach", path}); }});
  }
  return list;
}

QMenu* show(QWidget* anchor, const std::filesystem::path& file) {
  if (!anchor) return nullptr;
  auto list = services(file);
  if (list.empty()) return nullptr;
  auto* menu = new QMenu(anchor);
  menu->setObjectName("share.picker");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (auto& service : list) {
    QAction* action = menu->addAction(qs(service.title));
    action->setObjectName(qs(service.identifier));
    // The menu is the connection's context, so the stored action goes away with it.
    QObject::connect(action, &QAction::triggered, menu, [perform = std::move(service.perform)] { (void)perform(); });
  }
  // Returns at once, unlike exec, so the menu is still open when the caller gets the pointer.
  menu->popup(anchor->mapToGlobal(QPoint(0, 0)));
  return menu;
}

}  // namespace tamrin::SharePicker
