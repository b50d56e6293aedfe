// What the timeline paints, read back from pixels of the real view: lane boxes, clip blocks and
// their outlines, disabled and dimmed looks, keyframe diamonds and the waveform of real audio.

#include "UI/Timeline/TimelineViewFixture.h"

#include <QPaintEvent>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/Timeline/TimelinePalette.h"

using namespace tamrin;
using namespace tamrin::test;
using Kind = VideoTrack::Kind;

namespace {

int level(double fraction) { return static_cast<int>(std::lround(fraction * 255)); }

void expectColour(const QColor& actual, int r, int g, int b, const char* what) {
  EXPECT_NEAR(actual.red(), r, 2) << what;
  EXPECT_NEAR(actual.green(), g, 2) << what;
  EXPECT_NEAR(actual.blue(), b, 2) << what;
}

// `over` at `opacity` on an opaque background level.
int blend(double over, double opacity, double background) {
  return level(over * opacity + background * (1 - opacity));
}

}  // namespace

class TimelineViewDrawing : public TimelineViewFixture {};

TEST_F(TimelineViewDrawing, BlocksAreFilledAndOutlinedBySelection) {
  auto video = clipAt(sec(1), sec(2));
  auto other = clipAt(sec(3), sec(2));
  auto third = clipAt(sec(0), sec(1));
  auto sound = clipAt(sec(0), sec(6));
  show(projectWith({trackOf(Kind::video, {video, other, third}), trackOf(Kind::audio, {sound})}));
  // The base lane is at y 104, the audio lane at 202.
  auto image = picture();
  expectColour(pixel(image, 200, 104 + 32), level(0.32), level(0.32), level(0.32), "video fill");
  expectColour(pixel(image, 30, 202 + 40), level(0.15), level(0.42), level(0.45), "audio fill");
  // Unselected outline: black at 40 %, 1.5 pt centred on the edge, darkens the block's first row.
  EXPECT_LT(pixel(image, 200, 104).red(), level(0.32) - 15);

  state->setSelectedClipIDs({video.id, other.id});
  state->setSelectedClipID(video.id);
  state->addClipToSelection(other.id);
  // `other` is the primary (2.5 pt), `video` another selected clip (1.5 pt).
  image = picture();
  const QColor primaryEdge = pixel(image, 400, 104);
  expectColour(primaryEdge, 255, 255, 255, "primary outline");
  EXPECT_GT(pixel(image, 200, 104).red(), 150);
  EXPECT_LT(pixel(image, 200, 104).red(), 250);
  // 2.5 pt reaches into the second row, 1.5 pt does not.
  EXPECT_GT(pixel(image, 400, 105).red(), pixel(image, 200, 105).red() + 20);
}

TEST_F(TimelineViewDrawing, EmptyLanesAreDashedAndOverlayLanesOrange) {
  auto base = clipAt(sec(0), sec(6));
  show(projectWith({trackOf(Kind::video, {base}), trackOf(Kind::video, {}, true)}));
  // The empty overlay lane on top (y 104): an orange dashed stroke at 25 %; the audio
  // placeholder lane (y 288) dashed white at 12 %.
  const auto image = picture();
  int orange = 0;
  int gaps = 0;
  for (int x = 100; x < 140; ++x) {
    const QColor c = pixel(image, x, 104);
    if (c.red() > c.blue() + 20) {
      ++orange;
    } else {
      ++gaps;
    }
  }
  EXPECT_GT(orange, 10);
  EXPECT_GT(gaps, 10);
  int lit = 0;
  for (int x = 100; x < 140; ++x) lit += pixel(image, x, 288).red() > level(0.1) + 3 ? 1 : 0;
  EXPECT_GT(lit, 10);
  EXPECT_LT(lit, 30);
  // The base lane with clips: solid.
  for (int x = 10; x < 40; ++x) {
    EXPECT_GT(pixel(image, x, 190 + 1).red(), level(0.1)) << x;
  }
}

TEST_F(TimelineViewDrawing, DisabledVideoIsDimmedWithABadgeAndACrossLaneDragDimsTheClip) {
  auto disabled = clipAt(sec(0), sec(3));
  disabled.isEnabled = false;
  auto moving = clipAt(sec(3), sec(3));
  show(projectWith({trackOf(Kind::video, {disabled, moving}), trackOf(Kind::video, {}, true)}));
  // The base lane is at 190. Over the 0.1 lane box: grey 0.32 at 40 % opacity.
  auto image = picture();
  const int dim = blend(0.32, 0.4, 0.1);
  expectColour(pixel(image, 150, 190 + 32), dim, dim, dim, "disabled fill");
  // The badge: white strokes in the top-right 9 pt square, inset 3.
  int white = 0;
  for (int y = 3; y < 12; ++y) {
    for (int x = 300 - 12; x < 300 - 3; ++x) white += pixel(image, x, 190 + y).red() > 100 ? 1 : 0;
  }
  EXPECT_GT(white, 5);

  press(450, 220);
  moveTo(460, 140);
  ASSERT_TRUE(view->viewState().dragTargetTrack);
  image = picture();
  const int dimmed = blend(0.32, 0.3, 0.1);
  expectColour(pixel(image, 450, 190 + 32), dimmed, dimmed, dimmed, "dragged across lanes");
  // The target lane is outlined in the accent colour.
  const QColor accent = pixel(image, 200, 104);
  EXPECT_GT(accent.blue(), accent.red() + 80);
  release(460, 140);
}

