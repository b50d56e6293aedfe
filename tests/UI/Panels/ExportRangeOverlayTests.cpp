// The export range on the timeline: where the band lies for every kind of mark, and the band as
// the real timeline paints it, over the lanes, with nothing added to the accessibility tree.
#include <gtest/gtest.h>

#include <QAccessible>

#include "UI/DesignSystem/SystemColors.h"
#include "UI/Panels/ExportRangeOverlay.h"
#include "UI/Timeline/TimelineViewFixture.h"

namespace tamrin::test {
namespace {

using Band = ExportRangeOverlay::Band;
using platform::CMTime;

CMTime at(double seconds) { return platform::CMTimeMakeWithSeconds(seconds, 600); }

TEST(ExportRangeOverlay, TheBandFollowsValidMarksOnly) {
  struct Case {
    std::optional<CMTime> in, out;
    double pps;
    std::optional<Band> band;
  };
  const Case cases[] = {
      {at(2), at(5), 50, Band{100, 150, 80}},
      {at(2), at(2.001), 50, Band{100, 1, 80}},
      {at(2), at(5), 0, Band{0, 1, 80}},
      {at(-1), at(1), 50, Band{0, 100, 80}},
      {at(5), at(2), 50, std::nullopt},
      {at(2), at(2), 50, std::nullopt},
      {std::nullopt, at(2), 50, std::nullopt},
      {at(2), std::nullopt, 50, std::nullopt},
      {platform::kCMTimeInvalid, at(2), 50, std::nullopt},
      {at(1), platform::kCMTimeInvalid, 50, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportRangeOverlay(c.in, c.out, c.pps, 80).band(), c.band);
}

class ExportRangeOnTheTimeline : public TimelineViewFixture {};

int blend(int under, double over, double opacity) {
  return static_cast<int>(std::lround(under * (1 - opacity) + over * 255 * opacity));
}

TEST_F(ExportRangeOnTheTimeline, AYellowBandWithBrighterEdgesAndNoElement) {
  show(projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(8))})}), 100);
  const auto before = picture();
  auto* tree = QAccessible::queryAccessibleInterface(view.get());
  const int elements = tree->childCount();

  state->setExportMark(ViziState::ExportMarkEdge::markIn, sec(2));
  state->setExportMark(ViziState::ExportMarkEdge::markOut, sec(5));
  actor.runUntilIdle();
  settle();
  const auto after = picture();
  const auto yellow = SystemColors::yellow;
  // The band over what was there; an edge over the band.
  const auto expectBlend = [&](const QColor& under, const QColor& shown, bool edge, const std::string& where) {
    const auto layered = [&](int channel, double over) {
      const int band = blend(channel, over, ExportRangeOverlay::bandOpacity);
      return edge ? blend(band, over, ExportRangeOverlay::edgeOpacity) : band;
    };
    EXPECT_NEAR(shown.red(), layered(under.red(), yellow.red), 3) << where;
    EXPECT_NEAR(shown.green(), layered(under.green(), yellow.green), 3) << where;
    EXPECT_NEAR(shown.blue(), layered(under.blue(), yellow.blue), 3) << where;
  };
  // Over the base lane's clip and over the empty lane area alike: the changed columns are the
  // band, 3 s wide from 2 s, with a bright column at each end.
  for (const double y : {10.0, 136.0}) {
    const int row = at(0, y).y();
    std::vector<int> changed;
    for (int x = 0; x < after.width(); ++x)
      if (after.pixelColor(x, row) != before.pixelColor(x, row)) changed.push_back(x);
    ASSERT_FALSE(changed.empty()) << y;
    const int left = changed.front(), right = changed.back();
    EXPECT_EQ(static_cast<int>(changed.size()), right - left + 1) << "one unbroken band";
    EXPECT_NEAR(left, at(200, y).x(), 2);
    EXPECT_NEAR(right - left + 1, at(500, y).x() - at(200, y).x(), 2);
    expectBlend(before.pixelColor(left, row), after.pixelColor(left, row), true, "left");
    expectBlend(before.pixelColor(right, row), after.pixelColor(right, row), true, "right");
    const int middle = (left + right) / 2;
    expectBlend(before.pixelColor(middle, row), after.pixelColor(middle, row), false, "band");
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view.get())->childCount(), elements);

  // Marks the wrong way round draw nothing.
  state->exportController().setMarkOut(sec(1));
  actor.runUntilIdle();
  settle();
  EXPECT_EQ(picture(), before);
}

}  // namespace
}  // namespace tamrin::test
