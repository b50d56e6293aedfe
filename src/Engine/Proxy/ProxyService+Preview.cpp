#include "Engine/Proxy/ProxyService.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/Asset.h"

namespace tamrin {

namespace {

// Whether a ready proxy may stand in for the part of the source the clip plays. Refused only
// when the proxy's own video track shows it does not cover that part; a proxy that cannot be
// inspected is used.
bool proxyCovers(const ProxyService::URL& proxy, const platform::CMTimeRange& sourceRange) {
  std::shared_ptr<platform::AssetTrack> track;
  try {
    const auto tracks = platform::Asset::make(proxy)->loadTracks(platform::kCMMediaType_Video);
    if (tracks.empty()) return true;
    track = tracks.front();
  } catch (const std::exception&) {
    return true;
  }
  const auto& covered = track->timeRange();
  if (!platform::CMTimeRangeIsValid(covered)) return false;
  if (platform::CMTimeCompare(sourceRange.start, covered.start) < 0) return false;
  return platform::CMTimeCompare(platform::CMTimeRangeGetEnd(sourceRange), platform::CMTimeRangeGetEnd(covered)) <= 0;
}

}  // namespace

platform::Task<VideoProject> ProxyService::previewProject(VideoProject project) const {
  std::map<platform::UUID, URL> ready;
  for (const auto& track : project.tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (const auto& clip : track.clips) {
      const auto range = clip.sourceRange();
      if (!platform::CMTimeRangeIsValid(range)) continue;
      auto proxy = proxyURLIfReady(clip, project.deliveryTarget);
      if (!proxy || !proxyCovers(*proxy, range)) continue;
      ready.emplace(clip.id, std::move(*proxy));
    }
  }
  co_return previewProject(project, ready);
}

VideoProject ProxyService::previewProject(const VideoProject& project, const std::map<platform::UUID, URL>& readyProxies) {
  VideoProject copy = project;
  if (readyProxies.empty()) return copy;
  for (auto& track : copy.tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (auto& clip : track.clips) {
      const auto proxy = readyProxies.find(clip.id);
      if (proxy == readyProxies.end()) continue;
      clip.source = MediaReference(std::nullopt, proxy->second.string(), clip.source.fileNameForDisplay());
      // An SDR proxy carries the clip's input conversion already.
      if (copy.deliveryTarget == DeliveryTarget::sdrRec709) clip.color().inputSpace = InputColorSpace::rec709();
    }
  }
  return copy;
}

}  // namespace tamrin
