// Which stretch of a whole file a clip covers, on footage made as phones, converters and remuxers
// make it: the sound running on past the picture, by half a second or by a few milliseconds, or
// the picture starting after the sound, by a frame or more. Such a clip must start and stop with
// the picture so that it previews and exports, its sound where the file has it; every other file
// keeps its start at zero and its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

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

// 320 x 240 at 30 frames per second for one second, with the sound of the length given; or a
// second of picture put after the sound as ffmpeg remuxes or shifts it.
struct LengthMedia {
  TempDir dir{"tamrin-clip-length"};
  fs::path soundHalfSecondPast, soundSevenMsPast, together, bFramesFromZero, soundOnly;
  fs::path pictureFrameLate, pictureLateToneAtOne, pictureLateWithoutEditList, pictureHeldWithoutEditList;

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
    // B-frames delay the first picture; the edit list shows it from zero.
    bFramesFromZero = make("bframes.mp4", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -f lavfi -i "
                                          "sine=sample_rate=48000:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac");
    soundOnly = make("sound.m4a", "-f lavfi -i sine=sample_rate=48000:duration=1.5 -c:a aac");

    const auto picture = make("picture.mp4", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 "
                                             "-preset ultrafast -pix_fmt yuv420p");
    const auto tone = make("tone.m4a", "-f lavfi -i sine=sample_rate=48000:duration=1 -c:a aac");
    // Silent for a second, then a tone.
    const auto toneAtOne = make("tone-at-one.m4a", "-f lavfi -i sine=sample_rate=48000:duration=1.5 "
                                                   "-af \"volume=enable='lt(t,1)':volume=0\" -c:a aac");
    const auto remuxed = [&](const std::string& name, const fs::path& sound, const std::string& offset,
                             const std::string& options = "") {
      return make(name, "-i '" + sound.string() + "' -itsoffset " + offset + " -i '" + picture.string() +
                            "' -map 1:v -map 0:a -c copy" + options);
    };
    pictureFrameLate = remuxed("frame-late.mp4", tone, "0.033");
    pictureLateToneAtOne = remuxed("tone-late.mp4", toneAtOne, "0.3");
    // Without an edit list the shift stays in the first frame, shown from zero until the next.
    pictureHeldWithoutEditList = remuxed("held.mp4", toneAtOne, "0.3", " -use_editlist 0");
    // Without an edit list the B-frames' delay stays in the picture's start.
    pictureLateWithoutEditList =
        make("no-edit-list.mp4", "-itsoffset 0.3 -f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -f lavfi -i "
                                 "sine=duration=1.3 -c:v libx264 -c:a aac -use_editlist 0");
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

// The share of a picture's pixels that are not black.
double drawnShare(const platform::PixelBuffer& picture) {
  int drawn = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* p = picture.baseAddress() + y * picture.bytesPerRow();
    for (int x = 0; x < picture.width(); ++x, p += 4) drawn += std::max({p[0], p[1], p[2]}) > 32;
  }
  return static_cast<double>(drawn) / (picture.width() * picture.height());
}

