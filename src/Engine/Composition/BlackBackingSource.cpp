/*
 * Keeps a small black movie in a private folder and hands out its path. resolve first accepts a
 * file that passes isBackingMovie; otherwise writeBlackFrame encodes a new one under a unique
 * name, which is then renamed over the shared one. The writer and the check share the constants
 * below, so a change to what is written must still satisfy what is accepted.
 */
#include "Engine/Composition/BlackBackingSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "Engine/Export/HardwareEncodeContract.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UUID.h"

namespace tamrin {

namespace fs = std::filesystem;

namespace {

// Changing this makes a movie already in the folder fail the size check, so the next resolve
// replaces it.
constexpr int kSide = 16;
constexpr std::size_t kMaxBackingBytes = 1u << 20;
// One second, the shortest track isBackingMovie accepts; it matches the expected rate of one frame
// a second set when writing.
const platform::CMTime kFrameShown = platform::CMTimeMake(1, 1);

// True only when the writer reports completion. A false result may leave a partial file at the
// path, which resolve removes.
bool writeBlackFrame(const fs::path& url) {
  std::error_code ignored;
  fs::remove(url, ignored);
  try {
    auto writer = platform::AssetWriter::make(url, platform::AVFileTypeQuickTimeMovie);
    if (!HardwareEncodeContract::machineSupportsRequiredHardware(HardwareEncodeContract::kCodecH264,
                                                                 HardwareEncodeContract::canonicalProbeSize)) {
      return false;
    }
    platform::VideoOutputSettings settings;
    settings.codec = platform::AVVideoCodecTypeH264;
    settings.width = kSide;
    settings.height = kSide;
    // A lone sample takes its duration from the expected rate: one frame a second, so that one
    // project frame of it can always be inserted (without it the frame would last no time).
    platform::VideoCompressionProperties compression;
    compression.expectedSourceFrameRate = 1.0;
    settings.compressionProperties = compression;
    settings.encoderSpecification =
        HardwareEncodeContract::encoderSpecification(HardwareEncodeContract::kCodecH264, {kSide, kSide});
    auto input = platform::AssetWriterInput::make(platform::kCMMediaType_Video, settings);
    input->expectsMediaDataInRealTime = false;
    auto adaptor = platform::AssetWriterInputPixelBufferAdaptor::make(
        input, {platform::kCVPixelFormatType_32BGRA, kSide, kSide, {}});
    if (!writer->canAddInput(*input)) return false;
    writer->addInput(input);
    if (!writer->startWriting()) return false;
    writer->startSessionAtSourceTime(platform::kCMTimeZero);
    auto frame = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, kSide, kSide);
    if (!frame) {
      writer->cancelWriting();
      return false;
    }
    // Zero in every colour byte is black. The row length comes from the buffer because rows may be
    // padded beyond 16 × 4 = 64 bytes.
    std::memset(frame->baseAddress(), 0, frame->bytesPerRowOfPlane(0) * kSide);
    // One frame into an empty input: bounded so a stuck writer cannot hold the build forever.
    for (int waited = 0; !input->isReadyForMoreMediaData(); ++waited) {
      // With sleeps of one millisecond this gives up after roughly ten seconds.
      if (waited > 10'000) {
        writer->cancelWriting();
        return false;
      }
      ::usleep(1000);
    }
    adaptor->appendPixelBuffer(frame, platform::kCMTimeZero);
    input->markAsFinished();
    std::promise<void> done;
    writer->finishWriting([&done] { done.set_value(); });
    // The callback refers to a promise on this stack frame, so the function must not return before
    // it has run; the status is read only after that.
    done.get_future().wait();
    return writer->status() == platform::AssetWriterStatus::completed;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Only composes the path; resolve creates the folder. The effective user ID keeps users apart: ID
// 1000 gives a folder named tamrin-1000.
fs::path BlackBackingSource::defaultFolder() {
  std::error_code error;
  auto base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  return base / ("tamrin-" + std::to_string(::geteuid()));
}

bool BlackBackingSource::isBackingMovie(const fs::path& file) {
  // O_NOFOLLOW makes the open fail when the name itself is a link, and O_NONBLOCK keeps a FIFO
  // from stalling it before fstat can reject it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                     info.st_size > 0 && static_cast<std::size_t>(info.st_size) <= kMaxBackingBytes;
  bool ours = false;
  if (plain) {
    // Read through the descriptor just checked, not the name.
    try {
      // This path works only while the descriptor is open, so it is closed after the asset has
      // gone out of scope.
      auto asset = platform::Asset::make("/proc/self/fd/" + std::to_string(fd));
      const auto tracks = asset->loadTracks();
      ours = tracks.size() == 1 && tracks[0]->mediaType() == platform::kCMMediaType_Video &&
             tracks[0]->naturalSize() == platform::CGSize{kSide, kSide} && tracks[0]->sampleCount() == 1 &&
             tracks[0]->timeRange().duration >= kFrameShown &&
             !tracks[0]->formatDescriptions().empty() && tracks[0]->formatDescriptions()[0] &&
             tracks[0]->formatDescriptions()[0]->mediaSubType == platform::makeFourCharCode("avc1");
    } catch (const std::exception&) {
      ours = false;
    }
  }
  ::close(fd);
  return ours;
}

std::optional<fs::path> BlackBackingSource::resolve(const fs::path& folder) {
  try {
    platform::ensurePrivateDirectory(folder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto cache = folder / fileName;
  if (isBackingMovie(cache)) return cache;
  // The same folder keeps the rename within one file system, and the unique name keeps
  // simultaneous builds from writing into each other's file.
  const auto temp = folder / ("tamrin-black-" + platform::makeUUIDString() + ".mov");
  if (!writeBlackFrame(temp)) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::nullopt;
  }
  // rename replaces a damaged file or a link at the name itself, never what a link points to.
  std::error_code moved;
  fs::rename(temp, cache, moved);
  if (!moved) return cache;
  std::error_code ignored;
  // The rename failed, but a usable movie may stand at the shared name all the same, for instance
  // one another build put there; then ours is surplus.
  if (isBackingMovie(cache)) {
    fs::remove(temp, ignored);
    return cache;
  }
  // Last resort: this build uses its own file under the temporary name, and a later build tries
  // the shared name again.
  if (fs::exists(fs::symlink_status(temp, ignored))) return temp;
  return std::nullopt;
}

}  // namespace tamrin
