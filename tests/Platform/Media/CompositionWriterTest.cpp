/*
 * Checks whole exports: a composition is rendered and mixed by an AssetReader, encoded by an
 * AssetWriter, and the resulting file is then examined with ffprobe and by decoding frames again.
 * makeTimeline builds the input and exportTimeline drives both ends, keeping the rendered buffers
 * so that decoded frames can be compared with them. The other tests drive the writer or an export
 * session directly, covering cancelling, refused destinations and passed-through video. Order
 * matters throughout: inputs are added before startWriting, the session starts before media is
 * appended, and each input is marked finished before finishWriting.
 */
#include "Platform/Media/AssetWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetExportSession.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/VideoComposition.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

using tamrin::test::ffprobe;
using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;
using tamrin::test::TempDir;

// Averages the offered frames (a cross-dissolve at one half), black where there are none.
class AverageCompositor : public CustomVideoCompositor {
 public:
  // The render format: BGRA, or else 16-bit 'l64r', which is how any other value is treated when
  // drawing.
  explicit AverageCompositor(FourCharCode format) : format_(format) {}
  PixelBufferAttributes sourcePixelBufferAttributes() const override { return {kCVPixelFormatType_32BGRA, {}, {}, {}}; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override { return {format_, {}, {}, {}}; }
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    auto out = request->renderContext().newPixelBuffer();
    std::vector<std::shared_ptr<PixelBuffer>> sources;
    // A source track may have no frame at the requested time. Those are left out here, so the
    // average divides by the frames present and not by the number of tracks.
    for (auto id : request->sourceTrackIDs())
      if (auto frame = request->sourceFrameByTrackID(id)) sources.push_back(frame);
    for (int y = 0; y < out->height(); ++y) {
      for (int x = 0; x < out->width(); ++x) {
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (const auto& s : sources) {
            // Clamped to the last column and row, so a source smaller than the output repeats its
            // edge instead of being read out of bounds.
            const int sx = std::min(x, s->width() - 1), sy = std::min(y, s->height() - 1);
            sum += s->baseAddress()[sy * s->bytesPerRow() + sx * 4 + c];
          }
          // Alpha is always opaque. The check for no sources gives black and also keeps the
          // division from being by zero. The average rounds down: 100 and 51 give 75.
          const int value = c == 3 ? 255 : (sources.empty() ? 0 : sum / static_cast<int>(sources.size()));
          if (format_ == kCVPixelFormatType_32BGRA) {
            out->baseAddress()[y * out->bytesPerRow() + x * 4 + c] = static_cast<std::uint8_t>(value);
          } else {  // 'l64r' is R, G, B, A
            // `c` counts in BGRA order, so blue 0 goes to place 2, green stays at 1 and red 2 goes
            // to place 0.
            const int channel = c == 3 ? 3 : 2 - c;
            auto* row = reinterpret_cast<std::uint16_t*>(out->baseAddress() + y * out->bytesPerRow());
            // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and full
            // white stays full white. channel() divides by the same number.
            row[x * 4 + channel] = static_cast<std::uint16_t>(value * 257);
          }
        }
      }
    }
    request->finishWithComposedVideoFrame(out);
  }

 private:
  FourCharCode format_;
};

// The default initialisers give each Timeline its own three objects. The same one can be exported
// more than once, as the HEVC and ProRes test does.
struct Timeline {
  std::shared_ptr<MutableComposition> composition = MutableComposition::make();
  std::shared_ptr<VideoComposition> video = std::make_shared<VideoComposition>();
  std::shared_ptr<AudioMix> mix = std::make_shared<AudioMix>();
};

