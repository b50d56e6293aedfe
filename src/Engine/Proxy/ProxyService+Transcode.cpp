#include <algorithm>
#include <cmath>
#include <numeric>

#include "Engine/Color/InputTransform.h"
#include "Engine/Color/Rec709LimitedRangeHandoff.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Export/ExportSettings.h"
#include "Engine/Export/HardwareEncodeContract.h"
#include "Engine/Proxy/ProxyContinuation.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/System/BundleIdentifier.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UUID.h"

namespace tamrin {

namespace {

void removeIgnoringFailure(const std::filesystem::path& url) {
  std::error_code ignored;
  std::filesystem::remove(url, ignored);
}

// Compressed audio the writer takes unchanged.
bool canPassThrough(const platform::FormatDescription& format) {
  return format.mediaSubType == platform::kAudioFormatMPEG4AAC || format.mediaSubType == platform::kAudioFormatOpus;
}

platform::AudioEncoderSettings aacSettings(const platform::FormatDescription& format) {
  platform::AudioEncoderSettings settings;
  settings.formatID = platform::kAudioFormatMPEG4AAC;
  if (const auto& asbd = format.audioStreamBasicDescription) {
    if (asbd->mChannelsPerFrame >= 1 && asbd->mChannelsPerFrame <= 8) {
      settings.numberOfChannels = static_cast<int>(asbd->mChannelsPerFrame);
    }
    if (asbd->mSampleRate > 0) settings.sampleRate = asbd->mSampleRate;
  }
  return settings;
}

// The video pull step's own state; it lives on the video queue, and the transcode reads the
// cursor only after both loops have delivered.
struct VideoPull {
  std::shared_ptr<platform::AssetReaderOutput> output;
  std::shared_ptr<platform::AssetWriterInputPixelBufferAdaptor> adaptor;
  std::optional<Rec709LimitedRangeHandoff> handoff;  // SDR only
  // The reader hands video-range BT.709 4:2:0 already: no colour work is left to do.
  bool readsRec709Planes = false;
  InputColorSpace inputSpace;
  int width = 0;
  int height = 0;
  platform::CMTime last = platform::kCMTimeInvalid;
  std::int64_t appended = 0;
  // Held while the preview plays: the build stands before its next frame until it is let go or
  // its reading is given up.
  const ProxyBuildPause* pause = nullptr;
  std::shared_ptr<platform::AssetReader> reader;

