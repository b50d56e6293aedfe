/*
 * Carries out one sweep under the store lock. It loads the saved records, adopts unrecorded trash,
 * scans the store folder to stamp, clear or trash artefacts, then restores or purges what lies in
 * the trash, prunes the register and saves what changed. A due move or purge passes finalChecks,
 * then decide, which puts it to the barrier and the store-use test, and guardedStep looks at the
 * file again when it runs. SweepRun carries the shared state; once its stopped flag is set the
 * later passes are skipped, but the records made so far are still saved.
 */
#include <algorithm>
#include <unordered_set>

#include "Engine/ManagedMedia/StoreChecks.h"
#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"

namespace tamrin {

namespace fs = std::filesystem;
using Decision = ManagedMediaGC::DestructionDecision;

namespace {

// Listed up front, since the sweep moves files out of the folder while it works through the names.
// A listing that fails part-way counts as empty.
std::vector<std::string> sortedArtifactEntries(const fs::path& folder) {
  std::vector<std::string> names;
  try {
    for (const auto& entry : storefiles::visibleEntries(folder)) names.push_back(entry.filename().string());
  } catch (const std::exception&) {
    return {};
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

// A record is due once some logged sweep at or after its stamp lies a whole period before now.
bool isDue(ManagedMediaGC::Date stamp, ManagedMediaGC::Date now, const std::vector<ManagedMediaGC::Date>& log,
           double period) {
  // Counted from a logged sweep, not from the stamp. With a period of 14 days, a log of days 0 and
  // 5 and a stamp of day 3, only day 5 qualifies, so the record is due on day 19 and not on day
  // 17.
  return std::any_of(log.begin(), log.end(), [&](const ManagedMediaGC::Date& d) {
    return d >= stamp && std::chrono::duration<double>(now - d).count() >= period;
  });
}

}  // namespace

// The working values of one sweep.
struct ManagedMediaGC::SweepRun {
  ManagedMediaGC& gc;
  Request request;
  fs::path root;
  fs::path trash;
  std::map<std::string, Date> pending;
  std::map<std::string, Date> quarantined;
  std::vector<Date> sweepLog;
  std::unordered_set<std::string> keep;
  ManagedMediaGCSummary summary;
  bool stopped = false;

  bool shouldContinue() {
    if (request.shouldContinue && !request.shouldContinue()) stopped = true;
    return !stopped;
  }

  // Restores a trashed artefact that is needed again; counts only a success.
  void restore(const std::string& name) {
    const auto inTrash = directChildURL(name, trash);
    if (!inTrash || !isRegularNonSymlinkFile(*inTrash)) return;
    const auto inStore = directChildURL(name, root);
    if (!inStore) return;
    bool done = false;
    // With the name free in the store, the trashed file moves back. If a non-empty regular file is
    // already there, the trash copy is surplus and is deleted. A link or an empty file there
    // blocks both, and the record stays for a later sweep.
    if (!storefiles::exists(*inStore)) {
      done = renameArtifactNoFollowExcl(name, trash, root);
    } else if (isRegularNonSymlinkFile(*inStore) && fileSize(*inStore) >= 1) {
      done = gc.unlinkArtifactNoFollow(name, trash);
    }
    if (!done) return;
    quarantined.erase(name);
    ++summary.restored;
  }
};

platform::Task<ManagedMediaGCSummary> ManagedMediaGC::performSweep(Request request) {
  auto self = shared_from_this();
  if (!storefiles::isFolder(storeDirectory_)) co_return ManagedMediaGCSummary{};
  // Stamps are kept in whole seconds; so are the times they are compared with.
  request.now = std::chrono::floor<std::chrono::seconds>(request.now);
  const Date now = request.now;
  const auto root = managedStoreRoot(storeDirectory_);
  // Another editor's register update or sweep finishes first.
  const storefiles::StoreLock storeLock(root);
  if (!storeLock.held()) co_return ManagedMediaGCSummary{.cancelled = true};

  SweepRun run{*this, std::move(request), root, root / "Trash", {}, {}, {}, {}, {}, false};
  const auto stateFile = root / "gc-state.json";
  const auto loaded = loadState(stateFile);
  run.pending = loaded.state.pending;
  run.quarantined = loaded.state.quarantined;
  run.sweepLog = loaded.state.sweepLog;
  for (std::size_t i = 0; i < run.sweepLog.size(); ++i) {
    // An entry after now or out of order makes the whole log useless for measuring time: with now
    // on day 20, a log of days 10 and 30 is cleared. needsReclock then restarts the waits.
    if (run.sweepLog[i] > now || (i + 1 < run.sweepLog.size() && run.sweepLog[i] > run.sweepLog[i + 1])) {
      run.sweepLog.clear();
      break;
    }
  }

  // Trash adoption: a trashed artefact nobody recorded (a crash between move and save).
  try {
    for (const auto& entry : storefiles::visibleEntries(run.trash)) {
      const auto name = entry.filename().string();
      if (!ManagedMediaInventory::isManagedArtifactName(name)) continue;
      const auto url = directChildURL(name, run.trash);
      if (!url || !isRegularNonSymlinkFile(*url)) continue;
      // try_emplace leaves an existing stamp alone; an adopted file begins its full retention now.
      run.quarantined.try_emplace(name, now);
    }
  } catch (const std::exception&) {
  }

  run.keep.insert(run.request.referencedArtifactNames.begin(), run.request.referencedArtifactNames.end());
  run.keep.insert(run.request.protectedArtifactNames.begin(), run.request.protectedArtifactNames.end());

  // The final checks before a destructive step: the fresh keep set, the stop test, freshness.
  // Returns the barrier's decision, or none when the step is not to be offered.
  enum class Final { proceed, keep, fresh, stop };
  // A coroutine lambda reaches its captures through the closure, and name and file are references,
  // so the task must be awaited while those are alive.
  const auto finalChecks = [&](const std::string& name, const fs::path& file) -> platform::Task<Final> {
    if (run.request.freshKeepSet) {
      auto asking = run.request.freshKeepSet();
      const auto answer = co_await std::move(asking);
      co_await platform::continueOn(executor_);
      // The request's names were gathered before the sweep and may be out of date. Without a
      // current answer no further step can be judged, so the sweep stops.
      if (!answer) co_return Final::stop;
      if (!run.shouldContinue()) co_return Final::stop;
      if (answer->contains(name)) co_return Final::keep;
    } else if (!run.shouldContinue()) {
      co_return Final::stop;
    }
    if (isFresh(file, now)) co_return Final::fresh;
    co_return Final::proceed;
  };
  const auto decide = [&](const std::string& name, DestructiveStep step) -> platform::Task<Decision> {
    // Only while no other editor uses the store; a refusal stops the sweep like a busy barrier.
    auto otherEditor = std::make_shared<bool>(false);
    // The flag is shared and step is copied because the barrier may run this on another thread.
    DestructiveStep guarded = [this, step, otherEditor] {
      const auto result = storeUse_.exclusively(step);
      if (!result) *otherEditor = true;
      return result.value_or(false);
    };
    Decision decision;
    if (run.request.destructionBarrier) {
      auto asking = run.request.destructionBarrier(name, guarded);
      decision = co_await std::move(asking);
      co_await platform::continueOn(executor_);
    } else {
      decision = Decision::performed(guarded());
    }
    // Overrides the barrier, which saw only a step returning false: taken as performed, that would
    // read as one failed move and the sweep would go on.
    if (*otherEditor) co_return Decision::unavailable();
    co_return decision;
  };

  // A destructive step that looks at its file again when it runs: still a regular file, not a
  // link, not fresh.
  const auto guardedStep = [this](const std::string& name, const fs::path& folder, Date at,
                                  std::function<bool(const std::string&)> act) -> DestructiveStep {
    // at is the sweep's start, so a file written since then has a negative age, counts as fresh
    // and is refused. act runs last, once the other tests hold.
    return [this, name, folder, at, act = std::move(act)] {
      const auto url = directChildURL(name, folder);
      return url && isRegularNonSymlinkFile(*url) && !isFresh(*url, at) && act(name);
    };
  };

  // Scan of the store folder.
  std::unordered_set<std::string> seen;
  for (const auto& name : sortedArtifactEntries(root)) {
    const auto file = root / name;
    if (!ManagedMediaInventory::isManagedArtifactName(name) || !isRegularNonSymlinkFile(file)) continue;
    if (!run.shouldContinue()) break;
    seen.insert(name);
    ++run.summary.scanned;
    if (run.keep.contains(name) || isFresh(file, now)) {
      // The record itself goes: if the file falls out of use again, it waits the full grace anew.
      if (run.pending.erase(name) > 0) ++run.summary.clearedPending;
      continue;
    }
    const auto found = run.pending.find(name);
    // A first sighting, or a stamp the log does not cover: the wait starts now, so a move needs a
    // later sweep. Restarted stamps count as newly pending too.
    if (found == run.pending.end() || needsReclock(found->second, now, run.sweepLog)) {
      run.pending[name] = now;
      ++run.summary.newlyPending;
      continue;
    }
    if (!isDue(found->second, now, run.sweepLog, policy_.quarantineGrace)) continue;
    auto checking = finalChecks(name, file);
    const auto final = co_await std::move(checking);
    if (final == Final::stop) {
      run.stopped = true;
      break;
    }
    if (final != Final::proceed) {
      run.pending.erase(name);
      ++run.summary.clearedPending;
      continue;
    }
    const auto size = fileSize(file);
    auto deciding = decide(name, guardedStep(name, root, now, [root](const std::string& n) { return moveToTrash(n, root); }));
    const auto decision = co_await std::move(deciding);
    // The pending record stays, so the next sweep can take the artefact up again.
    if (decision.kind == Decision::Kind::unavailable) {
      run.stopped = true;
      break;
    }
    if (decision.kind == Decision::Kind::vetoed) {
      run.pending.erase(name);
      ++run.summary.clearedPending;
    } else if (decision.result) {
      // A performed step that answered false matches no branch, and its record stays for a later
      // sweep.
      run.pending.erase(name);
      run.quarantined[name] = now;
      ++run.summary.quarantined;
      run.summary.quarantinedBytes += size;
    }
  }
  // Drops records of files that have left the store. After a stop, seen is incomplete, and files
  // not reached would lose their records.
  if (!run.stopped) std::erase_if(run.pending, [&](const auto& record) { return !seen.contains(record.first); });

  // Trash pass.
  if (!run.stopped) {
    // A copy, because the loop erases from quarantined while name and stamp are still in use.
    const std::vector<std::pair<std::string, Date>> records(run.quarantined.begin(), run.quarantined.end());
    for (const auto& [name, stamp] : records) {
      if (!run.shouldContinue()) break;
      const auto inTrash = directChildURL(name, run.trash);
      if (!inTrash || !storefiles::exists(*inTrash)) {
        run.quarantined.erase(name);
        continue;
      }
      if (!isRegularNonSymlinkFile(*inTrash)) continue;
      if (run.keep.contains(name)) {
        run.restore(name);
        continue;
      }
      if (needsReclock(stamp, now, run.sweepLog)) {
        run.quarantined[name] = now;
        continue;
      }
      if (!isDue(stamp, now, run.sweepLog, policy_.trashRetention)) continue;
      auto checking = finalChecks(name, *inTrash);
      const auto final = co_await std::move(checking);
      if (final == Final::stop) {
        run.stopped = true;
        break;
      }
      if (final == Final::keep) {
        run.restore(name);
        continue;
      }
      // Unlike in the scan, the record and its stamp stay.
      if (final == Final::fresh) continue;
      const auto size = fileSize(*inTrash);
      const auto trash = run.trash;
      auto deciding = decide(name, guardedStep(name, trash, now, [this, trash](const std::string& n) {
                               return unlinkArtifactNoFollow(n, trash);
                             }));
      const auto decision = co_await std::move(deciding);
      if (decision.kind == Decision::Kind::unavailable) {
        run.stopped = true;
        break;
      }
      // A vetoed purge brings the artefact back to the store, whereas a vetoed move above only
      // forgets the pending record.
      if (decision.kind == Decision::Kind::vetoed) {
        run.restore(name);
      } else if (decision.result) {
        run.quarantined.erase(name);
        ++run.summary.purged;
        run.summary.purgedBytes += size;
      }
    }
  }

  // Register clean-up: entries whose project files are still confirmed deleted now.
  if (!run.stopped && !run.request.confirmedDeletedRegisterPaths.empty()) {
    const ManagedMediaProjectRegister projects(root);
    try {
      std::set<std::string> gone;
      for (const auto& entry : projects.loadEntries()) {
        // Asked again because the request's answer dates from the gathering; a project that has
        // come back since keeps its entry.
        if (run.request.confirmedDeletedRegisterPaths.contains(entry.path) && entry.isConfirmedDeleted()) {
          gone.insert(entry.path);
        }
      }
      projects.remove(gone);
    } catch (const std::exception&) {
    }
  }

  // A sweep that changed nothing writes nothing and does not enter the log. Dropped keys need
  // their own flag, as they are already gone from loaded.state.
  const bool changed = run.pending != loaded.state.pending || run.quarantined != loaded.state.quarantined ||
                       run.sweepLog != loaded.state.sweepLog || loaded.droppedHostileKeys;
  if (changed) {
    if (!run.stopped) {
      // Logged only when run to its end, and after the decisions, so a sweep does not count
      // towards its own waits.
      run.sweepLog.push_back(now);
      if (run.sweepLog.size() > maxSweepLogEntries) {
        run.sweepLog.erase(run.sweepLog.begin(),
                           run.sweepLog.begin() + static_cast<std::ptrdiff_t>(run.sweepLog.size() - maxSweepLogEntries));
      }
    }
    // Written after a stop as well, so that moves already made keep their records.
    writeState(State{loaded.state.schemaVersion, run.pending, run.quarantined, run.sweepLog}, stateFile);
  }
  run.summary.cancelled = run.stopped;
  co_return run.summary;
}

}  // namespace tamrin