// Two overlapping copies of the 2 s fixture: 0…2 s on track 1, 1.5…3.5 s on track 2, so frames in
// 1.5…2 s average both; audio the same way with a fade-in on the second.
Timeline makeTimeline(FourCharCode renderFormat) {
  Timeline t;
  auto asset = Asset::make(mediaFixture(MediaFixture::h264BFrames));
  auto video = asset->loadTracks(kCMMediaType_Video).at(0);
  auto audio = asset->loadTracks(kCMMediaType_Audio).at(0);
  const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, CMTimeMake(2, 1));
  auto v1 = t.composition->addMutableTrack(kCMMediaType_Video, 0);
  auto v2 = t.composition->addMutableTrack(kCMMediaType_Video, 0);
  auto a1 = t.composition->addMutableTrack(kCMMediaType_Audio, 0);
  auto a2 = t.composition->addMutableTrack(kCMMediaType_Audio, 0);
  v1->insertTimeRange(whole, video, kCMTimeZero);
  v2->insertTimeRange(whole, video, CMTimeMake(3, 2));
  a1->insertTimeRange(whole, audio, kCMTimeZero);
  a2->insertTimeRange(whole, audio, CMTimeMake(3, 2));
  t.video->customVideoCompositorClass =
      CustomVideoCompositorClass{"average", [renderFormat] { return std::make_shared<AverageCompositor>(renderFormat); }};
  t.video->frameDuration = CMTimeMake(1, 25);
  // The same 320×240 that exportTimeline gives the pixel buffer adaptor and that the encoder
  // settings name; they have to change together.
  t.video->renderSize = CGSize{320, 240};
  auto instruction = std::make_shared<VideoCompositionInstruction>();
  // One instruction spans the whole 3.5 s, so the compositor also gets the stretches where a
  // single track has media. On the 25 fps grid frames 38…49 have both.
  instruction->timeRange = CMTimeRangeMake(kCMTimeZero, CMTimeMake(7, 2));
  t.video->instructions.push_back(instruction);
  auto fade = std::make_shared<AudioMixInputParameters>(a2->trackID());
  // The gain climbs from 0 at 1.5 s through 0.5 at 1.75 s to 1 at 2 s, and stays there. The first
  // audio track has no parameters of its own.
  fade->setVolumeRamp(0, 1, CMTimeRangeMake(CMTimeMake(3, 2), CMTimeMake(1, 2)));
  t.mix->inputParameters.push_back(fade);
  return t;
}

// What an export leaves to check. `rendered` holds the buffers as they went to the encoder, so its
// index is the frame number in the file. The writer is kept for its status and error.
struct Written {
  std::filesystem::path file;
  std::shared_ptr<AssetWriter> writer;
  std::vector<std::shared_ptr<PixelBuffer>> rendered;
};

