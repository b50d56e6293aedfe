// The create-vizi sheet over the real editor state and its vizi controllers, on clips of real
// footage: the selection and its order, the modes' rules, the builds and when the sheet closes,
// and the song section's states.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "Engine/Music/MusicSectionSuggester.h"
#include "UI/Panels/CreateViziSheet.h"
#include "UI/Panels/CreateViziSongSection.h"
#include "UI/Panels/PanelsFixture.h"
#include "Support/TextContrast.h"

namespace tamrin::test {
namespace {

using Mode = CreateViziSheet::FirstCutMode;
using Length = CreateViziSheet::TargetLength;

class ChosenFile final : public FileChooser {
 public:
  std::optional<std::filesystem::path> file;
  int opened = 0;
  std::optional<std::filesystem::path> chooseOpen(const OpenPanelRequest&) override {
    ++opened;
    return file;
  }
};

class CreateViziSheetTest : public PanelsFixture {
 protected:
  ~CreateViziSheetTest() override { sheet.reset(); }

  // Clips of a 10 s ffmpeg movie, `seconds` each, one after another on the base track.
  std::vector<VideoClip> footage(const std::vector<double>& seconds) {
    std::vector<VideoClip> clips;
    double at = 0;
    for (const double length : seconds) {
      clips.push_back(clipOf(mediaFixture(MediaFixture::h264HdLong), at, length));
      at += length;
    }
    return clips;
  }
  void open(std::vector<VideoClip> clips, std::vector<VideoTrack> more = {}, QWidget* over = nullptr) {
    std::vector<VideoTrack> tracks = {trackOf(VideoTrack::Kind::video, std::move(clips))};
    for (auto& track : more) tracks.push_back(std::move(track));
    state->setProject(projectWith(std::move(tracks)));
    show(over);
  }
  void show(QWidget* over = nullptr) {
    sheet = std::make_unique<CreateViziSheet>(*state, [this] { ++closes; }, over);
    sheet->show();
    settle();
  }
  std::vector<platform::UUID> base() const {
    std::vector<platform::UUID> ids;
    for (const auto& clip : sheet->sourceClips()) ids.push_back(clip.id);
    return ids;
  }
  std::vector<std::string> positions() const {
    std::vector<std::string> shown;
    for (const auto& row : sheet->shownRows())
      shown.push_back(row.position->isVisibleTo(row.widget) ? row.position->text().toStdString() : "-");
    return shown;
  }
  std::filesystem::path song() {
    const auto made = home / "song.wav";
    if (!std::filesystem::exists(made))
      runCommand("sox -n -r 44100 -c 1 -b 16 '" + made.string() + "' synth 0.05 sine 880 pad 0 0.45 repeat 19");
    return made;
  }

