/*
 * Checks the commands that rebuild the base lane (generated vizis, templates, first cuts,
 * highlights and trend cuts) through the editor state, on clips whose media need not exist. A test
 * opens a project, often moves the playhead off zero, runs a command, then looks at the base lane,
 * the overlay, the selection, the playhead and the status line. Generation is asynchronous, so
 * those tests pump the actor until the job ends; the other commands are checked straight after the
 * call. The gallery and badge rules are mostly tested as plain functions of their arguments.
 */
#include <future>

#include "Editor/CommandFixture.h"
#include "Engine/Vizi/TemplateImport.h"
#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/TrendCutLibrary.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using Fit = ClipTransform::FitMode;
using BuildError = HighlightsTemplate::BuildError;

CMTime seconds(double s) { return platform::CMTimeMakeWithSeconds(s, 600); }

// Makes a clip of `s` seconds on a made-up path. A length of 0 serves as a clip the builders
// cannot use, and `fit` shows later whether a command kept or replaced the clip's own fitting.
VideoClip footage(double s, Fit fit = Fit::none) {
  VideoClip clip = clipAt(sec(0), seconds(s));
  clip.source = MediaReference(std::nullopt, "/media/clip.mov");
  clip.transform().fitMode = fit;
  return clip;
}

// Base lane of clips end to end, an overlay lane with one clip, a landscape canvas.
VideoProject projectOf(std::vector<VideoClip> base) {
  CMTime at = platform::kCMTimeZero;
  for (auto& clip : base) {
    // Each start is the sum of the lengths before it: clips of 3 and 4 s land at 0 and 3 s.
    clip.timelineStart = CodableCMTime(at);
    at = at + clip.duration.cmTime();
  }
  // The 1 s overlay clip gives the rebuilding commands something to clear; tests look at
  // `tracks[1]` for it.
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, std::move(base)),
                                      trackOf(VideoTrack::Kind::video, {footage(1)}, true)});
  project.name = "Reel";
  return project;
}

class ViziControllerTest : public CommandFixture {
 protected:
  // The preview may report the made-up media missing after a command; the command's own line is
  // the one it set.
  ViziControllerTest()
      : statusLog(state->statusMessagePublisher().subscribe([this](const std::optional<std::string>& text) {
          if (text && text->find("Media is unavailable") == std::string::npos) lastStatus = *text;
        })) {}
  platform::Subscription statusLog;
  // Clearing the status leaves this text standing, because the subscriber skips an empty optional.
  std::string lastStatus;

  void open(VideoProject project) {
    state->installReplacementProject(std::move(project));
    // With the history emptied, one `undo()` after a command leads back to the opened project.
    state->clearUndoHistory();
  }
  const VideoTrack& base() const { return state->project().tracks[0]; }
  bool generationEnds() { return actor.runUntil([&] { return !state->isGeneratingVizi(); }); }
};

TEST_F(ViziControllerTest, ViziTargetPrefersTheRequestThenTheSongThenCappedFootage) {
  // The order of choice is a positive requested length, then what is left of the song after its
  // start, then the footage up to 60 s. So 95 s of song from 20 s gives 75, and 200 s of footage
  // gives 60. Requests of 0, -5 and NaN count as none, and a 10 s song started at 12 s has nothing
  // left, so the 40 s of footage decide.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> target;
    std::optional<CMTime> music;
    CMTime footage;
    CMTime sourceStart;
    CMTime expected;
  } cases[] = {
      {15, seconds(95), sec(200), sec(0), sec(15)},
      {std::nullopt, seconds(95), sec(200), sec(20), sec(75)},
      {std::nullopt, std::nullopt, sec(200), sec(0), sec(60)},
      {std::nullopt, std::nullopt, sec(40), sec(0), sec(40)},
      {0, std::nullopt, sec(40), sec(0), sec(40)},
      {-5, std::nullopt, sec(40), sec(0), sec(40)},
      {nan, std::nullopt, sec(40), sec(0), sec(40)},
      {std::nullopt, seconds(10), sec(40), sec(12), sec(40)},  // nothing left of the song
  };
  for (const auto& c : cases) {
    const CMTime target = AutoViziController::viziTarget(c.target, c.music, c.footage, 600, c.sourceStart);
    EXPECT_EQ(platform::CMTimeCompare(target, c.expected), 0) << c.target.value_or(-1) << " " << target.seconds();
  }
}