// Reads the composition and writes it, as the export pipeline does: a drain per input on its
// own queue, pulled by the writer's readiness.
Written exportTimeline(const Timeline& t, const std::filesystem::path& file, const std::string& fileType,
                       VideoOutputSettings settings, FourCharCode readFormat, bool withAudio = true) {
  Written w{file, nullptr, {}};
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(t.composition));
  auto videoOut = AssetReaderVideoCompositionOutput::make(t.composition->tracks(kCMMediaType_Video),
                                                          {readFormat, {}, {}, {}});
  videoOut->videoComposition = t.video;
  reader->addOutput(videoOut);
  std::shared_ptr<AssetReaderAudioMixOutput> audioOut;
  if (withAudio) {
    audioOut = AssetReaderAudioMixOutput::make(t.composition->tracks(kCMMediaType_Audio), {});
    audioOut->audioMix = t.mix;
    reader->addOutput(audioOut);
  }
  w.writer = AssetWriter::make(file, fileType);
  auto videoIn = AssetWriterInput::make(kCMMediaType_Video, settings);
  auto adaptor = AssetWriterInputPixelBufferAdaptor::make(videoIn, {readFormat, 320, 240, {}});
  w.writer->addInput(videoIn);
  std::shared_ptr<AssetWriterInput> audioIn;
  if (withAudio) {
    audioIn = AssetWriterInput::make(kCMMediaType_Audio,
                                     AudioEncoderSettings{kAudioFormatMPEG4AAC, 2, 48000.0, 192000});
    w.writer->addInput(audioIn);
  }
  // Reading and writing both have to be under way, and the session open, before the blocks below
  // start to pull and append.
  EXPECT_TRUE(reader->startReading());
  EXPECT_TRUE(w.writer->startWriting());
  w.writer->startSessionAtSourceTime(kCMTimeZero);

  std::promise<void> videoDone, audioDone;
  auto videoQueue = std::make_shared<DispatchQueue>("test.video");
  auto audioQueue = std::make_shared<DispatchQueue>("test.audio");
  // Each flag is used on its own queue alone, so it needs no lock. It stops a block that is called
  // again after the end from setting its promise twice, which would throw.
  bool videoFinished = false, audioFinished = false;
  // The block captures locals by reference. That holds because this function does not return
  // before both promises are kept and the writer has finished.
  videoIn->requestMediaDataWhenReady(videoQueue, [&] {
    // Leaves the loop when the input is full, without blocking the queue; the block is called
    // again once there is room. The flag is tested first, so nothing is read after the end.
    while (!videoFinished && videoIn->isReadyForMoreMediaData()) {
      auto sample = videoOut->copyNextSampleBuffer();
      if (!sample) {
        videoFinished = true;
        videoIn->markAsFinished();
        videoDone.set_value();
        return;
      }
      w.rendered.push_back(sample->imageBuffer());
      EXPECT_TRUE(adaptor->appendPixelBuffer(sample->imageBuffer(), sample->presentationTimeStamp()));
    }
  });
  if (withAudio) {
    audioIn->requestMediaDataWhenReady(audioQueue, [&] {
      while (!audioFinished && audioIn->isReadyForMoreMediaData()) {
        auto sample = audioOut->copyNextSampleBuffer();
        if (!sample) {
          audioFinished = true;
          audioIn->markAsFinished();
          audioDone.set_value();
          return;
        }
        EXPECT_TRUE(audioIn->append(sample));
      }
    });
  } else {
    // Kept at once when there is no audio, so that the waits below are the same in both cases.
    audioDone.set_value();
  }
  // Both inputs must be marked finished before finishWriting. Waiting on the promise also makes
  // the frames collected on the video queue visible to this thread.
  videoDone.get_future().wait();
  audioDone.get_future().wait();
  // The drains stop at a null sample, which a failed reader gives as well, so a short but
  // well-formed file would otherwise pass for a good one.
  EXPECT_EQ(reader->status(), AssetReaderStatus::completed) << (reader->error() ? reader->error()->what() : "");
  std::promise<void> finished;
  // Finishing is asynchronous, so the file is complete once the handler has run. Whether it
  // succeeded is left to the caller, who checks the writer's status.
  w.writer->finishWriting([&] { finished.set_value(); });
  finished.get_future().wait();
  return w;
}

// Counts frames from 0 in the order the reader delivers them and decodes from the start on each
// call. The result is null if the file has too few frames.
std::shared_ptr<PixelBuffer> decodedFrame(const std::filesystem::path& file, int index) {
  auto asset = Asset::make(file);
  auto reader = AssetReader::make(asset);
  auto output = AssetReaderTrackOutput::make(asset->loadTracks(kCMMediaType_Video).at(0),
                                             PixelBufferAttributes{kCVPixelFormatType_32BGRA, {}, {}, {}});
  reader->addOutput(output);
  reader->startReading();
  for (int i = 0;; ++i) {
    auto sample = output->copyNextSampleBuffer();
    if (!sample) return nullptr;
    if (i == index) return sample->imageBuffer();
  }
}

// Blue, green or red of a BGRA or 'l64r' pixel on the 8-bit scale.
double channel(const PixelBuffer& buffer, int x, int y, int bgr) {
  const std::uint8_t* row = buffer.baseAddress() + y * buffer.bytesPerRow();
  if (buffer.pixelFormatType() == kCVPixelFormatType_32BGRA) return row[x * 4 + bgr];
  // The 16-bit layout begins with red, so blue (0) is read from place 2. Dividing by 257 brings
  // 65535 back to 255, which lets buffers of both formats be compared.
  return reinterpret_cast<const std::uint16_t*>(row)[x * 4 + (2 - bgr)] / 257.0;
}

