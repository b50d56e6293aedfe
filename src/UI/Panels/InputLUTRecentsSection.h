#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "Engine/Color/LUTRecentStore.h"
#include "Engine/Document/InputColorSpace.h"
#include "Platform/Observation/Subscription.h"

class QVBoxLayout;

namespace tamrin {

class ViziState;

// The recently used input LUTs (at most eight, newest first) inside the inspector's input block:
// choosing one applies it to the selected video clips and moves it to the front. Shows nothing
// while the list is empty. The list is re-read from its store when the section is made, each time
// it is shown, when the primary clip's input space changes and after a choice. GUI thread only.
class InputLUTRecentsSection : public QWidget {
  Q_OBJECT

 public:
  explicit InputLUTRecentsSection(ViziState& state, QWidget* parent = nullptr);

  const std::vector<LUTRecentEntry>& recentInputLUTs() const { return recent_; }
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void apply(const LUTEntry& entry);
  void stateChanged();

  ViziState& state_;
  std::vector<LUTRecentEntry> recent_;
  std::optional<InputColorSpace> primarySpace_;
  QVBoxLayout* column_ = nullptr;
  platform::Subscription subscription_;
};

}  // namespace tamrin