TEST_F(ViziControllerTest, AGeneratedViziIsInstalledWholeAndUndoneInOneStep) {
  open(projectOf({footage(3), footage(4)}));
  const VideoProject before = state->project();
  // Moved off zero so that the check for zero below proves that the command moved it back.
  playheadAt(sec(3));
  state->autoVizi.musicDurationProvider = [](std::optional<MusicBed>) -> platform::Task<std::optional<CMTime>> {
    co_return std::nullopt;
  };
  state->generateVizi(ViziStyleLibrary::fastPunchy());
  ASSERT_TRUE(generationEnds());
  ASSERT_NE(state->project(), before);
  EXPECT_TRUE(state->project().tracks[1].clips.empty());
  // The project had no grid, so 120 BPM from zero is written into it, and the message below tells
  // the user that this is a default.
  EXPECT_EQ(state->project().beatGrid, BeatGrid(120, platform::kCMTimeZero, 4));
  EXPECT_EQ(state->playback().currentTime.value(), platform::kCMTimeZero);
  EXPECT_EQ(state->selectedClipID(), base().clips.front().id);
  EXPECT_EQ(lastStatus, "Generated “Fast & Punchy” vizi — " + std::to_string(base().clips.size()) +
                          " cuts (120 BPM default — Auto Detect Tempo to match the song)");
  // One step takes back the lane, the cleared overlay and the default grid together.
  state->undo();
  EXPECT_EQ(state->project(), before);
}

TEST_F(ViziControllerTest, AProjectTempoIsUsedWithoutTheHint) {
  VideoProject project = projectOf({footage(30)});
  project.beatGrid = BeatGrid(128, seconds(0.1), 4);
  open(project);
  state->generateVizi(ViziStyleLibrary::hype(), {footage(30)}, 15);
  ASSERT_TRUE(generationEnds());
  // The project's own grid is kept, offset included, so the message carries no remark about a
  // default tempo.
  EXPECT_EQ(state->project().beatGrid, BeatGrid(128, seconds(0.1), 4));
  EXPECT_EQ(lastStatus, "Generated “Hype” vizi — " + std::to_string(base().clips.size()) + " cuts");
}

TEST_F(ViziControllerTest, AJobLosesToEditsAndReplacedDocumentsSilently) {
  struct Case {
    const char* what;
    std::function<void(ViziState&)> meanwhile;
    std::string name;
  } cases[] = {
      {"a clip moved", [](ViziState& s) { s.modifyProject([](VideoProject& p) { p.tracks[0].clips[0].timelineStart = CodableCMTime(sec(1)); }); }, "Reel"},
      {"another document", [](ViziState& s) {
         VideoProject other = s.project();
         other.name = "Other";
         s.installReplacementProject(other);
       }, "Other"},
      {"invalidated", [](ViziState& s) { s.autoVizi.invalidateActiveGeneration(); }, "Reel"},
  };
  for (const auto& c : cases) {
    open(projectOf({footage(3)}));
    std::promise<void> gate;
    // The gate holds the job open while `meanwhile` runs. Sharing the future lets the provider's
    // closure be copied, which a plain `std::future` would prevent.
    auto released = std::make_shared<std::shared_future<void>>(gate.get_future().share());
    state->autoVizi.musicDurationProvider = [released](std::optional<MusicBed>) -> platform::Task<std::optional<CMTime>> {
      // Leave the actor before waiting: a wait on its thread would keep the test from reaching
      // `gate.set_value()`. The coroutine reads `released` through the closure, which therefore
      // has to live until the coroutine has finished.
      co_await platform::resumeOn(platform::WorkerPool::shared());
      released->wait();
      co_return std::nullopt;
    };
    state->generateVizi(ViziStyleLibrary::fastPunchy());
    EXPECT_TRUE(state->isGeneratingVizi());
    // An unchanged counter after the second call shows that no new job began.
    const std::uint64_t running = state->autoVizi.generation;
    state->generateVizi(ViziStyleLibrary::hype());  // dropped while the first runs
    EXPECT_EQ(state->autoVizi.generation, running);
    state->setStatusMessage(std::nullopt);
    c.meanwhile(*state);
    // Taken after the interference and before the gate opens, so an equal project at the end means
    // that the finished job installed nothing.
    const VideoProject during = state->project();
    gate.set_value();
    ASSERT_TRUE(generationEnds()) << c.what;
    // Gives a late result the chance to arrive before the comparisons; an install after them would
    // go unseen.
    settleBackgroundWork(actor);
    EXPECT_EQ(state->project(), during) << c.what;
    EXPECT_EQ(state->project().name, c.name) << c.what;
    // The finishing message contains the word “vizi”, so its absence shows that the beaten job did
    // not announce itself.
    EXPECT_EQ(lastStatus.find("vizi"), std::string::npos) << c.what << ": " << lastStatus;
    EXPECT_FALSE(state->autoVizi.generationTask) << c.what;
  }
}

