/*
 * Finds the video clips that need a preview proxy and has the proxies built one after another,
 * those nearest the playhead first. ensurePreviewProxies chooses the clips on the main actor and
 * detaches a coroutine, which probes and plans on the worker pool, then builds and reports through
 * jobStatus and the host's status message. One scan runs at a time; a request made meanwhile is
 * remembered and started by endScan. The coroutine can outlive the controller, so it checks a weak
 * token after its waits before touching members.
 */
#include "Editor/PreviewProxyController.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/FileManagerReveal.h"

namespace tamrin {

namespace {

using Phase = PreviewProxyJobStatus::Phase;

constexpr std::string_view kProgressComment = "Preview proxy progress";
constexpr std::string_view kFailureComment = "Preview proxy failure";

PreviewProxyJobStatus freshStatus(Phase phase, std::int64_t totalFiles = 0) {
  return PreviewProxyJobStatus{phase, 0, totalFiles, std::nullopt, {}};
}

// The index counts from 0, so the first of three builds reads 1/3.
std::string progressText(std::size_t index, std::size_t count) {
  if (count == 1) return L10n::tr("Building preview proxy…", {}, kProgressComment);
  return L10n::trf("Preview proxy %lld/%lld…", std::nullopt, {index + 1, count}, kProgressComment);
}

// Expects at least one path: a single failure is named by its file, while more are only counted.
std::string failureText(const std::vector<std::filesystem::path>& failed) {
  if (failed.size() == 1) {
    return L10n::trf("Preview proxy failed for %@. Playback uses the original; retry or reveal the source.",
                     std::nullopt, {failed.front().filename().string()}, kFailureComment);
  }
  return L10n::trf("Preview proxies failed for %lld clips. Playback uses the originals; retry or reveal a source.",
                   std::nullopt, {failed.size()}, kFailureComment);
}

}  // namespace

// The lambdas capture nothing from a controller, so the copies a scan takes stay usable after the
// controller is gone.
PreviewProxyController::Services PreviewProxyController::Services::shared() {
  Services services;
  services.cacheKey = [](const VideoClip& clip, DeliveryTarget target) {
    return ProxyService::shared().cacheKey(clip, target);
  };
  services.proxyURLIfReady = [](const VideoClip& clip, DeliveryTarget target) {
    return ProxyService::shared().proxyURLIfReady(clip, target);
  };
  services.ensureProxy = [](VideoClip clip, DeliveryTarget target) {
    return ProxyService::shared().ensureProxy(std::move(clip), target);
  };
  services.profile = [](const URL& url) { return ProxyService::profile(url); };
  services.generationPlan = [](DeliveryTarget target, const ProxyService::VideoSourceProfile& profile) {
    return ProxyService::shared().generationPlan(target, profile);
  };
  services.reveal = [](const URL& url) {
    // Posted to the pool so the main actor doesn't wait for the file manager. The URL is captured
    // by value because the job outlives this call.
    platform::WorkerPool::shared().post([url] { (void)platform::revealInFileManager(url); });
  };
  services.flush = [](PlaybackController& playback) { playback.flush(); };
  services.holdBuilds = [] { return ProxyService::shared().buildPause().hold(); };
  return services;
}

PreviewProxyController::PreviewProxyController() : PreviewProxyController(Services::shared()) {}

PreviewProxyController::PreviewProxyController(Services services) : services_(std::move(services)) {}

PreviewProxyController::~PreviewProxyController() = default;

// A ready proxy settles the matter before weight is considered. Without one, an unknown weight
// asks for a probe, a heavy source for a rebuild, and a light one is skipped.
PreviewProxyController::ProxyScanStep PreviewProxyController::proxyScanStep(bool proxyReady,
                                                                            std::optional<bool> probedHeavy) {
  if (proxyReady) return ProxyScanStep::skip;
  if (!probedHeavy) return ProxyScanStep::probe;
  return *probedHeavy ? ProxyScanStep::rebuild : ProxyScanStep::skip;
}

// Gives 0 anywhere inside the clip, both ends included, and otherwise the gap to the nearer end.
// For a clip from 10 to 14 s, a playhead at 12 gives 0, at 7 gives 3 and at 15 gives 1.
double PreviewProxyController::timelineDistance(const VideoClip& clip, double seconds) {
  const double start = platform::CMTimeGetSeconds(clip.timelineStart.cmTime());
  const double end =
      platform::CMTimeGetSeconds(platform::CMTimeAdd(clip.timelineStart.cmTime(), clip.duration.cmTime()));
  if (seconds >= start && seconds <= end) return 0;
  return std::min(std::abs(seconds - start), std::abs(seconds - end));
}

void PreviewProxyController::ensurePreviewProxies() {
  if (!host || !platform::MainActor::hasShared()) return;
  if (proxyScanRunning_) {
    // However many requests arrive during a scan, they collapse into this flag and lead to one
    // further scan, which reads the project afresh.
    proxyScanPending_ = true;
    return;
  }
  // A proxy is made of a clip's source and input colour space alone, so of the clips sharing both
  // only the one nearest the playhead is scanned: a long project cut from a few files resolves,
  // stats and copies each file once rather than once per clip.
  const double playhead = platform::CMTimeGetSeconds(host->playback().currentTime.value());
  // Without a finite playhead each clip gets distance 0, and the sort below falls back to project
  // order.
  const bool byDistance = std::isfinite(playhead);
  struct Candidate {
    const VideoClip* clip;
    double distance;
    std::size_t order;  // among every video clip
  };
  std::vector<Candidate> nearest;
  std::size_t seen = 0;
  // Indices are kept because pointers into `nearest` would dangle when it grows.
  std::unordered_map<std::size_t, std::vector<std::size_t>> bySource;  // source hash: indices into `nearest`
  for (const auto& track : host->project().tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (const auto& clip : track.clips) {
      const std::size_t order = seen++;
      const double distance = byDistance ? timelineDistance(clip, playhead) : 0;
      auto& sameHash = bySource[clip.source.hash()];
      const auto same = std::find_if(sameHash.begin(), sameHash.end(), [&](std::size_t i) {
        const VideoClip& other = *nearest[i].clip;
        // The hash only narrows the search; this comparison keeps different sources with equal
        // hashes apart.
        return other.source == clip.source && other.color().inputSpace == clip.color().inputSpace;
      });
      if (same == sameHash.end()) {
        sameHash.push_back(nearest.size());
        nearest.push_back({&clip, distance, order});
      } else if (distance < nearest[*same].distance) {
        // Only a strictly closer clip takes the slot, so on a tie the earlier one stays. With the
        // playhead at 20 s, clips of one source at 0–5 s and 18–19 s leave the second, at distance
        // 1.
        nearest[*same] = {&clip, distance, order};
      }
    }
  }
  if (nearest.empty()) return;
  // Ties keep project order, as among every clip.
  std::sort(nearest.begin(), nearest.end(), [](const Candidate& a, const Candidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
  });
  // The candidates point into the host's project, which may change while the scan waits, so the
  // scan gets copies.
  std::vector<VideoClip> clips;
  clips.reserve(nearest.size());
  for (const auto& candidate : nearest) clips.push_back(*candidate.clip);
  // Set before detaching, so a call arriving before the coroutine's first turn is queued and
  // doesn't start a second scan.
  proxyScanRunning_ = true;
  platform::detach(scanAndBuildProxies(std::move(clips)));
}

// Runs the ordinary scan again and doesn't walk the failed list. Profiles remembered from the
// earlier scan spare those sources a second probe.
void PreviewProxyController::retryFailedPreviewProxies() {
  const auto& status = jobStatus.value();
  if (!status || status->phase != Phase::failed || status->failedURLs.empty()) return;
  setJobStatus(freshStatus(Phase::analyzing));
  ensurePreviewProxies();
}

void PreviewProxyController::revealFailedPreviewProxySource() {
  const auto& status = jobStatus.value();
  if (!status) return;
  if (auto url = status->revealURL(); url && services_.reveal) services_.reveal(*url);
}

platform::Task<void> PreviewProxyController::scanAndBuildProxies(std::vector<VideoClip> clips) {
  // Back from each wait the controller may be gone (its editor closed): then the scan ends
  // where it stands, before touching it.
  std::weak_ptr<bool> alive = alive_;
  // Runs as its own turn of the main actor, like a task started there.
  co_await platform::resumeOn(platform::MainActor::shared());
  if (alive.expired()) co_return;
  // Read again because the host may have been cleared between the request and this turn.
  auto* scanHost = host;
  if (!scanHost) {
    proxyScanRunning_ = false;
    co_return;
  }
  setJobStatus(freshStatus(Phase::analyzing));
  // Taken once, so the keys, plans and builds of this scan agree even if the project's target
  // changes meanwhile.
  const DeliveryTarget target = scanHost->project().deliveryTarget;
  // The waits run without the controller: they hold copies of the services they call.
  const auto profileOf = services_.profile;
  const auto planOf = services_.generationPlan;
  const auto ensureProxy = services_.ensureProxy;

  std::set<std::string> queuedKeys;
  std::vector<VideoClip> builds;
  for (const auto& clip : clips) {
    const auto key = services_.cacheKey(clip, target);
    // Clips that share a cache key would share a proxy, so one build is enough. A clip without a
    // key can't be matched and is considered by itself.
    if (key && queuedKeys.count(*key)) continue;
    const bool ready = services_.proxyURLIfReady(clip, target).has_value();
    std::optional<ProxyService::VideoSourceProfile> profile;
    if (key) {
      if (auto known = probedProxyKeys_.find(*key); known != probedProxyKeys_.end()) profile = known->second;
    }
    const auto step =
        proxyScanStep(ready, profile ? std::optional<bool>(ProxyService::isHeavy(*profile)) : std::nullopt);
    if (step == ProxyScanStep::skip) continue;
    if (step == ProxyScanStep::probe) {
      const auto url = clip.source.resolve();
      // A source that can't be resolved at this stage is passed over and not recorded as a
      // failure.
      if (!url) continue;
      co_await platform::continueOn(platform::WorkerPool::shared());
      auto probed = profileOf(*url);
      if (alive.expired()) co_return;
      co_await platform::continueOn(platform::MainActor::shared());
      // The controller may also go away during the hop between threads, so the check above isn't
      // enough.
      if (alive.expired()) co_return;
      if (!probed) continue;
      // Light sources are remembered too, so later scans skip them without probing.
      if (key) probedProxyKeys_[*key] = *probed;
      if (!ProxyService::isHeavy(*probed)) continue;
      profile = std::move(probed);
    }
    co_await platform::continueOn(platform::WorkerPool::shared());
    // The profile is set on both paths here: a rebuild step comes from a remembered one, and the
    // probe branch has just stored its own.
    const auto plan = planOf(target, *profile);
    if (alive.expired()) co_return;
    co_await platform::continueOn(platform::MainActor::shared());
    if (alive.expired()) co_return;
    // Even a heavy source gets no build when the plan is to keep the original.
    if (plan == ProxyService::GenerationPlan::original) continue;
    if (key) queuedKeys.insert(*key);
    builds.push_back(clip);
  }

  if (builds.empty()) {
    if (jobStatus.value() && jobStatus.value()->phase == Phase::analyzing) setJobStatus(std::nullopt);
    endScan();
    co_return;
  }

  publish(isBuildingPreviewProxy, true);
  yieldToPlayback(scanHost->playback());
  setJobStatus(freshStatus(Phase::building, static_cast<std::int64_t>(builds.size())));
  std::optional<std::string> lastPosted;
  for (std::size_t i = 0; i < builds.size(); ++i) {
    const auto& clip = builds[i];
    const auto resolved = clip.source.resolve();
    editJobStatus([&](PreviewProxyJobStatus& status) {
      status.currentFileName =
          resolved ? std::optional<std::string>(resolved->filename().string()) : std::nullopt;
    });
    lastPosted = progressText(i, builds.size());
    scanHost->setStatusMessage(lastPosted);

    const auto url = co_await ensureProxy(clip, target);
    if (alive.expired()) co_return;
    co_await platform::continueOn(platform::MainActor::shared());
    if (alive.expired()) co_return;

    if (url) {
      if (services_.flush) services_.flush(scanHost->playback());
    } else {
      // A source that no longer resolves is still named, by where it was last seen.
      const URL failed = resolved ? *resolved : URL(clip.source.lastKnownPath);
      editJobStatus([&](PreviewProxyJobStatus& status) { status.failedURLs.push_back(failed); });
    }
    // Failed builds count as completed: three builds with one failure end at 3.
    editJobStatus([&](PreviewProxyJobStatus& status) { status.completedFiles = static_cast<std::int64_t>(i + 1); });
  }

  const auto& finalStatus = jobStatus.value();
  // One failed build marks the whole job as failed, the phase that retryFailedPreviewProxies
  // requires.
  if (finalStatus && !finalStatus->failedURLs.empty()) {
    // Composed before the edit, because finalStatus refers to the live status.
    const auto text = failureText(finalStatus->failedURLs);
    editJobStatus([](PreviewProxyJobStatus& status) {
      status.phase = Phase::failed;
      status.currentFileName = std::nullopt;
    });
    scanHost->setStatusMessage(text);
  } else {
    editJobStatus([](PreviewProxyJobStatus& status) {
      status.phase = Phase::completed;
      status.currentFileName = std::nullopt;
    });
    // Only our own text is cleared; another feature's message stays.
    if (scanHost->statusMessage() == lastPosted) scanHost->setStatusMessage(std::nullopt);
  }
  stopYieldingToPlayback();
  publish(isBuildingPreviewProxy, false);
  // Comes last because it may start the next scan, which should find the hold released and the
  // building flag cleared.
  endScan();
}

// Holds builds while the preview plays and releases them when it pauses. The current state is
// delivered as well as changes, so a job that begins during playback takes its hold without
// waiting for the next change.
void PreviewProxyController::yieldToPlayback(PlaybackController& playback) {
  if (!services_.holdBuilds) return;
  playingWatch_ = playback.isPlaying.subscribe(
      [this](const bool& playing) {
        if (!playing) playbackHold_.reset();
        else if (!playbackHold_) playbackHold_ = services_.holdBuilds();
      },
      platform::Published<bool>::Delivery::currentAndChanges);
}

void PreviewProxyController::stopYieldingToPlayback() {
  // The subscription ends first, so no playback change can take a new hold after the reset.
  playingWatch_ = {};
  playbackHold_.reset();
}

void PreviewProxyController::endScan() {
  proxyScanRunning_ = false;
  if (!proxyScanPending_) return;
  // Both flags are cleared before the call: with the running flag still set, ensurePreviewProxies
  // would only queue the request again.
  proxyScanPending_ = false;
  ensurePreviewProxies();
}

}  // namespace tamrin
