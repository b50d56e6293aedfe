/*
 * Checks how a window size, a requested timeline height and a project's render size become the
 * editor's rectangles: preview column, separator and inspector on top, then a separator and the
 * timeline across the full width. Exact frames are compared for ordinary windows, a table covers
 * the column limits, and zero, negative, NaN and infinite inputs must still yield finite
 * rectangles. The tests share expectTiles, which checks that the parts add up to the whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UI/EditorWorkspaceLayout.h"

using namespace tamrin;
using platform::CGRect;
using platform::CGRectMake;
using platform::CGSize;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rectangles tile the container whatever the inputs.
void expectTiles(const EditorWorkspaceLayout::Frames& f) {
  // Only sizes are summed here; the tests compare origins themselves where they matter.
  EXPECT_DOUBLE_EQ(f.previewAndTransport.size.width + f.verticalSeparator.size.width + f.inspector.size.width,
                   f.upperWorkspace.size.width);
  EXPECT_DOUBLE_EQ(f.upperWorkspace.size.height + f.horizontalSeparator.size.height + f.timeline.size.height,
                   f.container.size.height);
  for (const auto& r : {f.container, f.upperWorkspace, f.previewAndTransport, f.verticalSeparator, f.inspector,
                        f.horizontalSeparator, f.timeline}) {
    // Comparisons with NaN are false, so these two lines also catch a NaN that reached a size.
    EXPECT_GE(r.size.width, 0);
    EXPECT_GE(r.size.height, 0);
  }
}

TEST(EditorWorkspaceLayout, LandscapeProjectInA1440By900Window) {
  const auto f = EditorWorkspaceLayout::frames(CGSize{1440, 900}, 305, CGSize{1920, 1080});
  // Heights are taken from the bottom up: 900 - 305 puts the timeline at 595, the separator takes
  // the row at 594, and 594 is left for the upper workspace.
  EXPECT_EQ(f.timeline, CGRectMake(0, 595, 1440, 305));
  EXPECT_EQ(f.horizontalSeparator, CGRectMake(0, 594, 1440, 1));
  EXPECT_EQ(f.upperWorkspace, CGRectMake(0, 0, 1440, 594));
  // At 16:9 a width of 960 goes with a picture height of 540, which is 54 less than the column's
  // 594. The inspector gets the rest: 1440 - 960 - 1 = 479.
  EXPECT_EQ(f.previewAndTransport, CGRectMake(0, 0, 960, 594));
  EXPECT_EQ(f.verticalSeparator, CGRectMake(960, 0, 1, 594));
  EXPECT_EQ(f.inspector, CGRectMake(961, 0, 479, 594));
  expectTiles(f);
  EXPECT_EQ(f, EditorWorkspaceLayout::frames(CGSize{1440, 900}, 305, CGSize{1920, 1080}));
}

TEST(EditorWorkspaceLayout, ColumnWidthsAcrossShapesAndSizes) {
  struct Case {
    const char* name;
    CGSize container;
    double timeline;
    CGSize render;
    double preview, separator, inspector;
  };
  // The inspector takes what the preview leaves, within limits. In the portrait case a 640 preview
  // would leave 799, so the inspector stops at half of 1440 and the preview grows to 719. Its
  // minimum of 300 wins over that half: at 350 wide it keeps 300 and the preview gets 49. At 200
  // it takes the whole width, and both the preview and the separator vanish. A render size without
  // a usable ratio gives the minimum inspector, 1440 - 1 - 300 = 1139 for the preview.
  const Case cases[] = {
      {"portraitCappedAtHalf", {1440, 900}, 305, {1080, 1920}, 719, 1, 720},
      {"squareRaisedTo640", {1000, 500}, 300, {1080, 1080}, 640, 1, 359},
      {"narrowWindow", {800, 600}, 300, {1920, 1080}, 499, 1, 300},
      {"barelyWiderThanInspector", {350, 600}, 300, {1920, 1080}, 49, 1, 300},
      {"narrowerThanInspector", {200, 600}, 300, {1920, 1080}, 0, 0, 200},
      {"timelineTakesAllHeight", {1440, 900}, 2000, {1920, 1080}, 1139, 1, 300},
      {"zeroRender", {1440, 900}, 305, {0, 0}, 1139, 1, 300},
      {"infiniteRenderHeight", {1440, 900}, 305, {1920, kInf}, 1139, 1, 300},
      {"nanRenderHeight", {1440, 900}, 305, {1920, kNaN}, 1139, 1, 300},
  };
  for (const auto& c : cases) {
    // Names the table row in any failure reported below, including those from expectTiles.
    SCOPED_TRACE(c.name);
    const auto f = EditorWorkspaceLayout::frames(c.container, c.timeline, c.render);
    EXPECT_DOUBLE_EQ(f.previewAndTransport.size.width, c.preview);
    EXPECT_DOUBLE_EQ(f.verticalSeparator.size.width, c.separator);
    EXPECT_DOUBLE_EQ(f.inspector.size.width, c.inspector);
    EXPECT_DOUBLE_EQ(f.inspector.origin.x, c.preview + c.separator);
    expectTiles(f);
  }
  const auto portrait = EditorWorkspaceLayout::frames(CGSize{1440, 900}, 305, CGSize{1080, 1920});
  EXPECT_DOUBLE_EQ(portrait.verticalSeparator.origin.x, 719);
}

TEST(EditorWorkspaceLayout, DegenerateHeights) {
  const auto tall = EditorWorkspaceLayout::frames(CGSize{1440, 900}, 2000, CGSize{1920, 1080});
  // A request of 2000 is cut to 899, because the separator keeps its one unit even when the upper
  // workspace has no height left.
  EXPECT_EQ(tall.timeline, CGRectMake(0, 1, 1440, 899));
  EXPECT_EQ(tall.horizontalSeparator, CGRectMake(0, 0, 1440, 1));
  EXPECT_DOUBLE_EQ(tall.upperWorkspace.size.height, 0);

  // Negative and non-finite heights count as zero: the timeline sits empty at the bottom edge and
  // the upper workspace gets 900 - 1 = 899.
  for (const double bad : {-10.0, kNaN, -kInf}) {
    const auto f = EditorWorkspaceLayout::frames(CGSize{1440, 900}, bad, CGSize{1920, 1080});
    EXPECT_EQ(f.timeline, CGRectMake(0, 900, 1440, 0));
    EXPECT_DOUBLE_EQ(f.upperWorkspace.size.height, 899);
    expectTiles(f);
  }
  // An empty container has no room for separators either, so they shrink to zero instead of
  // keeping their one unit.
  const auto empty = EditorWorkspaceLayout::frames(CGSize{0, 0}, 305, CGSize{1920, 1080});
  for (const auto& r : {empty.container, empty.upperWorkspace, empty.previewAndTransport, empty.verticalSeparator,
                        empty.inspector, empty.horizontalSeparator, empty.timeline}) {
    EXPECT_EQ(r, CGRectMake(0, 0, 0, 0));
  }
  const auto negative = EditorWorkspaceLayout::frames(CGSize{-5, kNaN}, 10, CGSize{1, 1});
  EXPECT_EQ(negative.container, CGRectMake(0, 0, 0, 0));
}

}  // namespace
