// The HDR10 PQ path on real media: the movie as ffprobe reads it, and its stall and failure paths
// through thin wrappers around the real encoder session and writer input. Stall tests run on a
// clock a thousand times faster than the machine's, so the product's 30 s pass in 30 ms.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Engine/Export/HardwareEncodeContract.h"
#include "Engine/Export/LogCapture.h"
#include "Engine/Export/WriterPipelineFixtures.h"
#include "Platform/Codec/CompressionSession.h"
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
namespace VWP = VideoWriterPipeline;

// Handed to a frame's output handler by the wrapped session; the expected log line below contains
// the same number.
constexpr OSStatus kFrameEncodingFailed = -12904;

class FastClock final : public Clock {
 public:
  TimePoint now() const override {
    const auto real = std::chrono::steady_clock::now() - start_;
    // Scaling is done on the elapsed time since construction: 30 ms of real time reads as 30 s.
    // Each FastClock therefore starts near zero.
    return TimePoint(std::chrono::duration_cast<Duration>(real * 1000));
  }
  // Wall time is left unscaled; just the monotonic reading runs fast.
  WallTimePoint wallNow() const override { return Clock::system().wallNow(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

VWP::Environment fastEnvironment(const FastClock& clock) {
  VWP::Environment environment;
  // The environment holds the clock's address, so the clock must outlive the run that uses this
  // environment.
  environment.clock = &clock;
  environment.permitPollInterval = environment.flushPollInterval = environment.drainPollInterval = 0.002;
  environment.gracePollInterval = 0.001;
  return environment;
}

// 320×240 PQ HEVC, `count` back-to-back seconds, with 0.5 s of voice when asked.
VideoProject pqProject(int count, bool withAudio) {
  auto p = test::sequenceOf(test::mediaFixture(MediaFixture::hevc10Pq), count, test::sec(1), 320, 240,
                            DeliveryTarget::hdrPQ);
  if (withAudio) {
    // The voice ends at 500 ms while the video lasts at least a second, so the audio track runs
    // out well before the pictures do.
    p.tracks.push_back(test::trackOf(VideoTrack::Kind::audio,
                                     {test::sourceClip(test::mediaFixture(MediaFixture::wavStereo), ms(0), ms(500))}));
  }
  return p;
}

test::RunOptions pqOptions() {
  test::RunOptions options;
  // The codec asked for is H.264, yet the movie test expects HEVC: with the hdrPQ delivery target,
  // the target decides the encoder.
  options.settings = {ExportCodec::h264(8000000), std::nullopt, ExportFileType::quickTimeMovie, DeliveryTarget::hdrPQ};
  return options;
}

// The real session underneath, with what a test needs to see or change.
class WrappedSession final : public VWP::EncoderSession {
 public:
  struct Behaviour {
    bool holdEveryFrame = false;          // nothing comes out until completeFrames
    int failFrame = -1;                   // this frame's handler reports a failure
    std::shared_future<void> flushGate;   // completeFrames waits for it when set
  };
  WrappedSession(std::shared_ptr<VWP::EncoderSession> real, Behaviour behaviour)
      : real_(std::move(real)), behaviour_(std::move(behaviour)) {}

  OSStatus setProperty(const std::string& key, const AttachmentValue& value) override {
    return real_->setProperty(key, value);
  }
  OSStatus prepareToEncodeFrames() override { return real_->prepareToEncodeFrames(); }
  OSStatus encodeFrame(std::shared_ptr<PixelBuffer> image, const CMTime& pts, const CMTime& duration,
                       OutputHandler handler) override {
    // Counts from zero, so failFrame = 5 hits the sixth frame. The default of -1 matches no index.
    // The counter is a plain int, which relies on encodeFrame calls not overlapping.
    const int index = frames_++;
    if (index == behaviour_.failFrame) {
      // The failure arrives through the handler, while the call itself reports success. This
      // exercises the callback's error path rather than the check on encodeFrame's return value.
      handler(kFrameEncodingFailed, nullptr);
      return noErr;
    }
    if (behaviour_.holdEveryFrame) {
      // Keeps the image and its handler alive and reports success, so the pipeline sees a frame
      // accepted with no output until it flushes.
      held_.push_back({std::move(image), pts, duration, std::move(handler)});
      return noErr;
    }
    return real_->encodeFrame(std::move(image), pts, duration, std::move(handler));
  }
  OSStatus completeFrames() override {
    // Counted before the wait, so a flush that is stuck on the gate still shows up in the total.
    ++flushes;
    // A default shared_future has no state to wait on, hence the check: rows without a gate go
    // straight on.
    if (behaviour_.flushGate.valid()) behaviour_.flushGate.wait();
    for (auto& frame : held_) {
      // Held frames reach the real encoder in the order they came in, and the first refusal ends
      // the flush with its status.
      if (const auto status = real_->encodeFrame(frame.image, frame.pts, frame.duration, frame.handler); status != noErr) {
        return status;
      }
    }
    // Emptied before the real flush, so the next one submits just the frames that arrived since.
    held_.clear();
    return real_->completeFrames();
  }
  void invalidate() override {
    ++invalidations;
    // Kept so the stalled-flush row can check that the session was torn down by a thread other
    // than the test's.
    invalidatedOn = std::this_thread::get_id();
    real_->invalidate();
  }

  // Atomic because the test thread polls these counts while a worker may still be inside the
  // session.
  std::atomic<int> flushes = 0;
  std::atomic<int> invalidations = 0;
  std::thread::id invalidatedOn;

 private:
  struct Held {
    std::shared_ptr<PixelBuffer> image;
    CMTime pts, duration;
    OutputHandler handler;
  };
  std::shared_ptr<VWP::EncoderSession> real_;
  Behaviour behaviour_;
  int frames_ = 0;
  std::vector<Held> held_;
};

// The wrapped session of the run, once the run made it.
using SessionSlot = std::shared_ptr<std::shared_ptr<WrappedSession>>;
// The outer pointer is shared between the test and the hook, and the inner one stays null until
// the pipeline calls wrapEncoder. Dereference it twice, and just after a run that got as far as
// making its encoder.
SessionSlot wrapInto(VWP::Environment& environment, WrappedSession::Behaviour behaviour) {
  auto slot = std::make_shared<std::shared_ptr<WrappedSession>>();
  // The slot and the behaviour are captured by value, since the hook is called long after this
  // function has returned.
  environment.wrapEncoder = [slot, behaviour](std::shared_ptr<VWP::EncoderSession> real) {
    *slot = std::make_shared<WrappedSession>(std::move(real), behaviour);
    return std::shared_ptr<VWP::EncoderSession>(*slot);
  };
  return slot;
}

// 'l64r' frames of a movie's video track, or of a composition's compositor.
std::vector<std::shared_ptr<PixelBuffer>> wideFrames(const std::shared_ptr<AssetReader>& reader,
                                                     const std::shared_ptr<AssetReaderOutput>& output) {
  // The output is attached before reading starts, then drained until it returns no more samples.
  // The frames are kept in the order the reader delivers them.
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  while (auto sample = output->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
  return frames;
}

// Gives the mean colour difference as a fraction of the 16-bit range: 0 for equal pictures, and
// about 0.01 when each colour value is off by 655. The second buffer must be at least as large as
// the first, whose size sets the loops.
double meanWideDifference(PixelBuffer& a, PixelBuffer& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    // Rows are found through each buffer's own bytesPerRow, because padding may make a row longer
    // than its pixels and may differ between the two.
    const auto* ra = reinterpret_cast<const std::uint16_t*>(a.baseAddress() + y * a.bytesPerRow());
    const auto* rb = reinterpret_cast<const std::uint16_t*>(b.baseAddress() + y * b.bytesPerRow());
    // Four values make up a pixel and the fourth is alpha, which is skipped. That is why the
    // divisor below counts three values per pixel.
    for (int x = 0; x < a.width() * 4; ++x) sum += x % 4 == 3 ? 0 : std::abs(int(ra[x]) - int(rb[x]));
  }
  return sum / (3.0 * a.width() * a.height() * 65535);
}

// Reads the finished movie in two ways: ffprobe for the stream and frame metadata, then the
// pipeline's own reader for the pictures.
TEST(WriterPipelineHDR10, PQMovieIsHvc1Main10WithHDR10SignallingAndItsAudio) {
  test::TempDir dir;
  const auto built = test::buildForWriter(pqProject(2, true));
  auto options = pqOptions();
  const auto result = test::runPipeline(built, dir.path(), options);
  ASSERT_FALSE(result.error) << result.error->what();
  // This path was passed to the run as its output, but the writer must use the destination
  // returned by the prepare callback instead.
  EXPECT_FALSE(fs::exists(dir / "unused.mov"));
  const auto probe = test::ffprobe(result.movie, "-show_streams -count_frames -show_format");
  nlohmann::json video, audio;
  // The conditional picks which variable to assign to. Anything that is not video lands in audio,
  // which suits a movie with one stream of each kind.
  for (const auto& stream : probe["streams"]) (stream["codec_type"] == "video" ? video : audio) = stream;
  EXPECT_EQ(video["codec_name"], "hevc");
  EXPECT_EQ(video["codec_tag_string"], "hvc1");
  EXPECT_EQ(video["profile"], "Main 10");
  EXPECT_EQ(video["pix_fmt"], "yuv420p10le");
  EXPECT_EQ(video["color_range"], "tv");
  EXPECT_EQ(video["color_primaries"], "bt2020");
  EXPECT_EQ(video["color_transfer"], "smpte2084");
  EXPECT_EQ(video["color_space"], "bt2020nc");
  // Two one-second clips give 60 frames, thus 30 a second. ffprobe writes this count as a string,
  // unlike the channel count below.
  EXPECT_EQ(video["nb_read_frames"], "60");
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 0.05);
  ASSERT_FALSE(audio.is_null());
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["channels"], 2);
  EXPECT_EQ(audio["sample_rate"], "48000");

  // The interval limits ffprobe to the start of the video, which is enough since the HDR10 side
  // data is looked up on the first frame.
  const auto frames = test::ffprobe(result.movie, "-select_streams v -read_intervals %+#1 -show_frames");
  bool mastering = false, light = false;
  for (const auto& side : frames["frames"][0]["side_data_list"]) {
    if (side["side_data_type"] == "Mastering display metadata") {
      mastering = true;
      // Luminance is stored in steps of 1/10000 cd/m², so these fractions mean a peak of 1000 and
      // a black level of 0.0001.
      EXPECT_EQ(side["max_luminance"], "10000000/10000");
      EXPECT_EQ(side["min_luminance"], "1/10000");
    }
    if (side["side_data_type"] == "Content light level metadata") {
      light = true;
      EXPECT_EQ(side["max_content"], 1000);
      EXPECT_EQ(side["max_average"], 400);
    }
  }
  EXPECT_TRUE(mastering && light) << frames.dump();
  // There is one report for each of the 60 frames, and the first is zero.
  ASSERT_EQ(result.progress.size(), 60u);
  EXPECT_EQ(result.progress.front(), 0.0);

  // The pictures are the compositor's, through one 10-bit 4:2:0 encode.
  const PixelBufferAttributes wide{kCVPixelFormatType_64RGBALE, {}, {}, {}};
  auto movie = AssetReader::make(Asset::make(result.movie));
  const auto written = wideFrames(
      movie, AssetReaderTrackOutput::make(movie->asset()->loadTracks(kCMMediaType_Video).at(0), wide));
  // Reads the same composition without any encoder, giving the reference pictures to compare the
  // movie with.
  auto composed = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video), wide);
  composed->videoComposition = built.videoComposition();
  const auto rendered = wideFrames(AssetReader::make(std::shared_ptr<const MutableComposition>(built.composition())), composed);
  // Fatal on mismatch because the loop uses the same indices in both lists.
  ASSERT_EQ(written.size(), rendered.size());
  // With 30 frames to a clip, frame 31 is the second one of the second clip. The samples thus
  // cover both clips as well as the two ends of the movie.
  for (const std::size_t i : std::vector<std::size_t>{0, 31, written.size() - 1}) {
    EXPECT_LT(meanWideDifference(*written[i], *rendered[i]), 0.02) << "frame " << i;  // the encode alone stays near 1%
  }
}

