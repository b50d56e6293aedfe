// The trend-cut sheet over the real editor state: built-in and file-read templates, the filter
// kept by the controller across openings, the cards' pixels and spoken labels against a clock the
// test sets, the detail page and applying to real footage.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Editor/ViziState.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Engine/Vizi/TemplateImport.h"
#include "Engine/Vizi/TrendCutLibrary.h"
#include "UI/Galleries/TrendCutCard.h"
#include "UI/Galleries/TrendCutDetailView.h"
#include "UI/Galleries/TrendCutFixtures.h"
#include "UI/Galleries/TrendCutGalleryA11y.h"
#include "UI/Galleries/TrendCutGalleryView.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

using P = TemplateAudioPlatform;

// Visibility is judged relative to the root, so this also works on a page that was never shown on
// screen, as in the detail test.
QStringList labelTexts(const QWidget& root) {
  QStringList texts;
  for (auto* label : root.findChildren<QLabel*>())
    if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts << label->text();
  return texts;
}

// Gives the first label with exactly this text, hidden ones included, or null.
QLabel* labelWith(const QWidget& root, const QString& text) {
  for (auto* label : root.findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

class TrendCutGalleryTest : public PanelsFixture {
 protected:
  // The sheet refers to the state, the clock and the close counter, so it is destroyed while all
  // of them still exist.
  ~TrendCutGalleryTest() override { sheet.reset(); }

  // Calling this a second time replaces the sheet with a new one over the same state, which is how
  // the tests reopen it. The close callback only counts and leaves the sheet alive.
  void show() {
    sheet = std::make_unique<TrendCutGalleryView>(*state, [this] { ++closes; }, nullptr, &clock);
    sheet->show();
    settle();
  }
  // Reads what the cards really show, in their order on the sheet, to be compared with names taken
  // from the controller.
  std::vector<std::string> cardNames() const {
    std::vector<std::string> names;
    for (auto* card : sheet->cards()) names.push_back(card->card().shown().name.toStdString());
    return names;
  }
  // Cards show display names, so the expected names go through the same lookup instead of using
  // the template's raw name.
  static std::vector<std::string> namesOf(const std::vector<TrendCutTemplate>& list) {
    std::vector<std::string> names;
    for (const auto& t : list) names.push_back(L10nDisplayNames::trendCutName(t));
    return names;
  }
  // Replaces the whole filter text rather than adding to it; an empty string clears the filter.
  void type(const QString& text) {
    sheet->filterField().setText(text);
    settle();
  }
  // A template written to a file by the program and read back as an imported one.
  TrendCutTemplate fromFile(const TrendCutTemplate& written) const {
    // The template's name becomes the file name, so it has to be usable as one.
    const auto path = writeFile("cuts/" + written.name + ".json", written.jsonData());
    return TemplateImport::loadTrendCut(path, std::nullopt);
  }
  // Puts two clips of one real media file on a video track, which is what makes a template
  // applicable.
  void withFootage() {
    const auto media = mediaFixture(MediaFixture::h264BFrames);
    state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clipOf(media, 0, 1), clipOf(media, 1, 1)})}));
  }

  std::unique_ptr<TrendCutGalleryView> sheet;
  int closes = 0;
};

TEST_F(TrendCutGalleryTest, AllAndABlankFilterListEveryTemplateInOrder) {
  show();
  const auto all = namesOf(state->trendCut.templates.value());
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(sheet->size(), QSize(640, 460));
  EXPECT_EQ(sheet->now(), kClockStart);
  EXPECT_EQ(cardNames(), all);
  const auto segments = sheet->categoryButtons();
  // The first segment is "All", followed by one for each available category. A category's segment
  // index is therefore one higher than its place in the list.
  ASSERT_EQ(segments.size(), 1 + state->trendCut.availableCategories().size());
  EXPECT_EQ(segments[0]->text(), QStringLiteral("All"));
  EXPECT_TRUE(segments[0]->isChecked());
  // Spaces alone count as no filter, so the full list stays and the empty state remains hidden.
  type(QStringLiteral("   "));
  EXPECT_EQ(cardNames(), all);
  EXPECT_FALSE(sheet->emptyState().isVisible());

  // Every card is a button spoken as its one sentence.
  for (std::size_t i = 0; i < sheet->cards().size(); ++i) {
    const auto& cut = state->trendCut.templates.value()[i];
    EXPECT_EQ(sheet->cards()[i]->accessibleName().toStdString(), TrendCutGalleryA11y::label(cut, kClockStart));
    EXPECT_NE(accessible(sheet.get(), sheet->cards()[i]->accessibleName()), nullptr);
  }
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(sheet->cards()[0]);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->role(), QAccessible::Button);
  // The labels inside a card are hidden from assistive technology; otherwise a screen reader would
  // repeat in pieces what the button's name already says.
  for (int i = 0; i < spoken->childCount(); ++i) EXPECT_TRUE(spoken->child(i)->state().invisible);
}

