#pragma once

#include <QWidget>

#include <memory>

#include "Platform/Observation/Subscription.h"

class QCheckBox;
class QVBoxLayout;

namespace tamrin {

class TamrinMCPService;

// The Settings pane through which the user lets an AI agent drive the editor: the main switch
// and, while agent control is on, the write and destructive permissions. A view over the
// service: it redraws whenever the service announces a change and keeps no state of its own.
class MCPSettingsView final : public QWidget {
 public:
  explicit MCPSettingsView(std::shared_ptr<TamrinMCPService> service, QWidget* parent = nullptr);
  ~MCPSettingsView() override;

  QCheckBox* mainSwitch() const { return mainSwitch_; }
  QCheckBox* writeSwitch() const { return writeSwitch_; }
  QCheckBox* destructiveSwitch() const { return destructiveSwitch_; }
  // The pane's column, for the sections below the switches.
  QVBoxLayout* column() const { return column_; }

  void refresh();

 private:
  std::shared_ptr<TamrinMCPService> service_;
  QVBoxLayout* column_ = nullptr;
  QCheckBox* mainSwitch_ = nullptr;
  QCheckBox* writeSwitch_ = nullptr;
  QCheckBox* destructiveSwitch_ = nullptr;
  platform::Subscription changes_;
  bool refreshPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tamrin