TEST_F(TimelineViewDrawing, KeyframeDiamondsTakeTheirChannelsColours) {
  auto clip = clipAt(sec(0), sec(4));
  clip.opacityKeyframes() = KeyframeTrack<double>({Keyframe<double>(sec(2), 0.5, KeyframeEasing::linear)});
  clip.speed.keyframes = KeyframeTrack<double>({Keyframe<double>(sec(4), 1.0, KeyframeEasing::linear)});
  auto sound = clipAt(sec(0), sec(6));
  sound.volumeKeyframes() = KeyframeTrack<double>({Keyframe<double>(sec(0), 0.5, KeyframeEasing::linear)});
  show(projectWith({trackOf(Kind::video, {clip}), trackOf(Kind::audio, {sound})}));
  const auto image = picture();
  const auto expect = [&](double x, double y, const ChromeColor& colour, const char* what) {
    expectColour(pixel(image, x, y), level(colour.red), level(colour.green), level(colour.blue), what);
  };
  expect(200, 104 + 32, TimelinePalette::cyan, "opacity at 2 s");
  expect(400 - 8, 104 + 32, TimelinePalette::orange, "speed point at the end");
  expect(8, 202 + 23, TimelinePalette::mint, "volume at 0");
}

TEST_F(TimelineViewDrawing, AudioBlocksDrawTheWaveformOfTheirSource) {
  TempDir folder;
  const auto wav = folder / "tone.wav";
  // 3 s: silence, a loud tone, silence.
  runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=3:r=48000 -af \"volume='between(t,1,2)':eval=frame\" '" +
             wav.string() + "'");
  auto sound = clipAt(sec(0), sec(3));
  sound.source = MediaReference::make(wav);
  auto base = clipAt(sec(0), sec(6));
  show(projectWith({trackOf(Kind::video, {base}), trackOf(Kind::audio, {sound})}));
  picture();  // the block asks for its envelope when it is drawn
  actor.runUntil([&] { return state->waveforms.envelope(wav.string(), WaveformStore::FetchPolicy::cachedOnly(), {}).has_value(); },
                 std::chrono::seconds(20));
  const auto image = picture();
  // The middle second reaches near the block's edges; the silent first second stays on the mid-line.
  const double mid = 202 + 23;
  const QColor loud = pixel(image, 150, mid + 12);
  const QColor quiet = pixel(image, 50, mid + 12);
  expectColour(quiet, level(0.15), level(0.42), level(0.45), "silence");
  EXPECT_GT(loud.red(), quiet.red() + 40);
}

TEST_F(TimelineViewDrawing, AZoomStepPaintsAsAFreshViewAtThatZoom) {
  // Named blocks of several widths, one selected, so that names, fills and outlines are all laid
  // out at every step.
  std::vector<VideoClip> clips;
  for (int i = 0; i < 6; ++i) {
    auto clip = clipAt(sec(i), sec(1));
    clip.source = MediaReference::make("/media/a rather long clip name " + std::to_string(i) + ".mov");
    clips.push_back(clip);
  }
  auto sound = clipAt(sec(0), sec(6));
  sound.source = MediaReference::make("/media/voice over.wav");
  show(projectWith({trackOf(Kind::video, clips), trackOf(Kind::audio, {sound})}));
  state->setSelectedClipID(clips[2].id);
  double zoom = 1;
  for (int step = 0; step < 8; ++step) {
    zoom *= 1.15;
    state->setTimelineZoom(zoom, TimelineZoomAnchor::viewportX(0));
    (void)picture();
  }
  const QImage stepped = picture();

  TimelineView fresh(*state);
  fresh.resize(view->size());
  fresh.show();
  settle();
  ASSERT_EQ(fresh.viewState().scrollX, view->viewState().scrollX);
  const QImage image = fresh.grab().toImage();
  ASSERT_EQ(image.size(), stepped.size());
  EXPECT_EQ(largestDifference(image, stepped), 0);
}

