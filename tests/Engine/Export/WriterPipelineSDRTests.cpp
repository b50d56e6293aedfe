// The reader-to-writer path on real media: compositions built by the real builder from ffmpeg-made
// sources, the movies judged by ffprobe and their frames compared with the compositor's render.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "Engine/Export/HardwareEncodeContract.h"
#include "Engine/Export/LogCapture.h"
#include "Engine/Export/WriterPipelineFixtures.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Case = ExportError::Case;
using test::MediaFixture;
using test::ms;
using test::sec;

// Each test here takes one path: test::sequenceOf describes a run of equal clips,
// test::buildForWriter turns it into a composition, and test::runPipeline writes that into a
// temporary folder and hands back the movie, the error, the progress values and whether a file was
// prepared. RunOptions carries what a test changes, such as settings, range, cancel flag and the
// hooks that refuse audio. framesOf and composedFrames decode the movie and draw the composition
// in the same BGRA layout, so meanDifference can compare them index by index. The encoder probe is
// the one setting installed outside the options, and it has to be taken back after a run.
const fs::path& h264Source() { return test::mediaFixture(MediaFixture::h264BFrames); }  // 320×240, 2 s, AAC

// Gives the first stream of that type, or a JSON null when there is none. Tests that want a
// missing audio track reported plainly assert is_null() before they read a field.
nlohmann::json streamOf(const nlohmann::json& probe, const char* type) {
  for (const auto& stream : probe["streams"]) {
    if (stream["codec_type"] == type) return stream;
  }
  return nullptr;
}

// ffprobe prints durations as JSON strings, so the text is parsed here; a JSON number would make
// get<std::string> throw.
double seconds(const nlohmann::json& value) { return std::stod(value.get<std::string>()); }

// BGRA frames of a movie, or of a composition when `video` is given.
std::vector<std::shared_ptr<PixelBuffer>> framesOf(const fs::path& movie) {
  auto reader = AssetReader::make(Asset::make(movie));
  auto track = reader->asset()->loadTracks(kCMMediaType_Video).at(0);
  auto output = AssetReaderTrackOutput::make(track, PixelBufferAttributes{kCVPixelFormatType_32BGRA, {}, {}, {}});
  // The output has to be attached before startReading. The loop below stops at the first null
  // sample, so a short read shows up as missing frames, which is why callers compare the frame
  // counts before any pixels.
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  while (auto sample = output->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
  return frames;
}

// The reference side of the comparison: the composition's video tracks are drawn through its own
// video composition, with no encoder involved. What differs from framesOf is then due to the
// writer's path and the decoding of its movie.
std::vector<std::shared_ptr<PixelBuffer>> composedFrames(const BuiltComposition& built) {
  auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(built.composition()));
  auto output = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video),
                                                        {kCVPixelFormatType_32BGRA, {}, {}, {}});
  output->videoComposition = built.videoComposition();
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  while (auto sample = output->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
  return frames;
}

// Average absolute difference per colour channel, on the 0 to 255 scale. The size of `a` drives
// the loops, so `b` must be at least as large. For 320×240 the sum is divided by 230,400, so a
// limit of 4.0 allows a total of 921,600.
double meanDifference(PixelBuffer& a, PixelBuffer& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    // Rows are found through each buffer's own bytesPerRow, because the two may be padded
    // differently.
    const auto* ra = a.baseAddress() + y * a.bytesPerRow();
    const auto* rb = b.baseAddress() + y * b.bytesPerRow();
    for (int x = 0; x < a.width(); ++x) {
      // Bytes 0 to 2 are blue, green and red. Alpha is left out, since it would only dilute the
      // mean.
      for (int c = 0; c < 3; ++c) sum += std::abs(int(ra[4 * x + c]) - int(rb[4 * x + c]));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

TEST(WriterPipelineSDR, H264IntoMP4IsHighProfileVideoRangeRec709WithItsAudioAndTheComposedPictures) {
  test::TempDir dir;
  const auto built = test::buildForWriter(test::sequenceOf(h264Source(), 1, sec(2), 320, 240));
  const auto result = test::runPipeline(built, dir.path(), {});
  ASSERT_FALSE(result.error) << result.error->what();
  EXPECT_TRUE(result.prepared);
  EXPECT_FALSE(fs::exists(dir / "unused.mov"));  // only the prepared file is written
  // Counting the folder's entries also catches a temporary or second file under a name the test
  // does not know.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  const auto probe = test::ffprobe(result.movie, "-show_streams -count_frames -show_format");
  const auto video = streamOf(probe, "video");
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["profile"], "High");
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["color_range"], "tv");
  EXPECT_EQ(video["color_primaries"], "bt709");
  EXPECT_EQ(video["color_transfer"], "bt709");
  EXPECT_EQ(video["color_space"], "bt709");
  EXPECT_EQ(video["width"], 320);
  // Two seconds at 30 frames a second. The number comes from -count_frames, which decodes the
  // stream, so it does not rest on what the container claims.
  EXPECT_EQ(video["nb_read_frames"], "60");
  const auto audio = streamOf(probe, "audio");
  ASSERT_FALSE(audio.is_null());
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["channels"], 2);
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_NEAR(seconds(audio["duration"]), 2.0, 0.05);
  EXPECT_NEAR(seconds(probe["format"]["duration"]), 2.0, 0.05);

  // Progress is reported once per video frame.
  ASSERT_EQ(result.progress.size(), 60u);
  EXPECT_EQ(result.progress.front(), 0.0);
  EXPECT_TRUE(std::is_sorted(result.progress.begin(), result.progress.end()));
  // A report gives the start of its frame as a share of the whole, so the last of 60 is 59/60,
  // about 0.983, and the value 1 is not reached here.
  EXPECT_NEAR(result.progress.back(), 59.0 / 60, 1e-6);

  auto written = framesOf(result.movie);
  auto composed = composedFrames(built);
  ASSERT_EQ(written.size(), composed.size());
  // The first, a middle and the last frame, so that pictures drifting by a frame along the movie
  // would show at the end even if the start matches. The limit leaves room for lossy coding and
  // halved chroma.
  for (const std::size_t i : std::vector<std::size_t>{0, 30, written.size() - 1}) {
    EXPECT_LT(meanDifference(*written[i], *composed[i]), 4.0) << "frame " << i;
  }
}

