#include <sys/stat.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "Editor/CommandFixture.h"
#include "Editor/ComposedFrames.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/PixelBufferLimits.h"
#include "Platform/System/SafeFile.h"
#include "Support/BGRAPixels.h"
#include "Support/HeifFixtures.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

std::pair<std::int64_t, std::int32_t> stored(const CodableCMTime& t) { return {t.value, t.timescale}; }

// Every thread of the shared pool kept busy while it lives, so that work posted to it waits.
class PoolHold {
 public:
  PoolHold() {
    auto& pool = platform::WorkerPool::shared();
    for (std::size_t i = 0; i < pool.threadCount(); ++i) {
      pool.post([this, released = released_] {
        ++holding_;
        released.wait();
      });
    }
    while (holding_ < pool.threadCount()) std::this_thread::yield();
  }
  ~PoolHold() { release_.set_value(); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<std::size_t> holding_{0};
};

class StickerFileTest : public CommandFixture {
 protected:
  void SetUp() override {
    png = dir / "badge.png";
    runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=8x6 -frames:v 1 '" + png.string() + "'");
    ASSERT_TRUE(std::filesystem::exists(png));
  }

  // Starts adding `file`; `added` holds whether it was added once the read has ended.
  void startAdding(const std::filesystem::path& file, std::optional<bool>& added) {
    added.reset();
    platform::detach(state->addSticker(file), actor,
                     [&added](platform::Outcome<bool> outcome) { added = outcome.hasValue() && outcome.value(); });
  }
  bool add(const std::filesystem::path& file) {
    std::optional<bool> added;
    startAdding(file, added);
    EXPECT_TRUE(actor.runUntil([&] { return added.has_value(); })) << file;
    return added.value_or(false);
  }

