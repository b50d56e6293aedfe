// The export controller on the real editor state and a manual main actor: its choices and
// marks, and movie and frame jobs run through the real services on ffmpeg-made media.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "Editor/ExportController.h"
#include "Engine/Export/ExportETA.h"
#include "Engine/Export/ExportRangeClamp.h"
#include "Engine/ExportServices/PublishError.h"
#include "EditorFixture.h"
#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Support/MediaFixtures.h"
#include "Support/RecordingFileManager.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Choice = ExportController::ExportCodecChoice;
using Initiator = ExportController::ExportInitiator;

// The pattern runs at 10 pictures a second, the same rate clipProject gives its project, so a one
// second clip supplies ten pictures, one for each project frame.
fs::path patternClip(const std::string& name, double seconds, const std::string& size) {
  return madeClip(name, "testsrc2=size=" + size + ":rate=10", seconds);
}

// Puts one clip, read from its source's start, at time zero on a single video track. The file need
// not exist: the frame failure test passes a missing one, and the error appears when the job runs,
// not here.
VideoProject clipProject(const fs::path& file, CMTime duration, int width, int height) {
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {VideoClip(UUID::random(), MediaReference::make(file),
                                                                           kCMTimeZero, duration, kCMTimeZero)})},
                             10);
  project.setRenderWidth(width);
  project.setRenderHeight(height);
  return project;
}

// Looks at the folder's direct entries for the prefix of the exporter's staging names. An empty
// folder passes, so this says nothing about whether the movie itself was written.
bool noStagingLeft(const fs::path& folder) {
  return std::none_of(fs::directory_iterator(folder), fs::directory_iterator(),
                      [](const auto& entry) { return entry.path().filename().string().starts_with(".tamrin-export-"); });
}

class ExportControllerTest : public EditorFixture {
 protected:
  ExportController& controller() { return state->exportController(); }
  // Runs the main actor until the job is over.
  void finish() {
    // A failed ASSERT in a helper leaves the helper, not the test that called it. Callers
    // therefore still check the phase themselves, which also tells a completed job from a failed
    // or cancelled one.
    ASSERT_TRUE(actor.runUntil([&] { return !controller().isExporting.value(); }, std::chrono::seconds(120)));
  }
  TempDir dir;
};

// Needs no editor state: the settings are worked out from the controller's own choices and the
// project passed in.
TEST(ExportChoices, SettingsFollowTheShareTargetOrTheCodecChoice) {
  ExportController controller;
  VideoProject sdr;
  auto hlg = sdr;
  hlg.deliveryTarget = DeliveryTarget::hdrHLG;
  struct Row {
    const char* name;
    const VideoProject& project;
    ShareTarget target;
    Choice choice;
    double mbps;
    ExportCodec codec;
    ExportFileType type;
  };
  // The standard and reels targets set the codec themselves: the first row ignores its HEVC
  // choice, and reels on SDR ignores both ProRes 4444 and the rate of 1, giving 12 Mbit/s. Custom
  // follows the choice, and its rate is cut to whole bits per second, not rounded: 12.9999999
  // becomes 12,999,999 and not 13,000,000.
  const Row rows[] = {
      {"new controller", sdr, ShareTarget::standard, Choice::hevc8, 20, ExportCodec::h264(20'000'000),
       ExportFileType::mpeg4},
      {"custom 7.5", sdr, ShareTarget::custom, Choice::h264, 7.5, ExportCodec::h264(7'500'000),
       ExportFileType::quickTimeMovie},
      {"custom 12.9999999", sdr, ShareTarget::custom, Choice::h264, 12.9999999, ExportCodec::h264(12'999'999),
       ExportFileType::quickTimeMovie},
      {"reels on HLG", hlg, ShareTarget::reels, Choice::hevc8, 20, ExportCodec::of(ExportCodec::Kind::hevc8),
       ExportFileType::quickTimeMovie},
      {"reels on SDR", sdr, ShareTarget::reels, Choice::proRes4444, 1, ExportCodec::h264(12'000'000),
       ExportFileType::mpeg4},
  };
  // One controller serves all rows, so each row sets target, codec and rate anew. The order
  // matters at the end: the last row leaves the rate at 1, which the refusal checks below rely on.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    controller.setShareTarget(row.target);
    controller.setExportCodec(row.choice);
    ASSERT_TRUE(controller.setExportBitrateMbps(row.mbps));
    const auto settings = controller.currentExportSettings(row.project);
    EXPECT_EQ(settings.codec, row.codec);
    EXPECT_EQ(settings.fileType, row.type);
    // Holds for the HLG project too: exporting it for reels gives HEVC, but with SDR delivery.
    EXPECT_EQ(settings.deliveryTarget, DeliveryTarget::sdrRec709);
    EXPECT_FALSE(settings.resolution);
  }
  // An agent's rate whose bits per second do not fit is refused where it is set.
  for (const double bad : {1e300, std::numeric_limits<double>::infinity(), std::nan(""), 9.3e12}) {
    // 9.3e12 Mbit/s is 9.3e18 bits per second, just above the largest signed 64-bit value of about
    // 9.22e18. A refused rate must leave the earlier one in place.
    EXPECT_FALSE(controller.setExportBitrateMbps(bad));
    EXPECT_EQ(controller.exportBitrateMbps.value(), 1);
  }
  // Zero and negative rates are accepted by the setter; what it refuses is a rate that does not
  // fit.
  for (const double passes : {0.0, -5.0}) EXPECT_TRUE(controller.setExportBitrateMbps(passes));
}

