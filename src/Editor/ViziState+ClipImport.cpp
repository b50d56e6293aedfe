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

// Files the remuxer keeps as they are are read a few ahead, side by side, while the job goes on
// in order.
class ProbeLookAhead {
 public:
  ProbeLookAhead(const std::vector<std::filesystem::path>& urls, const ImportRemuxing& remuxer)
      : urls_(urls), remuxer_(remuxer) {}

  // Starts the reads of the next few files from `index` on that have none yet.
  void readFrom(std::size_t index) {
    for (std::size_t i = index; i < std::min(urls_.size(), index + depth); ++i) {
      if (reads_.contains(i) || !remuxer_.passesThrough(urls_[i])) continue;
      reads_.emplace(i, platform::SharedTask<ClipProbe>::start(offMainActor([file = urls_[i]] { return probeClip(file); })));
    }
  }

  // The read started early for the file at `index`, handed over; none when there is none.
  std::optional<platform::SharedTask<ClipProbe>> take(std::size_t index) {
    const auto found = reads_.find(index);
    if (found == reads_.end()) return std::nullopt;
    auto read = found->second;
    reads_.erase(found);
    return read;
  }

 private:
  static constexpr std::size_t depth = 4;
  const std::vector<std::filesystem::path>& urls_;
  const ImportRemuxing& remuxer_;
  std::map<std::size_t, platform::SharedTask<ClipProbe>> reads_;
};

// The probe of a file once it is canonical: the early read is used only when the file's reference
// turned out to be the file itself; otherwise the canonical file is read now.
platform::Task<ClipProbe> probeCanonical(std::optional<platform::SharedTask<ClipProbe>> early,
                                         std::filesystem::path url, std::filesystem::path canonical) {
  if (early && canonical == url) {
    auto waiting = early->wait(platform::MainActor::shared());
    co_return co_await std::move(waiting);
  }
  // Made apart from the co_await: g++ 12 may destroy a co_await expression's temporaries twice.
  auto probing = offMainActor([canonical] { return probeClip(canonical); });
  co_return co_await std::move(probing);
}

// What one file's turn found: without a source or a probe, the file could not be read.
struct ClipRead {
  std::optional<MediaReference> source;
  std::optional<ClipProbe> probe;
};

// The file made canonical, then probed when `mayAnalyze` (asked on the main actor in between)
// lets the job go on. The remux runs to its end whatever happens to this job: its artefact is
// whole or absent. A file that cannot be made canonical or probed, for any reason but a stop, is
// unreadable.
platform::Task<ClipRead> readClip(std::filesystem::path url, std::shared_ptr<ImportRemuxing> remuxer,
                                  ImportProgress progress, std::optional<platform::SharedTask<ClipProbe>> early,
                                  std::function<bool()> mayAnalyze) {
  ClipRead read;
  try {
    // Made apart from the co_await: g++ 12 may destroy a co_await expression's temporaries twice.
    auto canonicalizing = remuxer->canonicalized(url, progress).withCancellation(platform::CancellationToken());
    read.source = co_await std::move(canonicalizing);
    co_await platform::continueOn(platform::MainActor::shared());
    if (!mayAnalyze()) co_return read;
    auto probing = probeCanonical(std::move(early), url, read.source->lastKnownPath);
    read.probe = co_await std::move(probing);
  } catch (const platform::CancellationError&) {
    throw;
  } catch (...) {
    read.probe.reset();
  }
  co_return read;
}

// Why the import leaves the file out, in the status line's words; none when it takes the file.
std::optional<std::string> refusal(const std::filesystem::path& url, const ClipRead& read) {
  if (!read.source || !read.probe || !hasDuration(read.probe->basics.duration)) {
    return MediaImport::loadFailureMessage(url);
  }
  if (read.probe->basics.support == Support::undecodable) return MediaImport::undecodableVideoMessage(url);
  if (read.probe->basics.support == Support::inconclusive) return MediaImport::loadFailureMessage(url);
  return std::nullopt;
}

// A file the import takes: its size, orientation and rate count only when its video decodes.
ViziState::ProbedImport probedImport(MediaReference source, const ClipProbe& probe) {
  const auto range = *MediaSourceProbe::clipRange(probe.basics);
  ViziState::ProbedImport record{std::move(source), range.duration, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, range.start};
  if (probe.basics.support == Support::decodable) {
    record.naturalSize = probe.basics.naturalSize;
    record.xf = probe.basics.orientation;
    record.nominalRate = probe.nominalRate;
    record.displaySize = displayed(record.naturalSize, record.xf);
  }
  return record;
}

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