TEST_F(ViziControllerTest, TemplatesApplyToTheBaseLaneOrSayWhyNot) {
  open(projectWith({trackOf(VideoTrack::Kind::video, {})}));
  state->applyTemplate(TemplateLibrary::quickCuts());
  EXPECT_EQ(status(), "Import clips first, then apply a template");

  open(projectOf({footage(3), footage(3)}));
  const VideoProject before = state->project();
  state->applyTemplate(ViziTemplate("Nothing", {}));
  EXPECT_EQ(status(), "Template produced no usable clips");
  EXPECT_EQ(state->project(), before);

  // A template leaves the playhead where it is, here at 2 s, while a generated vizi puts it back
  // at zero.
  playheadAt(sec(2));
  state->setSelectedTemplateIndex(0);
  state->applySelectedTemplate();
  EXPECT_EQ(status(), "Applied template “Quick Cuts”");
  EXPECT_TRUE(state->project().tracks[1].clips.empty());
  EXPECT_EQ(state->project().renderWidth(), before.renderWidth());  // no canvas finishing
  EXPECT_EQ(state->playback().currentTime.value(), sec(2));
  EXPECT_EQ(state->selectedClipID(), base().clips.front().id);

  // An index with no template behind it does nothing and says nothing; the line is cleared first
  // so that the message of the last command is not taken for a new one.
  state->setSelectedTemplateIndex(9);
  state->setStatusMessage(std::nullopt);
  state->applySelectedTemplate();
  EXPECT_FALSE(state->statusMessage());
}