TEST(ExportChoices, MarksAndRemainingTime) {
  using ExportRangeClamp::applyingMarkIn;
  using ExportRangeClamp::applyingMarkOut;
  using Marks = ExportRangeClamp::Marks;
  // A mark set past its partner does not produce a reversed range. With marks 2 and 8, a new in at
  // 10 lies beyond the out, so the old out becomes the start: 8 to 10. In the next line an out at
  // 1 lies before the in, so the old in becomes the end: 1 to 2.
  EXPECT_EQ(applyingMarkIn(sec(10), sec(2), sec(8)), (Marks{sec(8), sec(10)}));
  EXPECT_EQ(applyingMarkOut(sec(1), sec(2), sec(8)), (Marks{sec(1), sec(2)}));
  // A negative time is clamped to zero, and a missing partner stays missing. An invalid time, on
  // the next line, leaves both marks as they were.
  EXPECT_EQ(applyingMarkIn(sec(-3), std::nullopt, std::nullopt), (Marks{sec(0), std::nullopt}));
  EXPECT_EQ(applyingMarkIn(kCMTimeInvalid, sec(2), sec(8)), (Marks{sec(2), sec(8)}));
  EXPECT_EQ(ExportRangeClamp::timeRange(sec(8), sec(10)), CMTimeRangeFromTimeToTime(sec(8), sec(10)));
  // A range needs both marks and a length above zero; otherwise there is none, rather than an
  // empty one.
  EXPECT_EQ(ExportRangeClamp::timeRange(sec(4), sec(4)), std::nullopt);
  EXPECT_EQ(ExportRangeClamp::timeRange(sec(4), std::nullopt), std::nullopt);

  struct Row {
    double progress, elapsed;
    std::optional<std::string> label;
  };
  // The time left is elapsed × (1 − progress) / progress: at 0.25 after 30 s that is 30 × 0.75 /
  // 0.25 = 90 s, shown as 1:30. No label is given at 0.02, at full progress or with no time
  // elapsed.
  for (const auto& row : {Row{0.02, 30, std::nullopt}, Row{0.5, 30, "~30s left"}, Row{0.25, 30, "~1:30 left"},
                          Row{1.0, 30, std::nullopt}, Row{0.5, 0, std::nullopt}}) {
    EXPECT_EQ(ExportETA::label(row.progress, row.elapsed), row.label) << row.progress;
  }
  // Seconds are rounded before the form is chosen, so 59.5 becomes 60 and reads 1:00 while 59.4
  // stays 59s. Minutes are not carried into hours: 3725 = 62 × 60 + 5.
  for (const auto& [seconds, text] : std::vector<std::pair<double, std::string>>{
           {59.5, "1:00"}, {59.4, "59s"}, {3725, "62:05"}, {0.4, "0s"}}) {
    EXPECT_EQ(ExportETA::format(seconds), text);
  }
}

TEST_F(ExportControllerTest, AMovieExportRunsTheRealPathAndRevealsTheFile) {
  state->setProject(clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120));
  std::vector<double> progress;
  auto watching = controller().exportProgress.subscribe([&](double x) { progress.push_back(x); });
  const auto out = dir / "out.mp4";
  controller().exportWithCurrentSettings(out, PublishPolicy::failIfExists, nullptr, Initiator::userInterface);
  // The start changes the flag, phase and status line before it returns, so they can be checked
  // without running the main actor.
  EXPECT_TRUE(controller().isExporting.value());
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::writingMovie);
  EXPECT_EQ(state->statusMessage(), "Exporting…");
  // The first job is still open because the main actor has not run since it started. This second
  // start must be turned away without disturbing that job, and its destination is later checked to
  // be absent.
  controller().exportWithCurrentSettings(dir / "second.mp4", PublishPolicy::failIfExists, nullptr,
                                         Initiator::userInterface);
  EXPECT_EQ(state->statusMessage(), "An export is already running");
  finish();

  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::completed);
  EXPECT_EQ(state->statusMessage(), "Exported out.mp4");
  EXPECT_EQ(controller().lastExportURL.value(), out);
  EXPECT_FALSE(controller().exportETA.value());
  EXPECT_FALSE(controller().lastExportError.value());
  EXPECT_FALSE(fs::exists(dir / "second.mp4"));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // A short export may end without a single report having been delivered; the value is then still
  // zero. Otherwise it must stay at the last one reported.
  EXPECT_EQ(controller().exportProgress.value(), progress.empty() ? 0.0 : progress.back());
  const auto probe = ffprobe(out, "-show_streams");
  EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
  EXPECT_EQ(probe["streams"][0]["width"], 160);
  EXPECT_TRUE(noStagingLeft(dir.path()));
}

