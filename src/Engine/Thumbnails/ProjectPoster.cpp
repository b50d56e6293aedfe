#include "Engine/Thumbnails/ProjectPoster.h"

#include <exception>
#include <string_view>
#include <system_error>

#include "Engine/Document/VideoProject.h"
#include "Platform/Concurrency/SerialExecutor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/ProcessMemory.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {
namespace {

// All a poster needs of its document: the rest of it is let go as soon as this is known.
struct PosterSource {
  std::filesystem::path media;
  platform::CMTime at;
};

std::optional<PosterSource> posterSourceOf(const std::filesystem::path& url) {
  try {
    const auto bytes = platform::readFile(url, VideoProject::maximumDocumentBytes);
    const auto project =
        VideoProject::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const VideoClip* clip = ProjectPoster::posterClip(project);
    if (!clip) return std::nullopt;
    auto media = clip->source.resolve();
    if (!media) return std::nullopt;
    return PosterSource{std::move(*media), clip->sourceStart.cmTime()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A document this large takes about four times its bytes while it is decoded (a full-size reel,
// over a gigabyte), so such documents are read one after another, each to its end.
constexpr std::uintmax_t kLargeDocumentBytes = 4u << 20;

bool isLarge(const std::filesystem::path& url) {
  std::error_code error;
  const auto size = std::filesystem::file_size(url, error);
  return !error && size > kLargeDocumentBytes;
}

platform::Executor& largeDocumentReader() {
  static auto* reader = new platform::SerialExecutor;  // never destroyed: jobs may outlive statics
  return *reader;
}

}  // namespace

const VideoClip* ProjectPoster::posterClip(const VideoProject& project) {
  for (const auto& track : project.tracks) {
    if (track.kind == VideoTrack::Kind::video && !track.clips.empty()) return &track.clips.front();
  }
  return nullptr;
}

platform::Task<ThumbnailService::Image> ProjectPoster::poster(std::filesystem::path forProjectAt, double maxPixel,
                                                              platform::Executor& executor) {
  co_await platform::resumeOn(executor);
  std::optional<PosterSource> source;
  if (isLarge(forProjectAt)) {
    co_await platform::resumeOn(largeDocumentReader());
    source = posterSourceOf(forProjectAt);
    // What the decode freed is handed back before the next large document is read, rather
    // than staying resident in the allocator's arenas for the life of the process.
    platform::releaseFreedMemoryNow();
    co_await platform::resumeOn(executor);
  } else {
    source = posterSourceOf(forProjectAt);
  }
  if (!source) co_return nullptr;
  co_return co_await ThumbnailService::poster(std::move(source->media), source->at, maxPixel, executor);
}

platform::Task<ThumbnailService::Image> ProjectPoster::poster(std::filesystem::path forProjectAt, double maxPixel) {
  return poster(std::move(forProjectAt), maxPixel, platform::WorkerPool::shared());
}

}  // namespace tamrin
