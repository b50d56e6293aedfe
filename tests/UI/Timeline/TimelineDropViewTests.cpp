// Files dropped on the real view: which import a drop reaches and at what time, the lit lane, a
// document replaced before the hand-over, and the buttons of empty lanes.

#include "UI/Timeline/TimelineViewFixture.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <fstream>

#include "Editor/CommandFixture.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

using namespace tamrin;
using namespace tamrin::test;
using Kind = VideoTrack::Kind;
namespace fs = std::filesystem;

namespace {

// Stands for the window's classification: movies are kept, folders and documents left out.
std::vector<fs::path> moviesOf(const std::vector<fs::path>& files) {
  std::vector<fs::path> movies;
  for (const auto& file : files) {
    // The comparison is exact, so a name ending in .MP4 would be left out.
    if (file.extension() == ".mp4" || file.extension() == ".mov") movies.push_back(file);
  }
  return movies;
}

double seconds(const CodableCMTime& time) { return platform::CMTimeGetSeconds(time.cmTime()); }

}  // namespace

// Puts three movies and a sound on disk and drives the view with made-up drag events. Tests call
// showProject() first, as it installs the classification and reads the scale that the x positions
// are computed from.
class TimelineDropView : public TimelineViewFixture {
 protected:
  TimelineDropView() {
    chooser = std::make_shared<ScriptedFileChooser>();
    // The scripted chooser records each request, which lets a test check a click on an empty
    // lane's button by its prompt.
    state->fileChooser = chooser;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
      movies.push_back(folder / name);
      fs::copy_file(mediaFixture(MediaFixture::h264BFrames), movies.back());
    }
    song = folder / "song.wav";
    // Generates three seconds of a 440 Hz tone as 48 kHz, 16-bit stereo, so the sox program must
    // be installed. The quotes keep a folder path with spaces in one argument.
    runCommand("sox -n -r 48000 -c 2 -b 16 '" + song.string() + "' synth 3 sine 440");
  }
  ~TimelineDropView() override {
    // The view goes first, then the background work is brought to rest. Both happen in the
    // destructor's body, while the temporary folder still exists, because members are destroyed
    // only after the body has run.
    view.reset();
    settleBackgroundWork(actor);
  }
  void showProject(VideoProject project) {
    show(std::move(project), 100);
    view->setMediaOfDrop(moviesOf);
    // Read back from the layout, so the positions in the tests follow the scale the view really
    // uses.
    pps = view->layoutFrame().pps;
  }
  // The caller owns the result; drop() and dragOver() both wrap it in a unique_ptr. The web
  // address is added to every list, so an empty file list still makes a drop with a URL in it,
  // just no local one.
  QMimeData* filesOf(const std::vector<fs::path>& files) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& file : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    urls.push_back(QUrl(QStringLiteral("https://example.com/movie.mp4")));
    mime->setUrls(urls);
    return mime;
  }
  // Straight to the widget, as the drag manager delivers a drag it tracks (outside a running drag
  // the application routes no drop events).
  void deliver(QEvent& event) { static_cast<QObject*>(view.get())->event(&event); }
  bool drop(const std::vector<fs::path>& files, double x, double y) {
    // The event only points to the mime data, which therefore has to live until deliver() has
    // returned.
    std::unique_ptr<QMimeData> mime(filesOf(files));
    QDropEvent event(QPointF(at(x, y)), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(event);
    return event.isAccepted();
  }
  // Carries the three movies whatever lane it passes over; the result is read from the view's
  // state afterwards.
  void dragOver(double x, double y) {
    std::unique_ptr<QMimeData> mime(filesOf(movies));
    QDragMoveEvent event(at(x, y), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(event);
  }
  // Sums over all tracks of the kind, so it does not tell which track a clip landed on.
  std::size_t clipCount(Kind kind) const {
    std::size_t count = 0;
    for (const auto& track : state->project().tracks) count += track.kind == kind ? track.clips.size() : 0;
    return count;
  }
  void waitForClips(Kind kind, std::size_t count) {
    settle();
    // Stops at this count or more, for at most 60 seconds, which is why the tests check the exact
    // number again afterwards.
    actor.runUntil([&] { return clipCount(kind) >= count; }, std::chrono::seconds(60));
  }

  TempDir folder;
  std::vector<fs::path> movies;
  fs::path song;
  std::shared_ptr<ScriptedFileChooser> chooser;
  // Points per second: a time t lies at x = t * pps.
  double pps = 0;
};

TEST_F(TimelineDropView, MoviesOnThePlaceholderLaneAreImportedFromTheDropTime) {
  showProject(VideoProject());
  // No scale yet, or nothing local: refused.
  EXPECT_FALSE(view->handleVideoDrop(movies, 300, std::nullopt, 0));
  EXPECT_FALSE(view->handleVideoDrop({}, 300, std::nullopt, 100));
  ASSERT_TRUE(view->handleVideoDrop(movies, 300, std::nullopt, 100));
  waitForClips(Kind::video, 3);
  ASSERT_EQ(clipCount(Kind::video), 3u);
  const auto& lane = state->project().tracks.front();
  // 300 points at 100 points per second is 3 s, and the first file of the list takes that place.
  EXPECT_DOUBLE_EQ(seconds(lane.clips[0].timelineStart), 3);
  EXPECT_EQ(fs::path(lane.clips[0].source.lastKnownPath).filename(), "a.mp4");
}

TEST_F(TimelineDropView, AMovieDroppedOnAClipLandsUnderThePointer) {
  // Half a second of footage at 4 s, more from 10 s: the lane ends at 12 s.
  showProject(projectWith({trackOf(Kind::video, {clipAt(sec(4), platform::CMTimeMake(1, 2)), clipAt(sec(10), sec(2))})}));
  // 49 pt into the block at 4 s: 4.49 s, the nearest frame 4.5 s.
  ASSERT_TRUE(drop({movies[0]}, 4 * pps + 49, 104 + 32));
  // Two clips were there and one is added. The drop height, 104 + 32, is 32 points below the top
  // of the first lane. 4.5 s is also where the half-second clip that started at 4 s ends, so the
  // new clip begins right behind it.
  waitForClips(Kind::video, 3);
  ASSERT_EQ(clipCount(Kind::video), 3u) << (state->statusMessage() ? *state->statusMessage() : "");
  bool found = false;
  for (const auto& clip : state->project().tracks.front().clips) {
    // The clip is looked up by its file name, so the test does not depend on the order of clips in
    // the track.
    if (fs::path(clip.source.lastKnownPath).filename() == "a.mp4") {
      found = true;
      EXPECT_NEAR(seconds(clip.timelineStart), 4.5, 1.0 / 600);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(TimelineDropView, DocumentsAndDropsOntoAReplacedDocumentAddNothing) {
  showProject(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(4))})}));
  const auto document = folder / "other.tamrin";
  std::ofstream(document) << "{}";
  // The drop is accepted although the classification keeps nothing of it: a local file is enough
  // for that, whether or not it is a movie.
  EXPECT_TRUE(drop({document}, 100, 104 + 32));
  // Nothing local at all: refused.
  EXPECT_FALSE(drop({}, 100, 104 + 32));

  // The drop is taken while the first document is open, and the project is replaced before
  // settle() lets the pending work run. The import must then notice that its document is gone.
  ASSERT_TRUE(view->handleVideoDrop({movies[0]}, 100, 0, pps));
  state->installReplacementProject(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(4))})}));
  settle();
  settleBackgroundWork(actor);
  // One clip is what the replacement came with, so a late import would make it two.
  EXPECT_EQ(clipCount(Kind::video), 1u);
  EXPECT_EQ(fs::path(state->project().tracks[0].clips[0].source.lastKnownPath).filename(), "");
}

