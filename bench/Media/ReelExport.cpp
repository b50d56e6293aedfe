// The reel reference job through our own media layer: two clips on a 1080×1920 canvas, scaled to
// fill, a 1 s cross-dissolve, a brightness and saturation grade, mixed audio with a crossfade,
// H.264 (ultrafast, constant quality 20) and AAC into MP4. Timed by the reel-export script
// against the same job as an ffmpeg filter graph.
//
//   bench_reel_export <clip A> <clip B> <output.mp4>

#include <iostream>

#include "WriterPump.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/VideoComposition.h"

using namespace platform;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;

// One stretch of the timeline, showing either a single track or a dissolve between two. The 0 in
// `to` works as a marker only as long as no track has the id 0.
struct ReelInstruction : VideoCompositionInstruction {
  std::int32_t from = 0, to = 0;  // the dissolve's tracks; `to` 0 outside a dissolve
};

// Draws each output frame: fills the canvas from one or two source tracks, dissolves when there
// are two, then grades the result.
class ReelCompositor : public CustomVideoCompositor {
 public:
  // Sources as decoded (4:2:0): the image layer converts only the pixels the fill reads.
  PixelBufferAttributes sourcePixelBufferAttributes() const override {
    return {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {}, {}, {}};
  }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    // The same format that main asks of the composition output and gives the writer's adaptor.
    return {kCVPixelFormatType_32BGRA, {}, {}, {}};
  }

  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    // The cast is unchecked, so every instruction of a composition using this compositor must be a
    // ReelInstruction; main creates no other kind.
    const auto& instruction = static_cast<const ReelInstruction&>(*request->videoCompositionInstruction());
    auto out = request->renderContext().newPixelBuffer();
    if (!out) return request->finishCancelledRequest();
    Image picture = filled(request->sourceFrameByTrackID(instruction.from));
    if (instruction.to != 0) {
      // Share of the dissolve gone by: in one running from 9 s to 10 s, the frame at 9.5 s gets
      // 0.5. At 30 frames a second the last frame gets 29/30, as the frame at 10 s belongs to the
      // next instruction.
      const double progress = CMTimeGetSeconds(request->compositionTime() - instruction.timeRange.start) /
                              CMTimeGetSeconds(instruction.timeRange.duration);
      auto dissolve = *Filter::make("CIDissolveTransition");
      dissolve.setValue(kCIInputImageKey, picture);
      dissolve.setValue(kCIInputTargetImageKey, filled(request->sourceFrameByTrackID(instruction.to)));
      dissolve.setValue(kCIInputTimeKey, progress);
      picture = *dissolve.outputImage();
    }
    // Grading comes after the dissolve, so it runs once per frame on the mixed picture, not once
    // for each source.
    auto grade = *Filter::make("CIColorControls");
    grade.setValue(kCIInputImageKey, picture);
    grade.setValue(kCIInputBrightnessKey, 0.05);
    grade.setValue(kCIInputSaturationKey, 1.2);
    // Graded on the encoded values, as the ffmpeg graph's eq does: no transfer curves per pixel.
    context_.render(*grade.outputImage(), *out, CGRect{{0, 0}, {kWidth, kHeight}}, std::nullopt);
    request->finishWithComposedVideoFrame(out);
  }

 private:
  // Scaled to fill the canvas, centred.
  static Image filled(const std::shared_ptr<PixelBuffer>& frame) {
    // A source without a frame at this time is drawn as opaque black over the canvas.
    if (!frame) return Image::constantColor(Color{0, 0, 0, 1}).cropped(CGRect{{0, 0}, {kWidth, kHeight}});
    // The larger ratio leaves no gap, and the overhang is split evenly. A 1920 x 1080 frame gets
    // max(0.5625, 1.778) = 1.778 and becomes about 3413 wide, so tx is about -1167 and ty is 0;
    // the render rectangle cuts off the sides.
    const double scale = std::max(double(kWidth) / frame->width(), double(kHeight) / frame->height());
    const double tx = (kWidth - frame->width() * scale) / 2, ty = (kHeight - frame->height() * scale) / 2;
    return Image::fromPixelBuffer(frame, std::nullopt).transformed(CGAffineTransform{scale, 0, 0, scale, tx, ty});
  }

  // Kept as a member so that one context serves all the frames this compositor draws.
  RenderContext context_;
};

}  // namespace

