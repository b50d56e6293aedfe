#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Playback/ObservableObject.h"
#include "Playback/PlaybackController.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Export/PreviewProxyJobStatus.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {

// What the preview proxy builder needs of the editor state.
class PreviewProxyHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual PlaybackController& playback() = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;

 protected:
  ~PreviewProxyHost() = default;
};

// Decides which clips of the open project deserve a preview proxy and has the proxy service build
// them one after another, nearest to the playhead first, reporting progress and failures in
// `jobStatus` and the host's status text. While the host's preview plays, the builds stand still:
// playback comes first on the processors. Owns no files. Main actor only: a scan is one task on
// the main actor whose waits (probing, planning, building) run elsewhere.
class PreviewProxyController : public ObservableObject {
 public:
  using URL = std::filesystem::path;
  enum class ProxyScanStep { skip, probe, rebuild };

  // The proxy service as the controller uses it; `shared()` binds ProxyService::shared() and the
  // file manager. Probing and revealing block, so the controller runs them on the worker pool.
  struct Services {
    std::function<std::optional<std::string>(const VideoClip&, DeliveryTarget)> cacheKey;
    std::function<std::optional<URL>(const VideoClip&, DeliveryTarget)> proxyURLIfReady;
    std::function<platform::Task<std::optional<URL>>(VideoClip, DeliveryTarget)> ensureProxy;
    std::function<std::optional<ProxyService::VideoSourceProfile>(const URL&)> profile;
    std::function<ProxyService::GenerationPlan(DeliveryTarget, const ProxyService::VideoSourceProfile&)> generationPlan;
    std::function<void(const URL&)> reveal;
    // Rebuilds the preview at once so it picks a new proxy up.
    std::function<void(PlaybackController&)> flush;
    // Has the builds stand still while the returned hold lives.
    std::function<std::shared_ptr<void>()> holdBuilds;
    static Services shared();
  };

  PreviewProxyController();
  explicit PreviewProxyController(Services services);
  ~PreviewProxyController() override;

  PreviewProxyHost* host = nullptr;  // the owner; not owned
  platform::Published<bool> isBuildingPreviewProxy{false};
  platform::Published<std::optional<PreviewProxyJobStatus>> jobStatus;

  void ensurePreviewProxies();
  void retryFailedPreviewProxies();
  void revealFailedPreviewProxySource();

  static ProxyScanStep proxyScanStep(bool proxyReady, std::optional<bool> probedHeavy);
  static double timelineDistance(const VideoClip& clip, double seconds);

  bool isScanRunning() const { return proxyScanRunning_; }
  // Whether the builds stand still for the preview's play now.
  bool holdsBuildsForPlayback() const { return playbackHold_ != nullptr; }
  const std::map<std::string, ProxyService::VideoSourceProfile>& probedProxyKeys() const { return probedProxyKeys_; }

 private:
  platform::Task<void> scanAndBuildProxies(std::vector<VideoClip> clips);
  void endScan();
  // From the first build of a scan to its end: the builds stand still while the preview plays.
  void yieldToPlayback(PlaybackController& playback);
  void stopYieldingToPlayback();
  void setJobStatus(std::optional<PreviewProxyJobStatus> status) { publish(jobStatus, std::move(status)); }
  template <class Edit>
  void editJobStatus(Edit edit) {
    if (!jobStatus.value()) return;
    auto status = *jobStatus.value();
    edit(status);
    setJobStatus(std::move(status));
  }

  Services services_;
  std::map<std::string, ProxyService::VideoSourceProfile> probedProxyKeys_;
  bool proxyScanRunning_ = false;
  bool proxyScanPending_ = false;
  platform::Subscription playingWatch_;
  std::shared_ptr<void> playbackHold_;
  // Ends with the controller: a scan that resumes after that stops at once.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tamrin
