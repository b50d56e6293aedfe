// The toolbar's job control and its popover: a real import with one damaged file, then the
// export and proxy states the controllers publish, as a person sees and presses them.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "Engine/Proxy/ProxyService.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "UI/Panels/EditorJobStatusView.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

// Runs an EditorJobStatusButton on the fixture's editor state and reads its name, visibility and
// popover back as strings and counts. One test goes through an actual import, one through an
// actual proxy build, and the last sets the controllers' published values by hand and calls
// refresh. A test calls show first, since the other helpers use the button. popoverTexts and
// popoverButtons return an empty list while no popover exists; count and dividers need an open
// one.
class EditorJobStatusViewTest : public PanelsFixture {
 protected:
  ~EditorJobStatusViewTest() override { button.reset(); }

  // Call it once per test: the button is a child of host, so replacing host would delete the old
  // button while the unique_ptr still owns it.
  void show() {
    host = std::make_unique<QWidget>();
    host->resize(500, 40);
    button = std::make_unique<EditorJobStatusButton>(*state, host.get());
    // isVisible is true only when the parent is shown too, so without this the visibility checks
    // would fail for every job state.
    host->show();
    settle();
  }
  QStringList popoverTexts() const {
    QStringList texts;
    if (!button->popover()) return texts;
    for (auto* label : button->popover()->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    return texts;
  }
  QStringList popoverButtons() const {
    QStringList titles;
    if (!button->popover()) return titles;
    for (auto* b : button->popover()->findChildren<QPushButton*>()) titles << b->text();
    return titles;
  }
  // Matches the exact class name, so a subclass with its own meta object is not counted.
  int count(const char* typeName) const {
    int n = 0;
    for (auto* child : button->popover()->findChildren<QWidget*>())
      if (QString(child->metaObject()->className()) == typeName) ++n;
    return n;
  }
  // The hairline dividers: one-point-high plain widgets.
  int dividers() const {
    int n = 0;
    // Direct children only, so a thin widget nested inside a block is not taken for a divider; the
    // class name check leaves out QFrame, QLabel and other subclasses.
    for (auto* child : button->popover()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child->height() == 1 && QString(child->metaObject()->className()) == "QWidget") ++n;
    return n;
  }

  // Declared before button and so destroyed after it, which keeps the parent from deleting a child
  // that is still owned here.
  std::unique_ptr<QWidget> host;
  std::unique_ptr<EditorJobStatusButton> button;
};

TEST_F(EditorJobStatusViewTest, ARealImportWithADamagedFileNeedsAttention) {
  show();
  EXPECT_FALSE(button->isVisible()) << "nothing without jobs";

  const auto good = mediaFixture(MediaFixture::h264BFrames);
  // The name has a movie's extension but the content is plain text, so it is the content that
  // makes this file fail.
  const auto damaged = writeFile("damaged.mov", "these are notes, not a movie\n");
  state->importClips({good, damaged}, std::make_shared<DefaultImportRemuxer>(), std::nullopt);
  settle();
  ASSERT_TRUE(waitUntil([&] { return state->latestImportJob() && state->latestImportJob()->outcome != ImportJobStatus::Outcome::running; }));
  settle();
  const auto job = *state->latestImportJob();
  ASSERT_EQ(job.outcome, ImportJobStatus::Outcome::partiallySucceeded);
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->accessibleName().toStdString(), "Jobs: A job needs attention");
  // Orange while something failed: the summary is drawn in it.
  const QImage picture = button->grab().toImage();
  // Counts pixels by colour range: (255, 149, 0) counts, while white text does not, its green and
  // blue being too high. Blended edge pixels may fall outside, hence a small minimum and not an
  // exact number.
  int orange = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      orange += c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 60;
    }
  EXPECT_GT(orange, 10);

  // Opens the popover by a real click, where the other tests call setPresented.
  QTest::mouseClick(button.get(), Qt::LeftButton);
  settle();
  ASSERT_TRUE(button->isPresented());
  const auto texts = popoverTexts();
  EXPECT_TRUE(texts.contains("JOBS"));
  EXPECT_TRUE(texts.contains("Imported 1 clips; some files need attention.")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains(QString::fromStdString(job.failures.front().message)));
  EXPECT_EQ(popoverButtons(), (QStringList{"Retry", "Reveal Source"}));
  EXPECT_EQ(dividers(), 0);

  for (auto* b : button->popover()->findChildren<QPushButton*>())
    if (b->text() == "Retry") b->click();
  settle();
  EXPECT_EQ(state->importJobs().size(), 2u);
  // Retry adds a second job holding just the failed file; the good clip is not imported again.
  EXPECT_EQ(state->importJobs().back().sourceURLs, std::vector<fs::path>{damaged});
  // The retried import must end before the fixture is torn down.
  ASSERT_TRUE(waitUntil([&] { return state->latestImportJob()->outcome != ImportJobStatus::Outcome::running; }));
  settle();
}