// The progress bar over a reel that a transition makes shorter than its timeline, with a music
// bed: the export's check and the export itself measure the same reel, so the bed goes in and
// plays to the reel's end, whether the bar was trimmed or left as switched on.
TEST_F(ExportControllerTest, AProgressBarOverAMusicBedAndATransitionExportsTheBed) {
  // 14.5 s, 3 s and 3 s with a 0.5 s dissolve between the last two: a 20 s reel on a 20.5 s
  // timeline. Silent pictures, so all the movie's sound is the bed.
  const auto pictures = madeClip("fifteen-silent.mp4", "testsrc2=size=160x120:rate=10", 15, false);
  auto reel = clipProject(pictures, ms(14500), 160, 120);
  auto& clips = reel.tracks[0].clips;
  clips.push_back(VideoClip(UUID::random(), MediaReference::make(pictures), kCMTimeZero, sec(3), ms(14500)));
  clips.push_back(VideoClip(UUID::random(), MediaReference::make(pictures), kCMTimeZero, sec(3), ms(17500)));
  clips[1].transitionToNext = CodableCMTime(ms(500));

  struct Case {
    const char* name;
    std::string file, encoder;
    std::optional<CMTime> trimmedBar;  // absent: the bar as switching it on made it
  };
  const std::vector<Case> cases = {
      {"MP3, bar trimmed to 20 s", "music.mp3", "libmp3lame", sec(20)},
      {"FLAC, bar trimmed to 20 s", "music.flac", "flac", sec(20)},
      {"MP3, bar as switched on", "music.mp3", "libmp3lame", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const auto music = folder / c.file;
    // The sound lasts 30 s, longer than the 20.5 s timeline, so silence near the movie's end can't
    // come from the music running out.
    runCommand("ffmpeg -v error -y -f lavfi -i \"sine=frequency=330:sample_rate=44100\" -t 30 -c:a " + c.encoder +
               " '" + music.string() + "'");
    // Each case works on its own copy of the reel, so the music of one case does not carry over to
    // the next.
    auto project = reel;
    project.music = MusicBed(MediaReference::make(music), 1, kCMTimeZero, kCMTimeZero, kCMTimeZero, kCMTimeZero,
                             false, 0.7);
    state->setProject(project);
    state->setProgressOverlayEnabled(true);
    // Switched on, the bar covers the timeline's 20.5 s and not the reel's 20 s. Left untrimmed it
    // outlasts the picture by half a second, which is what the last case puts to the test.
    ASSERT_EQ(state->project().stickers.at(0).duration.cmTime(), ms(20500));
    if (c.trimmedBar) {
      state->modifyProject([&](VideoProject& p) { p.stickers[0].duration = CodableCMTime(*c.trimmedBar); });
    }

    // A user export with music is refused until this check has a result, so it has to finish
    // first. It runs after the bar has been trimmed and so sees the project as it will be
    // exported.
    platform::detach(controller().prepareMusicBedPreflight());
    ASSERT_TRUE(actor.runUntil([&] { return controller().preparedMusicBedPreflight.value().has_value(); },
                               std::chrono::seconds(60)));
    const auto out = folder / "out.mp4";
    controller().exportWithCurrentSettings(out, PublishPolicy::failIfExists, nullptr, Initiator::userInterface);
    finish();
    EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::completed);
    EXPECT_FALSE(controller().lastExportError.value());
    ASSERT_TRUE(fs::exists(out));
    // The tolerance is far smaller than the half second the dissolve takes away, so a movie as
    // long as the timeline would fail here.
    EXPECT_NEAR(std::stod(ffprobe(out, "-show_format")["format"]["duration"].get<std::string>()), 20.0, 0.06);
    // The bed is heard from the start to the reel's end (a sine of amplitude 1/8 has an RMS of 0.088).
    EXPECT_GT(rms(monoSound(out, 48000, 0.5, 1)), 0.05);
    EXPECT_GT(rms(monoSound(out, 48000, 18.8, 1)), 0.05);
  }
}

// A movie runner that notes its call and then writes through the real export path.
struct CountingWriter {
  int calls = 0;
  ExportController::MovieRunner runner() {
    // Project, settings and paths are taken by value, so the coroutine keeps its own copies while
    // it is suspended. The parent is a plain pointer and must stay valid until the export ends.
    // The lambda counts through this, so the writer has to outlive the controller that holds the
    // runner; the tests declare it first.
    return [this](std::shared_ptr<VideoExportService> service, VideoProject project, ExportSettings settings,
                  fs::path to, PublishPolicy policy, velka::ScopedParent* parent, std::optional<fs::path> document,
                  ExportController::Progress progress) -> Task<void> {
      ++calls;
      co_await service->exportUsingWriter(std::move(project), std::move(settings), std::move(to), policy, parent,
                                          std::move(document), {}, std::nullopt, std::move(progress));
    };
  }
};

