#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Document/InputColorSpace.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Proxy/ProxyBuildPause.h"
#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"

namespace platform {
struct FormatDescription;
class AssetReader;
class AssetWriterInput;
class AssetReaderOutput;
class DispatchQueue;
class Executor;
}  // namespace platform

namespace tamrin {

// The process-wide maker and keeper of preview proxies: lighter copies of heavy sources, named
// by a key of the source's path, size, date and input colour space, built in the background one
// task per key and substituted into the preview's copy of a project. Proxies live in a private
// folder; a build writes a "tmp-" file and publishes it by one rename under the service lock,
// and only while it still owns its key. Safe from any thread.
class ProxyService : public std::enable_shared_from_this<ProxyService> {
 public:
  using URL = std::filesystem::path;
  // Whether HEVC Main10 can be encoded at a size; callable from any thread.
  using Main10Capability = std::function<bool(std::int32_t width, std::int32_t height)>;
  using BuildTask = platform::SharedTask<std::optional<URL>>;

  static constexpr std::int64_t defaultMaxTotalBytes = 21474836480;  // 20 GiB
  static constexpr double defaultMaxAge = 2592000;                  // 30 days
  static constexpr double defaultTmpSafetyAge = 3600;               // 1 hour
  static constexpr double transcodeTimeoutSeconds = 300;
  // Encoded in software, a long 4K source takes a few times its own length (a phone's 10-bit HLG
  // clip about 3.6 times on two busy CPUs): the writing loops' limit grows with the source, so
  // such a clip of more than a minute or two still gets its proxy.
  static constexpr double transcodeSecondsPerSourceSecond = 12;
  static constexpr double previewFrameRateCap = 30;
  // The format version in a proxy's key. SDR proxies are at 6 since PQ and HLG frames take
  // export's tone map; one of 5 made from a source without either is the same picture and is
  // taken over when its clip next asks (one of a PQ or HLG source is removed then).
  static constexpr int proxyFormatVersion = 5;
  static constexpr int sdrProxyFormatVersion = 6;

  // What a source is, as far as the choice of a proxy goes.
  struct VideoSourceProfile {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<int> bitDepth;
    bool isWideChroma = false;
    bool isHDRTransfer = false;
    std::optional<std::string> colorPrimaries;
    std::optional<std::string> transferFunction;
    std::optional<std::string> yCbCrMatrix;
    double estimatedDataRate = 0;
    bool operator==(const VideoSourceProfile&) const = default;
  };

  enum class GenerationPlan { sdrRec709, hdrMain10, original };

  // The three colour tags of a video format description, each present only as a string.
  struct SourceColorTags {
    std::optional<std::string> colorPrimaries;
    std::optional<std::string> transferFunction;
    std::optional<std::string> yCbCrMatrix;
    bool isHDR() const;
    bool operator==(const SourceColorTags&) const = default;
  };
  static SourceColorTags sourceColorTags(const platform::FormatDescription& description);

  // The answer of one pull step of a writing loop.
  enum class PullResult { appended, eos, failed };

  // The shared instance, made on first use in the default folder.
  static ProxyService& shared();
  // The shared instance if it was made; never makes it.
  static ProxyService* sharedIfMade();
  // A service of its own folder (default: the caches folder's "PreviewProxies"), made 0700.
  // Every construction queues one pruning pass.
  static std::shared_ptr<ProxyService> make(std::optional<URL> cacheDir = std::nullopt);
  static std::shared_ptr<ProxyService> make(std::optional<URL> cacheDir, Main10Capability main10Capability);
  ~ProxyService();
  ProxyService(const ProxyService&) = delete;
  ProxyService& operator=(const ProxyService&) = delete;

  const URL& cacheDir() const { return cacheDir_; }