TEST_F(TrendCutGalleryTest, NoMatchShowsTheFlameAndTheCategorySurvivesReopeningButTheDetailDoesNot) {
  show();
  type(QStringLiteral("no such cut anywhere"));
  EXPECT_TRUE(sheet->cards().empty());
  EXPECT_TRUE(sheet->emptyState().isVisible());
  EXPECT_TRUE(labelTexts(sheet->emptyState()).contains(QStringLiteral("No trend cuts match your filter.")));
  // The text filter is cleared before a category is chosen, because the text would still match
  // nothing.
  type(QString());

  const auto categories = state->trendCut.availableCategories();
  ASSERT_GE(categories.size(), 2u);
  // Index 2 is the second category, since "All" takes index 0; hence the check for at least two
  // categories.
  sheet->categoryButtons()[2]->click();
  settle();
  const auto chosen = namesOf(state->trendCut.filteredTemplates());
  ASSERT_FALSE(chosen.empty());
  // The chosen category must leave out at least one of the eight templates, or the comparison
  // would not show that it filters.
  EXPECT_LT(chosen.size(), 8u);
  EXPECT_EQ(cardNames(), chosen);
  QTest::mouseClick(sheet->cards()[0], Qt::LeftButton);
  ASSERT_NE(sheet->detail(), nullptr);
  EXPECT_TRUE(sheet->backButton().isVisible());

  sheet->closeButton().click();
  EXPECT_EQ(closes, 1);
  // The category lives in the controller inside the editor state and outlasts the sheet. The open
  // detail page belongs to the sheet and is gone with it.
  show();
  EXPECT_EQ(sheet->detail(), nullptr);
  EXPECT_FALSE(sheet->backButton().isVisible());
  EXPECT_TRUE(sheet->categoryButtons()[2]->isChecked());
  EXPECT_EQ(cardNames(), chosen);
  sheet->categoryButtons()[0]->click();
  settle();
  EXPECT_EQ(cardNames().size(), 8u);
}