TEST_F(ExportControllerTest, ACancelRightAfterTheStartNeverReachesTheRunner) {
  CountingWriter writer;
  auto export_ = std::make_shared<ExportController>(writer.runner(), ExportController::FrameRunner{});
  ViziState editor(export_, std::make_shared<PlaybackController>(), "/nonexistent/recents.json", &clock);
  editor.setProject(clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120));
  // Both initiators must end the same way. The agent's start has no scoped folder, which by itself
  // would end the job as failed, so the cancelled phase also shows that the cancel takes effect
  // before that check is reported.
  for (const auto initiator : {Initiator::userInterface, Initiator::autonomousEngine}) {
    SCOPED_TRACE(initiator == Initiator::userInterface ? "user" : "agent");
    export_->exportWithCurrentSettings(dir / "out.mp4", PublishPolicy::failIfExists, nullptr, initiator);
    // The start has returned but the main actor has not run, so the runner has not been called
    // yet. The cancel must be remembered until the job gets its turn; otherwise the counter below
    // would read 1.
    editor.cancelExport();
    ASSERT_TRUE(actor.runUntil([&] { return !export_->isExporting.value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(writer.calls, 0);
    EXPECT_EQ(export_->jobPhase.value(), ExportJobPhase::cancelled);
    EXPECT_EQ(editor.statusMessage(), "Export cancelled");
    EXPECT_FALSE(editor.lastError());
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    EXPECT_TRUE(noStagingLeft(dir.path()));
  }
  // Left alone, the same start reaches the runner and writes the movie.
  export_->exportWithCurrentSettings(dir / "out.mp4", PublishPolicy::failIfExists, nullptr, Initiator::userInterface);
  ASSERT_TRUE(actor.runUntil([&] { return !export_->isExporting.value(); }, std::chrono::seconds(120)));
  // Shows that the zero counts above mean something: the same controller and runner do count when
  // nothing is cancelled, and two cancelled jobs do not block a later one.
  EXPECT_EQ(writer.calls, 1);
  EXPECT_EQ(export_->jobPhase.value(), ExportJobPhase::completed);
  EXPECT_TRUE(fs::exists(dir / "out.mp4"));
}

using ExportJobReveal = ExportControllerTest;

// Run under a private session bus: ctest starts this case inside dbus-run-session.
TEST_F(ExportJobReveal, TheFileManagerIsAskedToShowTheExportedMovie) {
  // A desktop session normally sets the bus address as well, so the address alone does not show
  // that the bus is private. Without the second variable the test could end up talking to the file
  // manager of the person running it.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !std::getenv("TAMRIN_PRIVATE_SESSION_BUS")) {
    GTEST_SKIP() << "needs the private session bus its ctest entry starts";
  }
  RecordingFileManager manager;
  ASSERT_TRUE(manager.owned());
  // A request sent from here would make the counts below one too high, and the final comparison
  // with exactly two calls would fail.
  controller().revealLastExportInFinder();  // nothing exported yet: nothing to show
  state->setProject(clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120));
  const auto out = dir / "reel one.mp4";
  controller().exportWithCurrentSettings(out, PublishPolicy::failIfExists, nullptr, Initiator::userInterface);
  finish();
  ASSERT_EQ(controller().lastExportURL.value(), out);
  // A finished export shows its movie; the menu's reveal shows it again.
  ASSERT_TRUE(actor.runUntil([&] { return manager.calls().size() == 1; }, std::chrono::seconds(10)));
  controller().revealLastExportInFinder();
  ASSERT_TRUE(actor.runUntil([&] { return manager.calls().size() == 2; }, std::chrono::seconds(10)));
  // Lets pending work finish before the calls are compared, so a surplus request has its chance to
  // show up.
  settleBackgroundWork(actor);
  // The movie's URI: every byte of its path percent-encoded but the unreserved ones and "/" (the
  // temporary folder's path may have any letters, the name has a space).
  std::string uri = "file://";
  // The byte has to be unsigned: isalnum is undefined for negative values, and a negative one
  // would print as more than two hex digits. The four characters of the buffer hold the percent
  // sign, two digits and the terminator, so a space (0x20) becomes "%20".
  for (const unsigned char c : out.string()) {
    if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  ASSERT_TRUE(uri.ends_with("/reel%20one.mp4")) << uri;
  const std::vector<std::string> call{uri, ""};
  EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{call, call}));
}

TEST_F(ExportControllerTest, RefusalsChangeOnlyTheStatusLine) {
  ExportController& export_ = controller();
  export_.cancelExport();  // nothing running: nothing happens
  EXPECT_FALSE(export_.jobPhase.value());

  auto scored = clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120);
  scored.music = MusicBed(MediaReference::make(patternClip("short.mp4", 1, "160x120")), 1, kCMTimeZero, kCMTimeZero,
                          kCMTimeZero, kCMTimeZero, false, 0.7);
  state->setProject(scored);
  // No audio check has been prepared for this music, so the start is refused on the spot. No job
  // comes into being, which is why the phase stays unset and there is nothing to wait for.
  export_.exportWithCurrentSettings(dir / "out.mp4", PublishPolicy::failIfExists, nullptr, Initiator::userInterface);
  EXPECT_EQ(state->statusMessage(), "Export audio is not ready. Try exporting again.");
  EXPECT_FALSE(export_.isExporting.value());
  EXPECT_FALSE(export_.jobPhase.value());

  // An agent without its scoped folder is refused as a publication and writes nothing.
  export_.exportWithCurrentSettings(dir / "agent.mp4", PublishPolicy::failIfExists, nullptr, Initiator::autonomousEngine);
  finish();
  EXPECT_EQ(export_.jobPhase.value(), ExportJobPhase::failed);
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Export failed");
  EXPECT_EQ(state->lastError()->message,
            PublishError::publishFailed((dir / "agent.mp4").string(),
                                        "The folder is not available.")
                .errorDescription());
  EXPECT_FALSE(fs::exists(dir / "agent.mp4"));
}

TEST_F(ExportControllerTest, CancelHalfWayLeavesNothingBehind) {
  // Eight seconds at 10 frames a second make 80 frames, which leaves work to do when the progress
  // reaches one half.
  state->setProject(clipProject(patternClip("long.mp4", 8, "640x480"), sec(8), 640, 480));
  // The policy allows replacing, so nothing but the cancel protects this file. Finding its bytes
  // unchanged shows that the destination is not touched before the movie is complete.
  test::writeBytes(dir / "out.mp4", "earlier");
  ExportController& export_ = controller();
  bool cancelled = false;
  auto watching = export_.exportProgress.subscribe([&](double x) {
    // The cancel comes from inside a progress report, so the controller must cope with being
    // called back by its own observer. The flag limits it to one cancel however many reports
    // follow, and also shows that one half was reached at all.
    if (x >= 0.5 && !cancelled) {
      cancelled = true;
      export_.cancelExport();
    }
  });
  export_.exportWithCurrentSettings(dir / "out.mp4", PublishPolicy::replaceExisting, nullptr, Initiator::userInterface);
  finish();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(export_.jobPhase.value(), ExportJobPhase::cancelled);
  EXPECT_EQ(state->statusMessage(), "Export cancelled");
  EXPECT_FALSE(state->lastError());
  EXPECT_EQ(test::bytesOf(dir / "out.mp4"), "earlier");
  EXPECT_TRUE(noStagingLeft(dir.path()));
}

