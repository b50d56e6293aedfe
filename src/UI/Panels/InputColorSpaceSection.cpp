/*
 * Choices travel through the shared state instead of from button to button. A click writes the
 * space to `ViziState`; the state's change notice then queues `refresh()`, which reads the primary
 * clip back and sets each button and the LUT line from it. The click handlers never light a button
 * themselves, so the row shows what the clip holds, also when the change came from elsewhere.
 */
#include "UI/Panels/InputColorSpaceSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/CameraLUTImportSheet.h"
#include "UI/Panels/InputLUTRecentsSection.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PanelTexts.h"

namespace tamrin {
namespace {

using Kind = InputColorSpace::Kind;

struct Choice {
  const char* key;
  std::optional<InputColorSpace> space;  // none: "Log…", which opens the import sheet
};

// The position here is the index into `choices_` and the argument of `choice()`. The member array
// has the same fixed size of 4, so the two must grow together.
const std::array<Choice, 4> kChoices = {{{"Rec.709", InputColorSpace::rec709()},
                                         {"HLG", InputColorSpace::hlg()},
                                         {"S-Log3", InputColorSpace::slog3()},
                                         {"Log\u2026", std::nullopt}}};

}  // namespace

InputColorSpaceSection::InputColorSpaceSection(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* heading = PanelStyle::plainLabel(
      QString::fromStdString(L10n::tr("Input", {}, "Input color section heading")).toUpper(), this,
      PanelStyle::Font::caption, Qt::white, true);
  chromeForeground(*heading, ChromeTone::supportingText);
  column->addWidget(heading);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    const Choice& choice = kChoices[i];
    const QString title = QString::fromStdString(L10n::tr(choice.key, {}, "Input color space"));
    choices_[i] = new ChromeChoiceButton(title, false, [this, space = choice.space] {
      if (space) {
        state_.setInspectorInputSpace(*space);
      } else {
        presentCameraLUTs();
      }
    }, this);
    row->addWidget(choices_[i]);
  }
  row->addStretch();
  column->addLayout(row);
  recents_ = new InputLUTRecentsSection(state_, this);
  column->addWidget(recents_);
  lutLine_ = PanelStyle::plainLabel({}, this, PanelStyle::Font::caption2, Qt::white);
  chromeForeground(*lutLine_, ChromeTone::supportingText);
  column->addWidget(lutLine_);
  // `refresh()` uses the buttons and the line, so it comes after they are made. The subscription
  // only reports later changes; the direct call below gives the first display.
  subscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { refresh(); });
  refresh();
}

// None when no clip is selected and when the clip's space is of another kind; the path is read
// only for a log space with an input LUT.
std::optional<std::string> InputColorSpaceSection::inputPath() const {
  const auto clip = state_.selectedClip();
  if (!clip || clip->color().inputSpace.kind != Kind::logWithInputLUT) return std::nullopt;
  return clip->color().inputSpace.path;
}

void InputColorSpaceSection::refresh() {
  const auto clip = state_.selectedClip();
  const auto path = inputPath();
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    const auto& space = kChoices[i].space;
    // The fixed spaces are compared as whole values. "Log…" has no value to compare and is lit by
    // the presence of a path instead. Without a selected clip all four are off.
    const bool on = space ? clip && clip->color().inputSpace == *space : path.has_value();
    choices_[i]->setOn(on);
  }
  lutLine_->setVisible(path.has_value());
  if (path) {
    lutLine_->setText(QString::fromStdString(PanelTexts::inputLUTLine(*path)));
  }
}

void InputColorSpaceSection::presentCameraLUTs() {
  // One sheet at a time. Closing deletes the sheet, which clears the `QPointer`, so a later click
  // can open a new one; with a raw pointer this test would keep seeing the old address.
  if (sheet_) return;
  sheet_ = new CameraLUTImportSheet(state_, this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->setWindowModality(Qt::WindowModal);
  sheet_->open();
}

}  // namespace tamrin
