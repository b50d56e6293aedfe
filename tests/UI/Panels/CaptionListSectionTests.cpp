// The captions popover's content driven with clicks and keys: its two states, segment editing
// with Return, focus loss and closing, the timing's seek, colours and position.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QLabel>
#include <QPushButton>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorTimingText.h"
#include "UI/Panels/CaptionListSection.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

class CaptionListSectionTest : public PanelsFixture {
 protected:
  // The popover was built on the fixture's state, so it is destroyed here while the base class
  // still holds that state.
  ~CaptionListSectionTest() override { popover.reset(); }

  // Gives every word the same length from its own start time. Words at 1.5 and 3.0 with the
  // default 0.5 therefore make a caption running from 1.5 to 3.5, gap included.
  static Caption caption(std::vector<std::pair<std::string, double>> words, double length = 0.5) {
    Caption made{platform::UUID::random(), {}};
    for (const auto& [text, start] : words)
      made.words.emplace_back(text, platform::CMTimeMakeWithSeconds(start, 600), platform::CMTimeMakeWithSeconds(length, 600));
    return made;
  }
  void show() {
    popover = std::make_unique<CaptionListSection>(*state);
    popover->show();
    settle();
  }
  // Selecting everything first makes the keys replace the old text instead of adding to it.
  // Nothing here commits the edit: the field keeps focus, and the caller decides between Return,
  // closing or leaving it open.
  void type(QWidget* into, const QString& text) {
    into->setFocus();
    QTest::keyClick(into, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(into, text);
  }

  std::unique_ptr<CaptionListSection> popover;
};

TEST_F(CaptionListSectionTest, WithoutCaptionsItExplainsAndGenerateFollowsTheClips) {
  show();
  EXPECT_EQ(popover->width(), 320);
  EXPECT_EQ(popover->generateButton().text().toStdString(), "Generate Captions");
  EXPECT_FALSE(popover->generateButton().isEnabled()) << "no clip on any track";
  EXPECT_FALSE(popover->clearButton()->isVisible());
  ASSERT_TRUE(popover->explanation()->isVisible());
  EXPECT_EQ(popover->explanation()->text().toStdString(),
            "Speech-to-text karaoke captions from the first clip with speech (needs speech permission).");

  // The project has no video track at all, so the button can become enabled through the audio clip
  // alone.
  state->setProject(projectWith({trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(2))})}));
  settle();
  EXPECT_TRUE(popover->generateButton().isEnabled()) << "a clip on an audio track counts";
}

TEST_F(CaptionListSectionTest, SegmentsShowTheirTimingAndEditsGoThroughTheController) {
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(20))})});
  project.captions = {caption({{"hello", 1.5}, {"world", 3.0}}), caption({{"second", 12.3}}), caption({{"third", 15}})};
  state->setProject(project);
  // Empties the undo stack after the setup, so that the later depth of zero speaks for the edits
  // made in the popover.
  state->clearUndoHistory();
  show();
  ASSERT_TRUE(popover->clearButton()->isVisible());
  EXPECT_FALSE(popover->explanation()->isVisible());
  EXPECT_EQ(popover->segmentCount()->text().toStdString(), "3 segments");
  auto rows = popover->rows();
  ASSERT_EQ(rows.size(), 3u);
  // The end is the last word's start plus its length, 3.0 + 0.5 = 3.5, which gives a duration of
  // 2.0.
  EXPECT_EQ(rows[0].first->text().toStdString(), "1.5s → 3.5s  (2.0s)");
  EXPECT_EQ(rows[0].second->text().toStdString(), "hello world");
  // Default style: Lower chosen.
  EXPECT_FALSE(popover->positionButton(0)->isOn());
  EXPECT_TRUE(popover->positionButton(2)->isOn());

  QTest::mouseClick(rows[1].first, Qt::LeftButton);
  // Both times are made from 12.3 seconds at timescale 600, so the seek can be compared exactly,
  // without a tolerance.
  EXPECT_EQ(platform::CMTimeCompare(state->playback().currentTime.value(), platform::CMTimeMakeWithSeconds(12.3, 600)), 0);

  // Same words, other spacing: no edit.
  type(rows[0].second, "hello   world ");
  QTest::keyClick(rows[0].second, Qt::Key_Return);
  settle();
  // An unchanged word list must leave no undo step, even though the raw text of the field differs.
  EXPECT_EQ(state->undoDepth(), 0u);
  // Spaces and Return remove a segment.
  advance(1);
  type(rows[1].second, "   ");
  QTest::keyClick(rows[1].second, Qt::Key_Return);
  settle();
  ASSERT_EQ(state->project().captions.size(), 2u);
  EXPECT_EQ(popover->segmentCount()->text().toStdString(), "2 segments");
  // Rows are fetched again after the removal; the pairs held from before describe the old three
  // segments.
  EXPECT_EQ(popover->rows().size(), 2u);
  // Typed text applies when the popover closes.
  advance(1);
  type(popover->rows()[1].second, "last words");
  // No Return was pressed, so destroying the popover is what commits the text. The edited row is
  // the former third caption, now at index 1.
  popover.reset();
  settle();
  EXPECT_EQ(state->project().captions[1].text(), "last words");
  // The typed text is split into words again: the caption held one word before and holds two now.
  EXPECT_EQ(state->project().captions[1].words.size(), 2u);
}