  std::unique_ptr<QWidget> window;  // a window the sheet is shown over, when a test needs one
  std::unique_ptr<CreateViziSheet> sheet;
  int closes = 0;
};

TEST_F(CreateViziSheetTest, WithoutABaseTrackNothingCanBeBuilt) {
  open({}, {trackOf(VideoTrack::Kind::video, footage({2}), true)});
  EXPECT_TRUE(sheet->emptySourceText().isVisibleTo(sheet.get()));
  EXPECT_EQ(sheet->emptySourceText().text().toStdString(), "Import clips first to build a vizi.");
  EXPECT_FALSE(sheet->allButton().isVisibleTo(sheet.get()));
  EXPECT_FALSE(sheet->countText().isVisibleTo(sheet.get()));
  for (const auto mode : CreateViziMaths::allFirstCutModes) {
    sheet->setFirstCutMode(mode);
    EXPECT_FALSE(sheet->primaryButton().isEnabled());
  }
  EXPECT_EQ(sheet->width(), CreateViziSheet::sheetWidth);
}

TEST_F(CreateViziSheetTest, TheSelectionStartsWholeAndKeepsTheUsersOrder) {
  open(footage({2, 2, 75.9}));
  const auto ids = base();
  const auto &a = ids[0], &b = ids[1], &c = ids[2];
  EXPECT_EQ(sheet->orderedSelection(), ids);
  EXPECT_EQ(positions(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(sheet->shownRows()[2].time->text().toStdString(), "1:15");
  EXPECT_EQ(sheet->countText().text().toStdString(), "3 of 3 clips");

  // Unticking B and ticking it again puts it last; the checkbox is how a person does it.
  sheet->shownRows()[1].check->click();
  EXPECT_EQ(sheet->orderedSelection(), (std::vector{a, c}));
  EXPECT_EQ(positions(), (std::vector<std::string>{"1", "2", "-"}));
  sheet->shownRows()[2].check->click();
  EXPECT_EQ(sheet->orderedSelection(), (std::vector{a, c, b}));

  auto rows = sheet->shownRows();
  EXPECT_FALSE(rows.front().up->isEnabled());
  EXPECT_FALSE(rows.back().down->isEnabled());
  rows[1].up->click();
  EXPECT_EQ(sheet->orderedSelection(), (std::vector{c, a, b}));
  sheet->moveDown(b);
  sheet->moveUp(c);
  EXPECT_EQ(sheet->orderedSelection(), (std::vector{c, a, b})) << "the ends do not move";

  // Manual and Highlights take the user's order, Auto the timeline's.
  auto chosen = [&] {
    std::vector<platform::UUID> got;
    for (const auto& clip : sheet->chosenClips()) got.push_back(clip.id);
    return got;
  };
  EXPECT_EQ(chosen(), (std::vector{c, a, b}));
  sheet->setFirstCutMode(Mode::automatic);
  EXPECT_EQ(chosen(), (std::vector{a, b, c}));

  sheet->noneButton().click();
  EXPECT_FALSE(sheet->primaryButton().isEnabled());
  sheet->setFirstCutMode(Mode::manual);
  EXPECT_FALSE(sheet->primaryButton().isEnabled());
  sheet->allButton().click();
  EXPECT_EQ(sheet->orderedSelection(), ids);
  EXPECT_TRUE(sheet->primaryButton().isEnabled());
}

TEST_F(CreateViziSheetTest, ADisabledPrimaryButtonReadsDisabled) {
  open(footage({2, 2, 2}));
  QPushButton& primary = sheet->primaryButton();
  ASSERT_TRUE(primary.isEnabled());
  // The title against the face, inside the button's frame.
  auto titleContrast = [&] {
    const QImage image = primary.grab().toImage();
    return readContrast(image, image.rect().adjusted(4, 4, -4, -4)).strongest;
  };
  const double enabled = titleContrast();
  EXPECT_GE(enabled, 7.0);
  sheet->noneButton().click();
  settle();
  ASSERT_FALSE(primary.isEnabled());
  const double disabled = titleContrast();
  EXPECT_LT(disabled, enabled / 2) << "the title fades";
  EXPECT_GT(disabled, 1.5) << "yet still shows";
}

TEST_F(CreateViziSheetTest, AClipThatLeavesTheTrackKeepsItsPlaceButLosesItsRow) {
  open(footage({2, 2, 2}));
  const auto ids = base();
  state->modifyProject([](VideoProject& p) { p.tracks[0].clips.erase(p.tracks[0].clips.begin() + 1); });
  settle();
  EXPECT_EQ(sheet->orderedSelection(), ids);
  EXPECT_EQ(positions(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(sheet->countText().text().toStdString(), "3 of 2 clips");
  ASSERT_EQ(sheet->chosenClips().size(), 2u);
  EXPECT_EQ(sheet->chosenClips()[1].id, ids[2]);
}

TEST_F(CreateViziSheetTest, RowsFarDownTheListAreRightOnceScrolledTo) {
  open(footage(std::vector<double>(80, 0.1)));
  const auto ids = base();
  sheet->toggle(ids[0]);
  auto* scroll = &sheet->sourceList();
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  settle();
  const auto rows = sheet->shownRows();
  ASSERT_EQ(rows.size(), 80u);
  // The bottom: the last selected clip numbered 79, then the unticked first clip.
  EXPECT_EQ(rows[78].position->text().toStdString(), "79");
  EXPECT_EQ(rows[78].check->accessibleName(), rows[78].name->text());
  EXPECT_FALSE(rows[79].check->isChecked());
  EXPECT_EQ(rows[79].widget->y(), 79 * (CreateViziSheet::rowHeight + 2));
}

TEST_F(CreateViziSheetTest, HighlightsNeedsFiveToEightClips) {
  open(footage({1, 1, 1, 1, 1, 1, 1, 1, 1}));
  sheet->setFirstCutMode(Mode::highlights);
  EXPECT_EQ(sheet->countText().text().toStdString(), "9 of 9 clips — in this order");
  EXPECT_TRUE(sheet->targetLengthSection().isVisibleTo(sheet.get()));
  EXPECT_EQ(sheet->lengthPreview().text().toStdString(), "Auto ≈ 9s");
  EXPECT_EQ(sheet->primaryButton().text().toStdString(), "Apply Highlights");
  const std::pair<std::size_t, bool> counts[] = {{9, false}, {8, true}, {5, true}, {4, false}};
  for (const auto& [count, enabled] : counts) {
    while (sheet->orderedSelection().size() > count) sheet->toggle(sheet->orderedSelection().back());
    EXPECT_EQ(sheet->primaryButton().isEnabled(), enabled) << count;
    EXPECT_EQ(sheet->highlightsWarning().isVisibleTo(sheet.get()), !enabled) << count;
  }
  EXPECT_EQ(sheet->highlightsWarning().text().toStdString(),
            "Add or remove clips — Highlights needs 5–8 (currently 4).");
  QTest::keyClick(sheet.get(), Qt::Key_Return);
  settle();
  EXPECT_EQ(closes, 0) << "Return does nothing while the button is off";

  // Back to Manual Order: the length section goes, the chosen length stays.
  sheet->setTargetLength(Length::s30);
  sheet->setFirstCutMode(Mode::manual);
  EXPECT_FALSE(sheet->targetLengthSection().isVisibleTo(sheet.get()));
  EXPECT_FALSE(sheet->highlightsCard().isVisibleTo(sheet.get()));
  EXPECT_EQ(sheet->targetLength(), Length::s30);
}

TEST_F(CreateViziSheetTest, UnusableFootageBlocksOnlyTheAutomaticLength) {
  auto clips = footage({2, 2, 2, 2, 2});
  clips[2].speed = SpeedSpec(2.0);  // retimed without the source it consumes
  open(clips);
  for (const auto mode : {Mode::highlights, Mode::automatic}) {
    sheet->setFirstCutMode(mode);
    sheet->setTargetLength(Length::automatic);
    EXPECT_EQ(sheet->lengthPreview().text().toStdString(), "Couldn't generate a vizi from these clips");
    EXPECT_FALSE(sheet->primaryButton().isEnabled());
    EXPECT_EQ(platform::CMTimeCompare(sheet->musicSuggestionTargetDuration(), platform::kCMTimeZero), 0);
    sheet->setTargetLength(Length::s15);
    EXPECT_TRUE(sheet->primaryButton().isEnabled());
  }
}

TEST_F(CreateViziSheetTest, BuildsGoThroughTheControllersAndCloseAsTheyShould) {
  // Manual Order: the cut is built in the user's order and the sheet closes.
  open(footage({2, 3}));
  auto ids = base();
  sheet->moveUp(ids[1]);
  EXPECT_EQ(sheet->primaryButton().text().toStdString(), "Build First Cut");
  sheet->primaryButton().click();
  settle();
  EXPECT_EQ(closes, 1);
  const auto& cut = state->project().tracks[0].clips;
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_DOUBLE_EQ(cut[0].duration.cmTime().seconds(), 3);

  // The same cut again is refused by the controller; the sheet still closes.
  show();
  const auto before = state->project();
  sheet->primaryButton().click();
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(state->project(), before);

  // Highlights over clips that give nothing usable fails and stays open.
  auto broken = footage({2, 2, 2, 2, 2});
  for (auto& clip : broken) clip.speed = SpeedSpec(2.0);
  open(broken);
  sheet->setFirstCutMode(Mode::highlights);
  sheet->setTargetLength(Length::s15);
  ASSERT_TRUE(sheet->primaryButton().isEnabled());
  sheet->primaryButton().click();
  settle();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(sheet->isVisible());

  // Auto hands the vizi to the auto-vizi controller and closes at once; its label follows the job.
  open(footage({2, 2, 2}));
  sheet->setFirstCutMode(Mode::automatic);
  ASSERT_TRUE(sheet->styleSection().isVisibleTo(sheet.get()));
  ASSERT_GT(sheet->stylePicker().count(), 0);
  EXPECT_EQ(sheet->primaryButton().text().toStdString(), "Generate");
  sheet->primaryButton().click();
  EXPECT_EQ(closes, 3);
  ASSERT_TRUE(state->autoVizi.isGeneratingVizi.value());
  EXPECT_EQ(sheet->generateButtonLabel(), "Generating…");
  EXPECT_TRUE(sheet->generateDisabled());
  ASSERT_TRUE(waitUntil([&] { return !state->autoVizi.isGeneratingVizi.value(); }));
  settle();
  EXPECT_EQ(sheet->primaryButton().text().toStdString(), "Generate");
}

TEST_F(CreateViziSheetTest, TheSongSectionShowsTheBedAndTheTempo) {
  open(footage({2}));
  auto& songSection = sheet->songSection();
  EXPECT_TRUE(songSection.addMusicButton().isVisibleTo(sheet.get()));
  EXPECT_EQ(songSection.tempoState(), CreateViziSongSection::TempoState::hidden);
  EXPECT_EQ(songSection.startPicker(), nullptr);

  // A tempo known without a song: the tempo row joins the Add Music row.
  state->modifyProject([](VideoProject& p) { p.beatGrid = BeatGrid(96.4, platform::kCMTimeZero, 4); });
  settle();
  EXPECT_EQ(songSection.tempoState(), CreateViziSongSection::TempoState::detected);
  EXPECT_EQ(songSection.tempoText().text().toStdString(), "96 BPM");
  EXPECT_EQ(songSection.tempoButton().text().toStdString(), "Re-detect");

  // Cancelling the panel without a song changes nothing and detects nothing.
  auto chooser = std::make_shared<ChosenFile>();
  state->fileChooser = chooser;
  state->modifyProject([](VideoProject& p) { p.beatGrid.reset(); });
  songSection.addMusicButton().click();
  EXPECT_EQ(chooser->opened, 1);
  EXPECT_FALSE(state->beat.isDetectingBPM.value());

  // A chosen song becomes the bed, its tempo is detected at once and the build waits for it.
  chooser->file = song();
  songSection.addMusicButton().click();
  EXPECT_TRUE(state->project().music.has_value());
  ASSERT_TRUE(state->beat.isDetectingBPM.value());
  songSection.refresh();
  EXPECT_EQ(songSection.tempoState(), CreateViziSongSection::TempoState::detecting);
  EXPECT_EQ(songSection.tempoText().text().toStdString(), "Detecting tempo…");
  EXPECT_TRUE(sheet->generateDisabled());
  ASSERT_TRUE(waitUntil([&] { return !state->beat.isDetectingBPM.value(); }));
  settle();
  EXPECT_EQ(songSection.songLabel().accessibleName().toStdString(), "song.wav");
  EXPECT_NE(songSection.startPicker(), nullptr);
  EXPECT_TRUE(sheet->primaryButton().isEnabled());
  if (!state->project().beatGrid) {
    EXPECT_EQ(songSection.tempoText().text().toStdString(), "120 BPM (default)");
    EXPECT_EQ(songSection.tempoButton().text().toStdString(), "Detect Tempo");
  } else {
    EXPECT_NEAR(state->project().beatGrid->bpm, 120, 3);
  }

  // A bed without a grid always offers detection.
  state->modifyProject([](VideoProject& p) { p.beatGrid.reset(); });
  settle();
  EXPECT_EQ(songSection.tempoText().text().toStdString(), "120 BPM (default)");
  EXPECT_EQ(songSection.tempoButton().text().toStdString(), "Detect Tempo");

  songSection.removeButton().click();
  settle();
  EXPECT_FALSE(state->project().music.has_value());
  EXPECT_EQ(songSection.startPicker(), nullptr);
  EXPECT_EQ(songSection.tempoState(), CreateViziSongSection::TempoState::hidden);
}

TEST_F(CreateViziSheetTest, OverAShortWindowTheSectionsScrollInsteadOfOverlapping) {
  // Highlights with a song is taller than a laptop's editor window leaves room for.
  window = std::make_unique<QWidget>();
  window->resize(1280, 600);
  window->show();
  open(footage({3, 3, 3, 3, 3, 3}), {}, window.get());
  state->setMusic(song());
  ASSERT_TRUE(waitUntil([&] { return !state->beat.isDetectingBPM.value(); }));
  sheet->setFirstCutMode(Mode::highlights);
  settle();
  EXPECT_LE(sheet->frameGeometry().height(), window->height());
  EXPECT_TRUE(sheet->screen()->availableGeometry().contains(sheet->frameGeometry())) << "the sheet stays on the screen";

  // Every label shows all of its lines, and no two of them cover each other.
  std::vector<QRect> placed;
  for (auto* label : sheet->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(sheet.get()) || label->text().isEmpty()) continue;
    if (label->wordWrap()) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    placed.push_back(QRect(label->mapTo(sheet.get(), QPoint(0, 0)), label->size()));
  }
  const QRect list(sheet->sourceList().mapTo(sheet.get(), QPoint(0, 0)), sheet->sourceList().size());
  const QRect count(sheet->countText().mapTo(sheet.get(), QPoint(0, 0)), sheet->countText().size());
  EXPECT_FALSE(list.intersects(count)) << "the count sits below the list";
  int overlaps = 0;
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j) overlaps += placed[i].intersects(placed[j]) ? 1 : 0;
  EXPECT_EQ(overlaps, 0);

  // The buttons stay in sight; the sections scroll to reach the length picker.
  EXPECT_TRUE(sheet->rect().contains(QRect(sheet->primaryButton().mapTo(sheet.get(), QPoint(0, 0)),
                                           sheet->primaryButton().size())));
  auto* segment = sheet->lengthSegments().front();
  for (QWidget* up = segment->parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget()->isAncestorOf(&sheet->countText())) {
      area->ensureWidgetVisible(segment);
      break;
    }
  }
  settle();
  EXPECT_TRUE(sheet->rect().contains(QRect(segment->mapTo(sheet.get(), QPoint(0, 0)), segment->size())));
}

TEST_F(CreateViziSheetTest, AChangedLengthCancelsARunningSectionSuggestion) {
  open(footage({3, 3, 3, 3, 3}));
  state->setMusic(song());
  settle();
  sheet->setFirstCutMode(Mode::highlights);
  sheet->setTargetLength(Length::s15);
  const auto suggest = [&] {
    state->suggestMusicSection(sheet->musicSuggestionTargetDuration(), std::make_shared<DefaultMusicSectionSuggester>());
    ASSERT_TRUE(state->isSuggestingMusicSection());
  };
  suggest();
  EXPECT_TRUE(sheet->generateDisabled()) << "no build while the suggestion runs";
  // The automatic length of 15 s of footage is the same target: the suggestion goes on.
  sheet->setTargetLength(Length::automatic);
  EXPECT_TRUE(state->isSuggestingMusicSection());
  sheet->setTargetLength(Length::s30);
  EXPECT_FALSE(state->isSuggestingMusicSection());
  // Without a running suggestion a change does nothing.
  sheet->setTargetLength(Length::s60);
  EXPECT_FALSE(state->isSuggestingMusicSection());
}

}  // namespace
}  // namespace tamrin::test