// A deep ProRes clip needs a preview proxy: the real build shows its step in the popover, then
// its end, and the proxy lands in the cache.
TEST_F(EditorJobStatusViewTest, ARealProxyBuildShowsItsStepThenItsEnd) {
  const auto source = home / "deep.mov";
  // Three seconds at 30 frames per second make 90 frames of 10-bit 4:2:2 video to transcode.
  runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1280x720:r=30 -t 3 -c:v prores_ks -profile:v 2 "
             "-pix_fmt yuv422p10le '" + source.string() + "'");
  show();
  // Opened before the project is set, so the same popover is there through the whole build.
  button->setPresented(true);
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video,
                                         {VideoClip(platform::UUID::random(), MediaReference::make(source), sec(0),
                                                    sec(3), sec(0))})}));
  // This holds only while the build runs, so the wait must catch the phase as it passes.
  ASSERT_TRUE(waitUntil([&] {
    const auto& job = state->previewProxy.jobStatus.value();
    return job && job->phase == PreviewProxyJobStatus::Phase::building;
  }));
  button->refresh();
  EXPECT_EQ(button->accessibleName().toStdString(), "Jobs: Building preview proxy 1/1…");
  EXPECT_TRUE(popoverTexts().contains("Building preview proxy 1/1…")) << popoverTexts().join("|").toStdString();
  EXPECT_EQ(count("QProgressBar"), 1);

  // A build takes far longer than the other waits, hence the explicit limit of three minutes.
  ASSERT_TRUE(waitUntil([&] { return !state->isBuildingPreviewProxy(); }, std::chrono::minutes(3)));
  settle();
  button->refresh();
  ASSERT_EQ(state->previewProxy.jobStatus.value()->phase, PreviewProxyJobStatus::Phase::completed);
  EXPECT_TRUE(popoverTexts().contains("Preview proxies ready.")) << popoverTexts().join("|").toStdString();
  EXPECT_TRUE(state->previewProxy.jobStatus.value()->failedURLs.empty());
  const auto ready = ProxyService::shared().proxyURLIfReady(state->project().tracks.front().clips.front(),
                                                           state->project().deliveryTarget);
  ASSERT_TRUE(ready);
  // file_size throws for a missing path, so this also proves that the file exists.
  EXPECT_GT(fs::file_size(*ready), 0u);
}

TEST_F(EditorJobStatusViewTest, BlocksFollowTheExportAndProxyStates) {
  show();
  auto& exporter = state->exportController();
  // The published values are set one by one; the checks come after refresh, when the button has
  // read them all.
  exporter.jobPhase.set(ExportJobPhase::writingFrame);
  exporter.isExporting.set(true);
  exporter.exportKind.set(ExportController::ExportKind::frame);
  button->refresh();
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->accessibleName().toStdString(), "Jobs: Exporting frame");
  button->setPresented(true);
  EXPECT_TRUE(popoverTexts().contains("Writing frame…"));
  EXPECT_EQ(popoverButtons(), QStringList{"Cancel"});
  EXPECT_EQ(count("QProgressBar"), 0) << "a frame shows no bar";

  exporter.jobPhase.set(ExportJobPhase::writingMovie);
  exporter.exportKind.set(ExportController::ExportKind::movie);
  // 0.125 is exact in binary and gives 12.5 percent, so the expected 13% also pins rounding half
  // up; truncating would show 12%.
  exporter.exportProgress.set(0.125);
  PreviewProxyJobStatus proxy;
  proxy.phase = PreviewProxyJobStatus::Phase::building;
  // Only the total is set, and the text reads 1/5: it counts the file being worked on, not the
  // finished ones.
  proxy.totalFiles = 5;
  state->previewProxy.jobStatus.set(proxy);
  button->refresh();
  // With both jobs running, the button names the export; the proxy shows only in the popover.
  EXPECT_EQ(button->accessibleName().toStdString(), "Jobs: Exporting movie — 13%");
  EXPECT_TRUE(popoverTexts().contains("Building preview proxy 1/5…"));
  EXPECT_EQ(count("QProgressBar"), 2);
  EXPECT_EQ(dividers(), 1) << "one divider, between the proxy and the export block";

  // A finished export keeps its block through the completed phase and the URL, though isExporting
  // is off.
  exporter.isExporting.set(false);
  exporter.jobPhase.set(ExportJobPhase::completed);
  exporter.lastExportURL.set(home / "Trip.mp4");
  state->previewProxy.jobStatus.set(std::nullopt);
  button->refresh();
  EXPECT_EQ(button->accessibleName().toStdString(), "Jobs: Recent jobs");
  EXPECT_TRUE(popoverTexts().contains("Export complete."));
  EXPECT_EQ(popoverButtons(), QStringList{"Show in File Manager"});
  EXPECT_EQ(dividers(), 0);
  // With the last block gone the button hides and closes its popover by itself; nothing here calls
  // setPresented(false).
  exporter.jobPhase.set(std::nullopt);
  exporter.lastExportURL.set(std::nullopt);
  button->refresh();
  EXPECT_FALSE(button->isVisible());
  EXPECT_FALSE(button->isPresented());
}

}  // namespace
}  // namespace tamrin::test
