#pragma once

#include <QWidget>

#include <memory>

namespace tamrin {

class MCPSettingsView;
class TamrinMCPService;

// The application's Settings window: one pane, the AI agent settings, in a fixed frame.
class SettingsWindow final : public QWidget {
 public:
  static constexpr int width = 520;
  static constexpr int height = 620;

  explicit SettingsWindow(std::shared_ptr<TamrinMCPService> service, QWidget* parent = nullptr);

  MCPSettingsView* mcpSettings() const { return mcp_; }
  // Shows the window, or brings it forward when it is already open.
  void present();

 private:
  MCPSettingsView* mcp_ = nullptr;
};

}  // namespace tamrin