TEST_F(ViziControllerTest, TemplateFilesRoundTripThroughThePanels) {
  TempDir dir;
  VideoProject project = projectOf({footage(2), footage(3)});
  // An empty project name turns into “Untitled” in the proposed file name.
  project.name = "";
  MusicBed song;
  song.source = MediaReference::make(dir / "song.m4a");
  writeFile(dir / "song.m4a", "not really a song");
  project.music = song;
  open(project);
  chooser->answers.push_back(dir / "mine.reeltemplate.json");
  state->presentSaveTemplatePanel();
  // What others receive names the song's file, never where it lies here.
  std::ifstream saved(dir / "mine.reeltemplate.json");
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("song.m4a"), std::string::npos);
  EXPECT_EQ(text.find(dir.path().string()), std::string::npos);
  ASSERT_EQ(chooser->saveRequests.size(), 1u);
  EXPECT_EQ(chooser->saveRequests[0].proposedFileName, "Untitled.reeltemplate.json");
  EXPECT_EQ(chooser->saveRequests[0].prompt, "Save Template");
  EXPECT_EQ(chooser->saveRequests[0].content, OpenPanelRequest::Content::json);
  EXPECT_EQ(status(), "Saved template mine.reeltemplate.json");

  writeFile(dir / "bad.json", "{ not json");
  chooser->answers.push_back(dir / "bad.json");
  state->presentLoadTemplatePanel();
  EXPECT_EQ(chooser->requests.back().prompt, "Load Template");
  // `rfind` from position 0 tests how the text begins; the reason after the colon is left open.
  EXPECT_EQ(status().rfind("Couldn't load template: ", 0), 0u) << status();

  // The saved slots of 2 and 3 s are laid over two 5 s clips, so durations of 2 and 3 s show that
  // the lengths come from the file and not from the footage.
  open(projectOf({footage(5), footage(5)}));
  chooser->answers.push_back(dir / "mine.reeltemplate.json");
  state->presentLoadTemplatePanel();
  EXPECT_EQ(status().rfind("Applied template “", 0), 0u) << status();
  ASSERT_EQ(base().clips.size(), 2u);
  EXPECT_EQ(base().clips[0].duration.cmTime(), sec(2));
  EXPECT_EQ(base().clips[1].duration.cmTime(), sec(3));

  open(projectWith({trackOf(VideoTrack::Kind::video, {})}));
  state->presentSaveTemplatePanel();
  EXPECT_EQ(status(), "Nothing to save as a template yet");
}

TEST_F(ViziControllerTest, FirstCutsInTheUsersOrderAndAsHighlights) {
  // A project with just an audio lane has no base clips, so both builders refuse even though a
  // usable clip is passed in.
  open(projectWith({trackOf(VideoTrack::Kind::audio, {footage(3)})}));
  EXPECT_FALSE(state->applyManualCut({footage(2)}));
  EXPECT_EQ(status(), "Import clips first to build a first cut");
  EXPECT_EQ(state->applyHighlightsTemplate({footage(2)}, 10), BuildError::noClips());

  VideoProject landscape = projectOf({footage(1, Fit::fill)});
  open(landscape);
  EXPECT_FALSE(state->applyManualCut({}));
  EXPECT_EQ(status(), "Choose at least one clip for the first cut");
  EXPECT_FALSE(state->applyManualCut({footage(0)}));
  EXPECT_EQ(status(), "Couldn't build a first cut from these clips");

  playheadAt(sec(1));
  // The zero-length clip in the middle is left off the lane but still counted in the message: 3
  // picked, 2 laid. Of the other two, the first keeps its own `fill`, and the second, which came
  // with `none`, gets `fit`.
  const std::vector<VideoClip> picked{footage(2, Fit::fill), footage(0), footage(3)};
  EXPECT_TRUE(state->applyManualCut(picked));
  EXPECT_EQ(status(), "Built a first cut — 3 clips in your order");
  ASSERT_EQ(base().clips.size(), 2u);
  EXPECT_EQ(base().clips[0].transform().fitMode, Fit::fill);
  EXPECT_EQ(base().clips[1].transform().fitMode, Fit::fit);
  EXPECT_EQ(state->project().renderHeight(), 1920);
  EXPECT_TRUE(state->project().tracks[1].clips.empty());
  EXPECT_EQ(state->playback().currentTime.value(), platform::kCMTimeZero);
  EXPECT_EQ(state->selectedClipID(), picked[0].id);
  state->undo();
  EXPECT_EQ(state->project(), landscape);
  EXPECT_TRUE(state->applyManualCut({footage(2)}));
  EXPECT_EQ(status(), "Built a first cut — 1 clip in your order");

  open(landscape);
  // Copies of one clip count one by one: four are too few and five pass, so the range looks at
  // entries and not at distinct clips.
  const std::vector<VideoClip> four(4, footage(3, Fit::fill));
  EXPECT_EQ(state->applyHighlightsTemplate(four, 15), BuildError::outOfRange(5, 8, 4));
  EXPECT_EQ(status(), "Highlights works with 5–8 clips (you have 4)");
  // Five clips pass the count, so here it is the zero length that is refused.
  EXPECT_EQ(state->applyHighlightsTemplate(std::vector<VideoClip>(5, footage(3, Fit::fill)), 0),
            BuildError::invalidTarget());
  EXPECT_EQ(status(), "Highlights needs a target length greater than zero");
  EXPECT_EQ(state->applyHighlightsTemplate(std::vector<VideoClip>(5, footage(3, Fit::fill)), 15), std::nullopt);
  EXPECT_EQ(status(), "Applied “Highlights” — 5 clips");
  ASSERT_EQ(base().clips.size(), 5u);
  // Unlike the manual cut, highlights replaces the clip's `fill` with `fit`.
  EXPECT_EQ(base().clips[0].transform().fitMode, Fit::fit);
  EXPECT_EQ(state->project().renderWidth(), 1080);
}

