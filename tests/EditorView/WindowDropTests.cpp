// Files dropped on the real window: real drag and drop events carrying file URLs of files made
// here, the highlight read from the window's pixels, and a real import of ffmpeg clips.
#include <QDropEvent>
#include <QMimeData>

#include <fstream>

#include <sys/stat.h>

#include "EditorWindowFixture.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"
#include "UI/DropImport/WindowDropImport.h"
#include "UI/Timeline/TimelineView.h"

namespace tamrin {
namespace {

using test::EditorWindowTest;
namespace fs = std::filesystem;

// Events are sent straight to the view, so its handlers have run when a helper returns. What a
// drop leads to is applied later, so tests call settle() or waitUntil() before they look at the
// project.
class WindowDropTest : public EditorWindowTest {
 protected:
  // Needs makeView() first, since both the view and the child found in it are dereferenced.
  WindowDropImport& target() { return *view->findChild<WindowDropImport*>(); }
  // The caller owns the result: Qt's drag and drop events only point at their data, so callers
  // keep it in a unique_ptr that outlives the event.
  static QMimeData* files(const std::vector<fs::path>& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    mime->setUrls(urls);
    return mime;
  }
  bool enter(QMimeData& mime) {
    QDragEnterEvent event(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &event);
    return event.isAccepted();
  }
  // A drag enters before it drops, so the enter is sent first and its answer ignored. The result
  // tells whether the drop event was accepted, not that anything was imported: a sound and an
  // image also give true.
  bool drop(const std::vector<fs::path>& paths) {
    std::unique_ptr<QMimeData> mime(files(paths));
    enter(*mime);
    QDropEvent event(QPointF(200, 200), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &event);
    return event.isAccepted();
  }
  // Makes one second of a 30 fps test pattern. A name such as "shoot/a.mp4" needs its folder made
  // beforehand, because ffmpeg creates none.
  fs::path clip(const char* name) {
    const auto made = dir / name;
    test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=30:d=1 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv420p '" + made.string() + "'");
    return made;
  }
  std::size_t clipCount() const {
    std::size_t count = 0;
    for (const auto& track : state->project().tracks) count += track.clips.size();
    return count;
  }
};

TEST_F(WindowDropTest, AFileDragShowsTheHighlightWhichTakesNoEventsAndIsNotSpoken) {
  makeView();
  // The file is never created, so accepting the drag can't depend on its contents.
  std::unique_ptr<QMimeData> mime(files({dir / "anything.txt"}));
  ASSERT_TRUE(enter(*mime)) << "every file drag is accepted, also one the drop refuses";
  EXPECT_TRUE(target().isTargeted());
  QWidget* highlight = target().highlight();
  ASSERT_NE(highlight, nullptr);
  EXPECT_EQ(highlight->geometry(), view->rect());
  EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents));
  auto* spoken = QAccessible::queryAccessibleInterface(highlight);
  ASSERT_NE(spoken, nullptr);
  EXPECT_TRUE(spoken->state().invisible);
  // The accent frame 6 points in from the edges, 3 points wide.
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor accent = toQColor(SystemColors::accent);
  // A frame 3 wide starting at 6 covers columns 6 to 8, so column 7 is its middle; half the height
  // keeps clear of the corners. The tolerance leaves room for blending.
  const QColor edge(shot.pixel(7, view->height() / 2));
  EXPECT_LE(std::abs(edge.blue() - accent.blue()) + std::abs(edge.red() - accent.red()), 40)
      << edge.name().toStdString();
  EXPECT_GT(std::abs(QColor(shot.pixel(2, view->height() / 2)).blue() - accent.blue()), 60) << "outside the inset";

  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(view.get(), &leave);
  EXPECT_EQ(target().highlight(), nullptr);
  // A drag without URLs is not taken.
  QMimeData text;
  text.setText(QStringLiteral("words"));
  EXPECT_FALSE(enter(text));
  EXPECT_EQ(target().highlight(), nullptr);
}

