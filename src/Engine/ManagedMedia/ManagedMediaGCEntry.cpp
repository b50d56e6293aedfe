/*
 * Gathers, before a sweep, the artefact names that projects still use, and refuses the sweep if
 * that cannot be settled. gatherRequest joins the given recents with the recents file, finds where
 * those projects and the registered ones are now, and has scanProjects read them in parallel. A
 * standard exception on the way, including Refusal from the strict recents reader, ends as none.
 * runSweep does this blocking work on the worker pool and then hands the request to the
 * collector's own executor.
 */
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/StoreChecks.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Concurrency/CpuAllowance.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/Log.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxRecentsBytes = 64ull << 20;

struct Refusal : std::runtime_error {
  Refusal() : std::runtime_error("sweep refused") {}
};

// Seconds since 2001-01-01 00:00:00 UTC, the recents file's dates.
constexpr double kReferenceDateUnixSeconds = 978307200;

RecentEntry strictEntry(const nlohmann::json& json) {
  // Presence is checked first, since operator[] on a const json must not be given an absent key.
  // The reference returned points into json.
  const auto string = [&](const char* key) -> const std::string& {
    if (!json.contains(key) || !json[key].is_string()) throw Refusal();
    return json[key].get_ref<const std::string&>();
  };
  if (!json.is_object()) throw Refusal();
  RecentEntry entry;
  const auto id = platform::UUID::parse(string("id"));
  if (!id) throw Refusal();
  entry.id = *id;
  entry.name = string("name");
  entry.lastKnownPath = string("lastKnownPath");
  if (!json.contains("lastOpened") || !json["lastOpened"].is_number()) throw Refusal();
  // A stored 86400 becomes 978393600 Unix seconds, the start of 2001-01-02 UTC.
  entry.lastOpened = RecentDate(std::chrono::duration<double>(json["lastOpened"].get<double>() + kReferenceDateUnixSeconds));
  // The one optional field: absent or null leaves it unset, but a wrong type or bad Base64 refuses
  // the whole file.
  if (json.contains("bookmark") && !json["bookmark"].is_null()) {
    if (!json["bookmark"].is_string()) throw Refusal();
    auto bytes = platform::base64Decode(json["bookmark"].get_ref<const std::string&>());
    if (!bytes) throw Refusal();
    entry.bookmark = std::move(*bytes);
  }
  return entry;
}

// The names every existing project file and its history name, read on a few threads at once;
// throws the first failure, so a sweep never runs on a partial set.
ManagedMediaGC::Names scanProjects(const std::vector<fs::path>& projects) {
  // One slot per project, sized up front: each index is claimed by a single thread, so the slots
  // need no lock.
  std::vector<ManagedMediaGC::Names> found(projects.size());
  std::vector<std::exception_ptr> failures(projects.size());
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t i = next++; i < projects.size(); i = next++) {
      try {
        if (storefiles::exists(projects[i])) found[i] = ManagedMediaInventory::referencedArtifactNames(projects[i]);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is kept for the
        // calling thread to rethrow.
        failures[i] = std::current_exception();
      }
    }
  };
  // The calling thread counts as one: 20 projects on 12 CPUs give 8, that is 7 new threads plus
  // the caller. With no projects no thread starts and work returns at once.
  const auto helpers = std::min<std::size_t>({projects.size(), platform::allowedCpuCount(), 8});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < helpers; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
  ManagedMediaGC::Names names;
  // Only after the joins: throwing while a thread is still joinable would terminate the process.
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    names.merge(found[i]);
  }
  return names;
}

}  // namespace

std::vector<RecentEntry> ManagedMediaGC::loadRecentsStrict(const Path& file) {
  if (!storefiles::exists(file)) return {};
  const auto json = platform::parseJSON(platform::readFileText(file, kMaxRecentsBytes));
  if (!json.is_array()) throw Refusal();
  std::vector<RecentEntry> entries;
  for (const auto& element : json) entries.push_back(strictEntry(element));
  return entries;
}