// At 720 lines and more the hand-off takes the 4:2:0 pictures the composition output draws; they
// must match the composed pictures as the converted BGRA ones do, in both orientations.
TEST(WriterPipelineSDR, HDSizedH264MatchesTheComposedPictures) {
  struct Row {
    int width, height;
  };
  for (const Row row : {Row{1280, 720}, Row{720, 1280}}) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    test::TempDir dir;
    // Two clips of 250 ms make 0.5 s, or 15 frames. The cut at 0.25 s falls after frame 7 starts
    // (7/30 s, about 0.233), so the frames compared below, 0, 7 and 14, come from both clips.
    const auto built = test::buildForWriter(test::sequenceOf(h264Source(), 2, ms(250), row.width, row.height));
    const auto result = test::runPipeline(built, dir.path(), {});
    ASSERT_FALSE(result.error) << result.error->what();
    const auto video = streamOf(test::ffprobe(result.movie, "-show_streams -count_frames"), "video");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["color_range"], "tv");
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_EQ(video["height"], row.height);
    auto written = framesOf(result.movie);
    auto composed = composedFrames(built);
    ASSERT_EQ(written.size(), 15u);
    ASSERT_EQ(written.size(), composed.size());
    for (const std::size_t i : std::vector<std::size_t>{0, 7, 14}) {
      EXPECT_LT(meanDifference(*written[i], *composed[i]), 4.0) << "frame " << i;
    }
  }
}

// Detail that keeps every frame expensive, so the encoder's rate control, not the picture, sets the size.
TEST(WriterPipelineSDR, H264KeepsToItsAverageBitRate) {
  test::TempDir dir;
  const fs::path busy = dir / "busy.mp4";
  test::runCommand("ffmpeg -v error -y -f lavfi -i mandelbrot=size=640x360:rate=30 -t 4 -c:v libx264 -preset ultrafast "
                   "-qp 10 -pix_fmt yuv420p '" + busy.string() + "'");
  const auto built = test::buildForWriter(test::sequenceOf(busy, 1, sec(4), 640, 360));
  // The movie gets a folder of its own, apart from the source clip made above.
  fs::create_directory(dir / "out");
  test::RunOptions options;
  options.settings = {ExportCodec::h264(1'500'000), std::nullopt, ExportFileType::mpeg4, DeliveryTarget::sdrRec709};
  const auto result = test::runPipeline(built, dir / "out", options);
  ASSERT_FALSE(result.error) << result.error->what();
  const auto video = streamOf(test::ffprobe(result.movie, "-show_streams"), "video");
  const double rate = std::stod(video["bit_rate"].get<std::string>());
  // x264's one-pass average overshoots short, busy movies by 10-20 % (ffmpeg's own run of this
  // clip too); a wrong frame rate or time base in its set-up is off by far more.
  EXPECT_GT(rate, 1'500'000 * 0.7) << rate;
  // The band runs from 1.05 to 2.1 Mbit/s. A time base wrong by a factor of two would land near
  // 0.75 or 3 Mbit/s, outside it on either side.
  EXPECT_LT(rate, 1'500'000 * 1.4) << rate;
}