TEST_F(ExportControllerTest, FramesOfATitlesOnlyProjectAndTheirFailure) {
  VideoProject titled;
  titled.setRenderWidth(160);
  titled.setRenderHeight(120);
  titled.titles.push_back(Title(UUID::random(), "Trip", kCMTimeZero, sec(2)));
  state->setProject(titled);
  // A still needs no video clip; a title is enough content. The movie panel is stricter and turns
  // the same kind of project away.
  controller().exportFrame(dir / "frame.png", PublishPolicy::replaceExisting, nullptr);
  EXPECT_EQ(state->statusMessage(), "Exporting frame…");
  finish();
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::completed) << state->statusMessage().value_or("");
  EXPECT_EQ(state->statusMessage(), "Exported frame.png");
  EXPECT_TRUE(fs::exists(dir / "frame.png"));

  state->setProject(clipProject(dir / "missing.mp4", sec(1), 160, 120));
  // The start is accepted although the media is missing, since the file is needed only when the
  // job prepares the project. The failure therefore arrives through the phase and the error, not
  // as an immediate refusal.
  controller().exportFrame(dir / "broken.png", PublishPolicy::replaceExisting, nullptr);
  finish();
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::failed);
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Frame export failed");
  EXPECT_EQ(state->lastError()->message, "The project couldn't be prepared for frame export.");

  state->setProject(VideoProject{});
  // An empty project is turned away before a job starts, so the status line is already set and no
  // wait follows.
  controller().exportFrame(dir / "empty.png", PublishPolicy::replaceExisting, nullptr);
  EXPECT_EQ(state->statusMessage(), "Nothing to export yet");
}