TEST_F(ImportedClipLengthTest, AClipStartsAndEndsWithItsPictureAndPreviewsAndExportsWhole) {
  const auto& m = LengthMedia::shared();
  struct Row {
    const char* name;
    const fs::path& file;
    bool picture, soundRunsOn, pictureLate;
    std::optional<double> toneAt = std::nullopt;  // where in the file the sound turns from silence to a tone
  };
  const Row rows[] = {
      {"sound half a second past", m.soundHalfSecondPast, true, true, false},
      {"sound 7 ms past", m.soundSevenMsPast, true, true, false},
      {"tracks end together", m.together, true, false, false},
      {"B-frames shown from zero", m.bFramesFromZero, true, false, false},
      {"sound only", m.soundOnly, false, false, false},
      {"picture a frame after the sound", m.pictureFrameLate, true, false, true},
      {"picture 0.3 s after the sound, which runs on", m.pictureLateToneAtOne, true, true, true, 1.0},
      {"picture delayed by B-frames without an edit list", m.pictureLateWithoutEditList, true, false, true},
      {"first frame held 0.3 s without an edit list", m.pictureHeldWithoutEditList, true, true, false, 1.0},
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
    const CMTime start = row.pictureLate ? bounds.video->start : platform::kCMTimeZero;
    const CMTime end = bounds.video ? platform::CMTimeMinimum(bounds.video->end(), whole) : whole;
    ASSERT_EQ(platform::CMTimeCompare(whole, end) > 0, row.soundRunsOn) << "the fixture is what it says";
    ASSERT_EQ(bounds.video && platform::CMTimeCompare(bounds.video->start, platform::kCMTimeZero) > 0, row.pictureLate)
        << "the fixture is what it says";

    for (const auto& [path, run] : paths) {
      SCOPED_TRACE(path);
      state->setProject(VideoProject());
      run(row.file);
      const VideoClip* clip = selectedClip();
      ASSERT_TRUE(clip) << status();
      // A first frame held until the picture starts is no slower footage: the empty project
      // takes the rate the frames are written at.
      if (row.picture && std::string_view(path) == "import") {
        EXPECT_EQ(state->project().fps, 30);
      }
      EXPECT_EQ(platform::CMTimeCompare(clip->sourceStart.cmTime(), start), 0)
          << clip->sourceStart.cmTime().seconds() << " s, expected " << start.seconds() << " s";
      EXPECT_EQ(platform::CMTimeCompare(clip->duration.cmTime(), end - start), 0)
          << clip->duration.cmTime().seconds() << " s, expected " << (end - start).seconds() << " s";
      if (!row.picture) continue;
      // The preview's build takes the clip and shows its picture from the first frame to the last.
      const CMTime total = state->project().totalDuration();
      const CMTime frame = state->project().frameDuration();
      try {
        const auto built = platform::syncWait(CompositionBuilder::build(state->project(), false, std::nullopt));
        for (const CMTime at : {platform::kCMTimeZero, total - frame}) {
          SCOPED_TRACE(at.seconds());
          double drawn = 0;
          EXPECT_GE(forEachComposedFrame(built, platform::CMTimeRangeMake(at, frame),
                                         [&](int k, const platform::PixelBuffer& picture) {
                                           if (k == 0) drawn = drawnShare(picture);
                                         }),
                    1);
          EXPECT_GT(drawn, 0.02) << "the clip's picture is drawn";
        }
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the preview's build refused the clip: " << error.what();
      }
    }

    if (!row.picture) continue;
    // The movie of the imported clip lasts as long as the timeline, to the frame, and its sound
    // keeps its place against the picture.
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
    if (!row.toneAt) continue;
    const double toneAt = *row.toneAt - start.seconds();
    EXPECT_LT(rms(monoSound(movie, 48000, toneAt - 0.25, 0.15)), 0.01) << "silent before the tone";
    EXPECT_GT(rms(monoSound(movie, 48000, toneAt + 0.1, 0.15)), 0.03) << "the tone " << toneAt << " s in";
  }
}

// Another file put under a clip is read from where its picture starts, as its import would read
// it, the sound in step with the picture.
TEST_F(ImportedClipLengthTest, AReplacedSourceStartsWithItsPictureAsAnImportWould) {
  const auto& m = LengthMedia::shared();
  struct Row {
    const char* name;
    const fs::path& file;
    std::optional<double> toneAt = std::nullopt;
  };
  const Row rows[] = {
      {"tracks start together", m.together},
      {"picture a frame after the sound", m.pictureFrameLate},
      {"picture 0.3 s after the sound, tone at 1 s", m.pictureLateToneAtOne, 1.0},
      {"picture delayed by B-frames without an edit list", m.pictureLateWithoutEditList},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state->setProject(VideoProject());
    state->importClips({m.together}, remuxer, std::nullopt);
    finishImports();
    ASSERT_TRUE(selectedClip()) << status();
    const CMTime length = selectedClip()->duration.cmTime();

    state->replaceSelectedClipSource(row.file);
    settle();
    EXPECT_EQ(status(), "Replaced source with " + row.file.filename().string());
    const VideoClip* clip = selectedClip();
    ASSERT_TRUE(clip);
    const auto covered = MediaSourceProbe::clipRange(MediaSourceProbe::importProbe(*platform::Asset::make(row.file)));
    ASSERT_TRUE(covered);
    EXPECT_EQ(platform::CMTimeCompare(clip->sourceStart.cmTime(), covered->start), 0)
        << clip->sourceStart.cmTime().seconds() << " s, expected " << covered->start.seconds() << " s";
    EXPECT_EQ(platform::CMTimeCompare(clip->duration.cmTime(), length), 0);
    if (!row.toneAt) continue;

    const auto movie = out / ("replaced-" + row.file.stem().string() + ".mp4");
    state->exportController().exportWithCurrentSettings(movie, PublishPolicy::failIfExists, nullptr,
                                                        ExportController::ExportInitiator::userInterface);
    finishExport();
    ASSERT_TRUE(fs::exists(movie)) << status();
    const double toneAt = *row.toneAt - covered->start.seconds();
    EXPECT_LT(rms(monoSound(movie, 48000, toneAt - 0.25, 0.15)), 0.01) << "silent before the tone";
    EXPECT_GT(rms(monoSound(movie, 48000, toneAt + 0.1, 0.15)), 0.03) << "the tone " << toneAt << " s in";
  }
}

}  // namespace
}  // namespace tamrin::test
