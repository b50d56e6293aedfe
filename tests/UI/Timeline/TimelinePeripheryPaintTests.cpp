// The periphery layers drawn from cached pictures: a blitted sprite against the same shape drawn
// directly, and a zoom and scroll sweep of the real view against a fresh view painting the same place.

#include "UI/Timeline/TimelineViewFixture.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/Timeline/TimelinePalette.h"
#include "UI/Timeline/TimelineSprites.h"

using namespace tamrin;
using namespace tamrin::test;
using platform::CMTimeMake;
using Kind = VideoTrack::Kind;

namespace {

// The largest difference of any channel, and how many pixels differ at all.
std::pair<int, int> difference(const QImage& a, const QImage& b) {
  int largest = 0;
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      largest = std::max(largest, d);
      differing += d > 0 ? 1 : 0;
    }
  }
  return {largest, differing};
}

QImage canvas() {
  QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(40, 60, 80));
  return image;
}

// A translucent antialiased triangle, and its stroked edge over it: two layers.
void triangle(QPainter& painter, int layer) {
  QPainterPath path;
  path.moveTo(0, 0);
  path.lineTo(9.5, 11);
  path.lineTo(0, 22);
  path.closeSubpath();
  if (layer == 0) {
    painter.fillPath(path, QColor(255, 255, 255, 90));
    return;
  }
  painter.fillPath(QPainterPathStroker(QPen(Qt::white, 1)).createStroke(path), QColor(255, 255, 255, 200));
}

void triangle(QPainter& painter) {
  triangle(painter, 0);
  triangle(painter, 1);
}

const TimelineSprites::Render layeredTriangle = [](QPainter& painter, int layer) { triangle(painter, layer); };

// Two canvases painted alike (antialiased, under `transform`); `paint` is told which is the
// second, drawn the other way.
template <class Paint>
std::pair<QImage, QImage> paintedPair(const QTransform& transform, Paint paint) {
  std::pair<QImage, QImage> images{canvas(), canvas()};
  for (const bool second : {false, true}) {
    QImage& image = second ? images.second : images.first;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    paint(painter, image, second);
  }
  return images;
}

}  // namespace

TEST(TimelineSprites, ABlitMatchesTheShapeDrawnInPlace) {
  const QRectF reach(-1, -1, 12, 24);
  const struct {
    QPointF origin;
    QTransform transform;
  } cases[] = {
      {{10, 10}, {}},
      {{6.25, 9.5}, QTransform::fromTranslate(3, -1)},
      {{10.3, 7.75}, {}},
      {{10.5, 12.1}, QTransform::fromTranslate(-3.25, 2)},
      {{-2.6, 4.9}, QTransform::fromTranslate(20, 0)},
      // Scaled: drawn in place.
      {{4.4, 3.3}, QTransform::fromScale(1.5, 1.5)},
  };
  TimelineSprites sprites;
  for (const auto& c : cases) {
    const auto [direct, blitted] = paintedPair(c.transform, [&](QPainter& painter, QImage&, bool blit) {
      if (!blit) {
        painter.translate(c.origin);
        triangle(painter);
      } else {
        sprites.paint(painter, c.origin, reach, 1, layeredTriangle, 2);
      }
    });
    // A phase rounded to an eighth of a pixel moves an edge by at most a sixteenth; a blit a
    // pixel off differs by most of the stroke's level. On a whole eighth nothing moves: the
    // layers drawn alone and laid over each other blend as the painter blends them.
    const QPointF device = c.transform.map(c.origin) * 8;
    const bool onAnEighth = device == QPointF(std::round(device.x()), std::round(device.y()));
    EXPECT_LE(difference(direct, blitted).first, onAnEighth && c.transform.isAffine() && !c.transform.isScaling() ? 2 : 40)
        << c.origin.x() << ", " << c.origin.y();
  }
  // A phase seen before is blitted from the same picture.
  const auto kept = sprites.size();
  QImage again = canvas();
  QPainter painter(&again);
  sprites.paint(painter, {30, 10}, reach, 1, layeredTriangle, 2);
  EXPECT_EQ(sprites.size(), kept);
}

class TimelinePeripheryPaint : public TimelineViewFixture {};

