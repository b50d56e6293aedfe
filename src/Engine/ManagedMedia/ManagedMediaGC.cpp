/*
 * Runs the collector's entry points on one serial executor and keeps gc-state.json, the records
 * that let a wait span many sweeps. A sweep request hops to the executor and runs performSweep if
 * none is under way; otherwise it waits in a single slot that startFollowUp empties when the
 * current sweep ends. loadState falls back to empty records on unreadable input, which lengthens
 * the waits, since needsReclock restarts a stamp that the sweep log does not cover.
 */
#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/StoreChecks.h"

#include <nlohmann/json.hpp>

#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/Log.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxStateBytes = 64ull << 20;

// All or nothing: one value that is not a date string rejects the whole map, so the caller never
// works from half of it. None also covers an absent key or a value that is not an object.
std::optional<std::map<std::string, ManagedMediaGC::Date>> dateMap(const nlohmann::json& json, const char* key) {
  if (!json.contains(key) || !json[key].is_object()) return std::nullopt;
  std::map<std::string, ManagedMediaGC::Date> out;
  for (const auto& [name, value] : json[key].items()) {
    if (!value.is_string()) return std::nullopt;
    const auto date = storefiles::parseISO8601(value.get_ref<const std::string&>());
    if (!date) return std::nullopt;
    out.emplace(name, *date);
  }
  return out;
}

std::optional<std::vector<ManagedMediaGC::Date>> dateList(const nlohmann::json& json, const char* key) {
  if (!json.contains(key) || !json[key].is_array()) return std::nullopt;
  std::vector<ManagedMediaGC::Date> out;
  for (const auto& value : json[key]) {
    if (!value.is_string()) return std::nullopt;
    const auto date = storefiles::parseISO8601(value.get_ref<const std::string&>());
    if (!date) return std::nullopt;
    out.push_back(*date);
  }
  return out;
}

// Names from the file later become paths inside the store, so a key that is not an artefact name
// must go before a sweep uses it.
bool dropInvalidKeys(std::map<std::string, ManagedMediaGC::Date>& map, const char* which) {
  bool dropped = false;
  for (auto it = map.begin(); it != map.end();) {
    if (ManagedMediaInventory::isManagedArtifactName(it->first)) {
      ++it;
      continue;
    }
    storefiles::collectorLog().error("Dropped invalid {} key from gc-state.json: {}", which, it->first);
    it = map.erase(it);
    dropped = true;
  }
  return dropped;
}

}  // namespace

ManagedMediaGC::ManagedMediaGC(Path storeDirectory, ManagedMediaGCPolicy policy, ArtifactOperationHooks hooks)
    : storeDirectory_(std::move(storeDirectory)),
      policy_(policy),
      hooks_(std::move(hooks)),
      storeUse_(managedStoreRoot(storeDirectory_)) {}

ManagedMediaGC::~ManagedMediaGC() = default;

platform::Task<std::optional<ManagedMediaGCSummary>> ManagedMediaGC::sweep(Request request) {
  // Keeps the collector alive across the suspensions below, so it must be owned by a shared_ptr.
  auto self = shared_from_this();
  co_await platform::continueOn(executor_);
  if (isSweeping_) {
    pendingRequest_ = std::move(request);
    co_return std::nullopt;
  }
  // Set before the sweep suspends: the executor can take up other calls while this one awaits, and
  // they must see the flag.
  isSweeping_ = true;
  auto sweeping = performSweep(std::move(request));
  auto summary = co_await std::move(sweeping);
  co_await platform::continueOn(executor_);
  // The flag falls before the follow-up starts; otherwise the waiting request could find a sweep
  // running and queue itself again.
  isSweeping_ = false;
  startFollowUp();
  co_return summary;
}

void ManagedMediaGC::startFollowUp() {
  if (!pendingRequest_) return;
  auto next = std::move(*pendingRequest_);
  // Moving out of an optional leaves it engaged, so without the reset the emptied request would
  // run after the next sweep.
  pendingRequest_.reset();
  platform::detach(sweep(std::move(next)));
}

platform::Task<bool> ManagedMediaGC::registerKnownProject(Path fileURL, Date now) {
  auto self = shared_from_this();
  co_await platform::continueOn(executor_);
  co_return ManagedMediaProjectRegister(managedStoreRoot(storeDirectory_)).registerProject(fileURL, now);
}

platform::Task<void> ManagedMediaGC::refreshKnownProject(Path fileURL, std::string path) {
  auto self = shared_from_this();
  co_await platform::continueOn(executor_);
  auto bookmark = platform::Bookmark::makeData(fileURL);
  if (!bookmark) co_return;
  const ManagedMediaProjectRegister projects(managedStoreRoot(storeDirectory_));
  projects.refreshBookmarks({{std::move(path), std::move(*bookmark)}});
}

platform::Task<bool> ManagedMediaGC::registerContainsProject(std::string path) {
  auto self = shared_from_this();
  co_await platform::continueOn(executor_);
  try {
    const auto entries = ManagedMediaProjectRegister(managedStoreRoot(storeDirectory_)).loadEntries();
    co_return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.path == path; });
  } catch (const std::exception&) {
    co_return false;
  }
}

ManagedMediaGC::LoadedState ManagedMediaGC::loadState(const Path& file) {
  LoadedState loaded;
  nlohmann::json json;
  try {
    json = platform::parseJSON(platform::readFileText(file, kMaxStateBytes));
  } catch (const std::exception&) {
    return loaded;
  }
  if (!json.is_object()) return loaded;
  auto& state = loaded.state;
  if (json.contains("schemaVersion") && json["schemaVersion"].is_number_integer()) {
    state.schemaVersion = json["schemaVersion"].get<std::int64_t>();
  }
  // Each field stands alone: a damaged pending map is left empty while a good sweep log is still
  // taken.
  if (auto pending = dateMap(json, "pending")) state.pending = std::move(*pending);
  if (auto quarantined = dateMap(json, "quarantined")) state.quarantined = std::move(*quarantined);
  if (auto sweepLog = dateList(json, "sweepLog")) state.sweepLog = std::move(*sweepLog);
  // Two separate calls, because joining them with || would skip the second map once the first had
  // dropped a key.
  const bool droppedPending = dropInvalidKeys(state.pending, "pending");
  const bool droppedQuarantined = dropInvalidKeys(state.quarantined, "quarantined");
  loaded.droppedHostileKeys = droppedPending || droppedQuarantined;
  return loaded;
}

bool ManagedMediaGC::writeState(const State& state, const Path& file) {
  const auto dates = [](const std::map<std::string, Date>& map) {
    // Starts as an object so that an empty map is written as {} and not null, which dateMap would
    // reject.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, date] : map) object[name] = storefiles::iso8601(date);
    return object;
  };
  nlohmann::json log = nlohmann::json::array();
  for (const auto& date : state.sweepLog) log.push_back(storefiles::iso8601(date));
  const nlohmann::json json{{"schemaVersion", state.schemaVersion},
                            {"pending", dates(state.pending)},
                            {"quarantined", dates(state.quarantined)},
                            {"sweepLog", std::move(log)}};
  return storefiles::writeAtomically(file, platform::encodeJSON(json));
}

bool ManagedMediaGC::needsReclock(Date stamp, Date now, const std::vector<Date>& sweepLog) {
  // A stamp stands only between the oldest logged sweep and now. With a log of days 10 and 20 and
  // now on day 25, a stamp of day 10 stands, while day 5 and day 26 restart. The empty test must
  // come before front().
  return stamp > now || sweepLog.empty() || stamp < sweepLog.front();
}

}  // namespace tamrin