TEST_F(ExportControllerTest, AFailedMovieIsPresentedAndDropsTheJobsPreflight) {
  bool ran = false;
  auto failing = std::make_shared<ExportController>(
      [&](std::shared_ptr<VideoExportService>, VideoProject, ExportSettings, fs::path, PublishPolicy,
          velka::ScopedParent*, std::optional<fs::path>, ExportController::Progress progress) -> Task<void> {
        ran = true;
        progress(0.4);
        throw ExportError(ExportError::Case::writerFailed);
        // Not reached, but a lambda becomes a coroutine through a co_ keyword in its body. Without
        // this line the exception would leave the call itself instead of being delivered through
        // the task.
        co_return;
      },
      ExportController::FrameRunner{});
  ViziState editor(failing, std::make_shared<PlaybackController>(), "/nonexistent/recents.json", &clock);
  auto scored = clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120);
  scored.music = MusicBed(MediaReference::make(patternClip("short.mp4", 1, "160x120")), 1, kCMTimeZero, kCMTimeZero,
                          kCMTimeZero, kCMTimeZero, false, 0.7);
  editor.setProject(scored);
  // Without a prepared check the export would be refused for its music and the failing runner
  // would not be reached.
  platform::detach(failing->prepareMusicBedPreflight());
  ASSERT_TRUE(actor.runUntil([&] { return failing->preparedMusicBedPreflight.value().has_value(); },
                             std::chrono::seconds(60)));
  failing->exportWithCurrentSettings(dir / "out.mp4", PublishPolicy::failIfExists, nullptr, Initiator::userInterface);
  ASSERT_TRUE(actor.runUntil([&] { return !failing->isExporting.value(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(ran);
  EXPECT_EQ(failing->jobPhase.value(), ExportJobPhase::failed);
  ASSERT_TRUE(editor.lastError());
  EXPECT_EQ(editor.lastError()->title, "Export failed");
  EXPECT_EQ(editor.lastError()->message, "Writing the export file failed.");
  // The result belongs to the job that used it and goes when that job fails, so another export
  // with this music needs a new check.
  EXPECT_FALSE(failing->preparedMusicBedPreflight.value());
  // A progress report of a job that ended changes nothing.
  EXPECT_EQ(failing->exportProgress.value(), 0.0);
  // Delivers whatever the job still had queued, such as its report of 0.4; the failed phase must
  // survive that.
  actor.runUntilIdle();
  EXPECT_EQ(failing->jobPhase.value(), ExportJobPhase::failed);
}

TEST_F(ExportControllerTest, ThePausedPreviewLetsGoOfItsReaderWhileAMovieExportsAndGetsItBackAfter) {
  // The job stays open until the test moves the clock on.
  auto held = std::make_shared<ExportController>(
      [](std::shared_ptr<VideoExportService>, VideoProject, ExportSettings, fs::path, PublishPolicy, velka::ScopedParent*,
         std::optional<fs::path>, ExportController::Progress) -> Task<void> {
        // The hour is measured on the test's clock, so it passes when the test advances it and
        // costs no real time. The runner writes no file, and its normal return is enough for the
        // job to count as completed.
        co_await resumeAfter(MainActor::shared(), std::chrono::hours(1));
      },
      ExportController::FrameRunner{});
  auto playback = std::make_shared<PlaybackController>();
  ViziState editor(held, playback, "/nonexistent/recents.json", &clock);
  editor.setProject(clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120));
  auto& player = playback->player();
  const auto shownTime = [&] { return player.videoOutput()->latestFrame().time; };
  // Playback work that waits on the clock gets its turn here. The wait that follows needs both a
  // shown picture and an open reader, because the test is about losing the one while keeping the
  // other.
  actor.advance(std::chrono::seconds(1));
  ASSERT_TRUE(actor.runUntil([&] { return player.videoOutput()->latestFrame().buffer && player.holdsReader(); },
                             std::chrono::seconds(60)));
  const auto before = shownTime();

  held->exportWithCurrentSettings(dir / "out.mp4", PublishPolicy::failIfExists, nullptr, Initiator::userInterface);
  ASSERT_TRUE(actor.runUntil([&] { return !player.holdsReader(); }, std::chrono::seconds(60)));
  // Giving up the reader must not blank the preview: the picture and its time stay as they were
  // before the export.
  EXPECT_TRUE(player.videoOutput()->latestFrame().buffer);
  EXPECT_EQ(shownTime(), before);

  actor.advance(std::chrono::hours(1));
  ASSERT_TRUE(actor.runUntil([&] { return !held->isExporting.value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(held->jobPhase.value(), ExportJobPhase::completed);
  // The reader returns some time after the job's end, so this waits for it instead of checking at
  // once. Reopening must land on the same picture time and not at the start.
  ASSERT_TRUE(actor.runUntil([&] { return player.holdsReader(); }, std::chrono::seconds(60)));
  EXPECT_EQ(shownTime(), before);
}

}  // namespace
}  // namespace tamrin::test

namespace tamrin::test {
namespace {

TEST_F(ExportControllerTest, TheEditorsMarkCommandsOrderTheMarks) {
  using Edge = ViziState::ExportMarkEdge;
  auto& export_ = controller();
  state->setExportMark(Edge::markIn, sec(2));
  state->setExportMark(Edge::markOut, sec(8));
  // With marks 2 and 8 the new in lies past the out, so the old out becomes the start: 8 to 10.
  // The out set to 1 further down lies before 8, so the old in becomes the end: 1 to 8.
  state->setExportMark(Edge::markIn, sec(10));
  EXPECT_EQ(export_.markIn.value(), sec(8));
  EXPECT_EQ(export_.markOut.value(), sec(10));
  // The playback's fill range is asked for again after each change, so it must follow the marks,
  // including back to none once they are cleared.
  EXPECT_EQ(state->playback().progressFillRangeProvider(), CMTimeRangeFromTimeToTime(sec(8), sec(10)));
  state->setExportMark(Edge::markOut, sec(1));
  EXPECT_EQ(export_.markIn.value(), sec(1));
  EXPECT_EQ(export_.markOut.value(), sec(8));
  state->clearExportRange();
  EXPECT_FALSE(export_.markIn.value());
  EXPECT_FALSE(export_.markOut.value());
  EXPECT_EQ(state->playback().progressFillRangeProvider(), std::nullopt);
  state->cancelExport();  // nothing running: nothing happens
  EXPECT_FALSE(export_.jobPhase.value());
}

}  // namespace
}  // namespace tamrin::test

namespace tamrin::test {
namespace {

// The panels answered by the test: what they were shown and what they say.
struct ScriptedPanels {
  bool confirm = true;
  // An absent path stands for a panel that was dismissed.
  std::optional<fs::path> movie, frame;
  std::vector<ExportPreflightSummary> reviewed;
  // Keeps the file type flag of each request, so its size also tells how often a movie destination
  // was asked for.
  std::vector<bool> mp4Asked;
  int framePanels = 0;

  // The steps capture this and read the answers when they are called, so a test can change
  // confirm, movie or frame after the panels are installed. The object has to stay in place for as
  // long as a controller may call them.
  ExportController::Panels panels() {
    ExportController::Panels p;
    p.confirmMoviePreflight = [this](const ExportPreflightSummary& summary) {
      reviewed.push_back(summary);
      return confirm;
    };
    p.pickMovieDestination = [this](const VideoProject&, bool mp4) {
      mp4Asked.push_back(mp4);
      return movie;
    };
    p.pickFrameDestination = [this](const VideoProject&) {
      ++framePanels;
      return frame;
    };
    return p;
  }
};

class ExportPanelTest : public ExportControllerTest {
 protected:
  ScriptedPanels panels;
};

TEST_F(ExportPanelTest, ReviewThenDestinationStartsAReplacingUserExport) {
  controller().setPanels(panels.panels());
  auto project = clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120);
  state->setProject(project);
  test::writeBytes(dir / "Trip.mp4", "earlier");

  panels.confirm = false;
  // A declined review ends the attempt before a destination is asked for. The phase is ready and
  // not cancelled, since no job was started.
  controller().presentExportPanel();
  EXPECT_EQ(panels.reviewed.size(), 1u);
  EXPECT_TRUE(panels.mp4Asked.empty());
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::ready);

  panels.confirm = true;
  controller().presentExportPanel();
  // The flag is true because the standard share target, still in force here, writes MPEG-4.
  EXPECT_EQ(panels.mp4Asked, std::vector<bool>{true});
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::ready);  // the panel was cancelled
  EXPECT_FALSE(controller().isExporting.value());

  panels.movie = dir / "Trip.mp4";
  controller().presentExportPanel();
  EXPECT_EQ(panels.reviewed.back(), controller().exportPreflightSummary(state->project()));
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::writingMovie);
  // The running job is noticed before the review, so no panel opens. The count stays at three: one
  // declined, one with its destination dismissed and one exported.
  controller().presentExportPanel();
  EXPECT_EQ(state->statusMessage(), "An export is already running");
  EXPECT_EQ(panels.reviewed.size(), 3u);
  finish();
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::completed);
  // The file held plain text before, which has no streams to probe, so finding H.264 in it proves
  // the replacement.
  EXPECT_EQ(ffprobe(dir / "Trip.mp4", "-show_streams")["streams"][0]["codec_name"], "h264");  // replaced
}