// Each file in order is made canonical, probed, and taken or refused; once every file had its
// turn, what was taken goes onto the main lane. A stop ends the job cancelled, anything else
// thrown ends it failed.
platform::Task<void> ViziState::runClipImport(std::weak_ptr<bool> alive, std::vector<std::filesystem::path> urls,
                                              UUID jobID, std::uint64_t epoch, std::shared_ptr<ImportRemuxing> remuxer,
                                              std::optional<CMTime> startingAt, std::function<void()> onFinish) {
  const auto token = co_await platform::currentCancellation();
  auto& main = platform::MainActor::shared();
  const ImportProgress progress = importPhaseReports(alive, jobID);
  const auto mayAnalyze = [&] {
    if (!living(alive) || importShouldStop(epoch, token)) return false;
    updateImportJob(jobID, [](ImportJobStatus& job) { job.phase = Phase::analyzing; });
    return true;
  };
  ProbeLookAhead ahead(urls, *remuxer);

  bool failed = false;
  try {
    std::vector<ProbedImport> probed;
    for (std::size_t index = 0; index < urls.size(); ++index) {
      const auto& url = urls[index];
      ahead.readFrom(index);
      noteImportFileStarted(jobID, url);
      auto reading = readClip(url, remuxer, progress, ahead.take(index), mayAnalyze);
      ClipRead read = co_await std::move(reading);
      co_await platform::continueOn(main);
      if (!living(alive)) co_return;
      if (importShouldStop(epoch, token)) break;
      if (const auto refused = refusal(url, read)) {
        refuseImportFile(jobID, url, *refused);
        continue;
      }
      probed.push_back(probedImport(std::move(*read.source), *read.probe));
      updateImportJob(jobID, [](ImportJobStatus& job) { job.completedFiles += 1; });
    }
    if (!importShouldStop(epoch, token)) finishClipImport(jobID, probed, startingAt);
  } catch (const platform::CancellationError&) {
    // A stop: settled below as cancelled.
  } catch (...) {
    // Anything else is a failure of the job, never a stop.
    failed = true;
  }
  co_await platform::continueOn(main);
  if (!living(alive)) co_return;
  settleUnfinishedImportJob(jobID, failed);
  importTasks.erase(jobID);
  if (onFinish) onFinish();
}

ImportProgress ViziState::importPhaseReports(std::weak_ptr<bool> alive, const UUID& jobID) {
  // Phase reports may come from the remux worker; they reach the record through the main actor.
  return [alive = std::move(alive), state = this, jobID, &main = platform::MainActor::shared()](
             ImportCanonicalizationPhase phase) {
    main.post([alive, state, jobID, phase] {
      if (living(alive)) state->setImportCanonicalizationPhase(phase, jobID);
    });
  };
}

void ViziState::noteImportFileStarted(const UUID& jobID, const std::filesystem::path& url) {
  updateImportJob(jobID, [&](ImportJobStatus& job) {
    job.phase = Phase::preparing;
    job.currentFileName = url.filename().string();
  });
}

void ViziState::refuseImportFile(const UUID& jobID, const std::filesystem::path& url, const std::string& message) {
  setStatusMessage(message);
  updateImportJob(jobID, [&](ImportJobStatus& job) {
    job.failures.push_back({url, message});
    job.completedFiles += 1;
  });
}

// Every file had its turn: with nothing taken the job failed, otherwise the taken files are added.
void ViziState::finishClipImport(const UUID& jobID, const std::vector<ProbedImport>& probed,
                                 const std::optional<CMTime>& startingAt) {
  if (probed.empty()) {
    updateImportJob(jobID, [](ImportJobStatus& job) {
      job.phase = Phase::failed;
      job.outcome = Outcome::failed;
      job.currentFileName.reset();
    });
    return;
  }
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

// A job that did not reach its end: failed when something went wrong, cancelled when it was stopped.
void ViziState::settleUnfinishedImportJob(const UUID& jobID, bool failed) {
  updateImportJob(jobID, [failed](ImportJobStatus& job) {
    if (job.outcome != Outcome::running) return;
    job.phase = failed ? Phase::failed : Phase::cancelled;
    job.outcome = failed ? Outcome::failed : Outcome::cancelled;
    job.currentFileName.reset();
  });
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
    VideoClip clip(UUID::random(), record.source, record.sourceStart, record.dur, placement);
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
