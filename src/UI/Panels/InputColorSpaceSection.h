#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

#include "Platform/Observation/Subscription.h"
#include "UI/Panels/CameraLUTImportSheet.h"

class QLabel;

namespace tamrin {

class ChromeChoiceButton;
class InputLUTRecentsSection;
class ViziState;

// The inspector's "Input" block: how the selected clips' pictures are encoded (Rec.709, HLG,
// S-Log3, or log through an input LUT), read from the primary selected clip and set on every
// selected video clip in one undo step; the recent input LUTs; the name of the LUT in use; and
// "Log…", which opens the camera LUT import sheet and changes no clip. GUI thread only.
class InputColorSpaceSection : public QWidget {
  Q_OBJECT

 public:
  explicit InputColorSpaceSection(ViziState& state, QWidget* parent = nullptr);

  // The primary clip's input LUT path, when it has one.
  std::optional<std::string> inputPath() const;
  bool showCameraLUTs() const { return sheet_ != nullptr; }
  CameraLUTImportSheet* cameraLUTSheet() const { return sheet_; }
  InputLUTRecentsSection& recents() const { return *recents_; }
  ChromeChoiceButton& choice(int index) const { return *choices_[static_cast<std::size_t>(index)]; }
  QLabel& lutLine() const { return *lutLine_; }
  void refresh();

 private:
  void presentCameraLUTs();

  ViziState& state_;
  std::array<ChromeChoiceButton*, 4> choices_{};
  InputLUTRecentsSection* recents_ = nullptr;
  QLabel* lutLine_ = nullptr;
  QPointer<CameraLUTImportSheet> sheet_;
  platform::Subscription subscription_;
};

}  // namespace tamrin