TEST_F(TimelineDropView, SoundOnThePlaceholderAudioLaneStartsANewLaneAtTheDropTime) {
  showProject(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(8))})}));
  // The placeholder audio lane lies at 202.
  ASSERT_TRUE(drop({song}, 2 * pps, 202 + 20));
  // The drop height lies 20 points into the placeholder lane, whose top is 104 + 86 + 12 = 202.
  waitForClips(Kind::audio, 1);
  ASSERT_EQ(clipCount(Kind::audio), 1u);
  // The project had only a video track, so the last track is the audio lane made by the drop, and
  // 2 * pps is 2 s.
  EXPECT_NEAR(seconds(state->project().tracks.back().clips[0].timelineStart), 2, 1.0 / 600);
}

TEST_F(TimelineDropView, TheLaneUnderTheDragIsLitUntilTheDragMovesOn) {
  showProject(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(8))}), trackOf(Kind::video, {}, true),
                           trackOf(Kind::audio, {})}));
  // The drag enters lane 1 before it leaves lane 0. The late "false" for lane 0 must not put out
  // lane 1, which is already lit.
  view->setVideoDropBinding(0, true);
  view->setVideoDropBinding(1, true);
  view->setVideoDropBinding(0, false);
  EXPECT_TRUE(view->videoDropBinding(1));
  EXPECT_FALSE(view->videoDropBinding(0));

  dragOver(100, 104 + 32);
  // The number is that of the lane as shown, counted from the top, not the index of the track:
  // lane 0 shows track 1 here.
  EXPECT_EQ(view->viewState().videoDropTargetLane, 0);
  // The audio lanes start at 2 × 86 + 104 + 12.
  dragOver(100, 288 + 20);
  // Moving on clears the video target and sets the audio one. The lane follows the pointer's
  // height, even though the drag carries movies.
  EXPECT_FALSE(view->viewState().videoDropTargetLane);
  EXPECT_EQ(view->viewState().audioDropTargetLane, 0);
  const auto row = view->layoutFrame().rows.back();
  ASSERT_TRUE(row.isAudio);
  EXPECT_TRUE(row.isDropTarget);
}