  // Keys and readiness.
  std::optional<std::string> cacheKey(const VideoClip& clip, DeliveryTarget target = DeliveryTarget::sdrRec709) const;
  // The text the key digests: path|size|date|input space|b6 for SDR, |b5 plus the HDR suffix
  // otherwise; `formatVersion` in place of the target's own.
  static std::optional<std::string> cacheKeyText(const VideoClip& clip, DeliveryTarget target,
                                                 std::optional<int> formatVersion = std::nullopt);
  static std::string cacheKeyText(const std::string& path, std::optional<std::int64_t> size,
                                  std::optional<double> modificationDate, const InputColorSpace& space,
                                  DeliveryTarget target, std::optional<int> formatVersion = std::nullopt);
  static std::string cacheKeyOfText(const std::string& text);
  // The ready proxy of the clip, its date refreshed; nothing when there is none.
  std::optional<URL> proxyURLIfReady(const VideoClip& clip, DeliveryTarget target = DeliveryTarget::sdrRec709) const;
  // A regular file, not a link, of more than 0 bytes.
  static bool isNonEmptyFile(const URL& url);
  static URL defaultCacheDir();
  URL proxyURL(const std::string& key) const { return cacheDir_ / (key + ".mov"); }

  // Returns the ready proxy, or joins the running build of its key, or starts one; nothing on
  // failure. A caller's cancellation ends only its own wait.
  platform::Task<std::optional<URL>> ensureProxy(VideoClip clip, DeliveryTarget target = DeliveryTarget::sdrRec709);
  // Cancels the clip's running builds and deletes its proxies (both target classes).
  void invalidate(const VideoClip& clip);
  // Quitting: cancels every build under way and refuses new ones from here on. Each build then
  // ends soon, its temporary file removed.
  void stopAllBuilds();
  // Builds started and not yet ended: zero once none of them reads, converts or writes any more.
  std::size_t runningBuilds() const;

  // The preview's copy of a project: ready proxies that cover each clip's source range stand in
  // for its source. Dates of the proxies handed out are refreshed.
  platform::Task<VideoProject> previewProject(VideoProject project) const;
  static VideoProject previewProject(const VideoProject& project, const std::map<platform::UUID, URL>& readyProxies);

  // Profiles and plans.
  static std::optional<VideoSourceProfile> profile(const URL& file);
  static bool isHeavy(const VideoSourceProfile& profile);
  GenerationPlan generationPlan(DeliveryTarget target, const VideoSourceProfile& profile) const;
  static GenerationPlan generationPlan(DeliveryTarget target, bool sourceIsHDR, bool sourceHasCompleteColorTags,
                                       std::optional<int> sourceBitDepth, bool main10Available);
  bool supportsHEVCMain10Encoding(std::int64_t width, std::int64_t height) const;
  static bool runtimeSupportsHEVCMain10(std::int32_t width, std::int32_t height);
  // Whether an encoder's supported profile levels list HEVC Main10.
  static bool supportedPropertiesAdvertiseHEVCMain10(const std::vector<std::string>& supportedProfileLevels);
  // Bits per component of one video format description: 10 for ProRes 422 ("apcn", "apch",
  // "apcs", "apco"), 12 for ProRes 4444 ("ap4h", "ap4x"); otherwise the luma bit depth of its
  // "hvcC" record when that can be read; otherwise the BitsPerComponent extension; otherwise none.
  static std::optional<int> sourceBitDepth(const platform::FormatDescription& description);
  static bool declaresDeepSourceFormat(const platform::FormatDescription& description);
  struct HEVCChromaAndBitDepth {
    int chromaFormatIDC = 0;
    int bitDepthLuma = 0;
    bool operator==(const HEVCChromaAndBitDepth&) const = default;
  };
  static std::optional<HEVCChromaAndBitDepth> hevcChromaAndBitDepth(std::span<const std::uint8_t> hvcC);
  static std::uint32_t fourCC(std::string_view text);
  static bool isHDRTransferFunction(const std::optional<std::string>& transferFunction);

  // Transcode arithmetic.
  // Whether a frame `pts` after the last one kept comes at least about 1/cap s later (up to a
  // tenth of that earlier), so that no more than about `cap` frames a second are kept.
  static bool shouldKeepFrame(const platform::CMTime& pts, const platform::CMTime& lastKeptPTS, double cap);
  static std::int32_t proxyMovieTimeScale(std::int32_t videoTimeScale);
  // Sides of a natural size, halves away from zero; nothing when either is below 1.
  static std::optional<std::pair<int, int>> proxySize(double width, double height);
  // The frames from one key frame of a proxy to the next: a second of the proxy's rate (the
  // source's, capped; the cap where the source gives none).
  static int proxyKeyFrameInterval(double nominalFrameRate);

