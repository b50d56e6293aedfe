/*
 * decode checks the stream, has buildIntermediateMOV wrap the non-empty packets at an even rate,
 * writes the movie to a file and reads the pictures back. The movie's own times only prove the
 * order of the pictures; each picture takes its time from the sorted packet timecodes by position,
 * so uneven spacing survives. That pairing needs exactly one picture per kept packet, so a surplus
 * or a shortfall gives no value.
 */
#include "Engine/Remux/HEVCVFRDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>

#include "Engine/Remux/CodecConfig.h"
#include "Engine/Remux/MP4Muxer.h"
#include "Engine/Remux/MatroskaDecodedFrameRenderer.h"
#include "Engine/Remux/TimestampReconstruction.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/System/Folders.h"
#include "Platform/System/UUID.h"

namespace tamrin::HEVCVFRDecoder {
namespace {

// The intermediate file: created new (never over an existing name or through a link), only
// for this user, and removed on every way out.
class IntermediateFile {
 public:
  bool write(const std::vector<std::uint8_t>& bytes) {
    try {
      path_ = platform::privateTemporaryDirectory() / (std::string(intermediatePrefix) + platform::UUID::random().uuidString() + ".mov");
    } catch (const std::exception&) {
      return false;
    }
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // The name is forgotten so that the destructor does not unlink a file this object did not
      // create, such as an existing one that made O_EXCL fail.
      path_.clear();
      return false;
    }
    std::size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so each round goes on from done; a call interrupted
    // by a signal is simply repeated.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // A write error can be reported as late as close, so that counts as well. path_ stays set on
    // failure, which lets the destructor remove a partial file.
    if (::close(fd) != 0) ok = false;
    return ok;
  }
  const std::filesystem::path& path() const { return path_; }
  ~IntermediateFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::vector<std::uint8_t> buildIntermediateMOV(std::span<const std::uint8_t> codecPrivate, std::int64_t width,
                                               std::int64_t height, const std::vector<const MatroskaPacket*>& frames,
                                               std::int32_t scale) {
  // The track holds its size as int, so a larger value is refused here instead of being cut by the
  // casts below.
  if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) return {};
  std::vector<std::int64_t> timecodes;
  timecodes.reserve(frames.size());
  for (const auto* frame : frames) timecodes.push_back(frame->timecode);
  const auto rate = TimestampReconstruction::analyzeRate(timecodes, std::nullopt, 0.34);
  const auto cfr = TimestampReconstruction::reconstructCFR(timecodes, rate.deltaTicks);
  // The loop below reads one offset per frame, so a list of another length could be read past its
  // end.
  if (cfr.compositionOffsets.size() != frames.size()) return {};

