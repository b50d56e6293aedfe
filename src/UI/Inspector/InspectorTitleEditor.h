#pragma once

#include <QColorDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "Editor/ViziState.h"

class QButtonGroup;
class QCheckBox;

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tamrin {

class ChromeChoiceButton;
class InspectorOverlayHeader;
class InspectorSlider;
class InspectorSlot;
class TitleOffsetSection;

// The editor of one title: every control reads the title afresh and writes a changed field
// straight into the project (a title gone from it makes every write a no-op, and the panel moves
// on). The style gallery and pin section are built per title by the makers the panel was given.
class InspectorTitleEditor : public QWidget {
 public:
  using SectionMaker = std::function<QWidget*(const platform::UUID& titleID, QWidget* parent)>;

  InspectorTitleEditor(ViziState& state, std::function<void()> afterAction, QWidget* parent = nullptr);

  void setTitleID(std::optional<platform::UUID> id);
  const std::optional<platform::UUID>& titleID() const { return titleID_; }
  void refresh();
  void setStyleGalleryMaker(SectionMaker maker);
  void setPinSectionMaker(SectionMaker maker);

  // The installed font families, byte order, read once per process.
  static const QStringList& fontFamilies();

  InspectorOverlayHeader& header() const { return *header_; }
  QPlainTextEdit& textField() const { return *text_; }
  ChromeChoiceButton& positionButton(TitlePosition position) const { return *positions_[static_cast<std::size_t>(position)]; }
  QButtonGroup& alignPicker() const { return *align_; }
  QComboBox& fontPicker() const { return *font_; }
  InspectorSlider& sizeSlider() const { return *size_; }
  QToolButton& colorWell() const { return *color_; }
  QCheckBox& boldToggle() const { return *bold_; }
  InspectorSlider& outlineSlider() const { return *outline_; }
  InspectorSlider& captionBoxSlider() const { return *box_; }
  QComboBox& animationPicker() const { return *animation_; }
  TitleOffsetSection& offsetSection() const { return *offset_; }
  QPushButton& removeButton() const { return *remove_; }
  InspectorSlot& styleGallery() const { return *gallery_; }
  InspectorSlot& pinSection() const { return *pin_; }
  // The colour dialog while it is open.
  QColorDialog* colorDialog() const { return colorDialog_; }

 private:
  void edit(const std::function<void(Title&)>& change);
  void rebuildTitleSections();
  void openColorDialog();

  ViziState& state_;
  std::function<void()> afterAction_;
  std::optional<platform::UUID> titleID_;
  std::optional<platform::UUID> sectionsBuiltFor_;
  SectionMaker galleryMaker_;
  SectionMaker pinMaker_;

  InspectorOverlayHeader* header_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  InspectorSlot* gallery_ = nullptr;
  std::array<ChromeChoiceButton*, 3> positions_{};
  TitleOffsetSection* offset_ = nullptr;
  QButtonGroup* align_ = nullptr;
  QComboBox* font_ = nullptr;
  InspectorSlider* size_ = nullptr;
  QToolButton* color_ = nullptr;
  QCheckBox* bold_ = nullptr;
  InspectorSlider* outline_ = nullptr;
  InspectorSlider* box_ = nullptr;
  QComboBox* animation_ = nullptr;
  InspectorSlot* pin_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPointer<QColorDialog> colorDialog_;
};

// The eight animations offered to titles and stickers (all but the progress fill).
const std::vector<TitleAnimation>& offeredTitleAnimations();
// A menu of those animations; `select` shows one (no row for one not offered).
QComboBox* titleAnimationPicker(QWidget* parent);
void showTitleAnimation(QComboBox& picker, std::optional<TitleAnimation> animation);

}  // namespace tamrin
