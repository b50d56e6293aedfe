/*
 * Runs real movies through ViziVideoCompositor and checks the pixels and colour tags that come
 * out. A Composition lays its sources over one another on separate tracks, and add() gives it the
 * instructions that say which tracks to draw and for which delivery target. Instructions have to
 * be added before output() or read(), since those build the reader and pull the frames. read()
 * collects frames in memory for the pixel tests, while exported() feeds the same reader output to
 * a movie writer and returns what ffprobe finds in the file.
 */
#include <gtest/gtest.h>

#include <future>

#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/SampleBuffer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using namespace platform;
using test::MediaFixture;
using Variant = ViziVideoCompositor::Variant;

// The render size is 4:3, so the 320x240 clip made below fits at exactly half scale with no bars.
constexpr int kW = 160, kH = 120;

// 10-bit HEVC tagged Rec.709 throughout, made once per process.
const std::filesystem::path& hevc10Rec709() {
  // Both statics are initialised on the first call only, and the directory has to come first
  // because the lambda below builds its path from it.
  static const test::TempDir dir{"tamrin-fixture-709"};
  static const std::filesystem::path file = [] {
    const auto path = dir / "rec709-10bit.mov";
    // One second at 25 fps gives 25 frames, more than the 8 that the test using this clip
    // composes. The three colour flags write primaries, transfer and matrix explicitly, and the
    // hvc1 tag is the HEVC sample entry that QuickTime-style readers expect.
    test::runCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 "
                     "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error -tag:v hvc1 "
                     "-color_primaries bt709 -color_trc bt709 -colorspace bt709 '" + path.string() + "'");
    return path;
  }();
  return file;
}

// Result of one full read. The error text stays empty when the reader reports none, so it can be
// streamed into an assertion message unconditionally.
struct Composed {
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  AssetReaderStatus status;
  std::string error;
};

// Composes `sources` (one track each, from 0 s) for `duration` seconds with the given class and
// instruction layers, reading the frames back as 'l64r'.
struct Composition {
  std::vector<std::shared_ptr<Asset>> assets;
  std::shared_ptr<MutableComposition> composition = MutableComposition::make();
  std::shared_ptr<VideoComposition> video = std::make_shared<VideoComposition>();

  // Every source is inserted at time zero on a track of its own, so two sources overlap for the
  // whole duration. The tests address the tracks as 1 and 2 in the order of the sources. A source
  // without a video track throws at at(0).
  Composition(const std::vector<std::filesystem::path>& sources, Variant variant, CMTime duration) {
    for (const auto& file : sources) {
      assets.push_back(Asset::make(file));
      auto track = assets.back()->loadTracks(kCMMediaType_Video).at(0);
      composition->addMutableTrack(kCMMediaType_Video, 0)->insertTimeRange({kCMTimeZero, duration}, track, kCMTimeZero);
    }
    video->customVideoCompositorClass = ViziVideoCompositor::compositorClass(variant);
    // One output frame per 1/25 s makes frame counts follow from the duration: 8/25 s must yield 8
    // frames.
    video->frameDuration = CMTimeMake(1, 25);
    video->renderSize = CGSize{kW, kH};
  }
  void add(std::vector<CompositionLayer> layers, CMTimeRange range, DeliveryTarget target, TransitionRenderParams t = {}) {
    video->instructions.push_back(ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
        range, std::move(layers), std::vector<CompositionLayer>{}, nullptr,
        std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, target, nullptr, t)));
  }
  // Hands the reader back through the reference because the caller has to start it and keep it
  // while pulling samples. The output is fully configured and attached here, before reading
  // starts.
  std::shared_ptr<AssetReaderVideoCompositionOutput> output(std::shared_ptr<AssetReader>& reader) const {
    reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition));
    // All video tracks go in, whichever of them an instruction draws, so a single-layer
    // instruction can still run over a two-source composition.
    auto out = AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                       {kCVPixelFormatType_64RGBALE, {}, {}, {}});
    out->videoComposition = video;
    reader->addOutput(out);
    return out;
  }
  Composed read() const {
    std::shared_ptr<AssetReader> reader;
    auto out = output(reader);
    // A fatal assertion cannot be used in a function that returns a value, so a failed start is
    // only recorded here and the callers check the status as well.
    EXPECT_TRUE(reader->startReading());
    Composed c;
    while (auto sample = out->copyNextSampleBuffer()) c.frames.push_back(sample->imageBuffer());
    // The loop ends on a null sample, which by itself does not tell a finished read from a failed
    // one. The status is therefore taken after the loop.
    c.status = reader->status();
    c.error = reader->error() ? reader->error()->what() : "";
    return c;
  }
};