TEST_F(ExportPanelTest, ContentRulesOfTheTwoPanels) {
  controller().setPanels(panels.panels());
  auto titlesOnly = projectWith({});
  titlesOnly.titles.push_back(Title(UUID::random(), "Trip", kCMTimeZero, sec(2)));
  state->setProject(titlesOnly);
  // Titles alone are not enough for a movie, and that is decided before the review: no summary is
  // shown and no phase is set.
  controller().presentExportPanel();
  EXPECT_EQ(state->statusMessage(), "Nothing to export yet");
  EXPECT_TRUE(panels.reviewed.empty());
  EXPECT_FALSE(controller().jobPhase.value());

  panels.frame = dir / "frame.png";
  controller().presentFrameExportPanel();
  EXPECT_EQ(panels.framePanels, 1);
  EXPECT_EQ(state->statusMessage(), "Exporting frame…");
  finish();
  EXPECT_EQ(controller().jobPhase.value(), ExportJobPhase::completed);
  EXPECT_TRUE(fs::exists(dir / "frame.png"));

  state->setProject(projectWith({}));
  // With neither clips nor titles the still is refused too, and the count of one shows that its
  // panel was not opened again.
  controller().presentFrameExportPanel();
  EXPECT_EQ(state->statusMessage(), "Nothing to export yet");
  EXPECT_EQ(panels.framePanels, 1);
}

// Which review and destination steps each initialiser installs, with the window's panels set to
// decline the review and to choose a file.
TEST_F(ExportPanelTest, EachInitialiserReviewsAndChoosesAsItsStepsSay) {
  panels.confirm = false;
  panels.movie = dir / "chosen.mp4";
  const auto scripted = panels.panels();
  std::optional<fs::path> picked;
  int given = 0;
  // Reads picked when it is called, so each case below can hand it a new path without building
  // another picker.
  const ExportController::DestinationPicker pick = [&](const VideoProject&, bool) {
    ++given;
    return picked;
  };
  CountingWriter writer;
  struct Case {
    const char* name;
    std::function<std::shared_ptr<ExportController>()> make;
    std::size_t windowReviews;
    std::size_t windowDestinations;
    int givenDestinations;
    bool exports;
  };
  // The window's review is set to decline, so a controller that uses it stops there, as the plain
  // one does. The controller built from two runners skips that review but still asks the window
  // for its destination. Given a picker, the controller asks that instead, and with a declining
  // confirmation it does not get as far as the picker.
  const std::vector<Case> cases = {
      {"plain: the window's alert declines", [] { return std::make_shared<ExportController>(); }, 1, 0, 0, false},
      {"two runners: every review confirmed, the window's save panel",
       [&] { return std::make_shared<ExportController>(writer.runner(), ExportController::FrameRunner{}); }, 0, 1, 0,
       true},
      {"every step, no confirmation: every review confirmed",
       [&] {
         return std::make_shared<ExportController>(writer.runner(), ExportController::FrameRunner{},
                                                   ExportController::MusicBedRunner{}, pick);
       },
       0, 0, 1, true},
      {"every step, a declining confirmation",
       [&] {
         return std::make_shared<ExportController>(writer.runner(), ExportController::FrameRunner{},
                                                   ExportController::MusicBedRunner{}, pick,
                                                   [](const ExportPreflightSummary&) { return false; });
       },
       0, 0, 0, false},
  };
  const auto project = clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    panels.reviewed.clear();
    panels.mp4Asked.clear();
    given = 0;
    writer.calls = 0;
    // The case's position comes from the distance between its address and the first element's,
    // which works because c is a reference into the vector. The third case gets given-2.mp4.
    picked = dir / (std::string("given-") + std::to_string(&c - cases.data()) + ".mp4");
    auto export_ = c.make();
    ViziState editor(export_, std::make_shared<PlaybackController>(), "/nonexistent/recents.json", &clock);
    export_->setPanels(scripted);
    editor.setProject(project);
    export_->presentExportPanel();
    EXPECT_EQ(panels.reviewed.size(), c.windowReviews);
    EXPECT_EQ(panels.mp4Asked.size(), c.windowDestinations);
    EXPECT_EQ(given, c.givenDestinations);
    EXPECT_EQ(export_->isExporting.value(), c.exports);
    ASSERT_TRUE(actor.runUntil([&] { return !export_->isExporting.value(); }, std::chrono::seconds(120)));
    // Cases that stop at the review have no job to wait for, so the wait above returns at once and
    // the phase is still ready.
    EXPECT_EQ(export_->jobPhase.value(), c.exports ? ExportJobPhase::completed : ExportJobPhase::ready);
    EXPECT_EQ(writer.calls, c.exports ? 1 : 0);
    export_->setPanels({});
  }
}

