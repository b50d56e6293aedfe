// The recent-projects list of the editor state. Every change is written to the recents file at
// once; recording merges the file with the list first, so entries the list has not loaded yet
// are kept.
#include "Editor/Liveness.h"
#include "Editor/ViziState.h"
#include "Engine/History/ProjectLibrary.h"
#include "Engine/History/RecentsStore.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

platform::Task<void> ViziState::loadRecents() {
  const std::filesystem::path file = recentsStoreURL_;
  std::weak_ptr<bool> alive = alive_;
  auto& main = platform::MainActor::shared();
  co_await platform::resumeOn(platform::WorkerPool::shared());
  auto loaded = RecentsStore::loadForPresentation(file);
  co_await platform::resumeOn(main);
  if (!living(alive)) co_return;
  // Documents recorded while the file was read are newer than anything in it.
  publish(recents_, ProjectLibrary::merge(recents(), std::move(loaded), ProjectLibrary::defaultCap));
}

std::vector<RecentEntry> ViziState::recentsForPresentation(std::vector<RecentEntry> entries) {
  return ProjectLibrary::normalize(std::move(entries), ProjectLibrary::defaultCap, false);
}

void ViziState::recordRecent(const std::filesystem::path& url, const std::string& name) {
  auto entry = RecentEntry::make(url, name, RecentDate(clock_->wallNow().time_since_epoch()));
  publish(recents_, RecentsStore::record(std::move(entry), recents(), recentsStoreURL_));
}

void ViziState::refreshRecentBookmark(const std::filesystem::path& url) {
  if (auto list = RecentsStore::refreshBookmark(url, recents(), recentsStoreURL_)) publish(recents_, std::move(*list));
}

bool ViziState::openRecent(const RecentEntry& entry) {
  const auto found = entry.resolve();
  if (!found) {
    presentError(L10n::tr("Couldn't open", {}, "Project open error title"),
                 L10n::tr("This project file isn't where Velka Video last saw it. Use Open… to find it, or remove it "
                          "from Recents.",
                          {}, "Missing recent project error"));
    return false;
  }
  if (!mayLetUntitledWorkGo()) return false;
  openProjectInBackground(*found);
  return true;
}

std::vector<RecentEntry> ViziState::recentsRemoving(const RecentEntry& entry, std::vector<RecentEntry> from) {
  std::erase_if(from, [&](const RecentEntry& e) { return e.id == entry.id; });
  return from;
}

void ViziState::removeRecent(const RecentEntry& entry) {
  publish(recents_, recentsRemoving(entry, recents()));
  RecentsStore::save(recents(), recentsStoreURL_);
}

void ViziState::clearRecents() {
  publish(recents_, std::vector<RecentEntry>{});
  RecentsStore::save(recents(), recentsStoreURL_);
}

}  // namespace tamrin