CompositionLayer layerOn(std::int32_t track, InputColorSpace space = InputColorSpace::rec709()) {
  CompositionLayer l;
  l.trackID = track;
  l.color.inputSpace = space;
  // One second outlasts every instruction in these tests, the longest being 10/25 s, so the clip
  // never ends inside one.
  l.clipTimeRange = {kCMTimeZero, CMTimeMake(1, 1)};
  l.transform.fitMode = ClipTransform::FitMode::fit;
  return l;
}

// Averages each channel over the frame, scaled so that 65535 becomes 1. The result is in R, G, B,
// A order.
std::array<double, 4> meanOf(const PixelBuffer& b) {
  std::array<double, 4> sum{};
  for (int y = 0; y < b.height(); ++y) {
    // Rows are found through bytesPerRow rather than the width, as a buffer may pad its rows.
    // Within a row, x counts channel values, 640 for a width of 160, and x % 4 picks the channel.
    const auto* row = reinterpret_cast<const std::uint16_t*>(b.baseAddress() + y * b.bytesPerRow());
    for (int x = 0; x < b.width() * 4; ++x) sum[x % 4] += row[x] / 65535.0;
  }
  for (auto& s : sum) s /= double(b.width()) * b.height();
  return sum;
}

TEST(FrameCompositorOnRealMedia, DecodedSourcesComposeForEveryTargetWithItsColorimetry) {
  struct Case {
    std::filesystem::path source;
    Variant variant;
    DeliveryTarget target;
    InputColorSpace space;
    // Empty means that the output must carry no transfer, primaries or matrix tag at all, which is
    // what the SDR target expects.
    std::optional<std::string> transfer;  // of the output frames
  } cases[] = {
      {test::mediaFixture(MediaFixture::h264BFrames), Variant::plain, DeliveryTarget::sdrRec709, InputColorSpace::rec709(), {}},
      {hevc10Rec709(), Variant::deepSDR, DeliveryTarget::sdrRec709, InputColorSpace::rec709(), {}},
      {test::mediaFixture(MediaFixture::prores422), Variant::deepSDR, DeliveryTarget::sdrRec709, InputColorSpace::rec709(), {}},
      {test::mediaFixture(MediaFixture::hevc10Hlg), Variant::hdr, DeliveryTarget::sdrRec709, InputColorSpace::hlg(), {}},
      {test::mediaFixture(MediaFixture::hevc10Pq), Variant::hdr, DeliveryTarget::sdrRec709, InputColorSpace::rec709(), {}},
      {test::mediaFixture(MediaFixture::hevc10Hlg), Variant::hdr, DeliveryTarget::hdrHLG, InputColorSpace::hlg(),
       kCVImageBufferTransferFunction_ITU_R_2100_HLG},
      {test::mediaFixture(MediaFixture::h264BFrames), Variant::hdr, DeliveryTarget::hdrPQ, InputColorSpace::rec709(),
       kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.filename().string() + " → " + std::string(rawValue(c.target)));
    Composition composition({c.source}, c.variant, CMTimeMake(8, 25));
    composition.add({layerOn(1, c.space)}, {kCMTimeZero, CMTimeMake(8, 25)}, c.target);
    const auto out = composition.read();
    // Checked before the frame count so that a failed read shows the reader's error and not just a
    // wrong number. A fatal failure here also skips the remaining cases.
    ASSERT_EQ(out.status, AssetReaderStatus::completed) << out.error;
    ASSERT_EQ(out.frames.size(), 8u);
    for (const auto& frame : out.frames) {
      EXPECT_EQ(frame->pixelFormatType(), kCVPixelFormatType_64RGBALE);
      EXPECT_EQ(frame->width(), kW);
      const auto tags = frame->colorTags();
      EXPECT_EQ(tags.transferFunction, c.transfer);
      // Mastering and light-level data describe the source picture, so they must not travel on to
      // a composed frame, HDR targets included.
      EXPECT_FALSE(tags.masteringDisplayColorVolume);
      EXPECT_FALSE(tags.contentLightLevelInfo);
      if (c.transfer) {
        EXPECT_EQ(tags.colorPrimaries, std::string(kCVImageBufferColorPrimaries_ITU_R_2020));
        EXPECT_EQ(tags.yCbCrMatrix, std::string(kCVImageBufferYCbCrMatrix_ITU_R_2020));
      } else {
        EXPECT_FALSE(tags.colorPrimaries);
        EXPECT_FALSE(tags.yCbCrMatrix);
      }
      const auto mean = meanOf(*frame);
      // The tolerance is tight enough to catch one bad pixel: a single clear one among 19200
      // lowers the mean by about 5e-5.
      EXPECT_NEAR(mean[3], 1, 1e-6);
      EXPECT_GT(mean[0] + mean[1] + mean[2], 0.3);  // the test pattern, not black
    }
  }
}

