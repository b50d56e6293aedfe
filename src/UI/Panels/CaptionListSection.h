#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <array>
#include <map>

#include "Engine/Document/Caption.h"
#include "Platform/Observation/Subscription.h"

#include <QColorDialog>
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamrin {

class ChromeChoiceButton;
class ViziState;

// One caption segment's text field: edited freely, written through the caption controller on
// Return, on losing focus and when the row goes away; follows the caption's text while it does
// not have focus.
class CaptionSegmentField : public QLineEdit {
  Q_OBJECT

 public:
  CaptionSegmentField(ViziState& state, Caption caption, QWidget* parent = nullptr);
  ~CaptionSegmentField() override;

  const Caption& caption() const { return caption_; }
  void setCaption(Caption caption);
  void commit();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  ViziState& state_;
  Caption caption_;
};

// The captions popover's content: generate or cancel on-device captions, clear them, choose
// their colours and position, and edit each segment, whose timing moves the playhead to it.
// Everything goes through the caption controller, so every change is an ordinary project edit.
// GUI thread only.
class CaptionListSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int contentWidth = 320;
  enum class ColorField { highlight, text };

  explicit CaptionListSection(ViziState& state, QWidget* parent = nullptr);
  ~CaptionListSection() override;

  QPushButton& generateButton() const { return *generate_; }
  QPushButton* clearButton() const { return clear_; }
  QLabel* explanation() const { return explanation_; }
  QLabel* segmentCount() const { return count_; }
  QPushButton* colorWell(ColorField field) const { return wells_[static_cast<std::size_t>(field)]; }
  ChromeChoiceButton* positionButton(int index) const { return positions_[static_cast<std::size_t>(index)]; }
  // The rows in project order: the timing button and the field of each.
  std::vector<std::pair<QPushButton*, CaptionSegmentField*>> rows() const;
  // The colour panel of a well while it shows.
  QColorDialog* colorPanel() const { return colorPanel_; }
  void refresh();

 private:
  struct Row {
    QWidget* widget = nullptr;
    QPushButton* timing = nullptr;
    CaptionSegmentField* field = nullptr;
  };
  void buildCaptionArea();
  void syncRows();
  void openColorPanel(ColorField field);

  ViziState& state_;
  QVBoxLayout* column_ = nullptr;
  QPushButton* generate_ = nullptr;
  QPushButton* clear_ = nullptr;
  QLabel* explanation_ = nullptr;
  QLabel* count_ = nullptr;
  QWidget* captionArea_ = nullptr;
  QVBoxLayout* rowColumn_ = nullptr;
  std::array<QPushButton*, 2> wells_{};
  std::array<ChromeChoiceButton*, 3> positions_{};
  std::vector<platform::UUID> order_;
  std::map<platform::UUID, Row> rows_;
  QPointer<QColorDialog> colorPanel_;
  platform::Subscription subscription_;
};

}  // namespace tamrin
