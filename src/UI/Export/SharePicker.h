#pragma once

// The sharing picker for an exported file. The desktop has no one sharing service, so the
// picker offers what it does have: the file on the clipboard (as a file, for file managers and
// chat windows, and as its path), the file in its default application, and a new mail with the
// file attached when the desktop's mail helper is installed.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace tamrin::SharePicker {

struct Service {
  std::string title;
  std::string identifier;  // the menu action's object name
  std::function<bool()> perform;
};

// The services for `file`, in menu order; none when the file is gone.
std::vector<Service> services(const std::filesystem::path& file);

// Shows the picker as a menu at the top-left corner of `anchor`; nothing without an anchor or
// services. The menu deletes itself when it closes.
QMenu* show(QWidget* anchor, const std::filesystem::path& file);

}  // namespace tamrin::SharePicker