// The mean absolute difference per colour value on the 0…255 scale, with alpha left out. The size
// comes from `a`, so `b` must be at least as large; the two formats may differ.
double meanDifference(const PixelBuffer& a, const PixelBuffer& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(channel(a, x, y, c) - channel(b, x, y, c));
  return sum / (a.width() * a.height() * 3.0);
}

// Each named ffprobe field of a stream has the expected text.
void expectFields(const nlohmann::json& stream, const std::map<std::string, std::string>& expected) {
  // A missing field compares as "(absent)" instead of throwing. The field has to be text if
  // present: ffprobe writes sizes such as width as numbers, so those are compared separately.
  for (const auto& [key, value] : expected) EXPECT_EQ(stream.value(key, std::string("(absent)")), value) << key;
}

VideoOutputSettings h264Settings() {
  VideoOutputSettings s;
  s.codec = AVVideoCodecTypeH264;
  s.width = 320;
  s.height = 240;
  s.colorProperties = VideoColorProperties{"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"};
  s.compressionProperties = VideoCompressionProperties{};
  s.compressionProperties->averageBitRate = 2'000'000;
  s.compressionProperties->profileLevel = AVVideoProfileLevelH264HighAutoLevel;
  return s;
}

TEST(CompositionExport, H264AndAacMovieHasEveryFrameTheTagsAndTheMixedAudio) {
  TempDir dir;
  const auto t = makeTimeline(kCVPixelFormatType_32BGRA);
  auto w = exportTimeline(t, dir / "out.mp4", AVFileTypeMPEG4, h264Settings(), kCVPixelFormatType_32BGRA);
  ASSERT_EQ(w.writer->status(), AssetWriterStatus::completed) << (w.writer->error() ? w.writer->error()->what() : "");
  // 3.5 s is 87.5 frames, and the frame that starts at 3.48 s still counts: frames 0…87.
  ASSERT_EQ(w.rendered.size(), 88u);  // 3.5 s at 25 fps
  const auto probe = ffprobe(w.file, "-count_frames -show_streams -show_format");
  const auto& v = probe["streams"][0];
  expectFields(v, {{"codec_name", "h264"}, {"profile", "High"}, {"pix_fmt", "yuv420p"}, {"color_primaries", "bt709"},
                   {"color_transfer", "bt709"}, {"color_space", "bt709"}, {"color_range", "tv"},
                   {"nb_read_frames", "88"}});
  // The last frame is shown for its full length, so the video lasts 88 / 25 = 3.52 s, a little
  // longer than the timeline.
  EXPECT_NEAR(std::stod(v["duration"].get<std::string>()), 3.52, 0.001);
  const auto& a = probe["streams"][1];
  expectFields(a, {{"codec_name", "aac"}, {"sample_rate", "48000"}, {"channel_layout", "stereo"}});
  // AAC comes in packets of 1024 samples, about 21 ms at 48 kHz, so the length is checked to a
  // little more than one packet.
  EXPECT_NEAR(std::stod(a["duration"].get<std::string>()), 3.5, 0.03);

  // A frame where both tracks are offered (the dissolve) and one where only one is.
  for (int index : {20, 44, 70}) {
    // Frame 20 (0.8 s) shows the first track, 44 (1.76 s) both, and 70 (2.8 s) the second. The
    // allowance of 3 out of 255 covers the loss from encoding.
    auto decoded = decodedFrame(w.file, index);
    ASSERT_NE(decoded, nullptr);
    EXPECT_LT(meanDifference(*decoded, *w.rendered[index]), 3.0) << index;
  }
  // Shows that the comparison above can tell frames apart: two different pictures of this timeline
  // lie further from each other than the allowance.
  EXPECT_GT(meanDifference(*w.rendered[20], *w.rendered[44]), 3.0);  // the mix changes the picture
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no staging left
}

