// How long a clip made from a whole file is, on footage made as phones and converters make it:
// the sound running on past the picture, by half a second or by a few milliseconds. Such a clip
// must stop with the picture so that it previews and exports; every other file keeps its length.
#include <gtest/gtest.h>

#include "ComposedFrames.h"
#include "Editor/ExportController.h"
#include "Editor/ImportFixture.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Platform/Media/Asset.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::UUID;
namespace fs = std::filesystem;

// 320 x 240 at 30 frames per second for one second, with the sound of the length given.
struct LengthMedia {
  TempDir dir{"tamrin-clip-length"};
  fs::path soundHalfSecondPast, soundSevenMsPast, together, soundOnly;

  static const LengthMedia& shared() {
    static const LengthMedia media;
    return media;
  }

 private:
  LengthMedia() {
    const auto make = [&](const std::string& name, const std::string& args) {
      const auto path = dir / name;
      runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + path.string() + "'");
      return path;
    };
    const auto movie = [&](const std::string& name, const std::string& sound) {
      return make(name, "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -f lavfi -i sine=sample_rate=48000:duration=" +
                            sound + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
    };
    soundHalfSecondPast = movie("half.mp4", "1.5");
    soundSevenMsPast = movie("seven.mp4", "1.007");
    together = movie("together.mp4", "1");
    soundOnly = make("sound.m4a", "-f lavfi -i sine=sample_rate=48000:duration=1.5 -c:a aac");
  }
};

class ImportedClipLengthTest : public ImportFixture {
 protected:
  const VideoClip* selectedClip() const {
    for (const auto& track : state->project().tracks) {
      for (const auto& clip : track.clips) {
        if (clip.id == state->selectedClipID()) return &clip;
      }
    }
    return nullptr;
  }
  void finishExport() {
    ASSERT_TRUE(actor.runUntil([&] { return !state->exportController().isExporting.value(); },
                               std::chrono::seconds(120)));
  }
  TempDir out{"tamrin-clip-length-out"};
};

TEST_F(ImportedClipLengthTest, AClipEndsWithItsPictureAndPreviewsAndExportsWhole) {
  const auto& m = LengthMedia::shared();
  struct Row {
    const char* name;
    const fs::path& file;
    bool picture, soundRunsOn;
  };
  const Row rows[] = {
      {"sound half a second past", m.soundHalfSecondPast, true, true},
      {"sound 7 ms past", m.soundSevenMsPast, true, true},
      {"tracks end together", m.together, true, false},
      {"sound only", m.soundOnly, false, false},
  };
  // Every way a whole file becomes a clip: the import job, overlays, and video onto a lane.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> paths = {
      {"import", [&](const fs::path& file) {
         state->importClips({file}, remuxer, std::nullopt);
         finishImports();
       }},
      {"overlay", [&](const fs::path& file) {
         const int before = remuxer->finished;
         state->addOverlayClips({file}, remuxer);
         settleAfterRemuxes(before + 1);
       }},
      {"lane", [&](const fs::path& file) {
         const int before = remuxer->finished;
         state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {})}, 30));
         state->addVideoClips({file}, 0, sec(0), remuxer);
         settleAfterRemuxes(before + 1);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto asset = platform::Asset::make(row.file);
    const CMTime whole = asset->loadDuration();
    const auto bounds = MediaSourceProbe::bounds(MediaReference::make(row.file));
    ASSERT_EQ(bounds.video.has_value(), row.picture);
    const CMTime expected = bounds.video ? bounds.video->end() : whole;
    ASSERT_EQ(platform::CMTimeCompare(whole, expected) > 0, row.soundRunsOn) << "the fixture is what it says";

    for (const auto& [path, run] : paths) {
      SCOPED_TRACE(path);
      state->setProject(VideoProject());
      run(row.file);
      const VideoClip* clip = selectedClip();
      ASSERT_TRUE(clip) << status();
      EXPECT_EQ(platform::CMTimeCompare(clip->duration.cmTime(), expected), 0)
          << clip->duration.cmTime().seconds() << " s, expected " << expected.seconds() << " s";
      if (!row.picture) continue;
      // The preview's build takes the clip and shows its last frame.
      const CMTime total = state->project().totalDuration();
      const CMTime frame = state->project().frameDuration();
      try {
        const auto built = platform::syncWait(CompositionBuilder::build(state->project(), false, std::nullopt));
        EXPECT_GE(forEachComposedFrame(built, platform::CMTimeRangeMake(total - frame, frame),
                                       [](int, const platform::PixelBuffer&) {}),
                  1);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the preview's build refused the clip: " << error.what();
      }
    }

    if (!row.picture) continue;
    // The movie of the imported clip lasts as long as the timeline, to the frame.
    state->setProject(VideoProject());
    paths.front().second(row.file);
    const auto movie = out / (row.file.stem().string() + ".mp4");
    state->exportController().exportWithCurrentSettings(movie, PublishPolicy::failIfExists, nullptr,
                                                        ExportController::ExportInitiator::userInterface);
    finishExport();
    EXPECT_EQ(state->exportController().jobPhase.value(), ExportJobPhase::completed) << status();
    if (!fs::exists(movie)) continue;
    const double seconds = std::stod(ffprobe(movie, "-show_format")["format"]["duration"].get<std::string>());
    EXPECT_NEAR(seconds, state->project().totalDuration().seconds(), state->project().frameDuration().seconds());
  }
}

}  // namespace
}  // namespace tamrin::test
