#pragma once

#include <QDialog>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Editor/EditorTypes.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Observation/Subscription.h"

#include <QMessageBox>
class QPushButton;
class QVBoxLayout;

namespace tamrin {

class ViziState;

// The "Previous Versions" sheet: the open document's history snapshots, newest first, each with
// its place and capture time, re-read when shown, when the document moves and every half second
// on the main actor's clock; "Restore" asks first, then restores through the editor state, which
// closes the sheet on success and shows a failure in the sheet's own alert. GUI thread only.
class ProjectHistoryView : public QDialog {
  Q_OBJECT

 public:
  static constexpr int sheetWidth = 560;
  static constexpr int sheetHeight = 420;
  static constexpr std::chrono::milliseconds reloadInterval{500};

  ProjectHistoryView(ViziState& state, std::function<void()> onClose, QWidget* parent = nullptr);
  ~ProjectHistoryView() override;

  const std::vector<std::filesystem::path>& snapshots() const { return snapshots_; }
  const std::optional<std::filesystem::path>& pendingRestore() const { return pendingRestore_; }
  const std::optional<PresentedError>& restoreError() const { return restoreError_; }
  // The open confirmation or error alert, else null.
  QMessageBox* confirmation() const { return confirmation_; }
  QMessageBox* errorAlert() const { return errorAlert_; }
  // The rows' Restore buttons, newest first.
  std::vector<QPushButton*> restoreButtons() const;
  QPushButton& closeButton() const { return *close_; }

  void reload();
  void requestRestore(const std::filesystem::path& snapshot);
  // The confirmation's label of a snapshot: its place in the current list (1 when it left it),
  // the list's length (at least 1) and its date.
  std::string versionLabel(const std::filesystem::path& snapshot) const;

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void scheduleTick();
  void updateConfirmation();
  void confirmRestore();
  void presentError();

  ViziState& state_;
  std::function<void()> onClose_;
  std::vector<std::filesystem::path> snapshots_;
  std::optional<std::filesystem::path> pendingRestore_;
  std::optional<PresentedError> restoreError_;
  std::optional<std::filesystem::path> shownURL_;
  std::optional<platform::CancellationToken> tick_;
  QVBoxLayout* content_ = nullptr;
  QWidget* body_ = nullptr;
  QPushButton* close_ = nullptr;
  QPointer<QMessageBox> confirmation_;
  QPointer<QMessageBox> errorAlert_;
  platform::Subscription subscription_;
};

}  // namespace tamrin