TEST(FrameCompositorOnRealMedia, ADissolveBetweenAnSDRAndAnHLGClipMixesThePictures) {
  const auto sdr = test::mediaFixture(MediaFixture::h264BFrames), hlg = test::mediaFixture(MediaFixture::hevc10Hlg);
  const CMTimeRange span{kCMTimeZero, CMTimeMake(10, 25)};
  // Renders one clip alone, but from the same two-source composition and span as the dissolve, so
  // frame 5 shows the same source moment in all three renders.
  const auto only = [&](int track, InputColorSpace space) {
    Composition c({sdr, hlg}, Variant::hdr, CMTimeMake(10, 25));
    c.add({layerOn(track, space)}, span, DeliveryTarget::sdrRec709);
    return c.read().frames.at(5);
  };
  Composition both({sdr, hlg}, Variant::hdr, CMTimeMake(10, 25));
  // Two layers in one instruction with default transition parameters give the dissolve. Frame 5
  // lies at 5/25 s of a 10/25 s span, hence the fraction 0.5.
  both.add({layerOn(1), layerOn(2, InputColorSpace::hlg())}, span, DeliveryTarget::sdrRec709);
  const auto mixed = both.read();
  ASSERT_EQ(mixed.status, AssetReaderStatus::completed) << mixed.error;
  const auto a = meanOf(*only(1, InputColorSpace::rec709())), b = meanOf(*only(2, InputColorSpace::hlg()));
  const auto m = meanOf(*mixed.frames.at(5));  // fraction 0.5
  // Averaging is linear, so the mean of an even mix equals the average of the two means, and no
  // pixel-by-pixel comparison is needed.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[i], (a[i] + b[i]) / 2, 0.01) << i;
}