TEST_F(TimelineViewDrawing, NarrowBlocksAndTheirWaveformsPaintAsAFreshViewAtEveryZoomStep) {
  TempDir folder;
  const auto wav = folder / "tone.wav";
  runCommand("ffmpeg -v error -y -f lavfi -i sine=f=220:d=3:r=48000 -af \"volume='t/3':eval=frame\" '" + wav.string() + "'");
  // Blocks of 0.1 s at 100 pps are 10 pt wide, narrower than their corners; the steps widen them
  // past the corners, so that whole-block and two-ended drawing meet in one sweep.
  std::vector<VideoClip> pictures;
  std::vector<VideoClip> sounds;
  for (int i = 0; i < 30; ++i) {
    pictures.push_back(clipAt(platform::CMTimeMake(i, 10), platform::CMTimeMake(1, 10)));
    auto sound = clipAt(platform::CMTimeMake(i, 10), platform::CMTimeMake(1, 10), platform::CMTimeMake(i % 20, 10));
    sound.source = MediaReference::make(wav);
    sounds.push_back(sound);
  }
  show(projectWith({trackOf(Kind::video, pictures), trackOf(Kind::audio, sounds)}));
  state->setSelectedClipID(sounds[3].id);
  picture();
  actor.runUntil([&] { return state->waveforms.envelope(wav.string(), WaveformStore::FetchPolicy::cachedOnly(), {}).has_value(); },
                 std::chrono::seconds(20));
  double zoom = 1;
  for (int step = 0; step < 5; ++step) {
    const QImage stepped = picture();
    TimelineView fresh(*state);
    fresh.resize(view->size());
    fresh.show();
    settle();
    const QImage image = fresh.grab().toImage();
    ASSERT_EQ(image.size(), stepped.size());
    EXPECT_EQ(largestDifference(image, stepped), 0) << "zoom " << zoom;
    zoom *= 1.12;
    state->setTimelineZoom(zoom, TimelineZoomAnchor::viewportX(0));
  }
}

namespace {

// The regions of the view's paints.
struct PaintRegions : QObject {
  std::vector<QRegion> regions;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
};

}  // namespace

TEST_F(TimelineViewDrawing, APlayheadMoveRepaintsItsStripsAsAWholePaintWould) {
  // Named blocks with transition markers between them over a waveform lane, one selected, so that
  // the strips cross names, outlines, markers and lane edges.
  TempDir folder;
  const auto wav = folder / "tone.wav";
  runCommand("ffmpeg -v error -y -f lavfi -i sine=f=220:d=3:r=48000 '" + wav.string() + "'");
  std::vector<VideoClip> clips;
  for (int i = 0; i < 6; ++i) {
    auto clip = clipAt(sec(i), sec(1));
    clip.source = MediaReference::make("/media/a rather long clip name " + std::to_string(i) + ".mov");
    if (i < 5) clip.transitionToNext = CodableCMTime(platform::CMTimeMake(1, 4));
    clips.push_back(clip);
  }
  auto sound = clipAt(sec(0), sec(3));
  sound.source = MediaReference::make(wav);
  show(projectWith({trackOf(Kind::video, clips), trackOf(Kind::audio, {sound})}));
  state->setSelectedClipID(clips[1].id);
  picture();
  actor.runUntil([&] { return state->waveforms.envelope(wav.string(), WaveformStore::FetchPolicy::cachedOnly(), {}).has_value(); },
                 std::chrono::seconds(20));
  state->playback().currentTime.set(platform::CMTimeMake(95, 100));
  QImage screen = picture();

  // Along the block edge at 1 s and the marker over it, then across the next block's name.
  PaintRegions paints;
  view->installEventFilter(&paints);
  for (const std::int64_t hundredths : {99, 101, 104, 180}) {
    paints.regions.clear();
    state->playback().currentTime.set(platform::CMTimeMake(hundredths, 100));
    settle();
    ASSERT_EQ(paints.regions.size(), 1u) << hundredths;
    const QRegion strips = paints.regions.front();
    EXPECT_LT(strips.boundingRect().width(), view->width() / 4) << hundredths;
    // What the window shows: the last picture with the strips painted over it.
    view->render(&screen, strips.boundingRect().topLeft(), strips);
    EXPECT_EQ(largestDifference(screen, picture()), 0) << hundredths;
  }
  view->removeEventFilter(&paints);

  // Before the first whole paint at a new size, a strip is laid out and painted alone.
  view->resize(view->width() + 37, view->height());
  const QRect strip(95, 0, 60, view->height());
  QImage alone(view->size(), QImage::Format_RGB32);
  alone.fill(Qt::magenta);
  view->render(&alone, strip.topLeft(), QRegion(strip));
  const QImage whole = picture();
  EXPECT_EQ(largestDifference(alone.copy(strip), whole.copy(strip)), 0);
}
