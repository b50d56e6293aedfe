#include <map>

#include "Editor/Liveness.h"
#include "Editor/OffMainActor.h"
#include "Editor/ViziState.h"
#include "Engine/Import/MediaImport.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Media/MediaError.h"

namespace tamrin {

using platform::CGSize;
using platform::CMTime;
using platform::UUID;
using Phase = ImportJobStatus::Phase;
using Outcome = ImportJobStatus::Outcome;
using Support = MediaImport::VideoDecodeSupport;

namespace {

// What the clip import learns of one canonical file.
struct ClipProbe {
  MediaSourceProbe::ImportProbeResult basics;
  std::optional<float> nominalRate;
};

// Opens the file as the media layer's safe open does (no FIFO or device ever blocks) and loads
// everything the import needs in one go; the asset caches its one read of the file.
ClipProbe probeClip(const std::filesystem::path& file) {
  ClipProbe out;
  const auto asset = platform::Asset::make(file);
  out.basics = MediaSourceProbe::importProbe(*asset);
  if (out.basics.support == Support::decodable || out.basics.support == Support::undecodable) {
    try {
      const auto tracks = asset->loadTracks(platform::kCMMediaType_Video);
      if (!tracks.empty()) out.nominalRate = tracks.front()->nominalFrameRate();
    } catch (const platform::MediaError&) {
    }
  }
  return out;
}

std::optional<CGSize> displayed(const std::optional<CGSize>& natural, const std::optional<platform::CGAffineTransform>& xf) {
  if (!natural) return std::nullopt;
  const auto t = xf.value_or(platform::CGAffineTransform());
  if (t.isIdentity()) return natural;
  const auto box = platform::CGRect{platform::CGPoint{0, 0}, *natural}.applying(t);
  return CGSize{std::fabs(box.width()), std::fabs(box.height())};
}

bool hasDuration(const std::optional<CMTime>& duration) {
  return duration && platform::CMTimeIsNumeric(*duration) && duration->seconds() > 0;
}

bool isMainLane(const VideoTrack& track) { return track.kind == VideoTrack::Kind::video && !track.isOverlay; }

}  // namespace

void ViziState::importClips(std::vector<std::filesystem::path> urls, std::shared_ptr<ImportRemuxing> remuxer,
                            std::optional<CMTime> startingAt, std::function<void()> onFinish) {
  if (urls.empty()) {
    if (onFinish) onFinish();
    return;
  }
  const std::uint64_t epoch = documentReplacementEpoch_;
  const UUID jobID = appendImportJob(urls);
  platform::CancellationToken token;
  importTasks.insert_or_assign(jobID, token);
  platform::detach(runClipImport(alive_, std::move(urls), jobID, epoch, std::move(remuxer), startingAt,
                                 std::move(onFinish))
                       .withCancellation(token));
}

platform::Task<void> ViziState::runClipImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                              UUID jobID, std::uint64_t epoch, std::shared_ptr<ImportRemuxing> remuxer,
                                              std::optional<CMTime> startingAt, std::function<void()> onFinish) {
  const auto token = co_await platform::currentCancellation();
  auto& main = platform::MainActor::shared();
  // Phase reports may come from the remux worker; they reach the record through the main actor.
  ImportProgress progress = [alive, state = this, jobID, &main](ImportCanonicalizationPhase phase) {
    main.post([alive, state, jobID, phase] {
      if (living(alive)) state->setImportCanonicalizationPhase(phase, jobID);
    });
  };

  // Files the remuxer keeps as they are are read a few ahead, side by side, while the job goes on
  // in order; a look-ahead is used only when the file's reference turns out to be the file itself.
  constexpr std::size_t lookAhead = 4;
  std::map<std::size_t, platform::SharedTask<ClipProbe>> ahead;
  const auto readAhead = [&](std::size_t from) {
    for (std::size_t i = from; i < std::min(urls.size(), from + lookAhead); ++i) {
      if (ahead.contains(i) || !remuxer->passesThrough(urls[i])) continue;
      ahead.emplace(i, platform::SharedTask<ClipProbe>::start(offMainActor([file = urls[i]] { return probeClip(file); })));
    }
  };

  bool failed = false;
  try {
    std::vector<ProbedImport> probed;
    for (std::size_t index = 0; index < urls.size(); ++index) {
      const auto& url = urls[index];
      readAhead(index);
      updateImportJob(jobID, [&](ImportJobStatus& job) {
        job.phase = Phase::preparing;
        job.currentFileName = url.filename().string();
      });
      // The remux runs to its end whatever happens to this job: its artefact is whole or absent.
      // A file that cannot be made canonical or probed, for any reason but a stop, is unreadable.
      std::optional<MediaReference> source;
      std::optional<ClipProbe> probe;
      bool stopped = false;
      try {
        // Made apart from the co_await: g++ 12 may destroy a co_await expression's temporaries twice.
        auto canonicalizing = remuxer->canonicalized(url, progress).withCancellation(platform::CancellationToken());
        source = co_await std::move(canonicalizing);
        co_await platform::continueOn(main);
        if (!living(alive)) co_return;
        stopped = importShouldStop(epoch, token);
        if (!stopped) {
          updateImportJob(jobID, [](ImportJobStatus& job) { job.phase = Phase::analyzing; });
          const std::filesystem::path canonical = source->lastKnownPath;
          if (const auto early = ahead.find(index); early != ahead.end()) {
            auto task = early->second;
            ahead.erase(early);
            if (canonical == url) {
              auto waiting = task.wait(main);
              probe = co_await std::move(waiting);
            }
          }
          if (!probe) {
            auto probing = offMainActor([canonical] { return probeClip(canonical); });
            probe = co_await std::move(probing);
          }
        }
      } catch (const platform::CancellationError&) {
        throw;
      } catch (...) {
        probe.reset();
      }
      co_await platform::continueOn(main);
      if (!living(alive)) co_return;
      if (stopped || importShouldStop(epoch, token)) break;

      std::optional<std::string> failure;
      if (!source || !probe || !hasDuration(probe->basics.duration)) {
        failure = MediaImport::loadFailureMessage(url);
      } else if (probe->basics.support == Support::undecodable) {
        failure = MediaImport::undecodableVideoMessage(url);
      } else if (probe->basics.support == Support::inconclusive) {
        failure = MediaImport::loadFailureMessage(url);
      }
      if (failure) {
        setStatusMessage(*failure);
        updateImportJob(jobID, [&](ImportJobStatus& job) {
          job.failures.push_back({url, *failure});
          job.completedFiles += 1;
        });
        continue;
      }
      ProbedImport record{std::move(*source), *probe->basics.duration, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt};
      if (probe->basics.support == Support::decodable) {
        record.naturalSize = probe->basics.naturalSize;
        record.xf = probe->basics.orientation;
        record.nominalRate = probe->nominalRate;
        record.displaySize = displayed(record.naturalSize, record.xf);
      }
      probed.push_back(std::move(record));
      updateImportJob(jobID, [](ImportJobStatus& job) { job.completedFiles += 1; });
    }

    if (probed.empty() && !importShouldStop(epoch, token)) {
      updateImportJob(jobID, [](ImportJobStatus& job) {
        job.phase = Phase::failed;
        job.outcome = Outcome::failed;
        job.currentFileName.reset();
      });
    } else if (!probed.empty() && !importShouldStop(epoch, token)) {
      updateImportJob(jobID, [](ImportJobStatus& job) { job.phase = Phase::addingToTimeline; });
      const auto ids = placeImportedClips(probed, startingAt);
      updateImportJob(jobID, [&](ImportJobStatus& job) {
        job.phase = Phase::completed;
        job.outcome = job.failures.empty() ? Outcome::succeeded : Outcome::partiallySucceeded;
        job.importedFiles = static_cast<std::int64_t>(ids.size());
        job.completedFiles = job.totalFiles();
        job.currentFileName.reset();
      });
    }
  } catch (const platform::CancellationError&) {
    // A stop: settled below as cancelled.
  } catch (...) {
    // Anything else is a failure of the job, never a stop.
    failed = true;
  }
  co_await platform::continueOn(main);
  if (!living(alive)) co_return;

  updateImportJob(jobID, [failed](ImportJobStatus& job) {
    if (job.outcome != Outcome::running) return;
    job.phase = failed ? Phase::failed : Phase::cancelled;
    job.outcome = failed ? Outcome::failed : Outcome::cancelled;
    job.currentFileName.reset();
  });
  importTasks.erase(jobID);
  if (onFinish) onFinish();
}