// Builds the composition, its picture instructions and its audio mix, then pumps them into the
// writer. Exits with 2 for a wrong argument count, 1 when a step throws and 0 once the movie is
// finished.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench_reel_export <clip A> <clip B> <output.mp4>\n";
    return 2;
  }
  try {
    auto assetA = Asset::make(argv[1]), assetB = Asset::make(argv[2]);
    const CMTime durationA = assetA->loadTracks(kCMMediaType_Video).at(0)->timeRange().duration;
    const CMTime durationB = assetB->loadTracks(kCMMediaType_Video).at(0)->timeRange().duration;
    const CMTime overlap = CMTimeMake(1, 1);
    // B starts one second before A ends: with A of 10 s and B of 8 s, startB is 9 s and end is 17
    // s. Both clips have to be longer than the overlap for the three stretches below to run
    // forwards.
    const CMTime startB = durationA - overlap;
    const CMTime end = startB + durationB;

    auto composition = MutableComposition::make();
    // The clips overlap in time, so each needs a track of its own, for picture and for sound.
    auto videoA = composition->addMutableTrack(kCMMediaType_Video, 0);
    auto videoB = composition->addMutableTrack(kCMMediaType_Video, 0);
    auto audioA = composition->addMutableTrack(kCMMediaType_Audio, 0);
    auto audioB = composition->addMutableTrack(kCMMediaType_Audio, 0);
    videoA->insertTimeRange({kCMTimeZero, durationA}, assetA->loadTracks(kCMMediaType_Video).at(0), kCMTimeZero);
    videoB->insertTimeRange({kCMTimeZero, durationB}, assetB->loadTracks(kCMMediaType_Video).at(0), startB);
    const auto audioTrackA = assetA->loadTracks(kCMMediaType_Audio).at(0);
    const auto audioTrackB = assetB->loadTracks(kCMMediaType_Audio).at(0);
    // A sound track can be longer or shorter than its picture. The intersection takes only sound
    // that exists and lies within the picture's length, so a 10.02 s track beside a 10 s picture
    // gives 10 s.
    audioA->insertTimeRange(CMTimeRangeGetIntersection({kCMTimeZero, durationA}, audioTrackA->timeRange()), audioTrackA,
                            kCMTimeZero);
    audioB->insertTimeRange(CMTimeRangeGetIntersection({kCMTimeZero, durationB}, audioTrackB->timeRange()), audioTrackB,
                            startB);

    auto video = std::make_shared<VideoComposition>();
    video->customVideoCompositorClass = CustomVideoCompositorClass{"reel", [] { return std::make_shared<ReelCompositor>(); }};
    video->frameDuration = CMTimeMake(1, 30);
    video->renderSize = CGSize{kWidth, kHeight};
    auto add = [&](CMTime from, CMTime to, std::int32_t a, std::int32_t b) {
      auto instruction = std::make_shared<ReelInstruction>();
      instruction->timeRange = CMTimeRangeFromTimeToTime(from, to);
      instruction->from = a;
      instruction->to = b;
      // Lists just the tracks the compositor will ask this instruction's frames from.
      instruction->requiredSourceTrackIDs = b ? std::vector<std::int32_t>{a, b} : std::vector<std::int32_t>{a};
      video->instructions.push_back(instruction);
    };
    // The three stretches butt without a gap or an overlap: 0 to 9 s, 9 to 10 s and 10 to 17 s in
    // the example above.
    add(kCMTimeZero, startB, videoA->trackID(), 0);
    add(startB, durationA, videoA->trackID(), videoB->trackID());
    add(durationA, end, videoB->trackID(), 0);

    auto mix = std::make_shared<AudioMix>();
    auto fadeOut = std::make_shared<AudioMixInputParameters>(audioA->trackID());
    // Both ramps cover the same second as the dissolve and add up to 1 throughout: a quarter of
    // the way in, A is at 0.75 and B at 0.25.
    fadeOut->setVolumeRamp(1, 0, {startB, overlap});
    auto fadeIn = std::make_shared<AudioMixInputParameters>(audioB->trackID());
    fadeIn->setVolumeRamp(0, 1, {startB, overlap});
    mix->inputParameters = {fadeOut, fadeIn};

    auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition));
    auto videoOut = AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                            {kCVPixelFormatType_32BGRA, {}, {}, {}});
    videoOut->videoComposition = video;
    auto audioOut = AssetReaderAudioMixOutput::make(composition->tracks(kCMMediaType_Audio), {});
    audioOut->audioMix = mix;
    reader->addOutput(videoOut);
    reader->addOutput(audioOut);

    auto writer = AssetWriter::make(argv[3], AVFileTypeMPEG4);
    VideoOutputSettings settings;
    settings.codec = AVVideoCodecTypeH264;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.colorProperties = VideoColorProperties{"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"};
    settings.compressionProperties = VideoCompressionProperties{};
    settings.compressionProperties->quality = 0.8;  // constant rate factor 20
    settings.compressionProperties->encoderPreset = "ultrafast";
    auto videoIn = AssetWriterInput::make(kCMMediaType_Video, settings);
    auto adaptor = AssetWriterInputPixelBufferAdaptor::make(videoIn, {kCVPixelFormatType_32BGRA, kWidth, kHeight, {}});
    auto audioIn = AssetWriterInput::make(kCMMediaType_Audio, AudioEncoderSettings{kAudioFormatMPEG4AAC, 2, 48000.0, 192000});
    writer->addInput(videoIn);
    writer->addInput(audioIn);
    // Blocks until the movie is finished; a failure on either side is thrown and reaches the
    // handler below.
    tamrin::bench::pumpIntoWriter(*reader, *videoOut, *audioOut, *writer, *adaptor, *audioIn);
  } catch (const std::exception& error) {
    std::cerr << "reel export failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
