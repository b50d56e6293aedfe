#pragma once

// One inspector section hosted alone in a 300-point-wide window offscreen, over the real editor
// state on a manual main actor, with clips cut from media that ffmpeg makes at test time.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Editor/EditorFixture.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Playback/PlaybackController.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/Inspector/InspectorSectionControls.h"

namespace tamrin::test {

inline QApplication& inspectorApplication() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// A small clip made once per process: `size` like "1000x20", `seconds` long at 30 fps, with AAC.
inline std::filesystem::path madeClip(const std::string& size, int seconds = 4) {
  static const TempDir dir("tamrin-inspector-media");
  const auto file = dir / ("clip-" + size + "-" + std::to_string(seconds) + ".mp4");
  if (!std::filesystem::exists(file)) {
    runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size + ":r=30:d=" + std::to_string(seconds) +
               " -f lavfi -i sine=d=" + std::to_string(seconds) +
               " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" + file.string() + "'");
  }
  return file;
}

// Holds every source-bounds check of a speed change until opened: the change stays busy.
struct BoundsGate : std::enable_shared_from_this<BoundsGate> {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = true;
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
  // The state's real bounds provider behind this gate; the provider keeps the gate alive for
  // checks still running on a worker when the test ends.
  static void installOn(ViziState& state, const std::shared_ptr<BoundsGate>& gate) {
    state.mediaSourceBoundsProvider = [gate](const MediaReference& r) {
      gate->wait();
      return MediaSourceProbe::bounds(r);
    };
  }
  void install(ViziState& state) { installOn(state, shared_from_this()); }
};

class InspectorSectionFixture : public EditorFixture {
 protected:
  InspectorSectionFixture() {
    inspectorApplication();
    window = std::make_unique<QWidget>();
    column = new QVBoxLayout(window.get());
  }
  // Waveform extraction and probes of the test's media may still run on the pool; they hop back
  // to this actor, so it waits for them (generously: the machine is shared).
  ~InspectorSectionFixture() override {
    window.reset();
    actor.runUntil([&] { return state->waveforms.inFlightCount() == 0; }, std::chrono::seconds(120));
    settleBackgroundWork(actor, std::chrono::seconds(120));
    state.reset();
    settleBackgroundWork(actor, std::chrono::seconds(120));
  }

  template <class Section, class... Args>
  Section& host(Args&&... args) {
    auto* section = new Section(*state, state->playback(), std::forward<Args>(args)..., window.get());
    column->addWidget(section);
    column->addStretch(1);
    window->resize(300, 900);
    window->show();
    settle();
    return *section;
  }

  // The project, with its preview built so that the player can seek in it (unless the project
  // cannot be shown: a broken clip, a source that is not a file).
  void open(VideoProject project, bool buildPreview = true) {
    state->setProject(std::move(project));
    state->clearUndoHistory();
    if (!buildPreview) return settle();
    state->playback().flush();
    ASSERT_TRUE(actor.runUntil([&] { return state->playback().installedSnapshot().has_value(); },
                               std::chrono::seconds(60)));
    settle();
  }
  // A clip on `file`, placed at `start` for `duration`.
  static VideoClip clipOn(const std::filesystem::path& file, platform::CMTime start, platform::CMTime duration,
                          platform::CMTime sourceStart = platform::kCMTimeZero) {
    return VideoClip(platform::UUID::random(), MediaReference::make(file), sourceStart, duration, start);
  }
  // The clip's source size as the importer records it.
  static VideoClip measured(VideoClip clip, double width, double height) {
    clip.sourceNaturalSize = CodableCGSize(platform::CGSize{width, height});
    return clip;
  }

  void playheadAt(const platform::CMTime& time) {
    state->playback().seek(time);
    ASSERT_TRUE(actor.runUntil([&] { return state->playback().currentTime.value() == time; }, std::chrono::seconds(20)))
        << platform::CMTimeDescription(state->playback().currentTime.value());
    settle();
  }
  // Posted refreshes and finished main-actor work run.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      actor.runUntilIdle();
      QCoreApplication::processEvents();
    }
  }
  // Each gesture a second after the last, so each write is an undo step of its own.
  void dragSlider(QSlider& slider, double share) {
    advance(1);
    const QRect groove = slider.rect();
    const QPoint from = handleCentre(slider);
    QTest::mousePress(&slider, Qt::LeftButton, {}, from);
    const int x = groove.left() + static_cast<int>(share * groove.width());
    QTest::mouseMove(&slider, QPoint((from.x() + x) / 2, from.y()));
    QTest::mouseMove(&slider, QPoint(x, from.y()));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, from.y()));
    settle();
  }
  static QPoint handleCentre(const QSlider& slider) {
    const double share = static_cast<double>(slider.value() - slider.minimum()) / (slider.maximum() - slider.minimum());
    return QPoint(static_cast<int>(share * (slider.width() - 1)), slider.height() / 2);
  }
  void click(QAbstractButton& button) {
    advance(1);
    ASSERT_TRUE(button.isVisibleTo(window.get())) << button.text().toStdString();
    // A check box takes clicks on its box and title, not on the row's empty end.
    const bool box = qobject_cast<QCheckBox*>(&button) != nullptr;
    QTest::mouseClick(&button, Qt::LeftButton, {}, box ? QPoint(6, button.height() / 2) : button.rect().center());
    settle();
  }
  // Picks a menu entry as a person does from the keyboard (disabled entries are skipped).
  void choose(QComboBox& box, int index) {
    advance(1);
    box.setFocus();
    for (int guard = 0; guard < box.count() && box.currentIndex() != index; ++guard) {
      QTest::keyClick(&box, box.currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }
    settle();
  }
  static bool entryEnabled(const QComboBox& box, int index) {
    auto* model = qobject_cast<QStandardItemModel*>(box.model());
    return model && model->item(index)->isEnabled();
  }
  static QPushButton& buttonNamed(QWidget& within, const QString& name) {
    for (auto* b : within.findChildren<QPushButton*>())
      if (b->text() == name || b->accessibleName() == name) return *b;
    ADD_FAILURE() << "no button " << name.toStdString();
    return *within.findChild<QPushButton*>();
  }
  static std::string text(const QLabel& label) { return label.text().toStdString(); }
  bool shown(const QWidget& widget) const { return widget.isVisibleTo(window.get()); }

  std::unique_ptr<QWidget> window;
  QVBoxLayout* column = nullptr;
};

}  // namespace tamrin::test
