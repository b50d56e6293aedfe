/*
 * Exports a composition to a movie file on a background thread. exportAsynchronously starts the
 * thread, run() pumps samples from a reader into a writer until both tracks are done, and finish()
 * records the outcome before the completion runs. The mutex guards status_ and error_, while
 * progress_ and cancelled_ are atomics, so callers can poll and cancel during the run. The public
 * settings are read on the thread without a lock and must be set before the start.
 */
#include "Platform/Media/AssetExportSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"

namespace platform {
namespace {

// Shows the lowest-numbered track that has a frame, through the applier.
class FilterApplierCompositor : public CustomVideoCompositor {
 public:
  explicit FilterApplierCompositor(VideoCompositionFilterApplier applier) : applier_(std::move(applier)) {}
  PixelBufferAttributes sourcePixelBufferAttributes() const override { return {kCVPixelFormatType_32BGRA, {}, {}, {}}; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    return {kCVPixelFormatType_32BGRA, {}, {}, {}};
  }
  // Finishes the request once, with a frame or an error. When no track has a frame, an opaque
  // black one stands in and goes through the applier too.
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    std::shared_ptr<PixelBuffer> source;
    for (auto id : request->sourceTrackIDs())
      if ((source = request->sourceFrameByTrackID(id))) break;
    if (!source) {
      auto black = request->renderContext().newPixelBuffer();
      if (black) std::fill_n(black->baseAddress(), black->bytesPerRow() * black->height(), 0);
      // Zeroed BGRA is transparent, so alpha, byte 3 of 4, is set to 255: for x = 2, y = 1 it sits
      // at bytesPerRow + 11.
      for (int y = 0; black && y < black->height(); ++y)
        for (int x = 0; x < black->width(); ++x) black->baseAddress()[y * black->bytesPerRow() + x * 4 + 3] = 255;
      source = black;
    }
    auto result = source && applier_ ? applier_(source, request->compositionTime()) : source;
    if (!result) return request->finishWithError(std::make_exception_ptr(
                     MediaError(MediaError::Kind::decodeFailed, "the filter gave no frame")));
    request->finishWithComposedVideoFrame(std::move(result));
  }

 private:
  VideoCompositionFilterApplier applier_;
};

// The default timeRange has an infinite duration, so it is not valid here and run() exports the
// whole composition.
bool valid(const CMTimeRange& range) {
  return CMTimeIsNumeric(range.start) && CMTimeIsNumeric(range.duration) && CMTimeCompare(range.duration, kCMTimeZero) > 0;
}

}  // namespace

// run() also calls this with a null applier, which makes the compositor pass frames through
// unchanged, when the caller set no video composition.
std::shared_ptr<VideoComposition> makeVideoCompositionApplyingFilters(const MutableComposition& composition,
                                                                     VideoCompositionFilterApplier applier) {
  auto video = std::make_shared<VideoComposition>();
  video->customVideoCompositorClass =
      CustomVideoCompositorClass{"filterApplier", [applier] { return std::make_shared<FilterApplierCompositor>(applier); }};
  video->frameDuration = CMTimeMake(1, 30);
  auto tracks = composition.tracks(kCMMediaType_Video);
  std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a->trackID() < b->trackID(); });
  for (const auto& track : tracks) {
    for (const auto& segment : track->segments()) {
      if (segment.isEmpty()) continue;
      video->renderSize = segment.sourceTrack->naturalSize();
      // A positive minimum frame duration wins; otherwise the rate is rounded to whole 600ths:
      // 29.97 fps gives 600 / 29.97 = 20.02, so 20/600 s.
      const float fps = segment.sourceTrack->nominalFrameRate();
      if (CMTimeIsNumeric(segment.sourceTrack->minFrameDuration()) &&
          CMTimeCompare(segment.sourceTrack->minFrameDuration(), kCMTimeZero) > 0)
        video->frameDuration = segment.sourceTrack->minFrameDuration();
      else if (fps > 0)
        video->frameDuration = CMTimeMake(std::lround(600.0 / fps), 600);
      break;
    }
    if (video->renderSize.width > 0) break;
  }
  auto instruction = std::make_shared<VideoCompositionInstruction>();
  instruction->timeRange = CMTimeRangeMake(kCMTimeZero, composition.duration());
  std::vector<std::int32_t> ids;
  for (const auto& track : tracks) ids.push_back(track->trackID());
  instruction->requiredSourceTrackIDs = ids;
  video->instructions.push_back(instruction);
  return video;
}

