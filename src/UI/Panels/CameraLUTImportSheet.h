#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Observation/Subscription.h"
#include "UI/Panels/CameraLUTSource.h"

class QComboBox;
#include <QFileDialog>
class QLabel;
class QPushButton;

namespace tamrin {

class ViziState;

// The camera LUT import sheet: where to get a maker's log-to-Rec.709 cube, and a drop zone and
// open panel that take one file, have the input LUT import check and store it off the GUI thread,
// remember it among the recent input LUTs and set it as the input LUT of the clips selected when
// the import began. It closes after a successful import, on Cancel, and when the editor installs
// another whole project. One import at a time. GUI thread only.
class CameraLUTImportSheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr int sheetWidth = 520;

  explicit CameraLUTImportSheet(ViziState& state, QWidget* parent = nullptr);
  ~CameraLUTImportSheet() override;

  const CameraLUTSource& source() const { return source_; }
  bool importing() const { return importing_; }
  const std::optional<std::string>& error() const { return error_; }
  QComboBox& makerPicker() const { return *picker_; }
  QWidget& dropZone() const { return *dropZone_; }
  QPushButton& importButton() const { return *import_; }
  QPushButton& cancelButton() const { return *cancel_; }
  QPushButton& officialPageLink() const { return *link_; }
  QLabel& guidance() const { return *guidance_; }
  QLabel& errorLabel() const { return *errorLabel_; }
  // The open panel while it shows.
  QFileDialog* fileImporter() const { return fileImporter_; }

  // A drop of file URLs: refused (false) while importing or unless it holds exactly one.
  bool acceptDrop(const QList<QUrl>& urls);
  void importFile(const std::filesystem::path& url);

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void refresh();
  void showFileImporter();
  void finishImport(std::uint64_t generation);

  ViziState& state_;
  CameraLUTSource source_;
  bool importing_ = false;
  std::optional<std::string> error_;
  std::uint64_t openedEpoch_ = 0;
  std::uint64_t importGeneration_ = 0;
  std::optional<platform::CancellationToken> importTask_;
  QComboBox* picker_ = nullptr;
  QLabel* guidance_ = nullptr;
  QPushButton* link_ = nullptr;
  QWidget* dropZone_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QWidget* spinner_ = nullptr;
  QPushButton* import_ = nullptr;
  QPointer<QFileDialog> fileImporter_;
  platform::Subscription subscription_;
};

}  // namespace tamrin