  // Pruning: one pass on the prune queue, or one pass now with the given limits (seconds since
  // the epoch for `now`, the system clock when absent).
  void schedulePrune();
  void pruneCache(std::int64_t maxTotalBytes, double maxAge, double tmpSafetyAge,
                  std::optional<std::chrono::system_clock::time_point> now = std::nullopt);
  // Waits for the passes queued so far (tests).
  void waitForPendingPrunes();

  // The in-flight table.
  BuildTask registerInFlightWithToken(const std::string& key,
                                      const std::function<BuildTask(const std::string& token, std::shared_ptr<class ProxyTaskStartGate> gate)>& maker);
  void clearInFlight(const std::string& key, const std::string& token);
  void clearInFlight(const std::string& key);
  std::optional<std::string> inFlightToken(const std::string& key) const;
  std::set<std::string> inFlightKeys() const;
  // Moves `tmp` onto `destination` under the lock while `token` still owns `key`; otherwise
  // deletes `tmp`.
  bool publish(const URL& tmp, const URL& destination, const std::string& key, const std::string& token);

  // Publishes the SDR proxy of the format before `sdrProxyFormatVersion` under `key` when its
  // source carries neither PQ nor HLG, which that format converted as this one does; removes it
  // when the source does. True when it was published.
  bool adoptPreviousSDRProxy(const URL& source, const std::string& previousKey, const std::string& key,
                             const std::string& token);

  // Makes one proxy file at `destination`; true when it was published there. It stands between
  // frames while `buildPause()` is held, the time standing not counted against its limits.
  platform::Task<bool> transcode(URL source, InputColorSpace inputSpace, DeliveryTarget target, std::string key,
                                 std::string token, URL destination);
  // What the preview holds while it plays, so that the builds leave it the processors.
  ProxyBuildPause& buildPause() { return buildPause_; }

  // One writing loop: runs `pull` on `queue` whenever `input` wants data, until the source ends
  // (true unless the reader failed or was cancelled), a pull fails, `timeout` seconds pass or the
  // awaiting task is cancelled (which cancels the reader's reading), or `abandoned` answers
  // true (the writer stopped, so the input will never ask again). The time is counted on the
  // pause's clock, and time while `pause` is held does not count towards `timeout`. The input is
  // finished whenever the loop delivers; the result is delivered exactly once.
  static platform::Task<bool> drain(std::shared_ptr<platform::AssetWriterInput> input,
                                    std::shared_ptr<platform::DispatchQueue> queue,
                                    std::shared_ptr<platform::AssetReader> reader, double timeout,
                                    std::function<PullResult()> pull, std::function<bool()> abandoned = nullptr,
                                    const ProxyBuildPause* pause = nullptr);
  // The audio track copied sample by sample; true at once without an input or an output.
  static platform::Task<bool> drainAudio(std::shared_ptr<platform::AssetWriterInput> input,
                                         std::shared_ptr<platform::AssetReaderOutput> output,
                                         std::shared_ptr<platform::AssetReader> reader,
                                         double timeout = transcodeTimeoutSeconds,
                                         std::function<bool()> abandoned = nullptr,
                                         const ProxyBuildPause* pause = nullptr);
  // The time each writing loop of a transcode has: `transcodeTimeoutSeconds`, or
  // `transcodeSecondsPerSourceSecond` for every second of a longer source.
  static double transcodeTimeLimit(const platform::CMTime& sourceDuration);

 private:
  ProxyService(URL cacheDir, Main10Capability capability);

  mutable std::mutex lock_;
  std::map<std::string, BuildTask> inFlight_;
  std::map<std::string, std::string> inFlightTokens_;
  URL cacheDir_;
  std::unique_ptr<platform::DispatchQueue> pruneQueue_;
  Main10Capability main10Capability_;
  mutable std::set<std::string> main10SupportedDimensions_;
  ProxyBuildPause buildPause_;
  bool stopped_ = false;  // under lock_
  // Shared with the builds, which may outlive the service.
  std::shared_ptr<std::atomic<std::size_t>> runningBuilds_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// Holds a new build task back until its registration is complete.
class ProxyTaskStartGate {
 public:
  struct Awaiter {
    ProxyTaskStartGate& gate;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{*this}; }
  void open();
  bool isOpen() const;

 private:
  mutable std::mutex lock_;
  bool opened_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace tamrin