  MP4VideoTrack track;
  track.codec = MP4VideoTrack::Codec::hevc;
  track.configRecord.assign(codecPrivate.begin(), codecPrivate.end());
  track.width = static_cast<int>(width);
  track.height = static_cast<int>(height);
  track.timescale = scale;
  track.rotationDegrees = 0;
  track.editMediaTime = cfr.reorderShift;
  track.samples.reserve(frames.size());
  // Every sample gets the same duration, whatever the spacing of its timecodes; decode puts the
  // real times back.
  for (std::size_t i = 0; i < frames.size(); ++i)
    track.samples.push_back({frames[i]->data, rate.deltaTicks, cfr.compositionOffsets[i], frames[i]->isKeyframe});
  return MP4Muxer::write(track, std::nullopt);
}

std::optional<std::int64_t> decode(const std::string& codecID, std::span<const std::uint8_t> codecPrivate,
                                   const MatroskaVideoMeta& video, const std::vector<MatroskaPacket>& packets,
                                   std::int32_t tickTimescale, const std::optional<HDRToneMap>& hdr,
                                   const NativeImageObserver& nativeImageObserver, const DecodedFrameHandler& onFrame) {
  // rfind from position 0 can match only at the start, so this is a prefix test: an ID with more
  // text after the HEVC name passes too.
  if (codecID.rfind(hevcCodecID, 0) != 0) return std::nullopt;
  if (video.pixelWidth < 1 || video.pixelHeight < 1) return std::nullopt;
  const auto renderer = MatroskaDecodedFrameRenderer::make(video);
  if (!renderer) return std::nullopt;
  try {
    const HEVCConfig config = HEVCConfig::parse(codecPrivate);
    // Without a tone map the pictures are read as 8-bit 4:2:0, so deeper luma is refused; with one
    // they are read as 16-bit RGBA.
    if (!hdr && config.bitDepthLuma >= 9) return std::nullopt;
    // Monochrome (0) and 4:2:0 (1) pass; 4:2:2 (2) and 4:4:4 (3) are refused with or without a
    // tone map.
    if (config.chromaFormat >= 2) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Both lists grow together, one entry per non-empty packet. kept points into the caller's
  // packets, so no frame data is copied at this step.
  std::vector<const MatroskaPacket*> kept;
  std::vector<std::int64_t> timecodes;
  for (const auto& packet : packets) {
    if (packet.data.empty()) continue;
    if (packet.data.size() > VFRVideoDecoder::maxFrameBytes) return std::nullopt;
    kept.push_back(&packet);
    timecodes.push_back(packet.timecode);
  }
  if (kept.empty()) return std::nullopt;
  if (VFRVideoDecoder::presentationReorderDepth(timecodes) > VFRVideoDecoder::reorderWindow) return std::nullopt;
  const std::int32_t scale = tickTimescale < 1 ? 1 : tickTimescale;

  const auto movie = buildIntermediateMOV(codecPrivate, video.pixelWidth, video.pixelHeight, kept, scale);
  if (movie.empty()) return std::nullopt;
  // Declared before the asset and the reader, so on every return it is destroyed after those
  // locals and the file goes last.
  IntermediateFile file;
  if (!file.write(movie)) return std::nullopt;

  // The asset's track loading is synchronous here and bounded by the file, so no wait is needed.
  const auto asset = platform::Asset::make(file.path());
  std::shared_ptr<platform::AssetTrack> track;
  try {
    const auto tracks = asset->loadTracks(platform::kCMMediaType_Video);
    if (!tracks.empty()) track = tracks.front();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!track) return std::nullopt;
  const auto reader = platform::AssetReader::make(asset);
  if (!reader) return std::nullopt;
  platform::PixelBufferAttributes settings;
  if (hdr) {
    settings.pixelFormatType = platform::kCVPixelFormatType_64RGBALE;
    settings.ioSurfaceProperties = platform::IOSurfaceProperties{};
  } else {
    settings.pixelFormatType = platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  }
  const auto output = platform::AssetReaderTrackOutput::make(track, settings);
  if (!output) return std::nullopt;
  output->alwaysCopiesSampleData = true;
  if (!reader->canAddOutput(*output)) return std::nullopt;
  reader->addOutput(output);
  if (!reader->startReading()) return std::nullopt;

  // Frames come out in presentation order; each is handed on with its own exact tick time.
  std::sort(timecodes.begin(), timecodes.end());

  std::int64_t count = 0;
  platform::CMTime previous = platform::kCMTimeNegativeInfinity;
  while (reader->status() == platform::AssetReaderStatus::reading) {
    const auto sample = output->copyNextSampleBuffer();
    // No sample can mean the end or an error; the status check after the loop tells them apart.
    if (!sample) break;
    if (count >= static_cast<std::int64_t>(timecodes.size())) return std::nullopt;
    const auto& image = sample->imageBuffer();
    if (!image) return std::nullopt;
    const platform::CMTime time = sample->presentationTimeStamp();
    // The pairing by position holds only if times strictly rise, so a repeated or earlier one ends
    // the decode. Starting from negative infinity lets the first picture pass.
    if (!time.isNumeric() || !(time > previous)) return std::nullopt;
    previous = time;
    if (nativeImageObserver) nativeImageObserver(image);
    auto conformed = renderer->render(image, hdr);
    if (!conformed) return std::nullopt;
    if (onFrame) onFrame(std::move(conformed), platform::CMTimeMake(timecodes[static_cast<std::size_t>(count)], scale));
    ++count;
  }
  // The count must match even when the reader completed: had one picture been lost, each later one
  // would have carried the time of its predecessor.
  if (reader->status() != platform::AssetReaderStatus::completed || count != static_cast<std::int64_t>(kept.size()))
    return std::nullopt;
  return count;
}

}  // namespace tamrin::HEVCVFRDecoder
