// The movie writer pipeline against its baselines, timed by writer-pipeline.sh in one run:
//   bench_writer_pipeline sdr   <clip A> <clip B> <out.mp4>  the reel composition through the pipeline
//   bench_writer_pipeline plain <clip A> <clip B> <out.mp4>  the same composition and settings through a
//                                                            plain reader-to-writer loop
//   bench_writer_pipeline hdr   <PQ source> <out.mov>        a 1080×1920 HDR10 PQ project of the source,
//                                                            built by the composition builder
//   bench_writer_pipeline hdr-read <PQ source>               that project's frames read back, no encoder
#include <QGuiApplication>

#include <chrono>
#include <iostream>

#include "../Media/WriterPump.h"
#include "../Media/ReelComposition.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Export/VideoWriterPipeline.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"

using namespace platform;
using namespace tamrin;

namespace {

// Each mode ends in one of three paths picked in main: runPipeline hands a composition to the
// export pipeline and waits, runPlain joins reader outputs to writer inputs itself and pumps them,
// and readHDR pulls composed frames and counts them. The sdr and plain modes share these settings,
// the frame size and the reel composition, so their times differ by what moves the samples. Both
// hdr modes take their project from buildHDR. Failures travel as exceptions to main, which turns
// them into an exit code.
const ExportSettings kSDR{ExportCodec::h264(20000000), std::nullopt, ExportFileType::mpeg4, DeliveryTarget::sdrRec709};
// buildHDR sets its project's render size from the same two constants, so the size passed to the
// pipeline agrees with the project in the hdr mode too.
const CGSize kSize{reel::kWidth, reel::kHeight};

// Blocks until the pipeline has finished. The cancel flag is made on the spot and no handle to it
// is kept, so nothing in this program can cancel a run.
void runPipeline(std::shared_ptr<MutableComposition> composition, std::shared_ptr<const VideoComposition> video,
                 std::shared_ptr<const AudioMix> mix, const ExportSettings& settings, const char* out) {
  syncWait(VideoWriterPipeline::run(std::move(composition), std::move(video), std::move(mix), settings, kSize, out,
                                    std::make_shared<CancelFlag>(), nullptr, nullptr, std::nullopt));
}

// The same reader, writer and settings with nothing between them.
void runPlain(const reel::ReelComposition& reel, const char* out) {
  // One codec value feeds both the reader's video settings and the adaptor's source attributes, so
  // the frames read out match what the writer side is told to expect.
  const auto codec = kSDR.effectiveCodec();
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(reel.composition));
  auto videoOut = AssetReaderVideoCompositionOutput::make(reel.composition->tracks(kCMMediaType_Video),
                                                          ExportSettings::readerVideoSettings(codec));
  // The video composition, and the audio mix below, have to be attached before the pump starts
  // reading.
  videoOut->videoComposition = reel.video;
  auto audioOut =
      AssetReaderAudioMixOutput::make(reel.composition->tracks(kCMMediaType_Audio), ExportSettings::readerAudioSettings());
  audioOut->audioMix = reel.mix;
  reader->addOutput(videoOut);
  reader->addOutput(audioOut);
  auto writer = AssetWriter::make(out, fileTypeIdentifier(kSDR.fileType));
  auto videoIn = AssetWriterInput::make(kCMMediaType_Video, kSDR.makeVideoOutputSettings(kSize));
  auto adaptor = AssetWriterInputPixelBufferAdaptor::make(videoIn, ExportSettings::sourcePixelBufferAttributes(kSize, codec));
  auto audioIn = AssetWriterInput::make(kCMMediaType_Audio, ExportSettings::writerAudioSettings());
  writer->addInput(videoIn);
  writer->addInput(audioIn);
  // The video input is not passed on its own: the adaptor was made around it and stands in for it
  // here.
  tamrin::bench::pumpIntoWriter(*reader, *videoOut, *audioOut, *writer, *adaptor, *audioIn);
}

// Wraps the source in a project with one track and one clip as long as the source's first video
// track. A source without a video track makes at(0) throw, which ends up in main's handler.
BuiltComposition buildHDR(const char* source) {
  VideoTrack track;
  track.id = UUID::random();
  track.kind = VideoTrack::Kind::video;
  auto asset = Asset::make(source);
  const auto duration = asset->loadTracks(kCMMediaType_Video).at(0)->timeRange().duration;
  track.clips.push_back(VideoClip(UUID::random(), MediaReference::make(source), kCMTimeZero, duration, kCMTimeZero));
  VideoProject project;
  project.fps = 30;
  project.tracks = {track};
  project.setRenderWidth(reel::kWidth);
  project.setRenderHeight(reel::kHeight);
  project.deliveryTarget = DeliveryTarget::hdrPQ;
  return syncWait(CompositionBuilder::build(project, true, std::nullopt, MusicBedPreflightMode::autonomous()));
}

// The delivery target in these settings repeats the one buildHDR puts on the project, so change
// the two together.
void runHDR(const char* source, const char* out) {
  const auto built = buildHDR(source);
  runPipeline(built.composition(), built.videoComposition(), built.audioMix(),
              {ExportCodec::h264(20000000), std::nullopt, ExportFileType::quickTimeMovie, DeliveryTarget::hdrPQ}, out);
}

// The HDR composition read back as the pipeline reads it, with no encoder: the compositor's share.
void readHDR(const char* source) {
  const auto built = buildHDR(source);
  // The clock starts once the project is built, so building it is left out of the figure, while
  // setting up the reader is counted.
  const auto start = std::chrono::steady_clock::now();
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  auto out = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video),
                                                     ExportSettings::readerVideoSettings(ExportCodec::of(ExportCodec::Kind::hevc10)));
  out->videoComposition = built.videoComposition();
  reader->addOutput(out);
  if (!reader->startReading()) throw std::runtime_error("could not start reading");
  // A null buffer ends the loop. Each buffer is released as soon as it is counted, so frames do
  // not pile up in memory.
  int frames = 0;
  while (out->copyNextSampleBuffer()) ++frames;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "HDR read-back: " << frames << " frames in " << seconds << " s (" << frames / seconds << " fps)\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while the application object is constructed, so this must come
  // first; it lets the benchmark run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // argc includes the program name, so hdr with its two paths needs 4. With no arguments the mode
  // is empty and falls through to the usage text.
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "hdr" && argc == 4) {
      runHDR(argv[2], argv[3]);
    } else if (mode == "hdr-read" && argc == 3) {
      readHDR(argv[2]);
    } else if ((mode == "sdr" || mode == "plain") && argc == 5) {
      // Built before the two modes part, so both get their composition from the same call.
      const auto reel = reel::makeReelComposition(argv[2], argv[3]);
      if (mode == "sdr") {
        runPipeline(reel.composition, reel.video, reel.mix, kSDR, argv[4]);
      } else {
        runPlain(reel, argv[4]);
      }
    } else {
      std::cerr << "usage: bench_writer_pipeline sdr|plain <clip A> <clip B> <out.mp4> | hdr <PQ source> <out.mov> | "
                   "hdr-read <PQ source>\n";
      // Wrong usage exits with 2 and a failed run with 1, so a calling script can tell them apart.
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "writer pipeline benchmark failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