  ProxyService::PullResult operator()() {
    using Result = ProxyService::PullResult;
    if (pause) {
      pause->waitWhileHeld([reader = reader.get()] {
        const auto status = reader->status();
        return status == platform::AssetReaderStatus::cancelled || status == platform::AssetReaderStatus::failed;
      });
    }
    auto sample = output->copyNextSampleBuffer();
    if (!sample) return Result::eos;
    const auto& buffer = sample->imageBuffer();
    if (!buffer) return Result::appended;
    const auto pts = sample->presentationTimeStamp();
    // Dropped before any colour work: a fast source costs conversion for 30 frames a second.
    if (!ProxyService::shouldKeepFrame(pts, last, ProxyService::previewFrameRateCap)) return Result::appended;
    last = pts;
    if (!handoff) {
      if (!adaptor->appendPixelBuffer(buffer, pts)) return Result::failed;
    } else if (readsRec709Planes) {
      auto frame = handoff->makeCanonicalWriterHandoff(buffer);
      if (!frame || !adaptor->appendPixelBuffer(frame, pts)) return Result::failed;
    } else {
      // A PQ or HLG frame takes export's tone map here, so the preview keeps export's picture.
      const auto source = InputTransform::frameImage(buffer, inputSpace, DeliveryTarget::sdrRec709);
      if (!source) return Result::failed;
      const auto extent = source->extent();
      const auto baked =
          InputTransform::apply(*source, inputSpace, VideoRenderContext::rec709(), DeliveryTarget::sdrRec709)
              .cropped(extent);
      const platform::CGRect bounds{{0, 0}, {static_cast<double>(width), static_cast<double>(height)}};
      auto frame = handoff->makeCanonicalWriterHandoff(baked, bounds);
      if (!frame || !adaptor->appendPixelBuffer(frame, pts)) return Result::failed;
    }
    ++appended;
    return Result::appended;
  }
};

// A BT.709 source read as BT.709 needs no colour work: the reader's own conversion to 8-bit
// video-range 4:2:0 keeps its matrix and gives the codes the colour chain would, at a fraction of
// the cost. Untagged primaries and transfer read as BT.709; an untagged matrix follows the size.
bool isPlainRec709(const ProxyService::SourceColorTags& tags, const InputColorSpace& space, int height) {
  using namespace platform;
  const auto is709 = [](const std::optional<std::string>& tag, const char* rec709) { return !tag || *tag == rec709; };
  const std::string matrix = tags.yCbCrMatrix.value_or(defaultYCbCrMatrix(height));
  return space.kind == InputColorSpace::Kind::rec709 &&
         is709(tags.colorPrimaries, kCVImageBufferColorPrimaries_ITU_R_709_2) &&
         is709(tags.transferFunction, kCVImageBufferTransferFunction_ITU_R_709_2) &&
         matrix == kCVImageBufferYCbCrMatrix_ITU_R_709_2;
}

}  // namespace

bool ProxyService::shouldKeepFrame(const platform::CMTime& pts, const platform::CMTime& lastKeptPTS, double cap) {
  if (!lastKeptPTS.isValid()) return true;
  // A tenth of the interval is let pass: a phone's 30 fps comes with times a fraction of a
  // millisecond early or late, and every frame that came early would go.
  const auto interval = platform::CMTimeMakeWithSeconds(1.0 / cap, 600);
  const auto least = platform::CMTimeSubtract(interval, platform::CMTimeMultiplyByRatio(interval, 1, 10));
  return platform::CMTimeCompare(platform::CMTimeSubtract(pts, lastKeptPTS), least) >= 0;
}

std::int32_t ProxyService::proxyMovieTimeScale(std::int32_t videoTimeScale) {
  if (videoTimeScale <= 0) return 600;
  const std::int64_t scale = videoTimeScale;
  const std::int64_t multiple = scale * (600 / std::gcd<std::int64_t>(600, scale));
  return multiple >= (std::int64_t{1} << 31) ? videoTimeScale : static_cast<std::int32_t>(multiple);
}

std::optional<std::pair<int, int>> ProxyService::proxySize(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  const int w = platform::saturatingInt32(std::round(width));
  const int h = platform::saturatingInt32(std::round(height));
  if (w < 1 || h < 1) return std::nullopt;
  return std::pair{w, h};
}

int ProxyService::proxyKeyFrameInterval(double nominalFrameRate) {
  const double rate = std::isfinite(nominalFrameRate) && nominalFrameRate > 0
                          ? std::min(nominalFrameRate, previewFrameRateCap)
                          : previewFrameRateCap;
  return std::max(1, static_cast<int>(std::lround(rate)));
}

platform::Task<bool> ProxyService::transcode(URL source, InputColorSpace inputSpace, DeliveryTarget target,
                                             std::string key, std::string token, URL destination) {
  using namespace platform;
  // The media layer opens the source itself, refusing anything but a regular file at once.
  auto asset = Asset::make(source);
  std::shared_ptr<AssetTrack> track;
  std::shared_ptr<AssetReader> reader;
  try {
    const auto tracks = asset->loadTracks(kCMMediaType_Video);
    if (tracks.empty()) co_return false;
    track = tracks.front();
    reader = AssetReader::make(asset);
  } catch (const std::exception&) {
    co_return false;
  }
  const auto size = proxySize(track->naturalSize().width, track->naturalSize().height);
  if (!size) co_return false;
  const auto [width, height] = *size;
  const auto range = track->timeRange();
  if (!CMTimeRangeIsValid(range) || CMTimeRangeIsEmpty(range)) co_return false;
  const std::int32_t timeScale = track->naturalTimeScale();
  if (timeScale < 1) co_return false;

  const bool sdr = target == DeliveryTarget::sdrRec709;
  SourceColorTags tags;
  const auto& descriptions = track->formatDescriptions();
  if (!descriptions.empty() && descriptions.front()) tags = sourceColorTags(*descriptions.front());
  const bool readsRec709Planes = sdr && isPlainRec709(tags, inputSpace, height);
  if (!sdr) {
    if (descriptions.empty() || !descriptions.front()) co_return false;
    const bool accepted = tags.isHDR() && tags.colorPrimaries && tags.transferFunction && tags.yCbCrMatrix &&
                          sourceBitDepth(*descriptions.front()) == 10 && supportsHEVCMain10Encoding(width, height);
    if (!accepted) co_return false;
  }

  const FourCharCode pixelFormat = readsRec709Planes ? kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                                   : sdr             ? kCVPixelFormatType_64RGBALE
                                                     : kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
  auto videoOutput = AssetReaderTrackOutput::make(track, PixelBufferAttributes{pixelFormat, {}, {}, IOSurfaceProperties{}});
  if (!videoOutput || !reader->canAddOutput(*videoOutput)) co_return false;
  videoOutput->alwaysCopiesSampleData = false;
  reader->addOutput(videoOutput);

  std::shared_ptr<AssetReaderTrackOutput> audioOutput;
  std::shared_ptr<const FormatDescription> audioFormat;
  AssetWriterOutputSettings audioSettings;
  try {
    const auto audioTracks = asset->loadTracks(kCMMediaType_Audio);
    if (!audioTracks.empty()) {
      if (!audioTracks.front()->formatDescriptions().empty()) audioFormat = audioTracks.front()->formatDescriptions().front();
      if (audioFormat && canPassThrough(*audioFormat)) {
        audioOutput = AssetReaderTrackOutput::make(audioTracks.front(), std::monostate{});
      } else if (audioFormat) {
        // The writer cannot carry this audio as it is (PCM from a camera, say): the proxy gets
        // it as AAC rather than losing its sound.
        audioOutput = AssetReaderTrackOutput::make(audioTracks.front(), AudioOutputSettings{kAudioFormatLinearPCM});
        audioSettings = aacSettings(*audioFormat);
        audioFormat = nullptr;
      }
    }
  } catch (const std::exception&) {
    audioOutput = nullptr;
  }
  if (audioOutput && reader->canAddOutput(*audioOutput)) {
    audioOutput->alwaysCopiesSampleData = false;
    reader->addOutput(audioOutput);
  } else {
    audioOutput = nullptr;
  }

  const URL tmp = destination.parent_path() / ("tmp-" + makeUUIDString() + ".mov");
  removeIgnoringFailure(tmp);
  std::shared_ptr<AssetWriter> writer;
  try {
    // The cache folder may have been cleared away since the service started.
    ensurePrivateDirectory(destination.parent_path());
    writer = AssetWriter::make(tmp, AVFileTypeQuickTimeMovie);
  } catch (const std::exception&) {
    co_return false;
  }

  const FourCharCode codec = sdr ? HardwareEncodeContract::kCodecH264 : HardwareEncodeContract::kCodecHEVC;
  VideoOutputSettings settings;
  settings.codec = sdr ? AVVideoCodecTypeH264 : AVVideoCodecTypeHEVC;
  settings.width = width;
  settings.height = height;
  settings.colorProperties =
      sdr ? ExportSettings::rec709ColorProperties()
          : VideoColorProperties{tags.colorPrimaries, tags.transferFunction, tags.yCbCrMatrix};
  VideoCompressionProperties compression;
  compression.profileLevel = sdr ? AVVideoProfileLevelH264HighAutoLevel : kVTProfileLevel_HEVC_Main10_AutoLevel;
  // A key frame every second, as a phone records: left to itself the encoder puts 250 frames
  // between them, and every seek and every backward window in a proxy decoded up to eight
  // seconds of the clip (J over a phone's HDR clip showed a quarter of its pictures).
  compression.maxKeyFrameInterval = proxyKeyFrameInterval(track->nominalFrameRate());
  settings.compressionProperties = compression;
  const PixelBufferAttributes adaptorAttributes =
      sdr ? Rec709LimitedRangeHandoff::sourcePixelBufferAttributes(track->naturalSize())
          : PixelBufferAttributes{kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, width, height, IOSurfaceProperties{}};
  std::optional<Rec709LimitedRangeHandoff> handoff;
  if (sdr) handoff.emplace(width, height);

  const CGSize encodeSize{static_cast<double>(width), static_cast<double>(height)};
  if (!HardwareEncodeContract::machineSupportsRequiredHardware(codec, HardwareEncodeContract::canonicalProbeSize)) {
    co_return false;
  }
  if (auto encoder = HardwareEncodeContract::encoderSpecification(codec, encodeSize)) {
    settings.encoderSpecification = *encoder;
  }

  auto videoInput = AssetWriterInput::make(kCMMediaType_Video, settings);
  if (!videoInput) co_return false;
  videoInput->expectsMediaDataInRealTime = false;
  writer->movieTimeScale = proxyMovieTimeScale(timeScale);
  videoInput->mediaTimeScale = timeScale;
  auto adaptor = AssetWriterInputPixelBufferAdaptor::make(videoInput, adaptorAttributes);
  if (!adaptor || !writer->canAddInput(*videoInput)) co_return false;
  writer->addInput(videoInput);

  std::shared_ptr<AssetWriterInput> audioInput;
  if (audioOutput) {
    audioInput = AssetWriterInput::make(kCMMediaType_Audio, audioSettings, audioFormat);
    if (audioInput && writer->canAddInput(*audioInput)) {
      audioInput->expectsMediaDataInRealTime = false;
      writer->addInput(audioInput);
    } else {
      audioInput = nullptr;
    }
  }

  if (!reader->startReading() || !writer->startWriting()) {
    reader->cancelReading();
    co_return false;
  }
  writer->startSessionAtSourceTime(kCMTimeZero);

  auto videoQueue = std::make_shared<DispatchQueue>(bundleQueueLabel(".proxy.transcode.video"));
  auto pull = std::make_shared<VideoPull>();
  pull->output = videoOutput;
  pull->adaptor = adaptor;
  pull->handoff = std::move(handoff);
  pull->readsRec709Planes = readsRec709Planes;
  pull->inputSpace = inputSpace;
  pull->width = width;
  pull->height = height;
  pull->pause = &buildPause_;
  pull->reader = reader;

  // The two loops run at once, as children: cancelling the build cancels both.
  const auto cancellation = co_await currentCancellation();
  using LoopTask = SharedTask<bool>;
  std::weak_ptr<AssetWriter> weakWriter = writer;
  const auto writerStopped = [weakWriter] {
    const auto target = weakWriter.lock();
    const auto status = target ? target->status() : AssetWriterStatus::cancelled;
    return status == AssetWriterStatus::failed || status == AssetWriterStatus::cancelled;
  };
  const double limit = transcodeTimeLimit(range.duration);
  auto video = LoopTask::start(
      drain(videoInput, videoQueue, reader, limit, [pull] { return (*pull)(); }, writerStopped, &buildPause_));
  auto audio = LoopTask::start(drainAudio(audioInput, audioOutput, reader, limit, writerStopped, &buildPause_));
  auto linked = cancellation.onCancel([video, audio] {
    video.cancel();
    audio.cancel();
  });
  bool videoOK = false;
  bool audioOK = false;
  try {
    videoOK = co_await video.wait(WorkerPool::shared());
    audioOK = co_await audio.wait(WorkerPool::shared());
  } catch (const std::exception&) {
    videoOK = false;
  }
  linked.reset();

  const auto readerStatus = reader->status();
  const bool succeeded = videoOK && audioOK && pull->appended >= 1 && readerStatus != AssetReaderStatus::failed &&
                         readerStatus != AssetReaderStatus::cancelled && !cancellation.isCancelled();
  if (!succeeded) {
    writer->cancelWriting();
    removeIgnoringFailure(tmp);
    co_return false;
  }

  writer->endSessionAtSourceTime(CMTimeRangeGetEnd(range));
  ProxyContinuation<bool> finished;
  writer->finishWriting([finished] { finished.deliver(true); });
  co_await finished;
  if (writer->status() != AssetWriterStatus::completed || cancellation.isCancelled()) {
    removeIgnoringFailure(tmp);
    co_return false;
  }
  co_return publish(tmp, destination, key, token);
}

}  // namespace tamrin