// Speech under a picture, recognised on the device after a click on Generate Captions: the
// popover lists what was heard, each row timed as its caption.
TEST_F(CaptionListSectionTest, GenerateOnRealSpeechListsWhatWasHeard) {
  const std::vector<std::string> sentences = {"please open the door", "thank you very much"};
  TempDir dir{"tamrin-caption-popover"};
  const auto spoken = spokenSentences(dir.path(), sentences, 1, 1);
  const auto movie = dir / "speech.mp4";
  // Needs ffmpeg on the path. The test picture has no end of its own, so -shortest lets the speech
  // set the length of the movie.
  runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=160x120:r=30 -i '" + spoken.wav.string() +
             "' -shortest -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ar 48000 '" + movie.string() + "'");
  // The clip stops 0.2 s before the end of the speech, keeping its range inside the movie. With
  // both offsets at zero, timeline times equal times in the recording, which the onset check at
  // the end relies on.
  const VideoClip clip(platform::UUID::random(), MediaReference::make(movie), sec(0),
                       platform::CMTimeMakeWithSeconds(spoken.duration - 0.2, 600), sec(0));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  show();
  ASSERT_TRUE(popover->generateButton().isEnabled());
  QTest::mouseClick(&popover->generateButton(), Qt::LeftButton);
  // Must hold right after the click; otherwise the wait below would succeed at once for a run that
  // never began.
  ASSERT_TRUE(state->caption.isGeneratingCaptions.value());
  ASSERT_TRUE(waitUntil([&] { return !state->caption.isGeneratingCaptions.value(); }, std::chrono::minutes(3)));
  settle();
  // Checked before the captions, so a failed recognition is reported as its error and not as an
  // empty list.
  ASSERT_EQ(state->caption.lastCaptionError.value(), std::nullopt);

  const auto& captions = state->project().captions;
  ASSERT_FALSE(captions.empty());
  const auto rows = popover->rows();
  ASSERT_EQ(rows.size(), captions.size());
  EXPECT_EQ(popover->segmentCount()->text().toStdString(), std::to_string(captions.size()) + " segments");
  EXPECT_TRUE(popover->clearButton()->isVisible());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto range = captions[i].timeRange();
    // The expected text is computed from the stored caption with the shared formatter, so the
    // check does not depend on what was recognised.
    EXPECT_EQ(rows[i].first->text().toStdString(), timingText(range.start.seconds(), range.duration.seconds()));
    EXPECT_EQ(rows[i].second->text().toStdString(), captions[i].text());
  }
  // What the recogniser makes of synthesised speech is its own affair; the first words start
  // where the first sentence does.
  EXPECT_NEAR(captions.front().timeRange().start.seconds(), spoken.onsets.front(), 0.3);
}

TEST_F(CaptionListSectionTest, AFieldWithFocusKeepsWhatIsTypedWhileTheCaptionChangesElsewhere) {
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(20))})});
  project.captions = {caption({{"one", 1}}), caption({{"two", 2}})};
  state->setProject(project);
  show();
  auto rows = popover->rows();
  // Leaves the keyboard focus in the first row with uncommitted text, which is the condition the
  // next update is tested against.
  type(rows[0].second, "typing");
  state->updateCaption(project.captions[0].id, "changed");
  settle();
  EXPECT_EQ(popover->rows()[0].second->text().toStdString(), "typing");
  // The second row has no focus, so it must take the new text; keeping typed text is limited to
  // the field being edited.
  state->updateCaption(project.captions[1].id, "elsewhere");
  settle();
  EXPECT_EQ(popover->rows()[1].second->text().toStdString(), "elsewhere");
}

TEST_F(CaptionListSectionTest, ColoursAreStoredOpaqueAndPositionsChoose) {
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(20))})});
  project.captions = {caption({{"one", 1}})};
  state->setProject(project);
  show();
  EXPECT_EQ(state->project().captionStyle.highlightColor, (RGBColor{1, 0.85, 0.1}));
  popover->colorWell(CaptionListSection::ColorField::highlight)->click();
  settle();
  ASSERT_NE(popover->colorPanel(), nullptr);
  // Half transparent on purpose: the stored colour has just red, green and blue, and the panel
  // must come back to an alpha of 255.
  popover->colorPanel()->setCurrentColor(QColor::fromRgbF(0.0F, 0.5F, 1.0F, 0.5F));
  settle();
  const RGBColor stored = state->project().captionStyle.highlightColor;
  EXPECT_NEAR(stored.r, 0.0, 0.01);
  EXPECT_NEAR(stored.g, 0.5, 0.01);
  EXPECT_NEAR(stored.b, 1.0, 0.01);
  EXPECT_EQ(popover->colorPanel()->currentColor().alpha(), 255) << "the panel shows what was stored";
  // Changing the highlight must leave the text colour alone.
  EXPECT_EQ(state->project().captionStyle.textColor, RGBColor::white());

  QTest::mouseClick(popover->positionButton(0), Qt::LeftButton);
  settle();
  EXPECT_EQ(state->project().captionStyle.position, TitlePosition::upperThird);
  EXPECT_TRUE(popover->positionButton(0)->isOn());
  // The positions exclude one another: choosing the upper third switches off the default lower
  // one.
  EXPECT_FALSE(popover->positionButton(2)->isOn());

  // Clearing brings back the empty state, with the explanation visible and the clear button hidden
  // again.
  popover->clearButton()->click();
  settle();
  EXPECT_TRUE(state->project().captions.empty());
  EXPECT_TRUE(popover->explanation()->isVisible());
  EXPECT_FALSE(popover->clearButton()->isVisible());
}

}  // namespace
}  // namespace tamrin::test