// Builds a gallery entry. The default slots mix a positive, a zero and a negative length for the
// slot rules checked below; an empty list makes a recipe that yields no clips.
TrendCutTemplate trendCut(std::string name, std::string category, std::vector<std::string> tags,
                          std::vector<double> slots = {1.5, 0, -1}) {
  std::vector<ClipSlot> recipeSlots;
  for (const double s : slots) recipeSlots.emplace_back(seconds(s));
  TrendCutTemplate t;
  t.name = std::move(name);
  t.category = TrendCutCategory(std::move(category));
  t.tags = std::move(tags);
  // Uses `t.name`, as the parameter `name` has been moved from by now.
  t.setRecipe(ViziTemplate(t.name, std::move(recipeSlots)));
  return t;
}

TEST_F(ViziControllerTest, TheGalleryFiltersFoldingCaseAndAccents) {
  const std::vector<TrendCutTemplate> list{trendCut("Dawn", "travel", {"café"}), trendCut("Rush", "trend", {}),
                                           trendCut("Dusk", "travel", {"night"})};
  auto names = [](const std::vector<TrendCutTemplate>& ts) {
    std::vector<std::string> out;
    for (const auto& t : ts) out.push_back(t.name);
    return out;
  };
  const auto noName = [](const TrendCutTemplate&) { return std::string(); };
  const auto noCategoryName = [](const TrendCutCategory&) { return std::string(); };
  using G = TrendCutGalleryController;
  // The search text is trimmed and compared without case or accents, so “  CAFE ” finds the tag
  // “café”.
  EXPECT_EQ(names(G::filtered(list, std::nullopt, "  CAFE ", noName, noCategoryName)), std::vector<std::string>{"Dawn"});
  EXPECT_EQ(names(G::filtered(list, std::nullopt, "   ", noName, noCategoryName)).size(), 3u);
  // “Dawn” and “Dusk” match by name, as neither their tags nor “travel” contains a d; “Rush” falls
  // out by its category.
  EXPECT_EQ(names(G::filtered(list, TrendCutCategory::travel(), "d", noName, noCategoryName)),
            (std::vector<std::string>{"Dawn", "Dusk"}));
  // The display name is searched too: “sprint” stands in none of the three entries themselves.
  EXPECT_EQ(names(G::filtered(list, std::nullopt, "sprint", [](const TrendCutTemplate& t) { return t.name + " Sprint"; },
                              noCategoryName)).size(),
            3u);
  EXPECT_EQ(G::categories(list), (std::vector<TrendCutCategory>{TrendCutCategory::travel(), TrendCutCategory::trend()}));
  // Of the slots 1.5, 0 and -1 the negative one is dropped and the zero one kept, so the count is
  // 2 and the sum 1.5 s.
  EXPECT_EQ(G::slotSeconds(list[0]), (std::vector<double>{1.5, 0}));
  EXPECT_EQ(G::cutCount(list[0]), 2u);
  EXPECT_DOUBLE_EQ(G::totalSeconds(list[0]), 1.5);
  EXPECT_EQ(state->trendCut.filteredTemplates().size(), 8u);
  state->trendCut.setFilterText("SPRINT");
  EXPECT_EQ(names(state->trendCut.filteredTemplates()), std::vector<std::string>{TrendCutLibrary::citySprint().name});
}