TEST(CompositionExport, HevcMain10CarriesHdr10MetadataAndProResIsTagged) {
  TempDir dir;
  // Rendered, read and handed to the encoder with 16 bits a channel, so the pixels do not pass
  // through an 8-bit buffer on the way to the 10-bit codecs.
  const auto t = makeTimeline(kCVPixelFormatType_64RGBALE);
  VideoOutputSettings hevc;
  hevc.codec = AVVideoCodecTypeHEVC;
  hevc.width = 320;
  hevc.height = 240;
  hevc.colorProperties = VideoColorProperties{"ITU_R_2020", "SMPTE_ST_2084_PQ", "ITU_R_2020"};
  hevc.compressionProperties = VideoCompressionProperties{};
  hevc.compressionProperties->profileLevel = kVTProfileLevel_HEVC_Main10_AutoLevel;
  // BT.2020 primaries, D65, 1000 / 0.0050 cd/m²; MaxCLL 1000, MaxFALL 400.
  hevc.compressionProperties->masteringDisplayColorVolume =
      std::vector<std::uint8_t>{0x33, 0xC2, 0x86, 0xC4, 0x1D, 0x4C, 0x0B, 0xB8, 0x84, 0xD0, 0x3E, 0x80,
                                0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x00, 0x32};
  hevc.compressionProperties->contentLightLevelInfo = std::vector<std::uint8_t>{0x03, 0xE8, 0x01, 0x90};
  auto w = exportTimeline(t, dir / "hdr.mov", AVFileTypeQuickTimeMovie, hevc, kCVPixelFormatType_64RGBALE, false);
  ASSERT_EQ(w.writer->status(), AssetWriterStatus::completed) << (w.writer->error() ? w.writer->error()->what() : "");
  const auto probe = ffprobe(w.file, "-count_frames -show_streams");
  const auto& v = probe["streams"][0];
  expectFields(v, {{"codec_name", "hevc"}, {"codec_tag_string", "hvc1"}, {"profile", "Main 10"},
                   {"pix_fmt", "yuv420p10le"}, {"color_primaries", "bt2020"}, {"color_transfer", "smpte2084"},
                   {"color_space", "bt2020nc"}, {"nb_read_frames", "88"}});
  // Keyed by type, because the order of the entries is not something to rely on.
  std::map<std::string, nlohmann::json> sideData;
  for (const auto& entry : v["side_data_list"]) sideData[entry["side_data_type"]] = entry;
  // Asserted before the lookup, since operator[] on the map would quietly add an empty entry for a
  // missing type.
  ASSERT_TRUE(sideData.count("Mastering display metadata"));
  EXPECT_EQ(sideData["Mastering display metadata"]["max_luminance"], "10000000/10000");
  ASSERT_TRUE(sideData.count("Content light level metadata"));
  EXPECT_EQ(sideData["Content light level metadata"]["max_content"], 1000);
  EXPECT_EQ(sideData["Content light level metadata"]["max_average"], 400);
  auto decoded = decodedFrame(w.file, 44);  // in the dissolve
  ASSERT_NE(decoded, nullptr);
  // The file is decoded to BGRA while the rendered frame has 16 bits a channel; channel() puts
  // both on one scale.
  EXPECT_LT(meanDifference(*decoded, *w.rendered[44]), 3.0);
  // The SEI in the bitstream too (what players read).
  const auto frames = ffprobe(w.file, "-read_intervals %+#1 -show_frames -select_streams v:0");
  // The earlier check looks at the stream's side data, while this one looks at what comes with the
  // first decoded frame. The read interval stops ffprobe after one packet.
  bool seiMastering = false;
  for (const auto& entry : frames["frames"][0]["side_data_list"])
    seiMastering |= entry["side_data_type"] == "Mastering display metadata";
  EXPECT_TRUE(seiMastering);

  VideoOutputSettings prores;
  prores.codec = AVVideoCodecTypeAppleProRes422;
  prores.width = 320;
  prores.height = 240;
  prores.colorProperties = VideoColorProperties{"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"};
  auto p = exportTimeline(t, dir / "prores.mov", AVFileTypeQuickTimeMovie, prores, kCVPixelFormatType_64RGBALE, false);
  ASSERT_EQ(p.writer->status(), AssetWriterStatus::completed);
  // Taken by value: the JSON that ffprobe returns is a temporary, and a reference into it would
  // dangle after this statement.
  const auto pv = ffprobe(p.file, "-show_streams")["streams"][0];
  expectFields(pv, {{"codec_tag_string", "apcn"}, {"pix_fmt", "yuv422p10le"}, {"color_primaries", "bt709"}});
}