// A music-bed evaluation that stays open until the test lets it finish.
struct HeldMusicBedRunner {
  int calls = 0;
  bool released = false;

  ExportController::MusicBedRunner runner() {
    return [this](std::optional<MusicBed> music, CMTime planDuration) -> Task<MusicBedPreflight> {
      // Counted before the first wait, so a check that is still held open is already included. The
      // loop sleeps a millisecond at a time on the main actor, and with the clock standing still
      // it stays there; once released, the real evaluation supplies the result.
      ++calls;
      while (!released) co_await resumeAfter(MainActor::shared(), std::chrono::milliseconds(1));
      co_return co_await MusicBedPreflight::evaluate(std::move(music), planDuration);
    };
  }
};

class HeldPreflightPanelTest : public ExportControllerTest {
 protected:
  HeldPreflightPanelTest() {
    const auto scripted = panels.panels();
    // The scripted steps go in through the initialiser, next to the held music check. They point
    // at the fixture's panels member, so answers changed later still count.
    held = std::make_shared<ExportController>(ExportController::MovieRunner{}, ExportController::FrameRunner{},
                                              bed.runner(), scripted.pickMovieDestination,
                                              scripted.confirmMoviePreflight);
    editor = std::make_unique<ViziState>(held, std::make_shared<PlaybackController>(), "/nonexistent/recents.json",
                                         &clock);
    scored = clipProject(patternClip("short.mp4", 1, "160x120"), sec(1), 160, 120);
    scored.music = MusicBed(MediaReference::make(patternClip("bed.mp4", 1, "160x120")), 1, kCMTimeZero, kCMTimeZero,
                            kCMTimeZero, kCMTimeZero, false, 0.7);
    editor->setProject(scored);
  }
  ~HeldPreflightPanelTest() override {
    // Ends the polling loop at its next wake-up, so a test that leaves early does not keep it
    // waiting. Editor and controller are then dropped while the base fixture's main actor is still
    // installed, since the base destructor runs after this one.
    bed.released = true;
    editor.reset();
    held.reset();
  }
  // Setting the flag is not enough, because the loop sleeps on the manual clock. The 10 ms step is
  // longer than its 1 ms sleep, so it wakes and sees the flag.
  void release() {
    bed.released = true;
    advance(0.01);
  }

  HeldMusicBedRunner bed;
  ScriptedPanels panels;
  std::shared_ptr<ExportController> held;
  std::unique_ptr<ViziState> editor;
  VideoProject scored;
};

TEST_F(HeldPreflightPanelTest, ExportClickedTwiceDuringTheCheckWaitsOnceAndReviewsOnce) {
  held->presentExportPanel();
  EXPECT_EQ(editor->statusMessage(), "Checking export audio…");
  EXPECT_TRUE(held->isPreparingMusicBedPreflight.value());
  // Clears the first click's message, so the next expectation shows that the second click set it
  // again.
  editor->setStatusMessage(std::nullopt);
  held->presentExportPanel();
  EXPECT_EQ(editor->statusMessage(), "Checking export audio…");
  actor.runUntilIdle();
  // Both clicks share one evaluation: the second joins the wait instead of starting another check.
  // No review appears while the result is open.
  EXPECT_EQ(bed.calls, 1);
  EXPECT_TRUE(panels.reviewed.empty());

  release();
  ASSERT_TRUE(actor.runUntil([&] { return !panels.reviewed.empty(); }, std::chrono::seconds(60)));
  // Runs what is still queued after the first review, so a second one caused by the second click
  // would be counted. The phase ends at ready because the scripted destination is absent, which
  // counts as a dismissed panel.
  actor.runUntilIdle();
  EXPECT_EQ(panels.reviewed.size(), 1u);
  EXPECT_EQ(bed.calls, 1);
  EXPECT_FALSE(held->isPreparingMusicBedPreflight.value());
  EXPECT_EQ(held->jobPhase.value(), ExportJobPhase::ready);
}

TEST_F(HeldPreflightPanelTest, ABedChangedWhileWaitingFailsTheWaitAndTheBusyFlagFollowsTheProject) {
  held->presentExportPanel();
  ASSERT_TRUE(held->isPreparingMusicBedPreflight.value());
  auto later = scored;
  // Half a second's difference in where the music starts is enough to make it another bed, for
  // which the running check is no answer.
  later.music->sourceStart = CodableCMTime(CMTimeMake(1, 2));
  editor->setProject(later);
  EXPECT_FALSE(held->isPreparingMusicBedPreflight.value());  // the running check is for another bed
  editor->setProject(scored);
  // The busy flag compares the running check with the current project and is not just switched off
  // by a change: putting the first bed back makes it true again, although no new check was
  // started.
  EXPECT_TRUE(held->isPreparingMusicBedPreflight.value());
  // The changed bed has to be in place when the check ends; with the first one restored the result
  // would match and the wait would not fail.
  editor->setProject(later);

  release();
  ASSERT_TRUE(actor.runUntil([&] { return held->jobPhase.value() == ExportJobPhase::failed; },
                             std::chrono::seconds(60)));
  EXPECT_EQ(editor->statusMessage(), "Export audio changed during the check. Try exporting again.");
  EXPECT_TRUE(panels.reviewed.empty());
  EXPECT_FALSE(held->isPreparingMusicBedPreflight.value());
  // The result that arrived belongs to the earlier bed, so it is not kept for the present one.
  EXPECT_FALSE(held->preparedMusicBedPreflight.value());
}

}  // namespace
}  // namespace tamrin::test
