#pragma once

// The managed media store's garbage collector. Artefacts nothing keeps pass across sweeps from
// pending (recorded in "gc-state.json") to the "Trash" folder and, a retention later, out of the
// store; one needed again is dropped from the records or moved back. A record becomes due only
// against the sweep log, so a clock set back restarts the waiting instead of shortening it.
//
// One collector per store. Its operations run one at a time on its own serial executor; a sweep
// request that arrives during a sweep replaces any earlier waiting one and runs once the sweep
// ends. Destructive steps re-check their file right before acting, go through the caller's
// destruction barrier, and run only while no other process uses the store.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/History/RecentEntry.h"
#include "Engine/ManagedMedia/StoreFiles.h"
#include "Platform/Concurrency/SerialExecutor.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {

class ImportRemuxService;

struct ManagedMediaGCPolicy {
  double freshFileProtection = 86400;  // seconds: younger files are never touched
  double quarantineGrace = 1209600;    // pending this long before the trash
  double trashRetention = 2592000;     // in the trash this long before deletion

  static ManagedMediaGCPolicy defaults() { return {}; }
  bool operator==(const ManagedMediaGCPolicy&) const = default;
};

struct ManagedMediaGCSummary {
  std::int64_t scanned = 0;
  std::int64_t newlyPending = 0;
  std::int64_t clearedPending = 0;
  std::int64_t quarantined = 0;
  std::int64_t quarantinedBytes = 0;
  std::int64_t restored = 0;
  std::int64_t purged = 0;
  std::int64_t purgedBytes = 0;
  bool cancelled = false;
  bool operator==(const ManagedMediaGCSummary&) const = default;
};

class ManagedMediaGC : public std::enable_shared_from_this<ManagedMediaGC> {
 public:
  using Path = std::filesystem::path;
  using Date = std::chrono::system_clock::time_point;
  using Names = std::set<std::string>;
  static constexpr std::size_t maxSweepLogEntries = 256;

  struct DestructionDecision {
    enum class Kind { performed, vetoed, unavailable };
    Kind kind = Kind::unavailable;
    bool result = false;  // performed: the step's own answer
    static DestructionDecision performed(bool result) { return {Kind::performed, result}; }
    static DestructionDecision vetoed() { return {Kind::vetoed, false}; }
    static DestructionDecision unavailable() { return {Kind::unavailable, false}; }
    bool operator==(const DestructionDecision&) const = default;
  };
  // Moves or deletes one artefact; true when it did. Callable from any thread.
  using DestructiveStep = std::function<bool()>;
  using DestructionBarrier = std::function<platform::Task<DestructionDecision>(std::string name, DestructiveStep step)>;
  using FreshKeepSet = std::function<platform::Task<std::optional<Names>>()>;

  struct Request {
    Names referencedArtifactNames;
    Names protectedArtifactNames;
    Date now;
    std::function<bool()> shouldContinue = [] { return true; };
    FreshKeepSet freshKeepSet;
    Names confirmedDeletedRegisterPaths;
    DestructionBarrier destructionBarrier;
  };

  struct ArtifactOperationHooks {
    // After the identity check, right before an artefact moves into ".PurgeStaging".
    std::function<void(const Path& folder, const std::string& name)> beforePurgeStaging;
  };

  struct State {
    std::int64_t schemaVersion = 1;
    std::map<std::string, Date> pending;
    std::map<std::string, Date> quarantined;
    std::vector<Date> sweepLog;  // oldest first
    bool operator==(const State&) const = default;
  };
  struct LoadedState {
    State state;
    bool droppedHostileKeys = false;
  };

  explicit ManagedMediaGC(Path storeDirectory, ManagedMediaGCPolicy policy = {}, ArtifactOperationHooks hooks = {});
  ~ManagedMediaGC();

  const Path& storeDirectory() const { return storeDirectory_; }
  const ManagedMediaGCPolicy& policy() const { return policy_; }
  Path trashDirectory() const { return storeDirectory_ / "Trash"; }
  Path stateFileURL() const { return storeDirectory_ / "gc-state.json"; }
  platform::Executor& executor() { return executor_; }

  // None when no sweep ran for this call: one was running, so this request waits its turn.
  platform::Task<std::optional<ManagedMediaGCSummary>> sweep(Request request);
  platform::Task<bool> registerKnownProject(Path fileURL, Date now);
  // A save replaces the document with a new file: the entry registered under `path` gets a
  // bookmark of the file now at `fileURL`, so that it is found after a later move. Adds no entry.
  platform::Task<void> refreshKnownProject(Path fileURL, std::string path);
  platform::Task<bool> registerContainsProject(std::string path);

  static LoadedState loadState(const Path& file);
  static bool writeState(const State& state, const Path& file);
  static bool needsReclock(Date stamp, Date now, const std::vector<Date>& sweepLog);

  // --- Sweep entry --------------------------------------------------------------------------
  struct SweepInputs {
    Names liveReferences;
    std::vector<RecentEntry> recents;
    std::optional<Path> currentProjectURL;
    std::optional<Path> recentsFileURL;
    FreshKeepSet freshKeepSet;
    DestructionBarrier destructionBarrier;
    Date now;
    std::function<bool()> shouldContinue = [] { return true; };
  };
  // Reads every project the store may serve (the open one, the register, the recents) and
  // refuses, with none, whenever one of them cannot be read or accounted for. Blocking.
  static std::optional<Request> gatherRequest(const ManagedMediaGC& gc, const ImportRemuxService& service,
                                              SweepInputs inputs);
  // The gathering on the worker pool, then `sweep`.
  static platform::Task<std::optional<ManagedMediaGCSummary>> runSweep(std::shared_ptr<ManagedMediaGC> gc,
                                                                       const ImportRemuxService& service,
                                                                       SweepInputs inputs);
  // The recents file read strictly: every key of every entry present and typed; none missing.
  static std::vector<RecentEntry> loadRecentsStrict(const Path& file);

  // --- File primitives (no link followed; false, none or 0 on every failure) ----------------
  bool isFresh(const Path& file, Date now) const;
  static std::optional<Path> directChildURL(const std::string& name, const Path& directory);
  static bool isRegularNonSymlinkFile(const Path& file);
  static std::int64_t fileSize(const Path& file);
  static bool moveToTrash(const std::string& name, const Path& storeRoot);
  static bool renameArtifactNoFollowExcl(const std::string& name, const Path& sourceRoot, const Path& destRoot);
  bool unlinkArtifactNoFollow(const std::string& name, const Path& folder) const;

 private:
  struct SweepRun;
  platform::Task<ManagedMediaGCSummary> performSweep(Request request);
  void startFollowUp();

  Path storeDirectory_;
  ManagedMediaGCPolicy policy_;
  ArtifactOperationHooks hooks_;
  platform::SerialExecutor executor_;
  storefiles::StoreUse storeUse_;
  bool isSweeping_ = false;
  std::optional<Request> pendingRequest_;
};

}  // namespace tamrin