TEST(WriterPipelineHDR10, AMissingEncoderRefusesBeforeAnySessionOrWriter) {
  // Makes the hardware probe answer that no encoder exists, whatever the machine running the test
  // has.
  HardwareEncodeContract::setProbeForTesting([](auto, auto, auto) { return HardwareEncodeContract::kCouldNotFindVideoEncoder; });
  test::TempDir dir;
  auto options = pqOptions();
  bool wrapped = false;
  options.environment.wrapEncoder = [&](std::shared_ptr<VWP::EncoderSession> real) {
    wrapped = true;
    return real;
  };
  const auto result = test::runPipeline(test::buildForWriter(pqProject(1, false)), dir.path(), options);
  // The probe is global state, so it is restored before the assertions, one of which could leave
  // the test early and affect later ones.
  HardwareEncodeContract::setProbeForTesting(nullptr);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(*result.error, ExportError::hardwareEncoderRequired("HEVC Main10"));
  EXPECT_FALSE(wrapped);
  // The refusal must come before the destination is requested, which is also why the directory
  // stays empty.
  EXPECT_FALSE(result.prepared);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WriterPipelineHDR10, AnEncoderThatHoldsEveryFrameIsFlushedAtTheFrontierAndTheMovieIsWhole) {
  test::TempDir dir;
  auto options = pqOptions();
  // No output appears until a flush, so the run can finish just by flushing on its own. The 60
  // frames leave in groups of 24, 24 and a last 12.
  auto session = wrapInto(options.environment, {.holdEveryFrame = true});
  const auto result = test::runPipeline(test::buildForWriter(pqProject(2, false)), dir.path(), options);
  ASSERT_FALSE(result.error) << result.error->what();
  EXPECT_GE((*session)->flushes, 3);  // two frontier flushes of 24, then the final one
  EXPECT_EQ((*session)->invalidations, 1);
  const auto probe = test::ffprobe(result.movie, "-show_streams -count_frames");
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "60");
}