TEST_F(ViziControllerTest, ExpiryAndSoundBadges) {
  using G = TrendCutGalleryController;
  TrendCutTemplate t = trendCut("Dawn", "travel", {});
  t.validUntil = 100;
  // The end is inclusive: an entry valid until 100 still holds at 100 and has run out at 101.
  EXPECT_FALSE(G::expiryState(t, 100).templateExpired);
  EXPECT_TRUE(G::expiryState(t, 101).templateExpired);
  // A start still to come is not expiry: at 50 the entry has not begun, yet its end at 100 lies
  // ahead.
  t.validFrom = 200;
  EXPECT_FALSE(G::isExpired(t, 50));

  auto sound = [](std::optional<std::string> id, std::optional<double> expires, TemplateAudioExportPolicy policy,
                  TemplateAudioPlatform platform = TemplateAudioPlatform::tiktok) {
    PlatformAudioReference r;
    r.platform = platform;
    r.externalId = std::move(id);
    r.expiresAt = expires;
    r.exportPolicy = policy;
    return r;
  };
  using Badge = G::AudioBadge;
  const auto only = TemplateAudioExportPolicy::platformOnly;
  const auto fallback = TemplateAudioExportPolicy::silentFallback;
  const auto tiktok = TemplateAudioPlatform::tiktok;
  // A badge needs a sound with a platform. The sound is bound to that platform when its id, once
  // trimmed, is not blank and it has not expired; otherwise native selection is required. The flag
  // is true for `platformOnly` and false for `silentFallback`. An expiry of 5 counts at date 10,
  // but not when no date is given.
  struct Case {
    std::optional<PlatformAudioReference> audio;
    std::optional<double> date;
    std::optional<Badge> badge;
  } cases[] = {
      {sound(" abc ", std::nullopt, only), 10, Badge::platformBound(tiktok, true)},
      {sound(" abc ", std::nullopt, fallback), 10, Badge::platformBound(tiktok, false)},
      {sound("   ", std::nullopt, only), 10, Badge::nativeSelectionRequired(tiktok)},
      {sound("abc", 5, only), 10, Badge::nativeSelectionRequired(tiktok)},
      {sound("abc", 5, only), std::nullopt, Badge::platformBound(tiktok, true)},
      {sound("abc", std::nullopt, only, TemplateAudioPlatform::none), 10, std::nullopt},
      {std::nullopt, 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(G::audioBadge(c.audio, c.date), c.badge);
  EXPECT_EQ(G::soundID(sound(" abc ", std::nullopt, only)), "abc");
}

TEST_F(ViziControllerTest, ATrendCutFillsTheBaseLaneAndTakesItsSound) {
  open(projectWith({trackOf(VideoTrack::Kind::video, {})}));
  EXPECT_FALSE(state->applyTrendCut(TrendCutLibrary::beatRush()));
  EXPECT_EQ(status(), "Import clips first, then apply a template");

  VideoProject project = projectOf({footage(4, Fit::fill), footage(4)});
  // An earlier sound is put into the project so that the test can see it go: a cut that brings no
  // sound removes the old one.
  PlatformAudioReference previous;
  previous.platform = TemplateAudioPlatform::instagram;
  project.platformAudio = previous;
  open(project);
  EXPECT_FALSE(state->applyTrendCut(trendCut("Empty", "trend", {}, {})));
  EXPECT_EQ(status(), "Template produced no usable clips");

  playheadAt(sec(1));
  const TrendCutTemplate cut = trendCut("Silent", "trend", {}, {1, 1});
  EXPECT_TRUE(state->applyTrendCut(cut));
  EXPECT_EQ(status(), "Applied trend cut “Silent”");
  EXPECT_FALSE(state->project().platformAudio);
  EXPECT_EQ(state->playback().currentTime.value(), sec(1));
  EXPECT_EQ(state->selectedClipID(), base().clips.front().id);
  EXPECT_EQ(base().clips.front().transform().fitMode, Fit::fit);
  EXPECT_TRUE(state->project().tracks[1].clips.empty());
}

}  // namespace
}  // namespace tamrin::test
