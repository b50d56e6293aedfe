// Frame export on real media: PNGs read back and compared by pixels with the compositor's frame
// at the clamped time, published like a movie.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>

#include "Engine/Export/ExportError.h"
#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Engine/ExportServices/FrameExportService.h"
#include "Engine/ExportServices/PublishError.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using FrameError = FrameExportService::FrameError;
using test::stagingFolders;

// Single frames of a one-second project at 10 frames a second are exported as PNGs and judged by
// their pixels, chunks, permissions and what remains in the folder when an export is refused or
// cancelled. The local exportFrame runs the asynchronous service to its end and lets its
// exceptions through, with optional hooks just before the commit and in place of the PNG writer.
// test::composedFrame supplies the picture to expect and largestDifference compares the two. Tests
// about concurrency and cancellation call the service directly, because they need the task itself.
VideoProject shortProject() { return test::projectOf(test::shortClip(), CMTimeMake(1, 1)); }

// The worst single byte, alpha included, and not a mean, so that one wrong pixel is enough to
// fail. The size of `a` sets the bounds, so `b` must be at least as large, and each buffer is
// walked by its own row length.
int largestDifference(const PixelBuffer& a, const PixelBuffer& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width() * 4; ++x) {
      worst = std::max(worst, std::abs(int(a.baseAddress()[y * a.bytesPerRow() + x]) -
                                       int(b.baseAddress()[y * b.bytesPerRow() + x])));
    }
  }
  return worst;
}