  TempDir dir{"tamrin-stickers"};
  std::filesystem::path png;
};

TEST_F(StickerFileTest, AnImageBecomesASelectedStickerAtThePlayhead) {
  ThreeClips f;
  state->setProject(f.project);
  playheadAt(CMTimeMake(900, 600));
  state->setSelectedClipID(f.videoA);
  chooser->answers = {png};
  state->presentStickerPanel();
  ASSERT_EQ(chooser->requests.size(), 1u);
  EXPECT_EQ(chooser->requests[0].content, OpenPanelRequest::Content::image);
  EXPECT_FALSE(chooser->requests[0].canChooseDirectories);
  EXPECT_EQ(chooser->requests[0].prompt, "Add Sticker");
  ASSERT_TRUE(actor.runUntil([&] { return !state->project().stickers.empty(); }));
  ASSERT_EQ(state->project().stickers.size(), 1u);
  const Sticker& s = state->project().stickers[0];
  EXPECT_EQ(s.source.lastKnownPath, png.string());
  EXPECT_TRUE(s.source.bookmark);
  EXPECT_EQ(stored(s.start), std::make_pair(std::int64_t{900}, 600));
  EXPECT_EQ(stored(s.duration), std::make_pair(std::int64_t{1800}, 600));
  EXPECT_EQ(s.scale, 0.3);
  EXPECT_EQ(s.opacity, 1);
  EXPECT_EQ(state->selectedStickerID(), s.id);
  EXPECT_TRUE(state->selectedClipIDs().empty());
  EXPECT_EQ(status(), "Added sticker badge.png");

  // A cancelled panel adds nothing.
  state->presentStickerPanel();
  settleBackgroundWork(actor);
  EXPECT_EQ(state->project().stickers.size(), 1u);
}

// The header of a picture no one could decode (65000x65000) over the data of a small JPEG.
void stateAnAbsurdSize(const std::filesystem::path& jpeg) {
  std::ifstream in(jpeg, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto frame = bytes.find("\xFF\xC0");  // baseline frame header: length, precision, height, width
  ASSERT_NE(frame, std::string::npos);
  for (std::size_t at : {frame + 5, frame + 7}) {
    bytes[at] = static_cast<char>(65000 >> 8);
    bytes[at + 1] = static_cast<char>(65000 & 0xff);
  }
  platform::writeFileAtomically(jpeg, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST_F(StickerFileTest, OnlyRegularImagesWithinTheCapsBecomeStickers) {
  writeFile(dir / "notes.png", "this is not an image");
  std::filesystem::create_directory(dir / "folder.png");
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "pipe.png", dir / "link.png");  // a link is followed: to a FIFO here
  const auto absurd = dir / "absurd.jpg";
  runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x48 -frames:v 1 " + shellQuoted(absurd));
  stateAnAbsurdSize(absurd);
  struct Case {
    std::filesystem::path file;
    std::size_t maxBytes, maxPixels;
  };
  const Case refused[] = {
      {dir / "notes.png", 1 << 20, 1 << 20},
      {dir / "folder.png", 1 << 20, 1 << 20},
      {dir / "pipe.png", 1 << 20, 1 << 20},
      {dir / "link.png", 1 << 20, 1 << 20},
      {dir / "missing.png", 1 << 20, 1 << 20},
      {png, 16, 1 << 20},  // more bytes than the cap
      {png, 1 << 20, 47},  // 48 pixels, one more than the cap
      // Refused on its header, though a JPEG can be decoded at an eighth of its size.
      {absurd, platform::StillImageReader::kDefaultMaxFileBytes, platform::StillImageReader::kDefaultMaxPixels},
  };
  VideoProject p;
  state->setProject(p);
  const auto revision = state->currentProjectRevision();
  for (const auto& c : refused) {
    state->stickerMaxFileBytes = c.maxBytes;
    state->stickerMaxPixels = c.maxPixels;
    EXPECT_FALSE(add(c.file)) << c.file;
    EXPECT_EQ(status(), "Couldn't read " + c.file.filename().string());
  }
  EXPECT_EQ(state->currentProjectRevision(), revision);
  state->stickerMaxPixels = 48;
  EXPECT_TRUE(add(png));
}

// The read runs on the pool: held there, it leaves the main actor free, and the sticker lands
// afterwards as one edit, where the playhead was when it was asked for, selected.
TEST_F(StickerFileTest, TheMainActorRunsOnWhileAStickerIsRead) {
  state->setProject(VideoProject());
  advance(1);
  playheadAt(CMTimeMake(600, 600));
  std::optional<bool> added;
  {
    PoolHold hold;
    startAdding(png, added);
    bool ran = false;
    actor.post([&] { ran = true; });
    actor.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(added);
    EXPECT_TRUE(state->project().stickers.empty());
    playheadAt(CMTimeMake(1800, 600));
  }
  ASSERT_TRUE(actor.runUntil([&] { return added.has_value(); }));
  EXPECT_TRUE(*added);
  ASSERT_EQ(state->project().stickers.size(), 1u);
  EXPECT_EQ(stored(state->project().stickers[0].start), std::make_pair(std::int64_t{600}, 600));
  EXPECT_EQ(state->selectedStickerID(), state->project().stickers[0].id);
  state->undo();
  EXPECT_TRUE(state->project().stickers.empty());
}

// An undo or redo while the picture is read changes the project the sticker lands on, not whether
// it lands: at the time asked for, selected, as an undo step of its own.
TEST_F(StickerFileTest, AnUndoOrRedoWhileAStickerIsReadLeavesItToLand) {
  for (const bool redoing : {false, true}) {
    SCOPED_TRACE(redoing ? "redo" : "undo");
    state->newProject();
    state->addTitle();  // the edit undone or redone meanwhile
    if (redoing) state->undo();
    playheadAt(CMTimeMake(600, 600));
    std::optional<bool> added;
    {
      PoolHold hold;
      startAdding(png, added);
      redoing ? state->redo() : state->undo();
      playheadAt(CMTimeMake(1800, 600));
      actor.runUntilIdle();
      EXPECT_FALSE(added);
    }
    ASSERT_TRUE(actor.runUntil([&] { return added.has_value(); }));
    EXPECT_TRUE(*added) << status();
    EXPECT_EQ(status(), "Added sticker badge.png");
    EXPECT_EQ(state->project().titles.size(), redoing ? 1u : 0u);
    ASSERT_EQ(state->project().stickers.size(), 1u);
    EXPECT_EQ(stored(state->project().stickers[0].start), std::make_pair(std::int64_t{600}, 600));
    EXPECT_EQ(state->selectedStickerID(), state->project().stickers[0].id);
    state->undo();
    EXPECT_TRUE(state->project().stickers.empty());
    EXPECT_EQ(state->project().titles.size(), redoing ? 1u : 0u);
  }
}

// Another document meanwhile (new, opened, a version restored) gets nothing, and the status line says why.
TEST_F(StickerFileTest, AStickerStillReadWhenAnotherProjectOpensIsNotAdded) {
  const auto document = dir / "Reel.tamrin";
  const std::function<void()> replacements[] = {
      [&] { state->newProject(); },
      [&] { state->openProject(dir / "Other.tamrin", [] { return VideoProject(); }); },
      [&] {
        const auto bytes = state->project().encodedData();
        const auto version =
            ProjectHistoryStore::captureVersion(ProjectHistoryStore::Bytes(bytes.begin(), bytes.end()), document);
        ASSERT_TRUE(version);
        ASSERT_TRUE(state->restoreProjectVersion(*version));
      },
  };
  for (const auto& replace : replacements) {
    state->setProject(VideoProject());
    state->saveProject(document);
    std::optional<bool> added;
    {
      PoolHold hold;
      startAdding(png, added);
      replace();
    }
    ASSERT_TRUE(actor.runUntil([&] { return added.has_value(); }));
    EXPECT_FALSE(*added);
    EXPECT_TRUE(state->project().stickers.empty());
    EXPECT_EQ(status(), "Couldn't add sticker badge.png — the project was replaced");
  }
}

// A phone's 48-megapixel photo, beyond the largest pixel buffer, is decoded at the size the
// canvas draws it from: it becomes a sticker and the composed frame shows it, the right way round.
TEST_F(StickerFileTest, APhonesFortyEightMegapixelPhotoIsAddedAndDrawn) {
  constexpr int kWidth = 8064, kHeight = 6048;  // the left half red, the right half blue
  static_assert(std::int64_t{kWidth} * kHeight > platform::kPixelBufferMaxPixels);
  const auto jpeg = dir / "PXL_0001.jpg", heic = dir / "IMG_0001.HEIC", black = dir / "black.mp4";
  runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=" + std::to_string(kWidth) + "x" +
             std::to_string(kHeight) + " -frames:v 1 -vf drawbox=x=0:y=0:w=" + std::to_string(kWidth / 2) +
             ":h=ih:color=red:t=fill -pix_fmt yuvj420p " + shellQuoted(jpeg));
  {
    QImage photo(kWidth, kHeight, QImage::Format_RGB888);
    photo.fill(Qt::blue);
    QPainter(&photo).fillRect(0, 0, kWidth / 2, kHeight, Qt::red);
    platform::writeFileAtomically(heic, heicOf(photo, {.quick = true}));
  }
  runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=320x180:r=30 -t 1 -c:v libx264 -preset ultrafast "
             "-pix_fmt yuv420p " + shellQuoted(black));
  auto clip = clipAt(sec(0), sec(1));
  clip.source = MediaReference(std::nullopt, black.string());
  clip.sourceNaturalSize = CodableCGSize(320, 180);
  VideoProject base = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
  base.setRenderWidth(640);
  base.setRenderHeight(360);

  const auto isRed = [](BGRAPixels::Pixel p) { return p.r > 200 && p.g < 60 && p.b < 60; };
  const auto isBlue = [](BGRAPixels::Pixel p) { return p.b > 200 && p.r < 60 && p.g < 60; };
  const auto isBlack = [](BGRAPixels::Pixel p) { return p.r < 30 && p.g < 30 && p.b < 30; };
  for (const auto& photo : {heic, jpeg}) {
    state->setProject(base);
    ASSERT_TRUE(add(photo)) << photo << ": " << status();
    // Centred and 0.3 of the canvas wide: 192x144 about the middle of the 640x360 frame.
    const auto built = platform::syncWait(CompositionBuilder::build(state->project(), false, std::nullopt));
    const int frames = forEachComposedFrame(built, {sec(0), CMTimeMake(1, 30)}, [&](int, const platform::PixelBuffer& frame) {
      const BGRAPixels shown(std::shared_ptr<const platform::PixelBuffer>(&frame, [](const platform::PixelBuffer*) {}));
      EXPECT_TRUE(isRed(shown.at(320 - 48, 180))) << photo;
      EXPECT_TRUE(isBlue(shown.at(320 + 48, 180))) << photo;
      EXPECT_TRUE(isBlack(shown.at(320, 180 + 90))) << photo;
    });
    EXPECT_EQ(frames, 1) << photo;
  }
}

}  // namespace
}  // namespace tamrin::test