TEST_F(WindowDropTest, AudioAndImagesAloneAreRefusedOnTheNextTurn) {
  makeView();
  std::ofstream(dir / "song.wav") << "x";
  std::ofstream(dir / "still.png") << "x";
  ASSERT_TRUE(drop({dir / "song.wav", dir / "still.png"}));
  EXPECT_EQ(state->statusMessage(), std::nullopt) << "applied after the event";
  EXPECT_EQ(target().highlight(), nullptr);
  settle();
  EXPECT_EQ(state->statusMessage(), "Velka Video can import video files and folders, or open .tamrin projects.");
}

TEST_F(WindowDropTest, DroppedVideosAreImportedUnlessTheDocumentIsReplacedMeanwhile) {
  makeView();
  const auto folder = dir / "shoot";
  fs::create_directories(folder);
  const auto a = clip("shoot/a.mp4");
  const auto b = clip("shoot/b.mp4");
  // A FIFO named like a video goes to the import, whose guarded open refuses it.
  ASSERT_EQ(::mkfifo((folder / "c.mov").c_str(), 0600), 0);

  ASSERT_TRUE(drop({folder}));
  // The project is replaced between the drop and its delayed work. An import that ignored this
  // would put two clips into the new project.
  state->newProject();
  settle();
  EXPECT_EQ(clipCount(), 0u) << "the drop belonged to the replaced document";

  // The same folder now goes in, which shows that the zero above came from the replacement and not
  // from the files.
  ASSERT_TRUE(drop({folder}));
  // An error also ends the wait, so a failed import shows up in the count below instead of using
  // up the whole time.
  ASSERT_TRUE(waitUntil([&] { return clipCount() >= 2 || state->lastError().has_value(); }));
  settle();
  EXPECT_EQ(clipCount(), 2u);
  // The two clips may arrive before the FIFO has been dealt with, so the count is taken again once
  // no worker job is left.
  ASSERT_TRUE(waitUntil([&] { return platform::WorkerPool::shared().outstanding() == 0; }));
  EXPECT_EQ(clipCount(), 2u) << "the FIFO is not a clip";
}

TEST_F(WindowDropTest, AFolderDroppedOnTheTimelinesLaneImportsItsMovies) {
  makeView();
  const auto folder = dir / "lane";
  fs::create_directories(folder);
  clip("lane/a.mp4");
  clip("lane/b.mp4");
  std::ofstream(folder / "notes.txt") << "not a movie\n";
  auto* timeline = view->findChild<TimelineView*>();
  ASSERT_TRUE(timeline);
  const double pps = timeline->layoutFrame().pps;
  ASSERT_GT(pps, 0);
  // Calls the timeline directly, without events. The x position is in pixels: at 50 pixels per
  // second, 2 * pps is 100, which is 2 s, the start expected of the first clip below.
  ASSERT_TRUE(timeline->handleVideoDrop({folder}, 2 * pps, std::nullopt, pps));
  ASSERT_TRUE(waitUntil([&] { return clipCount() >= 2 || state->lastError().has_value(); }));
  settle();
  EXPECT_EQ(clipCount(), 2u);
  const auto& lane = state->project().tracks.front().clips;
  ASSERT_EQ(lane.size(), 2u);
  EXPECT_EQ(fs::path(lane[0].source.lastKnownPath).filename(), "a.mp4");
  EXPECT_NEAR(lane[0].timelineStart.cmTime().seconds(), 2.0, 0.01);
}

TEST_F(WindowDropTest, AProjectAmongVideosOpensAndNothingIsImported) {
  makeView();
  const auto video = clip("v.mp4");
  VideoProject project;
  project.name = "dropped";
  std::ofstream(dir / "dropped.tamrin") << project.encodedData();
  // The video comes first in the list, so the project must win by its kind and not by its
  // position.
  ASSERT_TRUE(drop({video, dir / "dropped.tamrin"}));
  ASSERT_TRUE(waitUntil([&] { return state->projectURL.has_value(); }));
  settle();
  EXPECT_EQ(state->project().name, "dropped");
  EXPECT_EQ(clipCount(), 0u);
}

}  // namespace
}  // namespace tamrin