TEST(WriterPipelineHDR10, FailuresAndStalls) {
  struct Row {
    const char* name;
    WrappedSession::Behaviour behaviour;
    bool writerStops;
    bool cancelMidway;
    ExportError expected;
    std::string logged;
    int flushes;  // -1: not checked
  };
  // Both promises live outside the loop, so blocked workers can still wait on them after a run
  // returns. A promise can be fulfilled once: at most one row may set a flush count of 0 or more,
  // and at most one may set writerStops.
  std::promise<void> releaseFlush, releaseWriter;
  const auto flushGate = releaseFlush.get_future().share();
  const auto writerGate = releaseWriter.get_future().share();
  const Row rows[] = {
      {"frame 5 fails in the encoder", {.failFrame = 5}, false, false, ExportError(Case::encoderFailed),
       "VTCompressionSession callback failed: -12904", -1},
      {"cancelled while frames flow", {}, false, true, ExportError(Case::cancelled), "", -1},
      {"a frontier flush that never returns", {.holdEveryFrame = true, .flushGate = flushGate}, false, false,
       ExportError(Case::pipelineStalled), "HDR10 export stalled: encoder frontier flush made no progress for 30s", 1},
      {"a writer that stops taking samples", {}, true, false, ExportError(Case::pipelineStalled),
       "HDR10 export stalled: no encoded frame left the pipeline for 30s", -1},
  };
  // Built once and shared by the rows, which run one after another. It includes audio, so the
  // failures also have an audio track to shut down.
  const auto built = test::buildForWriter(pqProject(2, true));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared ahead of the options so that it outlives the environment pointing to it.
    FastClock clock;
    test::TempDir dir;
    auto options = pqOptions();
    // Real flushes take longer than 30 ms: only the stall rows run on the fast clock.
    if (row.expected == ExportError(Case::pipelineStalled)) options.environment = fastEnvironment(clock);
    // Must follow the fast environment above, which replaces the whole structure and would discard
    // a wrapper installed earlier.
    auto session = wrapInto(options.environment, row.behaviour);
    if (row.writerStops) {
      // The counter sits behind a shared pointer because copying a std::function copies its
      // captures; copies of the hook must still count together.
      options.environment.appendEncodedVideo = [writerGate, taken = std::make_shared<std::atomic<int>>(0)](
                                                   const std::shared_ptr<SampleBuffer>& sample,
                                                   const VWP::Environment::Append& append) {
        // Three samples go through and the fourth blocks until the writer gate opens, so the
        // writer stalls after it has begun.
        if (++*taken > 3) writerGate.wait();
        return append(sample);
      };
    }
    if (row.cancelMidway) {
      options.onProgress = [](double fraction, CancelFlag& flag) {
        if (fraction > 0.3) flag.cancel();
      };
    }
    // Starts capturing before the run, since the message is logged while the pipeline is working.
    test::LogCapture log;
    const auto result = test::runPipeline(built, dir.path(), options);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, row.expected) << result.error->what();
    EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
    if (row.flushes >= 0) {
      EXPECT_EQ((*session)->flushes, row.flushes);  // no final flush after the stall
      EXPECT_EQ((*session)->invalidations, 0);      // left to the flush's worker
      // The run has already returned with the flush still blocked. Opening the gate lets that
      // worker finish and invalidate the session, which is what the next lines wait for.
      releaseFlush.set_value();
      // Polls every millisecond for up to 60000 rounds, roughly a minute, and stops as soon as the
      // invalidation is seen.
      for (int i = 0; i < 60000 && (*session)->invalidations == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ((*session)->invalidations, 1);
      EXPECT_NE((*session)->invalidatedOn, std::this_thread::get_id());
    } else {
      // When no flush is stuck, the session must already be invalidated, exactly once, by the time
      // the run returns.
      EXPECT_EQ((*session)->invalidations, 1);
    }
    // Has to come before the wait on the directory: the fourth append is still blocked on this
    // gate and the writer cannot finish until it returns.
    if (row.writerStops) releaseWriter.set_value();
    // No movie is left behind once the writer let go.
    for (int i = 0; i < 60000 && !fs::is_empty(dir.path()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

// An encoder that refuses one of the HDR10 properties: no movie that lacks its signalling.
class RefusingSession final : public VideoWriterPipeline::EncoderSession {
 public:
  RefusingSession(std::shared_ptr<EncoderSession> real, std::string refused)
      : real_(std::move(real)), refused_(std::move(refused)) {}
  OSStatus setProperty(const std::string& key, const AttachmentValue& value) override {
    // Just the chosen key is turned down. Other properties reach the real encoder, so a failed
    // start can be traced to that one key.
    return key == refused_ ? kVTPropertyNotSupportedErr : real_->setProperty(key, value);
  }
  OSStatus prepareToEncodeFrames() override { return real_->prepareToEncodeFrames(); }
  OSStatus encodeFrame(std::shared_ptr<PixelBuffer> image, const CMTime& pts, const CMTime& duration,
                       OutputHandler handler) override {
    return real_->encodeFrame(std::move(image), pts, duration, std::move(handler));
  }
  OSStatus completeFrames() override { return real_->completeFrames(); }
  void invalidate() override {
    ++invalidations;
    real_->invalidate();
  }
  // A plain int is enough here, as the test reads it after the run has returned.
  int invalidations = 0;

 private:
  std::shared_ptr<EncoderSession> real_;
  std::string refused_;
};

// A composition with audio never becomes an HDR10 movie without it, or with it cut short.
TEST(WriterPipelineHDR10, AudioRefusalsAndAFailedAudioDrainFailTheExport) {
  struct Row {
    const char* name;
    // Changes one hook in a fresh environment for each row, so no row inherits another's refusal.
    std::function<void(VWP::Environment&)> setUp;
    ExportError expected;
  };
  // The first two hooks ignore the bool they receive and refuse outright. The expected errors
  // differ by side: a reader refusal and a writer refusal must stay distinguishable.
  const Row rows[] = {
      {"the reader refuses the audio output", [](VWP::Environment& e) { e.admitAudioOutput = [](bool) { return false; }; },
       ExportError(Case::readerInitFailed)},
      {"the writer refuses the audio input", [](VWP::Environment& e) { e.admitAudioInput = [](bool) { return false; }; },
       ExportError(Case::writerInitFailed)},
      {"the writer stops taking audio",
       [](VWP::Environment& e) {
         e.appendAudio = [taken = std::make_shared<std::atomic<int>>(0)](const std::shared_ptr<SampleBuffer>& sample,
                                                                        const VWP::Environment::Append& append) {
           // Samples one and two are passed on. From the third, the comparison is false and the
           // short circuit skips append, so the hook reports failure without touching the real
           // writer.
           return ++*taken <= 2 && append(sample);
         };
       },
       ExportError(Case::writerFailed)},
  };
  // Audio is requested because the hooks in these rows act on the audio path alone.
  const auto built = test::buildForWriter(pqProject(1, true));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    auto options = pqOptions();
    row.setUp(options.environment);
    const auto result = test::runPipeline(built, dir.path(), options);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, row.expected) << result.error->what();
    // A movie with part of its audio must not remain, even in the third row, where two samples had
    // already been offered to the writer.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(WriterPipelineHDR10, ARefusedHDR10PropertyFailsTheEncoderStart) {
  const auto built = test::buildForWriter(pqProject(1, false));
  // One run for each signalling property: the transfer function, the mastering display volume and
  // the content light level. Refusing a single one must be enough to stop the export.
  for (const char* key : {kVTCompressionPropertyKey_TransferFunction, kVTCompressionPropertyKey_MasteringDisplayColorVolume,
                          kVTCompressionPropertyKey_ContentLightLevelInfo}) {
    SCOPED_TRACE(key);
    test::TempDir dir;
    auto options = pqOptions();
    std::shared_ptr<RefusingSession> session;
    // Capturing by reference works because runPipeline blocks, so the key and the session variable
    // outlive the call to this hook.
    options.environment.wrapEncoder = [&](std::shared_ptr<VWP::EncoderSession> real) {
      session = std::make_shared<RefusingSession>(std::move(real), key);
      return std::shared_ptr<VWP::EncoderSession>(session);
    };
    const auto result = test::runPipeline(built, dir.path(), options);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, ExportError(Case::encoderInitFailed));
    // The encoder is configured before the destination is requested, so a refused property leaves
    // no file to remove.
    EXPECT_FALSE(result.prepared);
    // Fatal if the hook was not reached, since the next line dereferences the session.
    ASSERT_TRUE(session);
    // A session that was created but failed to start must still be invalidated, and exactly once.
    EXPECT_EQ(session->invalidations, 1);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace tamrin
