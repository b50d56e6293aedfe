#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <optional>

#include "UI/Timeline/ClipAXConfig.h"

namespace tamrin {

// A screen-reader element that stands for something the timeline paints: no widget, no
// children, no pointer input; its frame is in the owner's coordinates.
class TimelineAXLeaf : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit TimelineAXLeaf(QWidget* owner) : owner_(owner) {}
  void setFrame(const QRect& frame) { frame_ = frame; }

  bool isValid() const override { return !owner_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QWidget> owner_;
  QRect frame_;
};

// One clip block as one screen-reader element, a child of the timeline's accessible: a button
// with the clip's label and value, selected with the clip, pressed to activate, with four named
// actions whose titles are fixed when it is made. It is not a widget and takes no pointer input.
class ClipAXView : public TimelineAXLeaf {
 public:
  ClipAXView(QWidget* owner, ClipAXConfig config);

  // Posts name- and value-changed events for what changed; an identical config posts nothing.
  void apply(ClipAXConfig config);
  // Leaves an element that does nothing and is no longer one.
  void invalidate();
  bool perform(TimelineA11y::ClipAction action);
  bool accessibilityPerformPress();
  const std::optional<ClipAXConfig>& config() const { return config_; }

  QString text(QAccessible::Text kind) const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  std::optional<ClipAXConfig> config_;
  QStringList customActions_;
};

// A header button of a lane as a screen-reader element: a button named by its label.
class LaneControlAX : public TimelineAXLeaf {
 public:
  LaneControlAX(QWidget* owner, QString name, std::function<void()> press)
      : TimelineAXLeaf(owner), name_(std::move(name)), press_(std::move(press)) {}

  QString text(QAccessible::Text kind) const override;
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override { return {}; }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& actionName) override;

 private:
  QString name_;
  std::function<void()> press_;
};

}  // namespace tamrin

namespace tamrin {

// A title or sticker block as one screen-reader element: a button (selected with its item),
// pressed to select, with one named action that removes the item.
class OverlayBlockAX : public TimelineAXLeaf {
 public:
  struct Config {
    std::string label;
    std::string value;
    bool isSelected = false;
    std::string removeTitle;
    std::function<void()> activate;
    std::function<void()> remove;
  };
  OverlayBlockAX(QWidget* owner, Config config) : TimelineAXLeaf(owner), config_(std::move(config)) {}

  QString text(QAccessible::Text kind) const override;
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  Config config_;
};

// The playhead as an adjustable element: a slider whose value is spoken time against the total,
// and whose increase and decrease move it by a second.
class PlayheadAX : public TimelineAXLeaf {
 public:
  PlayheadAX(QWidget* owner, std::function<std::string()> value, std::function<void(bool increment)> step)
      : TimelineAXLeaf(owner), value_(std::move(value)), step_(std::move(step)) {}

  QString text(QAccessible::Text kind) const override;
  QAccessible::Role role() const override { return QAccessible::Slider; }
  QAccessible::State state() const override { return {}; }
  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& actionName) override;

 private:
  std::function<std::string()> value_;
  std::function<void(bool)> step_;
};

}  // namespace tamrin