// Walks the PNG's chunks after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type,
// the data and a 4-byte checksum, so the next one starts 12 + length further on: IHDR with its 13
// bytes leads from 8 to 33. Repeated IDAT chunks fall together in the set.
std::set<std::string> chunkTypes(const fs::path& png) {
  const auto bytes = test::bytesOf(png);
  std::set<std::string> types;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    // The length is stored with its highest byte first. The casts are needed where char is signed,
    // as a byte of 0x80 or more would otherwise spread its sign bit over the upper bytes.
    const std::uint32_t length = (std::uint8_t(bytes[at]) << 24) | (std::uint8_t(bytes[at + 1]) << 16) |
                                 (std::uint8_t(bytes[at + 2]) << 8) | std::uint8_t(bytes[at + 3]);
    types.insert(bytes.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

void exportFrame(const VideoProject& project, CMTime at, const fs::path& to,
                 PublishPolicy policy = PublishPolicy::failIfExists, FrameExportService::BeforeCommit beforeCommit = {},
                 FrameExportService::WriterOperation writer = {}) {
  syncWait(FrameExportService::exportFrame(project, at, to, policy, nullptr, std::nullopt, std::move(beforeCommit),
                                           std::move(writer), std::nullopt));
}

TEST(FrameExportService, ThePNGIsTheCompositorsFrameAtTheClampedTime) {
  const auto project = shortProject();
  // The project lasts 1 s and a frame 1/10 s, so the last frame starts at 9/10. A request for 5 s
  // gives that one, a request for −1 s gives the first, and 0.45 s is used as it is.
  struct Row {
    CMTime requested, rendered;
  };
  // D − F: the last frame's start; nothing before zero.
  for (const auto& row : {Row{CMTimeMake(45, 100), CMTimeMake(45, 100)}, Row{CMTimeMake(5, 1), CMTimeMake(9, 10)},
                          Row{CMTimeMake(-1, 1), kCMTimeZero}}) {
    SCOPED_TRACE(CMTimeGetSeconds(row.requested));
    test::TempDir dir;
    exportFrame(project, row.requested, dir / "frame.png");
    const auto png = StillImageReader::read(dir / "frame.png");
    const auto expected = test::composedFrame(project, row.rendered);
    ASSERT_TRUE(expected);
    ASSERT_EQ(png.pixels->width(), 160);
    ASSERT_EQ(png.pixels->height(), 120);
    // PNG loses nothing, so only a rounding step of one is allowed.
    EXPECT_LE(largestDifference(*png.pixels, *expected), 1);
    EXPECT_GT(largestDifference(*png.pixels, *test::composedFrame(project, CMTimeMake(2, 10))), 8)
        << "a frame of another time would pass too";
    // The three chunk types an image like this cannot do without, and no others: a colour profile,
    // text or time chunk would fail the comparison.
    EXPECT_EQ(chunkTypes(dir / "frame.png"), (std::set<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }
  // The frame is longer than the project here: 1/30 − 1/10 is negative, and the result must be
  // zero instead.
  EXPECT_EQ(FrameExportService::clampedFrameTime(CMTimeMake(1, 1), CMTimeMake(1, 30), CMTimeMake(1, 10)), kCMTimeZero);
}

// The frame is composed on the shared pool while the export waits: as many exports at once as
// that pool has threads (two on a two-CPU machine) all write their PNG.
TEST(FrameExportService, AsManyExportsAtOnceAsThePoolHasThreadsAllFinish) {
  test::TempDir dir;
  const auto project = shortProject();
  // With one export for each thread, no thread would be left to compose the frames if a waiting
  // export kept its own, and none of them would finish.
  const std::size_t exports = WorkerPool::shared().threadCount();
  std::vector<std::future<std::exception_ptr>> ended;
  for (std::size_t i = 0; i < exports; ++i) {
    auto done = std::make_shared<std::promise<std::exception_ptr>>();
    ended.push_back(done->get_future());
    const auto to = dir / ("frame-" + std::to_string(i) + ".png");
    // The lambda captures nothing and takes its arguments by value. A coroutine keeps copies of
    // its parameters but not of the closure's captures, and this closure is gone at the end of the
    // loop pass while the export may still be running.
    auto told = [](VideoProject project, fs::path to, std::shared_ptr<std::promise<std::exception_ptr>> done)
        -> Task<void> {
      std::exception_ptr failure;
      try {
        co_await FrameExportService::exportFrame(project, kCMTimeZero, to, PublishPolicy::failIfExists, nullptr,
                                                 std::nullopt, std::nullopt);
      } catch (...) {
        failure = std::current_exception();
      }
      // Nobody awaits a detached task, so its outcome travels through the promise: null for
      // success, otherwise the exception caught above.
      done->set_value(failure);
    };
    detach(told(project, to, done));
  }
  // The bound only keeps a stopped pool from hanging the run.
  for (std::size_t i = 0; i < exports; ++i) {
    // An assertion, because get() on a future that is not ready would wait without limit.
    ASSERT_EQ(ended[i].wait_for(std::chrono::seconds(60)), std::future_status::ready) << "export " << i;
    EXPECT_EQ(ended[i].get(), nullptr) << "export " << i;
    EXPECT_EQ(StillImageReader::read(dir / ("frame-" + std::to_string(i) + ".png")).pixels->width(), 160);
  }
}

TEST(FrameExportService, NothingToRenderIsAPreparationFailure) {
  test::TempDir dir;
  VideoProject empty;
  try {
    exportFrame(empty, kCMTimeZero, dir / "frame.png");
    FAIL();
  } catch (const FrameError& error) {
    EXPECT_EQ(error, FrameError(FrameError::Case::preparationFailed));
    EXPECT_EQ(error.errorDescription(), "The project couldn't be prepared for frame export.");
  }
  // A project that cannot be built fails so even when the rendering is replaced.
  auto missing = test::projectOf(dir / "missing.mp4", CMTimeMake(1, 1));
  // The replacement writer would succeed by itself, so the error can only come from building the
  // project, which must happen even when its picture is not needed.
  EXPECT_THROW(exportFrame(missing, kCMTimeZero, dir / "frame.png", PublishPolicy::failIfExists, {},
                           [](const fs::path& url) { test::writeBytes(url, "png"); }),
               FrameError);
  EXPECT_FALSE(fs::exists(dir / "frame.png"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(FrameExportService, PublishesLikeAMovie) {
  test::TempDir dir;
  const auto clip = dir / "clip.mp4";
  // A copy, because this test aims an export at its source and later moves it, and the shared clip
  // serves the other tests.
  fs::copy_file(test::shortClip(), clip);
  const auto project = test::projectOf(clip, CMTimeMake(1, 1));
  const auto before = test::bytesOf(clip);
  // The policy allows replacing, but the destination is the project's own source, and that is
  // refused with an ExportError and not as a publishing problem.
  EXPECT_THROW(exportFrame(project, kCMTimeZero, clip, PublishPolicy::replaceExisting), ExportError);

  test::writeBytes(dir / "frame.png", "earlier");
  EXPECT_THROW(exportFrame(project, kCMTimeZero, dir / "frame.png"), PublishError);
  EXPECT_EQ(test::bytesOf(dir / "frame.png"), "earlier");

  // A source moved onto the destination during the export stays the source.
  try {
    // The hook runs after the early checks have passed. The source then stands at the destination
    // under another name, so comparing paths is no longer enough; the file found there has to be
    // recognised as the source.
    exportFrame(project, kCMTimeZero, dir / "frame.png", PublishPolicy::replaceExisting,
                [&] { fs::rename(clip, dir / "frame.png"); });
    FAIL();
  } catch (const ExportError& error) {
    EXPECT_EQ(error, ExportError(ExportError::Case::sourceFileCollision));
  }
  EXPECT_EQ(test::bytesOf(dir / "frame.png"), before);
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(FrameExportService, ThePNGTakesTheUmaskLikeAMovie) {
  test::TempDir dir;
  const auto project = shortProject();
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
    // The umask belongs to the whole process, so it is put back right after the export and before
    // any assertion can leave the test.
    const mode_t previous = ::umask(mask);
    const auto png = dir / ("frame-" + std::to_string(mask) + ".png");
    exportFrame(project, kCMTimeZero, png);
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(png.c_str(), &info), 0);
    // 022 gives 0644, 027 gives 0640 and 077 gives 0600. The private mode of the staging folder
    // must not show in the published file.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

TEST(FrameExportService, ACancelIsTheCancellationErrorAndDiscardsTheStagedFile) {
  test::TempDir dir;
  CancellationToken token;
  // The token is cancelled from the hook before the commit, the last moment at which stopping can
  // still keep the file from appearing. The hook holds the token by reference, so the token has to
  // outlive the task.
  auto task = FrameExportService::exportFrame(shortProject(), kCMTimeZero, dir / "frame.png",
                                              PublishPolicy::failIfExists, nullptr, std::nullopt,
                                              [&] { token.cancel(); }, {}, std::nullopt);
  EXPECT_THROW(syncWait(std::move(task).withCancellation(token)), CancellationError);
  EXPECT_FALSE(fs::exists(dir / "frame.png"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());

  CancellationToken before;
  // A token cancelled before the task is run must end in the same error as one cancelled midway.
  before.cancel();
  EXPECT_THROW(syncWait(FrameExportService::exportFrame(shortProject(), kCMTimeZero, dir / "frame.png",
                                                        PublishPolicy::failIfExists, nullptr, std::nullopt,
                                                        std::nullopt)
                            .withCancellation(before)),
               CancellationError);
}

}  // namespace
}  // namespace tamrin