TEST_F(TimelineDropView, EmptyLanesOfferTheMatchingOpenPanel) {
  // Lane 0 shows the empty overlay track, lane 1 the base track with a clip.
  showProject(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(4))}), trackOf(Kind::video, {}, true)}));
  const auto frame = view->layoutFrame();
  ASSERT_TRUE(frame.rows[0].emptyButton);
  EXPECT_EQ(frame.rows[0].emptyButton->text, "Drop video here (overlay)");
  // A lane that has a clip offers no button. The third row below is the placeholder audio lane,
  // shown although the project has no audio track.
  EXPECT_FALSE(frame.rows[1].emptyButton);
  ASSERT_TRUE(frame.rows[2].emptyButton);
  EXPECT_EQ(frame.rows[2].emptyButton->text, "Drop audio here, or click to add");

  const auto centre = [](const TimelineView::PaintedButton& b) { return std::pair{b.x + b.width / 2, b.y + b.height / 2}; };
  const auto [ox, oy] = centre(*frame.rows[0].emptyButton);
  click(ox, oy);
  ASSERT_EQ(chooser->requests.size(), 1u);
  EXPECT_EQ(chooser->requests[0].prompt, "Add Video");
  const auto [ax, ay] = centre(*frame.rows[2].emptyButton);
  click(ax, ay);
  EXPECT_EQ(chooser->requests.size(), 2u);

  showProject(VideoProject());
  ASSERT_TRUE(view->layoutFrame().rows[0].emptyButton);
  EXPECT_EQ(view->layoutFrame().rows[0].emptyButton->text, "Drop video here, or click to import");
  view->layoutFrame().rows[0].emptyButton->press();
  // The chooser keeps its requests across showProject(), so this is the third one and its index is
  // 2.
  ASSERT_EQ(chooser->requests.size(), 3u);
  EXPECT_EQ(chooser->requests[2].prompt, "Import");
}