TEST_F(TrendCutGalleryTest, FileReadCardsJudgeExpiryAgainstTheClockAtOpening) {
  TrendCutTemplate ended = trendCutOf("Ended Cut", "Travel", {0.5, 0.5, 1.0});
  // The template ended before the clock's start, and its sound with it. This gives a card to which
  // both kinds of expiry apply.
  ended.validUntil = kClockStart - 60;
  ended.audio = soundOf(P::tiktok, "77", kClockStart - 60);
  TrendCutTemplate soundGone = trendCutOf("Sound Gone", "food", {1});
  // Still valid at the clock's start, but 30 s too short for a sheet opened at 60 s.
  soundGone.audio = soundOf(P::instagram, "5", kClockStart + 30);
  auto list = TrendCutLibrary::starterPack();
  list.push_back(fromFile(ended));
  list.push_back(fromFile(soundGone));
  list.push_back(fromFile(soundGone));  // equal content, a separate item
  TrendCutTemplate later = trendCutOf("Later", "sport", {1});
  later.validUntil = kClockStart + 120;
  list.push_back(fromFile(later));
  state->trendCut.templates.set(list);  // before the sheet reads it
  advance(60);  // the sound expires before the sheet opens
  show();
  // Eight starter templates and four read from files. The added ones therefore sit at index 8
  // (ended), 9 and 10 (the equal pair) and 11 (later).
  ASSERT_EQ(sheet->cards().size(), 12u);
  const auto& endedCard = sheet->cards()[8]->card().shown();
  EXPECT_EQ(endedCard.name, QStringLiteral("Ended Cut"));
  EXPECT_EQ(endedCard.symbol, QStringLiteral("film.stack"));
  // The template's own expiry wins over the sound's in the status line, while the spoken label
  // further down names both.
  EXPECT_EQ(endedCard.status, QStringLiteral("Expired"));
  EXPECT_EQ(endedCard.opacity, 0.45);
  ASSERT_TRUE(endedCard.badge);
  EXPECT_EQ(endedCard.badge->kind, TrendCutGalleryController::AudioBadge::Kind::nativeSelectionRequired);
  // Three slots of 0.5, 0.5 and 1.0 s add up to 2.0 s.
  EXPECT_EQ(endedCard.rhythm, QStringLiteral("3 cuts \u00B7 2.0 s"));
  const auto& goneCard = sheet->cards()[9]->card().shown();
  EXPECT_EQ(goneCard.status, QStringLiteral("Audio expired"));
  // An expired sound does not dim the card; only an expired template does.
  EXPECT_EQ(goneCard.opacity, 1.0);
  EXPECT_EQ(goneCard.symbol, QStringLiteral("fork.knife"));
  EXPECT_EQ(sheet->cards()[10]->card().shown().name, QStringLiteral("Sound Gone"));
  EXPECT_EQ(sheet->cards()[8]->accessibleName(),
            QStringLiteral("Ended Cut, Category Travel, 3 cuts, 2.0 seconds, Expired, Audio expired, Choose in TikTok"));

  // The tile's grey 0.18 on the sheet's 0.1: as it is on a live card, at 0.45 on the ended one.
  const auto tilePixel = [](QWidget* card) { return card->grab().toImage().pixelColor(card->width() / 2, 8); };
  // The sampled point is halfway across and 8 pixels below the card's top edge, where the tile's
  // background shows.
  const QColor live = tilePixel(sheet->cards()[9]);
  const QColor dimmed = tilePixel(sheet->cards()[8]);
  // A live card gives 0.18 * 255 = 45.9. The ended one blends to 0.45 * 0.18 + 0.55 * 0.1 = 0.136,
  // about 34.7, and the tolerance of 1.5 still keeps the two apart.
  EXPECT_NEAR(live.red(), 0.18 * 255, 1.5);
  EXPECT_NEAR(dimmed.red(), (0.45 * 0.18 + 0.55 * 0.1) * 255, 1.5);
  EXPECT_EQ(dimmed.red(), dimmed.blue());

  // Time moving on while the sheet is open changes nothing it shows.
  advance(86'400 * 365);
  state->trendCut.setFilterText("");
  settle();
  // This template ran out at 120 s and the clock is now a year further on, yet the card stays
  // undimmed and without a status, because the sheet judges by the time it took at opening.
  EXPECT_EQ(sheet->cards()[11]->card().shown().status, QString());
  EXPECT_EQ(sheet->cards()[11]->card().shown().opacity, 1.0);
  EXPECT_EQ(sheet->now(), kClockStart + 60);
}

TEST_F(TrendCutGalleryTest, WithoutFootageTheDetailSaysSoAndReturnDoesNothing) {
  // Clips on an audio lane only: still nothing to apply to.
  state->setProject(projectWith({trackOf(VideoTrack::Kind::audio, {clipOf(mediaFixture(MediaFixture::wavStereo), 0, 0.5)})}));
  show();
  EXPECT_FALSE(sheet->hasClips());
  sheet->open(0);
  settle();
  auto* detail = sheet->detail();
  ASSERT_NE(detail, nullptr);
  ASSERT_NE(detail->hint(), nullptr);
  EXPECT_EQ(detail->hint()->text(), QStringLiteral("Import clips first, then apply a template"));
  EXPECT_FALSE(detail->applyButton().isEnabled());
  const auto before = state->project();
  // Return goes to the sheet itself and must respect the disabled button: the project stays equal
  // and the close callback is not called.
  QTest::keyClick(sheet.get(), Qt::Key_Return);
  settle();
  EXPECT_EQ(state->project(), before);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(sheet->isVisible());

  // Footage arriving while the page is open enables it.
  withFootage();
  settle();
  // The page is asked for again instead of using the earlier pointer, so the check holds even if
  // the sheet rebuilt the page when the project changed.
  ASSERT_NE(sheet->detail(), nullptr);
  EXPECT_EQ(sheet->detail()->hint(), nullptr);
  EXPECT_TRUE(sheet->detail()->applyButton().isEnabled());
}

TEST_F(TrendCutGalleryTest, ReturnAppliesToRealFootageAndARefusalStaysOnThePage) {
  withFootage();
  auto list = TrendCutLibrary::starterPack();
  // A template without slots can be opened but yields no clips, which forces the refusal. It goes
  // to the front, so the first starter template moves to index 1.
  list.insert(list.begin(), trendCutOf("Nothing", "trend", {}));
  state->trendCut.templates.set(list);  // before the sheet reads it
  show();
  sheet->open(0);
  settle();
  const auto before = state->project();
  sheet->detail()->applyButton().click();
  settle();
  // A refused template neither closes the sheet nor leaves the page; the reason appears in the
  // status message.
  EXPECT_EQ(closes, 0);
  ASSERT_NE(sheet->detail(), nullptr);
  EXPECT_EQ(state->statusMessage(), std::optional<std::string>("Template produced no usable clips"));

  sheet->back();
  sheet->open(1);
  settle();
  // The keyboard path must do the same as the button: the project changes and the close callback
  // runs once.
  QTest::keyClick(sheet.get(), Qt::Key_Return);
  settle();
  EXPECT_EQ(closes, 1);
  EXPECT_NE(state->project(), before);
}

TEST(TrendCutDetail, SectionsOfATimedTemplateWithAnUnratedSound) {
  // This test has no fixture, and Qt widgets cannot be created before an application object
  // exists.
  panelsApplication();
  TrendCutTemplate timed = trendCutOf("Timed", "trend", {0.5, 0.5, 1.0},
                                      BeatGrid(120, platform::CMTimeMakeWithSeconds(0.5, 600), 4));
  // The second tag contains markup on purpose, for the check that labels show template text
  // literally.
  timed.tags = {"fast", "<b>bold</b>"};
  timed.setCues({TemplateCue(0.5, TemplateCueKind::downbeat, "drop"), TemplateCue(1.0, TemplateCueKind::hit)});
  timed.validUntil = kClockStart - 1;
  // Built directly because the helper cannot set a URL. The spaces around the ID and the URL must
  // be gone in the labels, the missing rights value is reported as unknown, and the offset of 2.0
  // s appears in the sync section.
  timed.audio = PlatformAudioReference(P::tiktok, " 123 ", " <a href='x'>link</a> ", std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, TemplateAudioExportPolicy::platformOnly, 2.0);
  timed.guideAudio = GuideAudioReference("guide.m4a", std::nullopt, std::nullopt, 0);
  int applied = 0;
  // The third argument says that footage is present, so the button is enabled and the import hint
  // is absent.
  TrendCutDetailView detail(timed, kClockStart, true, [&] { ++applied; });
  const QStringList texts = labelTexts(detail);
  for (const char* expected :
       {"Timed", "Expired", "CUT RHYTHM", "3 cuts \u00B7 2.0 s", "0.5 s \u2192 0.5 s \u2192 1.0 s", "BEAT & SYNC",
        "120 BPM \u2014 downbeat at 0.5 s", "Prepared for the section starting 2.0 s into the sound.", "CUE POINTS",
        "0.5s", "Downbeat", "drop", "1.0s", "Hit", "AUDIO", "Sound ID 123",
        "The sound ID is a platform reference only; a universal export never includes or renders it.",
        "Reference URL <a href='x'>link</a>", "Commercial-use rights unknown", "ADD THE SOUND IN THE APP", "1.",
        "Guide track \u201Cguide.m4a\u201D \u2014 editing aid only, never part of any export."}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
  }
  EXPECT_FALSE(texts.contains(QStringLiteral("Import clips first, then apply a template")));
  // This template fills every optional part, so each named section must exist; the bare template
  // below shows that they disappear without content.
  for (const char* name : {"titleRow", "tagsRow", "rhythmSection", "validitySection", "syncSection", "cuesSection",
                           "audioSection"}) {
    EXPECT_NE(detail.section(name), nullptr) << name;
  }
  // Template texts stay plain; the URL can be selected, never followed.
  for (auto* label : detail.findChildren<QLabel*>()) {
    // With plain text format, Qt shows tags such as the bold one as typed instead of interpreting
    // them.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_FALSE(label->openExternalLinks());
  }
  auto* url = labelWith(detail, QStringLiteral("Reference URL <a href='x'>link</a>"));
  ASSERT_NE(url, nullptr);
  EXPECT_TRUE(url->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(url->textInteractionFlags() & Qt::LinksAccessibleByMouse);
  auto* rights = labelWith(detail, QStringLiteral("Commercial-use rights unknown"));
  ASSERT_NE(rights, nullptr);
  // Unknown rights are shown in the orange tone, so the label stands out as a caution.
  EXPECT_EQ(rights->palette().color(QPalette::WindowText), PanelStyle::orange(0.8));
  EXPECT_NE(detail.findChild<QWidget*>(QStringLiteral("tagsRow")), nullptr);

  EXPECT_TRUE(detail.applyButton().isEnabled());
  detail.applyButton().click();
  EXPECT_EQ(applied, 1);

  // The bare template: the title row and the audio section alone.
  TrendCutDetailView bare(trendCutOf("Bare", "trend", {}), kClockStart, true, [] {});
  for (const char* name : {"tagsRow", "rhythmSection", "validitySection", "syncSection", "cuesSection"})
    EXPECT_EQ(bare.section(name), nullptr) << name;
  EXPECT_TRUE(labelTexts(bare).contains(QStringLiteral("No platform audio \u2014 add your own music.")));
}

}  // namespace
}  // namespace tamrin::test