// Writes composed frames to a movie with the export's colour settings and reads its tags back.
nlohmann::json exported(const Composition& composition, const std::filesystem::path& file, VideoOutputSettings settings) {
  std::shared_ptr<AssetReader> reader;
  auto out = composition.output(reader);
  auto writer = AssetWriter::make(file, AVFileTypeQuickTimeMovie);
  auto input = AssetWriterInput::make(kCMMediaType_Video, settings);
  // The pixel format and size match what output() delivers, so frames are appended without
  // conversion in between.
  auto adaptor = AssetWriterInputPixelBufferAdaptor::make(input, {kCVPixelFormatType_64RGBALE, kW, kH, {}});
  writer->addInput(input);
  EXPECT_TRUE(reader->startReading());
  EXPECT_TRUE(writer->startWriting());
  writer->startSessionAtSourceTime(kCMTimeZero);
  std::promise<void> done;
  // Set at the end of the samples so that a further run of the callback does nothing; a second
  // set_value on the promise would throw.
  bool finished = false;
  auto queue = std::make_shared<DispatchQueue>("test.export");
  input->requestMediaDataWhenReady(queue, [&] {
    // Appends only while the input accepts data. When it is full the callback returns, and it is
    // called again once there is room.
    while (!finished && input->isReadyForMoreMediaData()) {
      auto sample = out->copyNextSampleBuffer();
      if (!sample) {
        finished = true;
        input->markAsFinished();
        done.set_value();
        return;
      }
      adaptor->appendPixelBuffer(sample->imageBuffer(), sample->presentationTimeStamp());
    }
  });
  // The callback uses locals by reference and finishWriting must follow the last append, so the
  // function blocks here until the input is marked finished.
  done.get_future().wait();
  std::promise<void> closed;
  writer->finishWriting([&] { closed.set_value(); });
  closed.get_future().wait();
  EXPECT_EQ(writer->status(), AssetWriterStatus::completed);
  // Reading is limited to the start of the first video stream. Frames are requested besides
  // streams because SEI side data shows up on a decoded frame.
  return test::ffprobe(file, "-show_streams -show_frames -read_intervals %+#1 -select_streams v:0");
}

TEST(FrameCompositorOnRealMedia, ExportedMoviesCarryTheTargetsTagsAndNoSourceMasteringData) {
  test::TempDir dir{"tamrin-compositor-export"};
  const auto pq = test::mediaFixture(MediaFixture::hevc10Pq);  // carries mastering and light-level data
  const CMTimeRange span{kCMTimeZero, CMTimeMake(5, 25)};
  VideoOutputSettings hevc;
  hevc.codec = AVVideoCodecTypeHEVC;
  hevc.compressionProperties = VideoCompressionProperties{};
  // Main10 keeps 10 bits per sample. These settings serve both exports, with only the colour
  // properties replaced in between.
  hevc.compressionProperties->profileLevel = kVTProfileLevel_HEVC_Main10_AutoLevel;

  Composition sdr({pq}, Variant::hdr, span.duration);
  sdr.add({layerOn(1)}, span, DeliveryTarget::sdrRec709);
  hevc.colorProperties = VideoColorProperties{"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"};
  const auto a = exported(sdr, dir / "sdr.mov", hevc);
  EXPECT_EQ(a["streams"][0]["color_transfer"], "bt709");
  EXPECT_EQ(a["streams"][0]["color_primaries"], "bt709");
  // Neither the container nor the stream's SEI says anything of the source's HDR10 metadata.
  for (const auto* where : {&a["streams"][0], &a["frames"][0]}) {
    // A missing list becomes an empty array, so a file with no side data at all passes.
    for (const auto& entry : where->value("side_data_list", nlohmann::json::array())) {
      EXPECT_NE(entry["side_data_type"], "Mastering display metadata");
      EXPECT_NE(entry["side_data_type"], "Content light level metadata");
    }
  }

  Composition hlg({test::mediaFixture(MediaFixture::hevc10Hlg)}, Variant::hdr, span.duration);
  hlg.add({layerOn(1, InputColorSpace::hlg())}, span, DeliveryTarget::hdrHLG);
  hevc.colorProperties = VideoColorProperties{"ITU_R_2020", "ITU_R_2100_HLG", "ITU_R_2020"};
  const auto b = exported(hlg, dir / "hlg.mov", hevc);
  // ffprobe's name for the HLG transfer function; bt2020nc below is the non-constant-luminance
  // BT.2020 matrix.
  EXPECT_EQ(b["streams"][0]["color_transfer"], "arib-std-b67");
  EXPECT_EQ(b["streams"][0]["color_primaries"], "bt2020");
  EXPECT_EQ(b["streams"][0]["color_space"], "bt2020nc");
}

}  // namespace
}  // namespace tamrin
