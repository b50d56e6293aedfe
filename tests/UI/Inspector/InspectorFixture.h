#pragma once

// The inspector panel alone, 300 points wide and offscreen, over the real editor state on a
// manual clock, with projects made by the timeline operations from ffmpeg-made media.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <memory>

#include "Editor/EditorFixture.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Support/AccessibleTree.h"
#include "Support/MediaFixtures.h"
#include "UI/Inspector/InspectorView.h"
#include "UI/Timeline/TimelineViewFixture.h"

namespace tamrin::test {

class InspectorFixture : public EditorFixture {
 protected:
  InspectorFixture() { timelineApplication(); }
  ~InspectorFixture() override { view.reset(); }

  // Two 2 s clips of real media back to back on the video track, one on the audio track.
  struct Clips {
    platform::UUID videoA, videoB, audio;
  };
  Clips openProject() {
    const auto file = mediaFixture(MediaFixture::h264BFrames);
    VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {}), trackOf(VideoTrack::Kind::audio, {})});
    const auto clip = [&](platform::CMTime start) {
      return VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, sec(2), start);
    };
    const auto a = clip(sec(0)), b = clip(sec(2)), s = clip(sec(0));
    project = TimelineOps::addClip(a, project, 0);
    project = TimelineOps::addClip(b, project, 0);
    project = TimelineOps::addClip(s, project, 1);
    state->setProject(std::move(project));
    state->clearUndoHistory();
    return {a.id, b.id, s.id};
  }

  void show(int width = 300, int height = 900) {
    view = std::make_unique<InspectorView>(*state);
    view->resize(width, height);
    view->show();
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  void click(QWidget& widget) {
    advance(1);
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
    settle();
  }

  QAccessibleInterface* accessible(const QString& name) const { return findAccessible(view.get(), name); }
  // Every visible label text under the panel.
  QStringList visibleTexts() const;

  std::unique_ptr<InspectorView> view;
};

inline QStringList InspectorFixture::visibleTexts() const {
  QStringList texts;
  for (auto* label : view->findChildren<QLabel*>())
    if (label->isVisibleTo(view.get()) && !label->text().isEmpty()) texts << label->text();
  return texts;
}

}  // namespace tamrin::test