TEST_F(TimelinePeripheryPaint, LinesOnOneColumnStackInDrawingOrder) {
  auto project = projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(20))}), trackOf(Kind::audio, {})});
  project.beatGrid = grid(60);
  project.markers = {Marker(platform::UUID::random(), sec(3), "Chapter", MarkerKind::chapter),
                     Marker(platform::UUID::random(), CMTimeMake(72, 10), "Here", MarkerKind::generic)};
  show(std::move(project), 40);
  const double pps = view->layoutFrame().pps;
  const auto image = picture();
  const auto level = [](double fraction) { return static_cast<int>(std::lround(fraction * 255)); };
  const auto over = [](double top, double opacity, double under) { return top * opacity + under * (1 - opacity); };
  const auto expectColourAt = [&](double x, double y, double r, double g, double b, const char* what) {
    const QColor colour = pixel(image, x, y);
    EXPECT_NEAR(colour.red(), level(r), 3) << what;
    EXPECT_NEAR(colour.green(), level(g), 3) << what;
    EXPECT_NEAR(colour.blue(), level(b), 3) << what;
  };
  const auto expectColour = [&](double x, double r, double g, double b, const char* what) {
    expectColourAt(x, 85, r, g, b, what);
  };
  // The chapter's orange at 0.7 over the beat's white at 0.18 over the background.
  const auto orange = TimelinePalette::orange;
  const double beat = over(1, 0.18, 0.12);
  expectColour(std::floor(3 * pps) + 0.5, over(orange.red, 0.7, beat), over(orange.green, 0.7, beat),
               over(orange.blue, 0.7, beat), "chapter on a beat");
  // A marker between beats: yellow at 0.7 alone; the columns beside it untouched.
  const auto yellow = TimelinePalette::yellow;
  const double x = std::floor(7.2 * pps) + 0.5;
  expectColour(x, over(yellow.red, 0.7, 0.12), over(yellow.green, 0.7, 0.12), over(yellow.blue, 0.7, 0.12), "marker");
  expectColour(x - 1, 0.12, 0.12, 0.12, "left of the marker");
  expectColour(x + 1, 0.12, 0.12, 0.12, "right of the marker");
  // Over the lanes the same lines lie over everything the lanes hold: the clip's block and the
  // empty audio lane's box.
  const auto frame = view->layoutFrame();
  ASSERT_EQ(frame.blocks.size(), 1u);
  ASSERT_EQ(frame.rows.size(), 2u);
  const double beatX = std::floor(5 * pps) + 0.5;
  const auto& audio = frame.rows[0].isAudio ? frame.rows[0] : frame.rows[1];
  for (const double y : {frame.blocks[0].y + frame.blocks[0].height / 2, audio.top + audio.height / 2}) {
    const QColor beside = pixel(image, beatX + 3, y);
    expectColourAt(beatX, y, over(1, 0.18, beside.redF()), over(1, 0.18, beside.greenF()), over(1, 0.18, beside.blueF()),
                   "a beat over a lane");
  }
  EXPECT_NE(pixel(image, beatX + 3, frame.blocks[0].y + frame.blocks[0].height / 2), pixel(image, beatX + 3, 85));
}

TEST_F(TimelinePeripheryPaint, HeldLinesReachTheWindowAPixmapAndAStripAloneAndLieUnderTheExportRange) {
  auto project = projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(10)), clipAt(sec(10), sec(10))}),
                              trackOf(Kind::audio, {})});
  project.tracks[0].clips[0].transitionToNext = CodableCMTime(CMTimeMake(1, 2));
  project.beatGrid = grid(60);
  project.markers = {Marker(platform::UUID::random(), sec(3), "Chapter", MarkerKind::chapter)};
  show(std::move(project), 40);
  const QImage window = picture();
  // Through a pixmap the lines go into the backdrop itself; the pictures agree.
  EXPECT_EQ(difference(window, view->grab().toImage()), std::make_pair(0, 0));
  // A strip repainted alone, as the playhead's are, comes from the backdrop and its held lines.
  const QRect strip(101, 0, 37, view->height());
  QImage alone = window;
  alone.fill(Qt::black);
  view->render(&alone, strip.topLeft(), QRegion(strip));
  EXPECT_EQ(difference(alone.copy(strip), window.copy(strip)), std::make_pair(0, 0));
  EXPECT_NE(alone.pixel(strip.left() - 1, 200), window.pixel(strip.left() - 1, 200));
  // The export range lies over a beat line, not under it.
  state->exportController().setMarkIn(sec(4));
  state->exportController().setMarkOut(sec(8));
  const QImage ranged = picture();
  const double x = std::floor(5 * view->layoutFrame().pps) + 0.5;
  const QColor line = pixel(window, x, 85);
  const QColor under = pixel(window, x + 3, 85);
  const QColor band = pixel(ranged, x + 3, 85);
  const QColor both = pixel(ranged, x, 85);
  ASSERT_NE(band, under);
  const auto expected = [](double line, double under, double band) { return band - 0.82 * under + 0.82 * line; };
  EXPECT_NEAR(both.red(), expected(line.red(), under.red(), band.red()), 2);
  EXPECT_NEAR(both.green(), expected(line.green(), under.green(), band.green()), 2);
  EXPECT_NEAR(both.blue(), expected(line.blue(), under.blue(), band.blue()), 2);
}