TEST(WriterPipelineSDR, ReadRanges) {
  const auto built = test::buildForWriter(test::sequenceOf(h264Source(), 5, sec(2), 160, 120));  // 10 s
  struct Row {
    const char* name;
    std::optional<CMTimeRange> range;
    int frames;
    double duration;
  };
  // At 30 frames a second, 3 s make 90 frames and the full 10 s make 300. The second range starts
  // at 20 s, shares nothing with the composition, and is therefore ignored instead of giving an
  // empty movie.
  const Row rows[] = {
      {"2 s lasting 3 s", CMTimeRangeMake(sec(2), sec(3)), 90, 3.0},
      {"wholly after the end: everything", CMTimeRangeMake(sec(20), sec(3)), 300, 10.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    test::RunOptions options;
    options.range = row.range;
    const auto result = test::runPipeline(built, dir.path(), options);
    ASSERT_FALSE(result.error) << result.error->what();
    const auto probe = test::ffprobe(result.movie, "-show_streams -count_frames -show_format");
    EXPECT_EQ(streamOf(probe, "video")["nb_read_frames"], std::to_string(row.frames));
    EXPECT_NEAR(seconds(probe["format"]["duration"]), row.duration, 0.05);
    EXPECT_NEAR(seconds(streamOf(probe, "audio")["duration"]), row.duration, 0.05);
    ASSERT_FALSE(result.progress.empty());
    // Progress counts from the start of the range that is read. Measured on the whole composition,
    // the first row would begin at 2/10.
    EXPECT_EQ(result.progress.front(), 0.0);
  }
}

// An audio append seam that lets `count` samples through, then refuses every one.
std::function<bool(const std::shared_ptr<SampleBuffer>&, const VideoWriterPipeline::Environment::Append&)> appendingOnly(
    int count) {
  // std::function needs a copyable callable and an atomic cannot be copied, so the counter sits
  // behind a shared pointer and all copies of the hook count together.
  return [taken = std::make_shared<std::atomic<int>>(0), count](const std::shared_ptr<SampleBuffer>& sample,
                                                                const VideoWriterPipeline::Environment::Append& append) {
    // The count goes up first and && stops there once it is over the limit, so a refused sample
    // never reaches the real append. With a count of 2, calls 1 and 2 are passed on and call 3
    // returns false.
    return ++*taken <= count && append(sample);
  };
}

TEST(WriterPipelineSDR, RefusalsAndCancellation) {
  const auto built = test::buildForWriter(test::sequenceOf(h264Source(), 1, sec(2), 320, 240));
  struct Row {
    const char* name;
    std::function<void(test::RunOptions&)> setUp;
    ExportError expected;
    bool prepared;
    const char* logged;
  };
  // `prepared` marks how far a run got. An early cancel, a missing encoder and a refused reader
  // output end it before a file is prepared; the other rows fail with one already there, which
  // makes the empty folder at the end a real test of the clean-up.
  const Row rows[] = {
      {"cancelled before the start", [](test::RunOptions& o) { o.cancel->cancel(); }, ExportError(Case::cancelled),
       false, ""},
      {"cancelled while frames flow",
       [](test::RunOptions& o) {
         // With 60 frames the fraction grows by 1/60, so the cancel comes around frame 13 (13/60
         // is about 0.217), when pictures have already gone to the writer.
         o.onProgress = [](double fraction, CancelFlag& flag) {
           if (fraction > 0.2) flag.cancel();
         };
       },
       ExportError(Case::cancelled), true, ""},
      {"a frame that does not fit the hand-off", [](test::RunOptions& o) { o.size = CGSize{322, 240}; },
       ExportError(Case::writerFailed), true, "video drain failed mid-export after 0 frame(s)"},
      {"no H.264 encoder",
       [](test::RunOptions&) {
         // The probe is installed through a static function and not through the options, so it
         // would outlast this row if the loop did not remove it.
         HardwareEncodeContract::setProbeForTesting(
             [](auto, auto, auto) { return HardwareEncodeContract::kCouldNotFindVideoEncoder; });
       },
       ExportError::hardwareEncoderRequired("H.264"), false, ""},
      {"ProRes into MP4", [](test::RunOptions& o) { o.settings.codec = ExportCodec::of(ExportCodec::Kind::proRes422); },
       ExportError(Case::writerInitFailed), true, ""},
      // A composition with audio never becomes a movie without it, or with it cut short.
      {"the reader refuses the audio output",
       [](test::RunOptions& o) { o.environment.admitAudioOutput = [](bool) { return false; }; },
       ExportError(Case::readerInitFailed), false, ""},
      {"the writer refuses the audio input",
       [](test::RunOptions& o) { o.environment.admitAudioInput = [](bool) { return false; }; },
       ExportError(Case::writerInitFailed), true, "export audio input refused"},
      {"the writer stops taking audio", [](test::RunOptions& o) { o.environment.appendAudio = appendingOnly(2); },
       ExportError(Case::writerFailed), true, "audio drain failed during export after 2 buffer(s)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    // New options for each row, so a cancelled flag or a refusing hook does not carry over to the
    // next.
    test::RunOptions options;
    row.setUp(options);
    test::LogCapture log;
    const auto result = test::runPipeline(built, dir.path(), options);
    // Taken back before the first assertion, because a failing ASSERT leaves the test at once and
    // the fake probe would then answer for later tests.
    HardwareEncodeContract::setProbeForTesting(nullptr);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, row.expected) << result.error->what();
    EXPECT_EQ(result.prepared, row.prepared);
    EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
    EXPECT_TRUE(fs::is_empty(dir.path()));  // a failed run leaves no file behind
  }
}

TEST(WriterPipelineSDR, HLGIsHEVCMain10WithoutTheHandOff) {
  test::TempDir dir;
  const auto source = test::mediaFixture(MediaFixture::hevc10Hlg);
  const auto built = test::buildForWriter(test::sequenceOf(source, 1, ms(500), 160, 96, DeliveryTarget::hdrHLG));
  test::RunOptions options;
  // H.264 is asked for on purpose: the HLG target decides, and the movie must come out as 10-bit
  // HEVC all the same.
  options.settings = {ExportCodec::h264(12000000), std::nullopt, ExportFileType::quickTimeMovie, DeliveryTarget::hdrHLG};
  const auto result = test::runPipeline(built, dir.path(), options);
  ASSERT_FALSE(result.error) << result.error->what();
  const auto probe = test::ffprobe(result.movie, "-show_streams -count_frames");
  const auto video = streamOf(probe, "video");
  EXPECT_EQ(video["codec_name"], "hevc");
  // The hvc1 tag means the parameter sets are in the sample description, which is the form Apple's
  // players accept.
  EXPECT_EQ(video["codec_tag_string"], "hvc1");
  EXPECT_EQ(video["profile"], "Main 10");
  EXPECT_EQ(video["pix_fmt"], "yuv420p10le");
  EXPECT_EQ(video["color_primaries"], "bt2020");
  // ffprobe's name for the HLG transfer curve.
  EXPECT_EQ(video["color_transfer"], "arib-std-b67");
  EXPECT_EQ(video["color_space"], "bt2020nc");
  EXPECT_EQ(video["nb_read_frames"], "15");
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

TEST(WriterPipelineSDR, RetimedAudioRunningPastThePictureIsReadWholeAndCutAtItsEnd) {
  auto project = test::sequenceOf(h264Source(), 1, test::ms(500), 160, 120);
  project.tracks[0].clips[0].speed = SpeedSpec(2.0);
  // 1000 ms of source at double speed fill 500 ms on the timeline, the same length as the clip had
  // before, so the picture still ends at 500 ms.
  project.tracks[0].clips[0].sourceDurationOverride = CodableCMTime(test::ms(1000));
  const auto built = test::buildForWriter(project);
  const auto end = VideoWriterPipeline::presentationEnd(*built.videoComposition(), built.composition()->duration());
  ASSERT_EQ(end, test::ms(500));
  // Makes sure the case really occurs. If the audio did not run past the picture, the durations
  // below would be right without any trimming and the test would prove nothing.
  ASSERT_TRUE(VideoWriterPipeline::needsPresentationTrim(*built.composition(), built.audioMix().get(), end));

  test::TempDir dir;
  const auto result = test::runPipeline(built, dir.path(), {});
  ASSERT_FALSE(result.error) << result.error->what();
  const auto probe = test::ffprobe(result.movie, "-show_streams -count_frames -show_format");
  EXPECT_EQ(streamOf(probe, "video")["nb_read_frames"], "15");
  const auto audio = streamOf(probe, "audio");
  ASSERT_FALSE(audio.is_null());
  // An AAC packet holds 1024 samples, about 21 ms at 48 kHz, so the tolerance covers an end
  // rounded to one packet but not a longer tail.
  EXPECT_NEAR(seconds(audio["duration"]), 0.5, 0.03);
  EXPECT_NEAR(seconds(probe["format"]["duration"]), 0.5, 0.03);
}

}  // namespace
}  // namespace tamrin
