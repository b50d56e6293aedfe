#pragma once

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Update/SoftwareUpdater.h"

class QDialog;
class QWidget;

namespace tamrin {

// The update component's window: a found release with its notes as plain text and "Download";
// once downloaded, where it lies with "Show in Files". It never opens what was downloaded.
// Main thread; the windows are window-modal over the main window.
class UpdateOfferWindow final : public platform::SoftwareUpdater::UserDriver {
 public:
  explicit UpdateOfferWindow(QWidget* window);
  ~UpdateOfferWindow() override;

  void showUpdateFound(const platform::AppcastItem& item, std::function<void(bool download)> reply) override;
  void showUpToDate() override;
  void showDownloaded(const std::filesystem::path& file) override;
  void showFailure(const std::string& description) override;

  void setWindow(QWidget* window) { window_ = window; }
  // The window on screen, for tests.
  QDialog* current() const { return current_; }

  // Reveals a file in the file manager; replaceable for tests.
  std::function<bool(const std::filesystem::path&)> reveal;

 private:
  QDialog* present(const QString& title, const QString& message);

  QPointer<QWidget> window_;
  QPointer<QDialog> current_;
};

}  // namespace tamrin
