#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Editor/EditorFixture.h"
#include "Engine/Timeline/TimelineMetrics.h"
#include "Support/ApplicationFont.h"
#include "UI/Timeline/TimelineView.h"

namespace tamrin::test {

inline QApplication& timelineApplication() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// The largest difference of one colour channel between two images of one size.
inline int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return largest;
}

// A real timeline view, offscreen, over an editor state on a manual main actor, sized so that
// the project's timeline runs at `pps` points per second.
class TimelineViewFixture : public EditorFixture {
 protected:
  ~TimelineViewFixture() override { view.reset(); }

  void show(VideoProject project, double pps = 100, int height = 450) {
    state->setProject(std::move(project));
    state->clearUndoHistory();
    const auto scale = TimelineMetrics::scale(TimelineMetrics::contentDurationSeconds(state->project()), 1);
    view = std::make_unique<TimelineView>(*state);
    view->resize(static_cast<int>(std::lround(pps * scale.extentSeconds())), height);
    view->show();
    settle();
  }
  // Posted refreshes run.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  // A point of the lane area's content coordinates, in the widget.
  QPoint at(double x, double y) const { return view->widgetPoint(QPointF(x, y)).toPoint(); }
  // Each gesture starts a second after the last, so that its edit is an undo step of its own.
  void press(double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    advance(1);
    QTest::mousePress(view.get(), Qt::LeftButton, modifiers, at(x, y));
  }
  void moveTo(double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseEvent(QTest::MouseMove, view.get(), Qt::NoButton, modifiers, at(x, y));
  }
  void release(double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseRelease(view.get(), Qt::LeftButton, modifiers, at(x, y));
    settle();
  }
  void click(double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    press(x, y, modifiers);
    release(x, y, modifiers);
  }
  void drag(double fromX, double fromY, double toX, double toY, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    press(fromX, fromY, modifiers);
    moveTo((fromX + toX) / 2, (fromY + toY) / 2, modifiers);
    moveTo(toX, toY, modifiers);
    release(toX, toY, modifiers);
  }
  // What the window shows: painted into an image, as the window's own pixels are, rather than
  // through a pixmap.
  QImage picture() {
    settle();
    const qreal ratio = view->devicePixelRatioF();
    QImage image((QSizeF(view->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    view->render(&image);
    return image;
  }
  // The colour at a point of the content coordinates.
  QColor pixel(const QImage& image, double x, double y) const {
    const QPointF p = view->widgetPoint(QPointF(x, y));
    return image.pixelColor(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
  }

  // The platform's font, whatever a test before left.
  QApplication& application_ = timelineApplication();
  const ApplicationFont font_;
  std::unique_ptr<TimelineView> view;
};

}  // namespace tamrin::test
