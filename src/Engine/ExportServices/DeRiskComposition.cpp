/*
 * Joins the video ranges of a clip list into one composition, turns every frame monochrome through
 * a filter callback, and has an export session write the result to a staged file that is then
 * moved onto the output. The output is compared with the inputs twice: by path before anything is
 * built, and by file identity when an existing output is about to be replaced. Once staging has
 * begun, any failure discards the staged file and then reaches the caller unchanged.
 */
#include "Engine/ExportServices/DeRiskComposition.h"

#include <future>
#include <memory>

#include "Engine/Color/VideoRenderContext.h"
#include "Engine/ExportServices/ExportJobSupport.h"
#include "Engine/ExportServices/ExportPublish.h"
#include "Engine/SourceAccess/SourceCollision.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/Image.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetExportSession.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/System/Log.h"

namespace tamrin::DeRiskComposition {

namespace {

const platform::Log& deRiskLog() {
  static const platform::Log log("DeRiskComposition");
  return log;
}

// Gives null when the filter, the frame, the filtered image or the new buffer is missing. The
// result goes into a buffer of its own, so the source frame is not drawn over.
std::shared_ptr<platform::PixelBuffer> mono(const std::shared_ptr<platform::PixelBuffer>& frame) {
  auto filter = platform::Filter::make("CIPhotoEffectMono");
  if (!filter || !frame) return nullptr;
  const auto& context = VideoRenderContext::context();
  filter->setValue(platform::kCIInputImageKey, platform::Image::fromPixelBuffer(frame, VideoRenderContext::rec709()));
  const auto image = filter->outputImage();
  auto out = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, frame->width(), frame->height());
  if (!image || !out) return nullptr;
  // The rectangle starts at the origin and spans the frame, so a 1920 by 1080 frame is rendered at
  // 0, 0 with size 1920 by 1080 and keeps its pixel size. Input and output both use Rec. 709.
  context.render(*image, *out, platform::CGRect{{0, 0}, {double(frame->width()), double(frame->height())}},
                 VideoRenderContext::rec709());
  return out;
}

}  // namespace

const char* DeRiskError::what() const noexcept {
  switch (kind_) {
    case Case::exportFailed: return "exportFailed";
    case Case::noVideoTrack: return "noVideoTrack";
    case Case::noExportSession: return "noExportSession";
    case Case::outputIsInputClip: return "outputIsInputClip";
  }
  return "deRiskError";
}

platform::Task<platform::CMTime> buildAndExport(std::vector<ClipSpec> clips, std::filesystem::path to) {
  const auto token = co_await platform::currentCancellation();
  // The movie replaces the output only when done, so the output must not be one of its inputs.
  SourceCollision::FileIdentitySet inputs;
  for (const auto& clip : clips) {
    // Refused here, before a composition or staging folder exists. The identities collected in the
    // same pass serve the later check at commit; a clip without an identity adds nothing to the
    // set.
    if (SourceCollision::sameFile(clip.url, to)) throw DeRiskError(DeRiskError::Case::outputIsInputClip);
    if (auto identity = SourceCollision::identity(clip.url)) inputs.insert(*identity);
  }

  auto composition = platform::MutableComposition::make();
  auto track = composition->addMutableTrack(platform::kCMMediaType_Video, platform::kCMPersistentTrackID_Invalid);
  if (!track) throw DeRiskError(DeRiskError::Case::noVideoTrack);
  platform::CMTime cursor = platform::kCMTimeZero;
  // The composition refers to its sources weakly; they stay open until the export is done.
  std::vector<std::shared_ptr<platform::Asset>> sources;
  for (const auto& clip : clips) {
    sources.push_back(platform::Asset::make(clip.url));
    const auto tracks = sources.back()->loadTracks(platform::kCMMediaType_Video);
    if (tracks.empty()) throw DeRiskError(DeRiskError::Case::noVideoTrack);
    track->insertTimeRange(clip.sourceRange, tracks.front(), cursor);
    // Each clip starts where the one before it ended: durations of 2 s and 3 s go in at 0 and 2 s,
    // and the cursor ends at 5 s, which is the total returned. An empty list leaves it at zero.
    cursor = platform::CMTimeAdd(cursor, clip.sourceRange.duration);
  }
  auto videoComposition = platform::makeVideoCompositionApplyingFilters(
      *composition, [](const std::shared_ptr<platform::PixelBuffer>& frame, const platform::CMTime&) {
        return mono(frame);
      });

  auto session = platform::AssetExportSession::make(composition, platform::AVAssetExportPresetHighestQuality);
  if (!session) throw DeRiskError(DeRiskError::Case::noExportSession);
  session->videoComposition = videoComposition;

  // The callback holds its own copy of the identity set, because it is stored in the staged output
  // and called from commit.
  auto staged = ExportPublish::begin(to, PublishPolicy::replaceExisting, nullptr,
                                     [inputs](const velka::ScopedFileIdentity& identity) {
                                       if (inputs.contains(SourceCollision::FileIdentity(identity))) {
                                         throw DeRiskError(DeRiskError::Case::outputIsInputClip);
                                       }
                                     });
  try {
    // The callback only hands the path out; the session creates the file itself once the export
    // starts.
    session->outputURL = staged.withAbsentFileURLForWriter([](const std::filesystem::path& url) { return url; });
    session->outputFileType = "com.apple.quicktime-movie";
    auto registration = token.onCancel([session] { session->cancelExport(); });
    // Shared with the completion handler, so the promise exists for as long as either side needs
    // it.
    auto finished = std::make_shared<std::promise<void>>();
    session->exportAsynchronously([finished] { finished->set_value(); });
    // Blocks until the handler has run; status and error are read only after that.
    finished->get_future().wait();
    registration.reset();
    // The token is asked as well, so a cancellation that arrives after the session completed still
    // stops the movie from being published.
    if (session->status() == platform::AssetExportSessionStatus::cancelled || token.isCancelled()) {
      throw platform::CancellationError();
    }
    if (session->status() != platform::AssetExportSessionStatus::completed) {
      const auto error = session->error();
      throw DeRiskError(DeRiskError::Case::exportFailed, error ? error->what() : "export failed");
    }
    // Commit publishes the adopted file, so adoption has to come first, and only after the session
    // has finished writing.
    staged.adoptWriterOutput();
    staged.commit();
  } catch (...) {
    export_job::discardAfterFailure(staged, std::current_exception(), "clip-list export", deRiskLog());
    throw;
  }
  co_return cursor;
}

}  // namespace tamrin::DeRiskComposition
