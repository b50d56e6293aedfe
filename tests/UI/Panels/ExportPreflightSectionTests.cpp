// The export popover's summary block over summaries made by the real export controller: the
// heading, the seven rows in the review alert's words, and one orange line per warning.
#include <gtest/gtest.h>

#include <QLabel>

#include "UI/Export/ExportPreflightPresentation.h"
#include "UI/Panels/ExportPreflightSection.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

class ExportPreflightSectionTest : public PanelsFixture {};

TEST_F(ExportPreflightSectionTest, RowsSayWhatTheReviewAlertSays) {
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clipOf(mediaFixture(MediaFixture::h264BFrames), 0, 2)})}));
  auto summary = state->exportController().exportPreflightSummary(state->project());
  ExportPreflightSection section(summary);
  section.show();
  EXPECT_EQ(section.heading().text().toStdString(), "EXPORT SUMMARY");
  ASSERT_EQ(section.rows().size(), 7u);
  const auto lines = QString::fromStdString(ExportPreflightPresentation::confirmationText(summary)).split('\n');
  ASSERT_EQ(lines.size(), 7) << "no warnings for plain footage";
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& [label, value] = section.rows()[i];
    EXPECT_EQ(label->text() + ": " + value->text(), lines[static_cast<int>(i)]);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), PanelStyle::white(0.5));
    EXPECT_EQ(value->palette().color(QPalette::WindowText), PanelStyle::white(0.8));
    EXPECT_TRUE(value->alignment() & Qt::AlignRight);
  }
  EXPECT_TRUE(section.warnings().empty());

  // An empty HDR timeline for Reels on a landscape canvas: every warning, in order.
  auto project = projectWith({});
  project.deliveryTarget = DeliveryTarget::hdrPQ;
  state->setProject(project);
  state->setShareTarget(ShareTarget::reels);
  summary = state->exportController().exportPreflightSummary(state->project());
  ASSERT_EQ(summary.warnings.size(), 4u);
  ExportPreflightSection warned(summary);
  ASSERT_EQ(warned.warnings().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* line = warned.warnings()[i];
    EXPECT_EQ(line->text().toStdString(),
              std::string("\u26A0\uFE0E ") + ExportPreflightPresentation::warning(summary.warnings[i]));
    EXPECT_EQ(line->palette().color(QPalette::WindowText), PanelStyle::orange(0.85));
    EXPECT_TRUE(line->wordWrap());
  }
  EXPECT_EQ(warned.rows()[0].second->text().toStdString(), "Custom HDR");
}

}  // namespace
}  // namespace tamrin::test