std::vector<UUID> ViziState::placeImportedClips(const std::vector<ProbedImport>& probed,
                                                const std::optional<CMTime>& startingAt) {
  if (probed.empty()) return {};
  VideoProject copy = project();
  auto lane = std::find_if(copy.tracks.begin(), copy.tracks.end(), isMainLane);
  if (lane == copy.tracks.end()) {
    VideoTrack main;
    main.id = UUID::random();
    main.kind = VideoTrack::Kind::video;
    copy.tracks.insert(copy.tracks.begin(), std::move(main));
    lane = copy.tracks.begin();
  }
  const int laneIndex = static_cast<int>(lane - copy.tracks.begin());

  // A project without video yet takes its size and rate from the first footage.
  const bool hasVideoClips = std::any_of(copy.tracks.begin(), copy.tracks.end(), [](const VideoTrack& t) {
    return t.kind == VideoTrack::Kind::video && !t.clips.empty();
  });
  if (!hasVideoClips) {
    const auto& first = probed.front();
    if (first.displaySize && first.displaySize->width > 0 && first.displaySize->height > 0) {
      const auto dimension = [](double measured, std::int64_t current, std::int64_t fallback) {
        const auto d = VideoProject::sanitizedDimensionFromMeasured(measured, current);
        return d >= VideoProject::minRenderDimension && d <= VideoProject::maxRenderDimension ? d : fallback;
      };
      copy.setRenderWidth(dimension(first.displaySize->width, copy.renderWidth(), 1920));
      copy.setRenderHeight(dimension(first.displaySize->height, copy.renderHeight(), 1080));
    }
    if (first.nominalRate && *first.nominalRate > 0) {
      const auto rate = VideoProject::frameRate(static_cast<double>(*first.nominalRate));
      copy.fps = rate.fps;
      copy.ntsc = rate.ntsc;
    }
  }

  std::vector<UUID> ids;
  CMTime placement = TimelineOps::importPlacement(startingAt, copy, laneIndex);
  for (const auto& record : probed) {
    VideoClip clip(UUID::random(), record.source, platform::kCMTimeZero, record.dur, placement);
    clip.transform().fitMode = ClipTransform::FitMode::fit;
    if (record.xf && !record.xf->isIdentity()) clip.sourceTransform = CodableCGAffineTransform(*record.xf);
    if (record.naturalSize) clip.sourceNaturalSize = CodableCGSize(*record.naturalSize);
    ids.push_back(clip.id);
    copy = TimelineOps::addClip(std::move(clip), copy, laneIndex);
    placement = copy.tracks[static_cast<std::size_t>(laneIndex)].duration();
  }
  breakUndoCoalescing();
  setProject(std::move(copy));
  selectClipBatch(ids, std::nullopt);
  return ids;
}

}  // namespace tamrin