TEST(AssetWriter, CancelledOrRefusedWritesLeaveNoFile) {
  TempDir dir;
  auto writer = AssetWriter::make(dir / "cancel.mov", AVFileTypeQuickTimeMovie);
  auto input = AssetWriterInput::make(kCMMediaType_Video, h264Settings());
  writer->addInput(input);
  ASSERT_TRUE(writer->startWriting());
  writer->startSessionAtSourceTime(kCMTimeZero);
  auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, 320, 240);
  auto adaptor = AssetWriterInputPixelBufferAdaptor::make(input, {});
  // One frame goes in before the cancel, so the writer has begun real work that it then has to
  // clear away.
  EXPECT_TRUE(adaptor->appendPixelBuffer(buffer, kCMTimeZero));
  writer->cancelWriting();
  EXPECT_EQ(writer->status(), AssetWriterStatus::cancelled);
  // After a cancel an append reports false and does not throw, so a drain that is still running
  // can simply stop.
  EXPECT_FALSE(adaptor->appendPixelBuffer(buffer, CMTimeMake(1, 25)));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // ProRes only goes into QuickTime movies; an existing file is never replaced.
  auto mp4 = AssetWriter::make(dir / "x.mp4", AVFileTypeMPEG4);
  VideoOutputSettings prores;
  prores.codec = AVVideoCodecTypeAppleProRes422;
  // Asking first gives a plain answer; the input is not added, and this writer leaves no file
  // behind, as the count at the end confirms.
  EXPECT_FALSE(mp4->canAddInput(*AssetWriterInput::make(kCMMediaType_Video, prores)));
  { std::ofstream(dir / "taken.mov") << "x"; }
  // The clash is found when the writer is made, before any encoding is done.
  EXPECT_THROW(AssetWriter::make(dir / "taken.mov", AVFileTypeQuickTimeMovie), MediaError);

  // A file that appears at the destination while writing is kept; the write fails and cleans up.
  auto late = AssetWriter::make(dir / "late.mov", AVFileTypeQuickTimeMovie);
  auto lateInput = AssetWriterInput::make(kCMMediaType_Video, h264Settings());
  late->addInput(lateInput);
  ASSERT_TRUE(late->startWriting());
  late->startSessionAtSourceTime(kCMTimeZero);
  auto lateAdaptor = AssetWriterInputPixelBufferAdaptor::make(lateInput, {});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(lateAdaptor->appendPixelBuffer(buffer, CMTimeMake(i, 25)));
  { std::ofstream(dir / "late.mov") << "keep me"; }
  std::promise<void> finished;
  // The destination was free when this writer was made, so the clash shows up on finishing. The
  // handler has to run after a failure too, or the wait below would never end.
  late->finishWriting([&] { finished.set_value(); });
  finished.get_future().wait();
  EXPECT_EQ(late->status(), AssetWriterStatus::failed);
  std::ifstream kept(dir / "late.mov");
  // The content is compared as well as the status, since a file of the same name would also be
  // there if the writer had replaced it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // taken.mov, late.mov
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(AssetExportSession, FilteredPresetExportJoinsClipsAndCancelLeavesNothing) {
  TempDir dir;
  auto asset = Asset::make(mediaFixture(MediaFixture::h264BFrames));
  auto composition = MutableComposition::make();
  auto track = composition->addMutableTrack(kCMMediaType_Video, 0);
  // The clip's second half is placed first and its first half after it, so the export has to jump
  // back in the source at the join. Together they make 1 s, or 25 frames.
  track->insertTimeRange({CMTimeMake(1, 2), CMTimeMake(1, 2)}, asset->loadTracks(kCMMediaType_Video).at(0), kCMTimeZero);
  track->insertTimeRange({kCMTimeZero, CMTimeMake(1, 2)}, asset->loadTracks(kCMMediaType_Video).at(0), CMTimeMake(1, 2));
  // Writes into a new buffer and leaves the source frame as it is. All three colours get the plain
  // average, so 30, 60 and 90 become 60 each.
  auto grey = [](const std::shared_ptr<PixelBuffer>& source, const CMTime&) {
    auto out = PixelBuffer::create(kCVPixelFormatType_32BGRA, source->width(), source->height());
    for (int y = 0; y < source->height(); ++y)
      for (int x = 0; x < source->width(); ++x) {
        const auto* p = source->baseAddress() + y * source->bytesPerRow() + x * 4;
        auto* q = out->baseAddress() + y * out->bytesPerRow() + x * 4;
        q[0] = q[1] = q[2] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
        q[3] = 255;
      }
    return out;
  };
  struct Case {
    bool cancel;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    auto session = AssetExportSession::make(composition, AVAssetExportPresetHighestQuality);
    ASSERT_NE(session, nullptr);
    session->outputURL = dir / (c.cancel ? "cancelled.mov" : "mono.mov");
    session->outputFileType = AVFileTypeQuickTimeMovie;
    session->videoComposition = makeVideoCompositionApplyingFilters(*composition, grey);
    std::promise<void> done;
    // The handler runs after a cancel as well, so both cases wait on the same promise. The cancel
    // comes after the start, to hit an export that is already under way.
    session->exportAsynchronously([&] { done.set_value(); });
    if (c.cancel) session->cancelExport();
    done.get_future().wait();
    if (c.cancel) {
      EXPECT_EQ(session->status(), AssetExportSessionStatus::cancelled);
      EXPECT_FALSE(std::filesystem::exists(session->outputURL));
      continue;
    }
    ASSERT_EQ(session->status(), AssetExportSessionStatus::completed) << session->error()->what();
    // Copied out of the temporary JSON for use in the checks below.
    const auto v = ffprobe(session->outputURL, "-count_frames -show_streams")["streams"][0];
    expectFields(v, {{"codec_name", "h264"}, {"nb_read_frames", "25"}});
    EXPECT_EQ(v["width"], 320);
    // Frame 12 starts at 0.48 s, the last one before the join at 0.5 s.
    auto frame = decodedFrame(session->outputURL, 12);
    ASSERT_NE(frame, nullptr);
    double spread = 0;
    for (int y = 0; y < frame->height(); y += 7)
      for (int x = 0; x < frame->width(); x += 7) {
        const auto* p = frame->baseAddress() + y * frame->bytesPerRow() + x * 4;
        // The widest gap between the colours of any sampled pixel. Perfect grey gives 0, and a
        // picture the filter missed would show its colours here. A step of 7 keeps the check quick
        // while covering the whole frame.
        spread = std::max<double>(spread, std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
      }
    EXPECT_LT(spread, 12);  // grey within the codec's chroma noise
  }
  // Both cases wrote to this directory, so a single entry means that the cancelled one left no
  // partial file under another name either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Passed-through video without a format hint (the header waits for its first sample), turned
// by the input's transform, on its own timescale; AAC audio cut to the session.
TEST(AssetWriter, PassthroughWithoutHintRotationTimescaleAndSessionCut) {
  TempDir dir;
  auto asset = Asset::make(mediaFixture(MediaFixture::h264BFrames));
  auto reader = AssetReader::make(asset);
  // The monostate settings ask for the samples as stored, without decoding. The matching video
  // input passes them on the same way.
  auto videoOut = AssetReaderTrackOutput::make(asset->loadTracks(kCMMediaType_Video).at(0), std::monostate{});
  auto audioOut = AssetReaderTrackOutput::make(asset->loadTracks(kCMMediaType_Audio).at(0), AudioOutputSettings{});
  reader->addOutput(videoOut);
  reader->addOutput(audioOut);
  ASSERT_TRUE(reader->startReading());

  auto writer = AssetWriter::make(dir / "remux.mov", AVFileTypeQuickTimeMovie);
  auto videoIn = AssetWriterInput::make(kCMMediaType_Video, std::monostate{});
  // Maps (x, y) to (240 − y, x). The shift by 240, the picture's height, brings the turned picture
  // back to positive coordinates: the corner (0, 0) lands at (240, 0).
  videoIn->transform = CGAffineTransform{0, 1, -1, 0, 240, 0};  // a quarter turn
  // A frame at 25 fps is 512 ticks on this scale, so frame times are stored without rounding.
  // ffprobe shows the scale as the stream's time base.
  videoIn->mediaTimeScale = 12800;
  auto audioIn = AssetWriterInput::make(kCMMediaType_Audio, AudioEncoderSettings{kAudioFormatMPEG4AAC, 2, 48000.0, 128000});
  writer->addInput(videoIn);
  writer->addInput(audioIn);
  ASSERT_TRUE(writer->startWriting());
  writer->startSessionAtSourceTime(kCMTimeZero);
  writer->endSessionAtSourceTime(CMTimeMake(3, 2));  // audio stops at 1.5 s exactly; passthrough is kept
  // Feeds one input until its source runs dry, yielding while the input is full, and then marks it
  // finished.
  auto pump = [](AssetReaderOutput& out, AssetWriterInput& in) {
    while (auto sample = out.copyNextSampleBuffer()) {
      while (!in.isReadyForMoreMediaData()) std::this_thread::yield();
      EXPECT_TRUE(in.append(sample));
    }
    in.markAsFinished();
  };
  // Both inputs are fed at the same time. One after the other would hang if the writer kept the
  // first unready until the second caught up.
  std::thread audioThread([&] { pump(*audioOut, *audioIn); });
  pump(*videoOut, *videoIn);
  // The thread uses locals by reference and marks the audio input finished, so it has to end
  // before finishWriting is called.
  audioThread.join();
  std::promise<void> finished;
  writer->finishWriting([&] { finished.set_value(); });
  finished.get_future().wait();
  ASSERT_EQ(writer->status(), AssetWriterStatus::completed) << (writer->error() ? writer->error()->what() : "");

  const auto probe = ffprobe(dir / "remux.mov", "-count_frames -show_streams");
  const auto& v = probe["streams"][0];
  // All 50 frames are there although the session ends at 1.5 s, which would be 37.5 frames: the
  // end cuts the encoded audio and not the passed-through video.
  expectFields(v, {{"codec_name", "h264"}, {"nb_read_frames", "50"}, {"time_base", "1/12800"}});
  bool rotated = false;
  // A stream without side data has no such list, so an empty array takes its place. Any turn other
  // than 0 counts, whatever its sign.
  for (const auto& entry : v.value("side_data_list", nlohmann::json::array())) rotated |= entry.contains("rotation") && entry["rotation"] != 0;
  EXPECT_TRUE(rotated);
  const auto& a = probe["streams"][1];
  EXPECT_EQ(a["codec_name"], "aac");
  // The allowance is a little more than one AAC packet of about 21 ms, and far less than the half
  // second that has to be cut.
  EXPECT_NEAR(std::stod(a["duration"].get<std::string>()), 1.5, 0.025);
}

}  // namespace
}  // namespace platform