std::optional<ManagedMediaGC::Request> ManagedMediaGC::gatherRequest(const ManagedMediaGC& gc,
                                                                     const ImportRemuxService& service,
                                                                     SweepInputs inputs) {
  std::vector<fs::path> projects;
  if (inputs.currentProjectURL) projects.push_back(*inputs.currentProjectURL);
  const auto root = managedStoreRoot(gc.storeDirectory());
  const ManagedMediaProjectRegister projectRegister(root);
  Names confirmedDeleted;
  try {
    const auto preserved = projectRegister.preservedCorruptRegisters();
    if (!preserved.empty()) {
      storefiles::collectorLog().error(
          "Managed-media GC blocked: preserved corrupt register {} exists — merge its entries into "
          "gc-projects.json or delete it to re-enable sweeps",
          preserved.front().filename().string());
      return std::nullopt;
    }
    auto recents = std::move(inputs.recents);
    if (inputs.recentsFileURL) {
      auto strict = loadRecentsStrict(*inputs.recentsFileURL);
      recents.insert(recents.end(), std::make_move_iterator(strict.begin()), std::make_move_iterator(strict.end()));
    }
    // Where each recent project is now, and under which recorded paths the recents knew it.
    std::vector<fs::path> recentFiles;
    std::map<std::string, fs::path> recentByRecordedPath;
    for (const auto& recent : recents) {
      std::optional<platform::Bookmark> bookmark;
      if (recent.bookmark && !recent.bookmark->empty()) bookmark = platform::Bookmark::decode(*recent.bookmark);
      std::optional<fs::path> found;
      // The bookmark comes first because it can follow a moved file; the last known path serves
      // when the bookmark is unusable or leads to nothing that exists.
      if (bookmark) {
        if (auto search = bookmark->locate(); search.found && storefiles::exists(search.found->path)) {
          found = search.found->path;
        }
      }
      if (!found && !recent.lastKnownPath.empty() && storefiles::exists(recent.lastKnownPath)) {
        found = fs::path(recent.lastKnownPath);
      }
      // Skipped without refusing; a registered project that turns up nowhere is judged more
      // strictly below.
      if (!found) continue;
      recentFiles.push_back(*found);
      // Both recorded paths lead to the file, so a register entry under either one matches.
      // emplace keeps the first file recorded for a path.
      if (bookmark) recentByRecordedPath.emplace(bookmark->path, *found);
      if (!recent.lastKnownPath.empty()) recentByRecordedPath.emplace(managedStoreRoot(recent.lastKnownPath).string(), *found);
    }
    projects.insert(projects.end(), recentFiles.begin(), recentFiles.end());

    // A registered project found elsewhere than its bookmark recorded (moved, or replaced by a
    // save that wrote a new file) gets a bookmark of where it is now, so that it is still found
    // once it has left the recents.
    std::map<std::string, ManagedMediaProjectRegister::Bytes> refreshed;
    for (const auto& entry : projectRegister.loadEntries()) {
      auto found = entry.resolveExisting(recentFiles);
      // When the entry's own search fails, a recent recorded under the same path shows where the
      // project is now.
      if (const auto recent = recentByRecordedPath.find(entry.path); !found && recent != recentByRecordedPath.end()) {
        found = recent->second;
      }
      if (found) {
        const auto current = platform::Bookmark::make(*found);
        const auto old = entry.bookmark ? platform::Bookmark::decode(*entry.bookmark) : std::nullopt;
        // A save that writes a new file can keep the path but change the inode, so comparing paths
        // alone would miss it.
        if (current &&
            (!old || old->path != current->path || old->device != current->device || old->inode != current->inode)) {
          refreshed.emplace(entry.path, current->data());
        }
        projects.push_back(std::move(*found));
      } else if (entry.isConfirmedDeleted(recentFiles)) {
        confirmedDeleted.insert(entry.path);
      } else {
        // Neither found nor confirmed deleted: its artefact names are unknown, so a sweep could
        // remove media it still uses.
        return std::nullopt;
      }
    }
    // Done after the loop, so a refusal part-way leaves the register as it was.
    projectRegister.refreshBookmarks(refreshed);
    std::set<fs::path> unique;
    // One project can come from the open document, the recents and the register; the set has it
    // read once.
    for (const auto& project : projects) unique.insert(managedStoreRoot(project));
    Names referenced = std::move(inputs.liveReferences);
    referenced.merge(scanProjects({unique.begin(), unique.end()}));
    Request request;
    request.referencedArtifactNames = std::move(referenced);
    // Uses the same period that isFresh applies to files, 86400 seconds by default. These names
    // join the keep set even when no project names them.
    request.protectedArtifactNames = service.issuedArtifactNames(gc.policy().freshFileProtection, inputs.now);
    request.now = inputs.now;
    request.shouldContinue = std::move(inputs.shouldContinue);
    request.freshKeepSet = std::move(inputs.freshKeepSet);
    request.confirmedDeletedRegisterPaths = std::move(confirmedDeleted);
    request.destructionBarrier = std::move(inputs.destructionBarrier);
    return request;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// service is held by reference, so it must outlive the gathering; gc is kept alive by the
// coroutine itself.
platform::Task<std::optional<ManagedMediaGCSummary>> ManagedMediaGC::runSweep(std::shared_ptr<ManagedMediaGC> gc,
                                                                              const ImportRemuxService& service,
                                                                              SweepInputs inputs) {
  co_await platform::continueOn(platform::WorkerPool::shared());
  auto request = gatherRequest(*gc, service, std::move(inputs));
  if (!request) co_return std::nullopt;
  auto sweeping = gc->sweep(std::move(*request));
  co_return co_await std::move(sweeping);
}

}  // namespace tamrin
