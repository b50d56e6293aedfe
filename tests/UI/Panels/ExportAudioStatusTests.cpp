// What the export popover says about the exported audio: the words for every status and guide
// step, and the section over the real export controller checking a real music bed.
#include <gtest/gtest.h>

#include <QLabel>

#include "Engine/Export/PlatformAudioGuide.h"
#include "UI/Panels/ExportAudioStatusPresentation.h"
#include "UI/Panels/ExportAudioStatusView.h"
#include "UI/Panels/PanelsFixture.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PlatformAudioGuidePresentation.h"

namespace tamrin::test {
namespace {

namespace P = ExportAudioStatusPresentation;
using Status = UniversalExportAudioStatus;
using Plan = Status::PlatformPlan;

// Checks the words about exported audio in two layers. The plain tests pass hand-built platform
// references through the audio policy and the guide and compare the resulting text. The section
// tests put a project on the editor state, build an ExportAudioStatusSection with the plan
// duration its controller gives, and wait for the preflight answer to reach the first line. Expiry
// times are seconds on the same scale as the current time they are compared with, and sections
// given the same Check share its run.
PlatformAudioReference reference(TemplateAudioPlatform platform, std::optional<std::string> id,
                                 std::optional<double> expiresAt, std::optional<double> offset) {
  return PlatformAudioReference(platform, std::move(id), "https://example.invalid/sound", std::nullopt, std::nullopt,
                                std::nullopt, expiresAt, TemplateAudioExportPolicy::platformOnly, offset);
}

TEST(ExportAudioStatusPresentation, HeadlinesCaveatsAndWarningsFollowTheStatus) {
  // One row of input and the text expected from it; an empty caveat means that no second line is
  // due.
  struct Case {
    bool musicIncluded;
    std::optional<PlatformAudioReference> audio;
    std::string headline;
    std::optional<std::string> caveat;
    bool warns;
  };
  // The policy takes the time as an argument, so expiry is exact here: now + 10 is still usable,
  // now - 1 is not, and a reference without an expiry stays usable.
  const double now = 800'000'000;
  const std::string attach = "Audio: exported without the sound — add it in TikTok afterwards.";
  const std::string ownMusic = "The trend cut's platform sound is never part of the file — your own music exports instead.";
  // The rows pin the order of the rules. An included bed wins over a platform sound, which then
  // adds only the caveat. Without a bed, an ID with spaces around it counts, but one of spaces
  // alone is no sound and warns. An offset of 0 gives no caveat, just like a missing one. Platform
  // none reads as no music at all, even with an ID, and does not warn.
  const Case cases[] = {
      {false, std::nullopt, "Audio: no music bed — the export carries clip audio only.", std::nullopt, false},
      {true, std::nullopt, "Audio: your music bed is included in this export.", std::nullopt, false},
      {true, reference(TemplateAudioPlatform::instagram, "123", std::nullopt, 2.0),
       "Audio: your music bed is included in this export.", ownMusic, false},
      {false, reference(TemplateAudioPlatform::tiktok, " 7001 ", now + 10, 12.5), attach,
       "Start the sound at 12.5 s when adding it.", false},
      {false, reference(TemplateAudioPlatform::tiktok, "7001", std::nullopt, 0.0), attach, std::nullopt, false},
      {false, reference(TemplateAudioPlatform::tiktok, "7001", std::nullopt, std::nullopt), attach, std::nullopt, false},
      {false, reference(TemplateAudioPlatform::instagram, "7001", now - 1, 3.0),
       "Audio: no usable platform sound — the export stays without music; choose a sound in Instagram.", std::nullopt,
       true},
      {false, reference(TemplateAudioPlatform::tiktok, "  ", std::nullopt, 3.0),
       "Audio: no usable platform sound — the export stays without music; choose a sound in TikTok.", std::nullopt, true},
      {false, reference(TemplateAudioPlatform::none, "7001", std::nullopt, 3.0),
       "Audio: no music bed — the export carries clip audio only.", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto status = UniversalExportAudioPolicy::status(c.musicIncluded, c.audio, now);
    EXPECT_EQ(P::headline(status), c.headline);
    EXPECT_EQ(P::caveat(status), c.caveat) << c.headline;
    EXPECT_EQ(P::warns(status), c.warns) << c.headline;
  }
  // The key keeps its %@ placeholder, which headline fills with the platform's name; the offset of
  // 1.0 plays no part in it.
  EXPECT_EQ(P::headlineKey({Status::MusicInclusion::none, Plan{Plan::Kind::pendingNativeAttach, TemplateAudioPlatform::tiktok}, 1.0}),
            "Audio: exported without the sound — add it in %@ afterwards.");
}

TEST(ExportAudioStatusPresentation, PreparationOnlyForABedWithoutADecision) {
  // The arguments act as: a bed exists, a decision exists, a check is running. No bed or a
  // finished decision gives no preparation text; otherwise the third picks between checking and
  // not ready.
  EXPECT_FALSE(P::preparationKey(false, false, true));
  EXPECT_FALSE(P::preparationKey(true, true, true));
  EXPECT_EQ(P::preparation(true, false, true), "Checking export audio…");
  EXPECT_EQ(P::preparation(true, false, false), "Export audio is not ready. Try exporting again.");
}

TEST(PlatformAudioGuidePresentation, EveryStepReads) {
  using Step = PlatformAudioGuide::Step;
  // Each step holds its kind, platform, sound ID and offset. The ID "%@ 42" must come through
  // unchanged, which would fail if the filled text were formatted a second time. Platform none
  // falls back to "the destination platform".
  const std::pair<Step, std::string> steps[] = {
      {{Step::Kind::openComposer, TemplateAudioPlatform::instagram, std::nullopt, 0},
       "Open Instagram and create a new post with the exported video."},
      {{Step::Kind::pickSound, TemplateAudioPlatform::tiktok, "%@ 42", 0}, "Choose the referenced sound (ID %@ 42)."},
      {{Step::Kind::pickSound, TemplateAudioPlatform::tiktok, std::nullopt, 0}, "Choose a trending sound directly in TikTok."},
      {{Step::Kind::pickSound, TemplateAudioPlatform::none, std::nullopt, 0},
       "Choose a trending sound directly in the destination platform."},
      {{Step::Kind::alignSoundStart, TemplateAudioPlatform::none, std::nullopt, 12.5}, "Set the sound to start at 12.5 s."},
      {{Step::Kind::exportVideo, TemplateAudioPlatform::none, std::nullopt, 0},
       "Export the video — it never contains the platform sound."},
  };
  for (const auto& [step, text] : steps) EXPECT_EQ(PlatformAudioGuidePresentation::text(step), text);
  // The guide the trend-cut detail lists, read whole.
  const auto guide = PlatformAudioGuide::steps(reference(TemplateAudioPlatform::tiktok, "7001", std::nullopt, 2.0), 0);
  // Without this an empty guide would pass the loop below with nothing checked.
  ASSERT_FALSE(guide.empty());
  for (const auto& step : guide) EXPECT_FALSE(PlatformAudioGuidePresentation::text(step).empty());
}

// projectWithBed only returns a project. A test must also set it on the state before the
// controller will answer for it.
class ExportAudioStatusSectionTest : public PanelsFixture {
 protected:
  // A clip of real footage under a sox song as the music bed.
  VideoProject projectWithBed(bool bed) {
    // The clip lasts 2 s and the song 4 s, so the bed covers the whole video.
    auto project = projectWith({trackOf(VideoTrack::Kind::video, {clipOf(mediaFixture(MediaFixture::h264BFrames), 0, 2)})});
    if (bed) {
      const auto song = home / "song.wav";
      // The song is made once per test home; later calls reuse the file.
      if (!std::filesystem::exists(song))
        runCommand("sox -n -r 48000 -c 2 -b 16 '" + song.string() + "' synth 4 sine 330 vol 0.5");
      MusicBed music;
      music.source = MediaReference::make(song);
      project.music = music;
    }
    return project;
  }
  // Without a check the section runs one of its own; passing one lets several sections share it.
  // The plan duration comes from the same project, since both are part of the status key.
  std::unique_ptr<ExportAudioStatusSection> section(const VideoProject& project,
                                                    std::shared_ptr<ExportAudioStatusSection::Check> check = nullptr) {
    auto& exporter = state->exportController();
    // The fixture's clock goes in, so advance can carry a sound past its expiry without waiting.
    auto made = std::make_unique<ExportAudioStatusSection>(project, exporter.preflightPlanDuration(project), exporter,
                                                           std::move(check), &clock);
    made->show();
    return made;
  }
  static std::string first(const ExportAudioStatusSection& shown) { return shown.firstLine().text().toStdString(); }
};

TEST_F(ExportAudioStatusSectionTest, ABedReadsIncludedOnlyAfterItsOwnPreflight) {
  state->setProject(projectWithBed(true));
  auto shown = section(state->project());
  EXPECT_FALSE(shown->caveatLine().isVisibleTo(shown.get()));
  ASSERT_TRUE(waitUntil([&] { return first(*shown) == "Audio: your music bed is included in this export."; }))
      << first(*shown);
  // The check started once for the whole wait: the answer arriving did not set off another.
  EXPECT_EQ(shown->check().startCount(), 1);
  EXPECT_EQ(shown->firstLine().palette().color(QPalette::WindowText), PanelStyle::white(0.7));

  // A section made for a project the controller is not asked about gets no guess.
  auto moved = state->project();
  // Moves the bed's start to 1/1 = 1 s in a copy that is never set on the state, so the
  // controller's answer belongs to a different input.
  moved.music->sourceStart = CodableCMTime(platform::CMTimeMake(1, 1));
  auto stale = section(moved);
  settle();
  EXPECT_EQ(first(*stale), "Export audio is not ready. Try exporting again.");

  // A bed that cannot be read is answered, not guessed: the export carries clip audio.
  auto missing = projectWithBed(false);
  MusicBed gone;
  // The path names a file that was never made. This project is set on the state, so unlike the
  // moved one it gets a real answer.
  gone.source = MediaReference::make(home / "nowhere.wav");
  missing.music = gone;
  state->setProject(missing);
  auto answered = section(state->project());
  ASSERT_TRUE(waitUntil([&] { return first(*answered) == "Audio: no music bed — the export carries clip audio only."; }))
      << first(*answered);
}

TEST_F(ExportAudioStatusSectionTest, WhileTheBedIsCheckedItSaysSoAndThenAnswers) {
  // The real evaluation, off the main actor: its answer lands when the main actor runs.
  ExportController exporter({}, {}, [](std::optional<MusicBed> music, platform::CMTime plan) -> platform::Task<MusicBedPreflight> {
    // Hops to a worker before evaluating, so the answer has to come back through the main actor
    // and the section can be seen still checking.
    co_await platform::resumeOn(platform::WorkerPool::shared());
    co_return MusicBedPreflight::evaluate(music, plan, true, [] { return false; });
  }, {});
  exporter.setHost(state.get());
  state->setProject(projectWithBed(true));
  const auto project = state->project();
  ExportAudioStatusSection shown(project, exporter.preflightPlanDuration(project), exporter, nullptr, &clock);
  shown.show();
  // Neither settle nor waitUntil has run since the section was made, so the answer cannot have
  // landed yet. A wait placed above this line would make these checks depend on timing.
  EXPECT_TRUE(exporter.isPreparingMusicBedPreflight.value());
  EXPECT_EQ(first(shown), "Checking export audio…");
  EXPECT_FALSE(shown.caveatLine().isVisibleTo(&shown));
  ASSERT_TRUE(waitUntil([&] { return first(shown) == "Audio: your music bed is included in this export."; })) << first(shown);
  // Detaches this test's own controller from the editor state before it goes out of scope.
  exporter.setHost(nullptr);
}

TEST_F(ExportAudioStatusSectionTest, ThePopoversCheckFollowsItsInputAndEndsWithIt) {
  state->setProject(projectWithBed(true));
  // Held outside the sections, so it outlives each of them as the popover's content is rebuilt.
  auto check = std::make_shared<ExportAudioStatusSection::Check>();
  {
    auto once = section(state->project(), check);
    auto again = section(state->project(), check);
    // Both sections have the same project and duration, hence the same key, and the second one
    // joins the run already started.
    EXPECT_EQ(check->startCount(), 1) << "a rebuilt section keeps the running check";
  }
  auto changed = state->project();
  // An offset of 1/2 = 0.5 s changes the key, so the next section must start a new check and not
  // reuse the old answer.
  changed.music->startOffset = CodableCMTime(platform::CMTimeMake(1, 2));
  state->setProject(changed);
  auto after = section(state->project(), check);
  EXPECT_EQ(check->startCount(), 2);
  EXPECT_EQ(check->input(), ExportAudioStatusSection::statusKey(state->project(), state->exportController().preflightPlanDuration(state->project())));
  // Read straight after the start, before any wait lets the second answer in.
  EXPECT_TRUE(check->isRunning());
}

TEST_F(ExportAudioStatusSectionTest, APlatformSoundWithoutMusicTellsWhereToAddIt) {
  auto project = projectWithBed(false);
  // Taken from the section's own clock and shifted to the scale that expiresAt uses; a time from
  // another clock would make the 60 s margin meaningless.
  const double now = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count() - 978307200.0;
  // With no bed in the project, a sound valid for another 60 s leads to the attach headline, and
  // its offset of 12.5 to the caveat.
  project.platformAudio = reference(TemplateAudioPlatform::tiktok, "7001", now + 60, 12.5);
  state->setProject(project);
  auto shown = section(state->project());
  settle();
  EXPECT_EQ(first(*shown), "Audio: exported without the sound — add it in TikTok afterwards.");
  ASSERT_TRUE(shown->caveatLine().isVisibleTo(shown.get()));
  EXPECT_EQ(shown->caveatLine().text().toStdString(), "Start the sound at 12.5 s when adding it.");
  EXPECT_EQ(shown->caveatLine().palette().color(QPalette::WindowText), PanelStyle::white(0.45));

  // Past its expiry by the section's clock: the user must choose a sound, in orange.
  advance(120);
  // The expiry lay 60 ahead and the clock has moved on by 120, so the same reference is now out of
  // date. A new section is built to read the status at the new time.
  auto expired = section(state->project());
  settle();
  EXPECT_TRUE(expired->warns());
  EXPECT_EQ(expired->firstLine().palette().color(QPalette::WindowText), PanelStyle::orange(0.8));
  // The reference still holds its 12.5 offset, but a start time is shown only for a sound that can
  // be used.
  EXPECT_FALSE(expired->caveatLine().isVisibleTo(expired.get()));
}

}  // namespace
}  // namespace tamrin::test
