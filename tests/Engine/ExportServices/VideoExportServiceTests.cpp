// The movie export service end to end: projects of ffmpeg-made media built by the real builder,
// written by the real pipeline, published in each test's own folder and judged by ffprobe. The
// races are made from the service's hooks while the export runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Composition/ProgressOverlayApplication.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Engine/ExportServices/PublishError.h"
#include "Engine/ExportServices/VideoExportService.h"
#include "Platform/System/FileError.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Case = ExportError::Case;
using test::bytesOf;
using test::sec;
using test::stagingFolders;

VideoProject shortProject() { return test::projectOf(test::shortClip(), CMTimeMake(1, 1)); }

ExportSettings h264Settings(ExportFileType type = ExportFileType::mpeg4) {
  return {ExportCodec::h264(2'000'000), std::nullopt, type, DeliveryTarget::sdrRec709};
}

struct Outcome {
  std::exception_ptr error;
  std::vector<double> progress;
};

Outcome exportWith(VideoExportService& service, const VideoProject& project, const fs::path& to,
                   ExportSettings settings = h264Settings(), PublishPolicy policy = PublishPolicy::failIfExists,
                   VideoExportService::Hooks hooks = {}, std::optional<fs::path> document = std::nullopt,
                   std::function<void(double)> onProgress = {}) {
  Outcome outcome;
  std::mutex lock;
  try {
    syncWait(service.exportUsingWriter(project, settings, to, policy, nullptr, document, std::move(hooks),
                                       std::nullopt, [&](double x) {
                                         {
                                           std::lock_guard guard(lock);
                                           outcome.progress.push_back(x);
                                         }
                                         if (onProgress) onProgress(x);
                                       }));
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

template <class E>
std::optional<E> errorOf(const Outcome& outcome) {
  if (!outcome.error) return std::nullopt;
  try {
    std::rethrow_exception(outcome.error);
  } catch (const E& error) {
    return error;
  } catch (...) {
  }
  return std::nullopt;
}

nlohmann::json videoStream(const fs::path& movie) {
  const auto probe = test::ffprobe(movie, "-show_streams");
  for (const auto& stream : probe["streams"]) {
    if (stream["codec_type"] == "video") return stream;
  }
  return nullptr;
}

TEST(VideoExportService, WritesAndPublishesAMovieWithRisingProgressEndingAtOne) {
  test::TempDir dir;
  VideoExportService service;
  const auto outcome = exportWith(service, shortProject(), dir / "out.mp4");
  ASSERT_FALSE(outcome.error);
  const auto stream = videoStream(dir / "out.mp4");
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], 160);
  EXPECT_EQ(stream["height"], 120);
  ASSERT_GE(outcome.progress.size(), 2u);
  EXPECT_EQ(outcome.progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
  EXPECT_EQ(service.progress(), 1.0f);
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

// The size side by side: the requested one when usable, the project's otherwise, the default
// when even that is not.
TEST(VideoExportService, TheRenderSizeFallsBackSideBySide) {
  struct Row {
    double requestedWidth, requestedHeight;
    std::int64_t projectWidth, projectHeight;
    int width, height;
  };
  for (const auto& row : {Row{10'000, 10'000, 1080, 1920, 1080, 1920}, Row{1, 1, 0, 0, 1920, 1080}}) {
    SCOPED_TRACE(row.width);
    test::TempDir dir;
    auto project = test::projectOf(test::shortClip(), CMTimeMake(3, 10), 160, 120);
    project.setRenderWidth(row.projectWidth);
    project.setRenderHeight(row.projectHeight);
    auto settings = h264Settings();
    settings.resolution = CGSize{row.requestedWidth, row.requestedHeight};
    VideoExportService service;
    ASSERT_FALSE(exportWith(service, project, dir / "out.mp4", settings).error);
    const auto stream = videoStream(dir / "out.mp4");
    EXPECT_EQ(stream["width"], row.width);
    EXPECT_EQ(stream["height"], row.height);
  }
}

TEST(VideoExportService, RefusalsBeforeAnyWork) {
  test::TempDir dir;
  auto hdr = shortProject();
  hdr.deliveryTarget = DeliveryTarget::hdrPQ;
  const ExportSettings proResMP4{ExportCodec::of(ExportCodec::Kind::proRes422), std::nullopt, ExportFileType::mpeg4,
                                 DeliveryTarget::sdrRec709};
  {
    VideoExportService service(std::nullopt);  // an export from the panels without its bed check
    EXPECT_EQ(errorOf<ExportError>(exportWith(service, shortProject(), dir / "a.mp4")),
              ExportError(Case::readerInitFailed));
  }
  {
    VideoExportService service;
    const auto error = errorOf<ExportError>(exportWith(service, shortProject(), dir / "b.mp4", proResMP4));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), "proRes422 can't be written to a public.mpeg-4 file — choose a compatible format.");
  }
  {
    // HDR goes out as HEVC Main10 whatever the settings name, and that fits MPEG-4.
    VideoExportService service;
    VideoExportService::Hooks hooks;
    hooks.writerOperation = [](const fs::path& url) { test::writeBytes(url, "movie"); };
    EXPECT_FALSE(exportWith(service, hdr, dir / "c.mp4", proResMP4, PublishPolicy::failIfExists, hooks).error);
  }
  EXPECT_FALSE(fs::exists(dir / "a.mp4"));
  EXPECT_FALSE(fs::exists(dir / "b.mp4"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

// Every file the project uses is refused as a destination, with either policy, untouched.
TEST(VideoExportService, NeverWritesOverAFileTheProjectUses) {
  test::TempDir dir;
  const auto clip = dir / "clip.mp4";
  fs::copy_file(test::shortClip(), clip);
  const auto music = test::toneFile("bed.m4a", 1);
  const auto musicCopy = dir / "bed.m4a";
  fs::copy_file(music, musicCopy);
  const auto sticker = dir / "sticker.png";
  test::runCommand("ffmpeg -v error -y -f lavfi -i color=red:s=16x16 -frames:v 1 \"" + sticker.string() + "\"");
  const auto document = dir / "Trip.tamrin";
  test::writeBytes(document, "{}");

  auto project = test::projectOf(clip, CMTimeMake(1, 1));
  project.music = MusicBed(MediaReference::make(musicCopy), 1, kCMTimeZero, kCMTimeZero, kCMTimeZero, kCMTimeZero,
                           false, 0.7);
  project.stickers.push_back(Sticker(UUID::random(), MediaReference::make(sticker), kCMTimeZero, CMTimeMake(1, 1)));
  for (const auto& protectedFile : {clip, musicCopy, sticker, document}) {
    for (const auto policy : {PublishPolicy::failIfExists, PublishPolicy::replaceExisting}) {
      SCOPED_TRACE(protectedFile.filename().string());
      const auto before = bytesOf(protectedFile);
      VideoExportService service;
      const auto error = errorOf<ExportError>(exportWith(service, project, protectedFile, h264Settings(), policy, {}, document));
      ASSERT_TRUE(error);
      EXPECT_EQ(error->errorDescription(),
                "That file is one this project uses (a source clip, music, a sticker, or the project document) — "
                "choose a different name or folder.");
      EXPECT_EQ(bytesOf(protectedFile), before);
    }
  }
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(VideoExportService, RacesDuringTheExportPublishNothingOverWhatArrived) {
  test::TempDir dir;
  const auto clip = dir / "clip.mp4";
  fs::copy_file(test::shortClip(), clip);
  const auto project = test::projectOf(clip, CMTimeMake(1, 1));
  const auto destination = dir / "out.mp4";
  {
    // A file created at the destination meanwhile.
    VideoExportService service;
    VideoExportService::Hooks hooks;
    hooks.beforeCommit = [&] { test::writeBytes(destination, "arrived"); };
    const auto error = errorOf<PublishError>(exportWith(service, project, destination, h264Settings(),
                                                        PublishPolicy::failIfExists, hooks));
    EXPECT_EQ(error, PublishError::destinationExists(destination.string()));
    EXPECT_EQ(bytesOf(destination), "arrived");
    fs::remove(destination);
  }
  {
    // A source renamed onto the destination is still the source.
    VideoExportService service;
    VideoExportService::Hooks hooks;
    hooks.beforeCommit = [&] { fs::rename(clip, destination); };
    const auto before = bytesOf(clip);
    const auto error = errorOf<ExportError>(exportWith(service, project, destination, h264Settings(),
                                                       PublishPolicy::replaceExisting, hooks));
    EXPECT_EQ(error, ExportError(Case::sourceFileCollision));
    EXPECT_EQ(bytesOf(destination), before);
  }
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(VideoExportService, AMusicFileRewrittenMidExportPublishesNothing) {
  test::TempDir dir;
  const auto music = dir / "bed.m4a";
  fs::copy_file(test::toneFile("bed-source.m4a", 1), music);
  auto project = shortProject();
  project.music = MusicBed(MediaReference::make(music), 1, kCMTimeZero, kCMTimeZero, kCMTimeZero, kCMTimeZero,
                           false, 0.7);
  const auto kept = MusicBedPreflight::evaluate(project.music, CompositionPlan::composedDuration(project), true, nullptr);
  ASSERT_TRUE(kept.willInsert);
  ASSERT_TRUE(kept.isRetainableForUIExport());

  VideoExportService service(kept);
  VideoExportService::Hooks hooks;
  hooks.beforeCommit = [&] { fs::copy_file(test::toneFile("other.m4a", 1.5), music, fs::copy_options::overwrite_existing); };
  const auto outcome = exportWith(service, project, dir / "out.mp4", h264Settings(), PublishPolicy::failIfExists, hooks);
  EXPECT_EQ(errorOf<ExportError>(outcome), ExportError(Case::readerFailed));
  EXPECT_FALSE(fs::exists(dir / "out.mp4"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());

  // The same preflight without the rewrite publishes.
  VideoExportService again(MusicBedPreflight::evaluate(project.music, CompositionPlan::composedDuration(project), true,
                                                       nullptr));
  EXPECT_FALSE(exportWith(again, project, dir / "out.mp4").error);
}

// A sticker's file replaced, rewritten or removed once the export has begun, before the frames
// that show it: the export stops with that file's failure, described as the editor describes it,
// and publishes nothing, where it drew the new picture or left the sticker out without a word.
TEST(VideoExportService, AStickerFileChangedMidExportFailsWithThatFilesFailure) {
  using Kind = FileError::Kind;
  struct Row {
    const char* name;
    DeliveryTarget target;
    Kind kind;
    int systemError;
    std::function<void(const fs::path&, const fs::path&)> change;  // sticker, another picture
  };
  const std::vector<Row> rows{
      {"replaced", DeliveryTarget::sdrRec709, Kind::changed, 0,
       [](const fs::path& sticker, const fs::path& other) {
         fs::copy_file(other, sticker.string() + ".new");
         fs::rename(sticker.string() + ".new", sticker);
       }},
      {"rewritten in place", DeliveryTarget::hdrHLG, Kind::changed, 0,
       [](const fs::path& sticker, const fs::path& other) { test::writeBytes(sticker, bytesOf(other)); }},
      {"removed", DeliveryTarget::sdrRec709, Kind::notFound, ENOENT,
       [](const fs::path& sticker, const fs::path&) { fs::remove(sticker); }},
      {"removed, PQ", DeliveryTarget::hdrPQ, Kind::notFound, ENOENT,
       [](const fs::path& sticker, const fs::path&) { fs::remove(sticker); }},
  };
  const auto clip = test::madeClip("ten-seconds.mp4", "testsrc2=size=160x120:rate=10", 10, false);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const auto sticker = dir / "sticker.png", other = dir / "other.png";
    test::runCommand("ffmpeg -v error -y -f lavfi -i color=red:s=64x48 -frames:v 1 \"" + sticker.string() + "\"");
    test::runCommand("ffmpeg -v error -y -f lavfi -i color=blue:s=96x48 -frames:v 1 \"" + other.string() + "\"");
    // The sticker is shown from the 91st frame on: the reader composes at most 64 MB of frames
    // ahead of the writer, 72 of these, so none showing it is drawn before the first is written.
    auto project = test::projectOf(clip, CMTimeMake(10, 1), 640, 360);
    project.deliveryTarget = row.target;
    project.stickers.push_back(Sticker(UUID::random(), MediaReference::make(sticker), CMTimeMake(9, 1), CMTimeMake(1, 1)));
    std::once_flag changed;
    VideoExportService service;
    auto settings = h264Settings();
    settings.deliveryTarget = row.target;
    const auto outcome = exportWith(service, project, dir / "out.mp4", settings, PublishPolicy::failIfExists, {},
                                    std::nullopt, [&](double) { std::call_once(changed, row.change, sticker, other); });
    const auto error = errorOf<FileError>(outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), row.kind);
    EXPECT_EQ(error->path(), sticker);
    EXPECT_EQ(error->errorDescription(), FileError(row.kind, sticker, row.systemError).errorDescription());
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }
}

// Switching the progress bar on never changes the reel's length, also where a transition makes the
// reel shorter than the timeline: the exported movie, the built composition and the length the
// preview takes all stay as they are without the bar.
TEST(VideoExportService, TheProgressBarKeepsTheLengthOfAReelWithATransition) {
  test::TempDir dir;
  // 5 s + 5 s with a 0.5 s dissolve: the reel is 9.5 s, the timeline 10 s.
  const auto file = test::madeClip("five.mp4", "testsrc2=size=160x120:rate=10", 5);
  auto reel = test::projectOf(file, sec(5));
  reel.tracks[0].clips.push_back(test::clipOf(file, sec(5), sec(5)));
  reel.tracks[0].clips[0].transitionToNext = CodableCMTime(CMTimeMake(1, 2));
  auto withBar = reel;
  // As switching the bar on makes it: over the editable duration.
  withBar.stickers.push_back(Sticker(ProgressOverlay::synthesizedStickerID(), MediaReference(), kCMTimeZero,
                                     reel.editableDuration()));
  ASSERT_EQ(withBar.stickers[0].duration.cmTime(), sec(10));

  std::vector<double> lengths;
  for (const auto* project : {&reel, &withBar}) {
    const std::string name = project == &reel ? "off" : "on";
    EXPECT_EQ(CompositionPlan::composedDuration(*project), CMTimeMake(19, 2)) << name;
    const auto built = syncWait(CompositionBuilder::build(applyingProgressOverlay(*project, std::nullopt)));
    EXPECT_EQ(built.composition()->duration(), CMTimeMake(19, 2)) << name;

    VideoExportService service;
    const auto movie = dir / (name + ".mp4");
    ASSERT_FALSE(exportWith(service, *project, movie).error) << name;
    lengths.push_back(std::stod(test::ffprobe(movie, "-show_format")["format"]["duration"].get<std::string>()));
    EXPECT_NEAR(lengths.back(), 9.5, 0.06) << name;
  }
  EXPECT_NEAR(lengths[1], lengths[0], 0.01);
}

// An overlay placed at a playhead between frames and cut to end with the last clip ends a third
// of a frame past it: the movie has the reel's frames, none of them the overlay over black. One
// that runs on past the picture still lengthens the movie, to the frame it ends nearest.
TEST(VideoExportService, AnOverlayEndingWithTheLastClipAddsNoFrame) {
  test::TempDir dir;
  test::runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 '" + (dir / "badge.png").string() + "'");
  // 1 s + 1 s at 10 fps with a 0.2 s dissolve: the picture ends at 1.8 s, after 18 frames.
  const auto file = test::madeClip("one.mp4", "testsrc2=size=160x120:rate=10", 1);
  auto reel = test::projectOf(file, sec(1));
  reel.tracks[0].clips.push_back(test::clipOf(file, sec(1), sec(1)));
  reel.tracks[0].clips[0].transitionToNext = CodableCMTime(CMTimeMake(1, 5));
  const CMTime start = CMTimeMake(51, 100);  // a hundredth past frame 5
  struct Row {
    const char* overlay;
    CMTime end;
    int frames;
  };
  for (const Row& row : {Row{"sticker", CMTimeMake(183, 100), 18}, Row{"title", CMTimeMake(183, 100), 18},
                         Row{"caption", CMTimeMake(183, 100), 18}, Row{"title", CMTimeMake(203, 100), 20}}) {
    const std::string name = std::string(row.overlay) + "-" + std::to_string(row.frames);
    VideoProject project = reel;
    if (row.overlay == std::string("sticker")) {
      project.stickers.push_back(
          Sticker(UUID::random(), MediaReference::make(dir / "badge.png"), start, row.end - start, 0.5, 0.5, 0.3));
    } else if (row.overlay == std::string("title")) {
      project.titles.push_back(Title(UUID::random(), "The end", start, row.end - start));
    } else {
      project.captions.push_back(Caption{UUID::random(),
                                         {CaptionWord("The", start, CMTimeMake(1, 2)),
                                          CaptionWord("end", start + CMTimeMake(1, 2), row.end - start - CMTimeMake(1, 2))}});
    }
    EXPECT_EQ(CompositionPlan::composedDuration(project), CMTimeMake(row.frames, 10)) << name;

    VideoExportService service;
    const auto movie = dir / (name + ".mp4");
    ASSERT_FALSE(exportWith(service, project, movie).error) << name;
    const auto probe = test::ffprobe(movie, "-show_streams -count_frames");
    for (const auto& stream : probe["streams"]) {
      if (stream["codec_type"] == "video") {
        EXPECT_EQ(stream["nb_read_frames"], std::to_string(row.frames)) << name;
      }
    }
  }
}

TEST(VideoExportService, CancelDuringTheWriterLeavesNothingBehind) {
  test::TempDir dir;
  test::writeBytes(dir / "out.mp4", "earlier");
  VideoExportService service;
  std::atomic<bool> cancelled{false};
  const auto outcome = exportWith(service, shortProject(), dir / "out.mp4", h264Settings(),
                                  PublishPolicy::replaceExisting, {}, std::nullopt, [&](double x) {
                                    if (x > 0 && !cancelled.exchange(true)) service.cancel();
                                  });
  EXPECT_EQ(errorOf<ExportError>(outcome), ExportError(Case::cancelled));
  EXPECT_EQ(bytesOf(dir / "out.mp4"), "earlier");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(VideoExportService, AWriterFailureIsReportedAndItsFileDiscarded) {
  test::TempDir dir;
  VideoExportService service;
  VideoExportService::Hooks hooks;
  hooks.writerOperation = [](const fs::path& url) {
    test::writeBytes(url, "half");
    throw ExportError(Case::writerFailed);
  };
  EXPECT_EQ(errorOf<ExportError>(exportWith(service, shortProject(), dir / "out.mp4", h264Settings(),
                                            PublishPolicy::failIfExists, hooks)),
            ExportError(Case::writerFailed));
  EXPECT_FALSE(fs::exists(dir / "out.mp4"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

}  // namespace
}  // namespace tamrin