// The constructor is private, so a session made here is owned by a shared_ptr, as
// shared_from_this() needs.
std::shared_ptr<AssetExportSession> AssetExportSession::make(std::shared_ptr<const MutableComposition> composition,
                                                             const std::string& presetName) {
  if (!composition) return nullptr;
  if (presetName != AVAssetExportPresetHighestQuality && presetName != AVAssetExportPresetHEVCHighestQuality) return nullptr;
  return std::shared_ptr<AssetExportSession>(new AssetExportSession(std::move(composition), presetName));
}

// The thread holds a reference to the session, so the last one may be dropped on the thread
// itself. A thread cannot join itself, so it detaches there.
AssetExportSession::~AssetExportSession() {
  cancelled_.store(true);
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
}

std::vector<std::string> AssetExportSession::supportedFileTypes() const {
  return {AVFileTypeQuickTimeMovie, AVFileTypeMPEG4};
}

AssetExportSessionStatus AssetExportSession::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<MediaError> AssetExportSession::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Raises a flag that run() polls, so the status changes later. The flag is never cleared: a cancel
// before the start still counts.
void AssetExportSession::cancelExport() { cancelled_.store(true); }

// One lock covers both fields, so a caller who sees a final status then finds the error that
// belongs to it.
void AssetExportSession::finish(AssetExportSessionStatus status, std::optional<MediaError> error) {
  std::lock_guard lock(mutex_);
  status_ = status;
  error_ = std::move(error);
}

void AssetExportSession::exportAsynchronously(std::function<void()> completion) {
  {
    std::lock_guard lock(mutex_);
    // A session exports once; a second call returns here and its completion never runs.
    if (status_ != AssetExportSessionStatus::unknown || thread_.joinable()) return;
    status_ = AssetExportSessionStatus::waiting;
  }
  // self keeps the session alive until the completion has returned, even if the caller lets go of
  // it.
  thread_ = std::thread([self = shared_from_this(), completion = std::move(completion)] {
    self->run();
    if (completion) completion();
  });
}