TEST_F(TimelinePeripheryPaint, ZoomAndScrollStepsPaintAsAFreshView) {
  TempDir folder;
  const auto song = folder / "song.wav";
  runCommand("sox -n -r 48000 -c 1 -b 16 '" + song.string() + "' synth 40 sine 220 vol 0.5");
  std::vector<VideoClip> clips;
  for (int i = 0; i < 40; ++i) {
    auto clip = clipAt(CMTimeMake(i, 1), CMTimeMake(1, 1));
    if (i < 39) clip.transitionToNext = CodableCMTime(CMTimeMake(1, 4));
    clips.push_back(std::move(clip));
  }
  auto project = projectWith({trackOf(Kind::video, std::move(clips)), trackOf(Kind::audio, {})});
  for (int i = 0; i < 4; ++i) {
    project.titles.emplace_back(platform::UUID::random(), "Title " + std::to_string(i), CMTimeMake(i * 10, 1),
                                CMTimeMake(3, 1));
    project.markers.emplace_back(platform::UUID::random(), CMTimeMake(i * 10 + 5, 1), "Marker",
                                 i % 2 ? MarkerKind::chapter : MarkerKind::generic);
  }
  project.beatGrid = BeatGrid(120, platform::kCMTimeZero, 4);
  MusicBed bed;
  bed.source = MediaReference::make(song);
  project.music = bed;
  show(std::move(project), 20);
  picture();
  actor.runUntil(
      [&] { return state->waveforms.envelope(song.string(), WaveformStore::FetchPolicy::cachedOnly(), {}).has_value(); },
      std::chrono::seconds(60));

  // Each step painted by the view that took it, then by a view made for that zoom and scroll alone.
  const auto compare = [&](const char* step) {
    // The scroll bar's own look (hover, fades) is the style's.
    const auto lanes = [&](QImage image) {
      if (auto* bar = view->findChild<QScrollBar*>(); bar && bar->isVisible()) {
        QPainter(&image).fillRect(bar->geometry(), Qt::black);
      }
      return image;
    };
    const QImage stepped = lanes(picture());
    const auto frame = view->layoutFrame();
    view = std::make_unique<TimelineView>(*state);
    view->resize(stepped.size());
    view->show();
    settle();
    state->setTimelineScrollTarget(ViziState::TimelineScrollTarget{frame.scrollX, frame.contentWidth});
    settle();
    ASSERT_EQ(view->layoutFrame().scrollX, frame.scrollX);
    const QImage fresh = lanes(picture());
    ASSERT_EQ(fresh.size(), stepped.size());
    EXPECT_EQ(difference(stepped, fresh), std::make_pair(0, 0)) << step;
  };
  for (const double zoom : {1.0, 1.37, 2.9, 7.3}) {
    state->setTimelineZoom(zoom, TimelineZoomAnchor::viewportX(333));
    compare("zoom");
  }
  auto* bar = view->findChild<QScrollBar*>();
  for (const int scroll : {37, 411, bar->maximum()}) {
    bar->setValue(scroll);
    compare("scroll");
    bar = view->findChild<QScrollBar*>();
  }
  // Many steps at one scale, drawn from what the first ones laid out, then changes that one
  // layout must not outlive: a selection lighting a marker, an edit moving the markers.
  const auto scrollBy = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      bar = view->findChild<QScrollBar*>();
      bar->setValue(std::max(bar->value() - 23, 0));
      picture();
    }
  };
  scrollBy(6);
  compare("steps at one scale");
  const auto& base = state->project().tracks[0].clips;
  const auto frame = view->layoutFrame();
  const auto inView = std::find_if(base.begin(), base.end(), [&](const VideoClip& clip) {
    return frame.pps * platform::CMTimeGetSeconds(clip.timelineStart.cmTime()) > frame.scrollX + 40;
  });
  ASSERT_NE(inView, base.end());
  scrollBy(2);
  state->select(ViziSelection::clip(inView->id));
  scrollBy(1);
  compare("a marker lit");
  scrollBy(2);
  auto edited = state->project();
  auto& clip = edited.tracks[0].clips[static_cast<std::size_t>(inView - base.begin())];
  clip.transitionToNext = CodableCMTime(CMTimeMake(3, 4));
  state->setProject(std::move(edited));
  scrollBy(1);
  compare("an edit");
  settleBackgroundWork(actor);
}
