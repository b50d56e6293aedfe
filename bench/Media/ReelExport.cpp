// The reel reference job through our own media layer: two clips on a 1080×1920 canvas, scaled to
// fill, a 1 s cross-dissolve, a brightness and saturation grade, mixed audio with a crossfade,
// H.264 (ultrafast, constant quality 20) and AAC into MP4. Timed by the reel-export script
// against the same job as an ffmpeg filter graph.
//
//   bench_reel_export <clip A> <clip B> <output.mp4>

#include <iostream>

#include "WriterPump.h"
#include "ReelComposition.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"

using namespace platform;
using reel::kHeight;
using reel::kWidth;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench_reel_export <clip A> <clip B> <output.mp4>\n";
    return 2;
  }
  try {
    auto [composition, video, mix] = reel::makeReelComposition(argv[1], argv[2]);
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
    tamrin::bench::pumpIntoWriter(*reader, *videoOut, *audioOut, *writer, *adaptor, *audioIn);
  } catch (const std::exception& error) {
    std::cerr << "reel export failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
