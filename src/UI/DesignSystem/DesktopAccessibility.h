#pragma once

#include <functional>
#include <memory>

#include "UI/DesignSystem/Theme.h"

namespace tamrin {

// The desktop's own accessibility display settings (GNOME's "high-contrast" of
// org.gnome.desktop.a11y.interface stands for increased contrast, "enable-animations" of
// org.gnome.desktop.interface turned off for reduce motion). This desktop has no setting for
// reduce transparency or differentiate without colour: those stay off unless the application sets
// them. Settings the desktop does not have (no schema installed) read as off.
class DesktopAccessibility {
 public:
  using Changed = std::function<void(const ChromeAccessibility&)>;

  // Watches the desktop's settings; `changed` runs on the thread of the GLib main context (the Qt
  // event loop on this platform) whenever one changes.
  explicit DesktopAccessibility(Changed changed);
  ~DesktopAccessibility();
  DesktopAccessibility(const DesktopAccessibility&) = delete;
  DesktopAccessibility& operator=(const DesktopAccessibility&) = delete;

  ChromeAccessibility current() const;
  // Reports the current settings to `changed`.
  void notify();

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace tamrin
