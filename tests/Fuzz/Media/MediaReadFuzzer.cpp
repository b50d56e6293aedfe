// Opens arbitrary bytes as a media file and reads a little of every track, through the same
// entry points the editor uses. Anything but a MediaError is a bug.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/SampleCursor.h"

namespace {

// Bounds the work for one input, so a file that declares a huge number of samples cannot stall the
// run.
constexpr int kMaxSamplesPerTrack = 24;

void exercise(const std::string& path) {
  auto asset = platform::Asset::make(path);
  try {
    const auto tracks = asset->loadTracks();
    asset->loadDuration();
    for (const auto& track : tracks) {
      if (auto cursor = track->makeSampleCursor(platform::kCMTimeZero)) {
        cursor->stepInPresentationOrder(3);
        cursor->stepInDecodeOrder(-2);
      }
      const bool video = track->mediaType() == platform::kCMMediaType_Video;
      // The first pass requests converted output, 64 by 64 BGRA frames for video and default audio
      // settings for other tracks. The second leaves the settings as constructed. Each pass builds
      // its own reader, and a refused output or start just moves on to the next pass.
      for (int pass = 0; pass < 2; ++pass) {
        auto reader = platform::AssetReader::make(asset);
        platform::AssetReaderTrackOutput::Settings settings;
        if (pass == 0 && video) settings = platform::PixelBufferAttributes{platform::kCVPixelFormatType_32BGRA, 64, 64};
        if (pass == 0 && !video) settings = platform::AudioOutputSettings{};
        auto output = platform::AssetReaderTrackOutput::make(track, settings);
        if (!output) continue;
        reader->addOutput(output);
        if (!reader->startReading()) continue;
        for (int i = 0; i < kMaxSamplesPerTrack && output->copyNextSampleBuffer(); ++i) {
        }
      }
    }
  } catch (const platform::MediaError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An anonymous in-memory file gives the bytes a path to open without writing to disk.
  const int fd = memfd_create("media-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  // A write may take fewer bytes than asked, so it repeats from where it stopped. On an error the
  // part already written is still exercised.
  while (written < size) {
    const auto count = ::write(fd, data + written, size - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  // The path names the open descriptor, so it must be used before the close.
  exercise("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  return 0;
}