void AssetExportSession::run() {
  {
    std::lock_guard lock(mutex_);
    status_ = AssetExportSessionStatus::exporting;
  }
  try {
    auto videoTracks = composition_->tracks(kCMMediaType_Video);
    auto audioTracks = composition_->tracks(kCMMediaType_Audio);
    if (videoTracks.empty()) throw MediaError(MediaError::Kind::noSuchTrack, "the composition has no video");
    auto video = videoComposition ? videoComposition : makeVideoCompositionApplyingFilters(*composition_, nullptr);

    auto reader = AssetReader::make(composition_);
    const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, composition_->duration());
    // A usable timeRange is clipped to the composition: 5 s to 20 s on a 10 s composition becomes
    // 5 s to 10 s.
    const CMTimeRange range = valid(timeRange) ? CMTimeRangeGetIntersection(timeRange, whole) : whole;
    if (!valid(range)) throw MediaError(MediaError::Kind::invalidArgument, "nothing to export in the time range");
    reader->setTimeRange(range);
    auto videoOut = AssetReaderVideoCompositionOutput::make(videoTracks, {kCVPixelFormatType_32BGRA, {}, {}, {}});
    videoOut->videoComposition = video;
    reader->addOutput(videoOut);
    std::shared_ptr<AssetReaderAudioMixOutput> audioOut;
    if (!audioTracks.empty()) {
      audioOut = AssetReaderAudioMixOutput::make(audioTracks, {});
      audioOut->audioMix = audioMix;
      reader->addOutput(audioOut);
    }

    auto writer = AssetWriter::make(outputURL, outputFileType);
    VideoOutputSettings settings;
    settings.codec = preset_ == AVAssetExportPresetHighestQuality ? AVVideoCodecTypeH264 : AVVideoCodecTypeHEVC;
    // Clearing the lowest bit makes the sides even, which 4:2:0 video needs: 1080.6 rounds to 1081
    // and becomes 1080.
    settings.width = static_cast<int>(std::lround(video->renderSize.width)) & ~1;
    settings.height = static_cast<int>(std::lround(video->renderSize.height)) & ~1;
    settings.colorProperties = VideoColorProperties{kCVImageBufferColorPrimaries_ITU_R_709_2,
                                                    kCVImageBufferTransferFunction_ITU_R_709_2,
                                                    kCVImageBufferYCbCrMatrix_ITU_R_709_2};
    settings.compressionProperties = VideoCompressionProperties{};
    settings.compressionProperties->quality = 0.88;  // constant rate factor 18
    auto videoIn = AssetWriterInput::make(kCMMediaType_Video, settings);
    auto adaptor = AssetWriterInputPixelBufferAdaptor::make(videoIn, {});
    writer->addInput(videoIn);
    std::shared_ptr<AssetWriterInput> audioIn;
    if (audioOut) {
      audioIn = AssetWriterInput::make(kCMMediaType_Audio, AudioEncoderSettings{kAudioFormatMPEG4AAC, 2, 48000.0, 192000});
      writer->addInput(audioIn);
    }
    if (!reader->startReading())
      throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "reading could not start"));
    if (!writer->startWriting())
      throw writer->error().value_or(MediaError(MediaError::Kind::invalidArgument, "writing could not start"));
    // Samples keep their composition times, so the session starts at range.start to make that
    // moment the beginning of the movie.
    writer->startSessionAtSourceTime(range.start);

    const double total = std::max(CMTimeGetSeconds(range.duration), 0.001);
    bool videoDone = false, audioDone = !audioIn;
    // A pass moves at most one sample per track, so video and audio advance together. Without
    // audio, audioDone starts out true.
    while (!videoDone || !audioDone) {
      if (cancelled_.load()) break;
      bool moved = false;
      if (!videoDone && videoIn->isReadyForMoreMediaData()) {
        moved = true;
        auto sample = videoOut->copyNextSampleBuffer();
        // A missing sample can mean the end or a failed read; either way the track just ends here,
        // and the statuses are checked after the loop.
        if (!sample || !adaptor->appendPixelBuffer(sample->imageBuffer(), sample->presentationTimeStamp())) {
          videoDone = true;
          videoIn->markAsFinished();
        } else {
          // With a range from 2 s to 10 s, a frame at 6 s gives (6 - 2) / 8 = 0.5.
          progress_.store(static_cast<float>(
              std::clamp(CMTimeGetSeconds(sample->presentationTimeStamp() - range.start) / total, 0.0, 1.0)));
        }
      }
      if (!audioDone && audioIn->isReadyForMoreMediaData()) {
        moved = true;
        auto sample = audioOut->copyNextSampleBuffer();
        if (!sample || !audioIn->append(sample)) {
          audioDone = true;
          audioIn->markAsFinished();
        }
      }
      if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Checked before the reader's status, so a cancel is reported as cancelled even if reading
    // also failed.
    if (cancelled_.load()) {
      reader->cancelReading();
      writer->cancelWriting();
      finish(AssetExportSessionStatus::cancelled, MediaError(MediaError::Kind::cancelled, "the export was cancelled"));
      return;
    }
    // Inside the loop a failed read looks like the end of a track; without this check a truncated
    // movie would be completed.
    if (reader->status() == AssetReaderStatus::failed) {
      writer->cancelWriting();
      throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "reading failed"));
    }
    // finishWriting reports through a callback, and the promise turns that into a wait. The
    // callback refers to this local, so the wait must come before it goes out of scope.
    std::promise<void> written;
    writer->endSessionAtSourceTime(CMTimeRangeGetEnd(range));
    writer->finishWriting([&] { written.set_value(); });
    written.get_future().wait();
    if (writer->status() != AssetWriterStatus::completed)
      throw writer->error().value_or(MediaError(MediaError::Kind::invalidArgument, "writing failed"));
    progress_.store(1);
    finish(AssetExportSessionStatus::completed, std::nullopt);
  } catch (const MediaError& error) {
    finish(error.kind() == MediaError::Kind::cancelled ? AssetExportSessionStatus::cancelled
                                                       : AssetExportSessionStatus::failed,
           error);
  }
}

}  // namespace platform
