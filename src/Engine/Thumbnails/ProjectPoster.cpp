#include "Engine/Thumbnails/ProjectPoster.h"

#include <exception>
#include <string_view>

#include "Engine/Document/VideoProject.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {
namespace {

std::optional<VideoProject> readProject(const std::filesystem::path& url) {
  try {
    const auto bytes = platform::readFile(url, VideoProject::maximumDocumentBytes);
    return VideoProject::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
  const auto project = readProject(forProjectAt);
  if (!project) co_return nullptr;
  const VideoClip* clip = posterClip(*project);
  if (!clip) co_return nullptr;
  const auto media = clip->source.resolve();
  if (!media) co_return nullptr;
  co_return co_await ThumbnailService::poster(*media, clip->sourceStart.cmTime(), maxPixel, executor);
}

platform::Task<ThumbnailService::Image> ProjectPoster::poster(std::filesystem::path forProjectAt, double maxPixel) {
  return poster(std::move(forProjectAt), maxPixel, platform::WorkerPool::shared());
}

}  // namespace tamrin
