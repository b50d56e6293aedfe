/*
 * Keeps the audit entries in memory, oldest first, optionally backed by storage, and sends
 * snapshots of the newest ones to observers. A record goes to storage first, then into entries_,
 * and then publish hands each live stream its own tail of the list. Three kinds of mutex are
 * involved: the log's, the observer registry's and one per stream. The registry's is released
 * before the log's is taken, while a stream's may be taken under either of them.
 */
#include "VelkaMCP/AuditLog.h"

#include "Platform/System/UUID.h"

#include <algorithm>

namespace velka {

// The log owns this registry and streams hold it weakly, so a stream can outlive the log. Each
// stream id maps to the snapshot limit and a weak reference, which does not keep an abandoned
// stream alive.
struct AuditLogObservers {
  std::mutex mutex;
  std::map<std::string, std::pair<long long, std::weak_ptr<AuditLog::SnapshotStream>>> streams;
};

std::optional<std::vector<AuditLog::Entry>> AuditLog::SnapshotStream::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pending_.has_value() || ended_; });
  // A pending snapshot is still handed out after the stream has ended; nullopt follows on the next
  // call.
  if (!pending_) return std::nullopt;
  auto snapshot = std::move(*pending_);
  pending_.reset();
  return snapshot;
}

std::optional<std::vector<AuditLog::Entry>> AuditLog::SnapshotStream::tryNext() {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  auto snapshot = std::move(*pending_);
  pending_.reset();
  return snapshot;
}

void AuditLog::SnapshotStream::deliver(std::vector<Entry> snapshot) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    // A consumer waits, or needs waking, only while the slot is empty.
    const bool wasEmpty = !pending_;
    pending_ = std::move(snapshot);
    // The new snapshot has replaced an untaken one, whose wake-up still stands, so no second one
    // is sent.
    if (!wasEmpty) return;
    // A registered wake replaces the condition variable signal, so a consumer should use either
    // onDelivery with tryNext or the blocking next, not both.
    if (!wake_) {
      changed_.notify_all();
      return;
    }
    wake = wake_;
  }
  // Called after the stream's mutex is released, so the callback may call tryNext on this stream.
  wake();
}

void AuditLog::SnapshotStream::onDelivery(std::function<void()> wake) {
  bool waiting;
  {
    std::lock_guard lock(mutex_);
    wake_ = wake;
    waiting = pending_.has_value() && !ended_;
  }
  if (waiting && wake) wake();
}

void AuditLog::SnapshotStream::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void AuditLog::SnapshotStream::cancel() {
  // end gives up the stream's mutex before the registry's is taken. The log's destructor takes
  // them in the opposite order, registry first, so nesting them here could deadlock.
  end();
  if (auto observers = observers_.lock()) {
    std::lock_guard lock(observers->mutex);
    observers->streams.erase(id_);
  }
}

AuditLog::SnapshotStream::~SnapshotStream() {
  if (auto observers = observers_.lock()) {
    std::lock_guard lock(observers->mutex);
    observers->streams.erase(id_);
  }
}

AuditLog::AuditLog(long long cap) : cap_(std::max(1LL, cap)), observers_(std::make_shared<AuditLogObservers>()) {}

AuditLog::AuditLog(const std::string& storagePath, const RetentionPolicy& retention)
    : cap_(retention.maximumRetainedEntries()), observers_(std::make_shared<AuditLogObservers>()) {
  try {
    auto opened = AuditLogStorage::open(storagePath, retention);
    entries_ = std::move(opened.entries);
    storage_.emplace(std::move(opened.storage));
  } catch (const AuditPersistenceError&) {
    throw;
  } catch (...) {
    throw AuditPersistenceError(AuditPersistenceError::Case::unsafeStorage);
  }
}

AuditLog::~AuditLog() {
  std::lock_guard lock(observers_->mutex);
  for (auto& [id, registration] : observers_->streams)
    if (auto stream = registration.second.lock()) stream->end();
  observers_->streams.clear();
}

bool AuditLog::isPersistent() const {
  std::lock_guard lock(mutex_);
  return storage_.has_value() && !failed_;
}

// Every entry is normalised when it is made, and normalising it again changes nothing.
void AuditLog::record(const Entry& entry) {
  {
    std::lock_guard lock(mutex_);
    bool replaced = false;
    if (storage_) {
      if (failed_) throw AuditPersistenceError(AuditPersistenceError::Case::ioFailure);
      try {
        // A returned list means the files were rotated or replaced, and it already contains the
        // new entry. Without one the entry is added to entries_ below.
        if (auto list = storage_->append(entry)) {
          entries_ = std::move(*list);
          replaced = true;
        }
      } catch (const AuditPersistenceError&) {
        // Whatever append throws latches the log, entryTooLarge included, and isPersistent reports
        // false from then on.
        failed_ = true;
        throw;
      } catch (...) {
        failed_ = true;
        throw AuditPersistenceError(AuditPersistenceError::Case::ioFailure);
      }
    }
    if (!replaced) {
      entries_.push_back(entry);
      // With cap_ 3 and a fourth entry added, the first one is erased.
      if (static_cast<long long>(entries_.size()) > cap_)
        entries_.erase(entries_.begin(), entries_.end() - cap_);
    }
  }
  publish();
}

void AuditLog::record(SystemEvent event, AuditDate at) { record(auditEntryFor(event, at)); }

// The caller must hold mutex_. A limit of 5 over 3 entries returns all 3, and a limit below 1
// returns none.
std::vector<AuditLog::Entry> AuditLog::newest(long long limit) const {
  if (limit < 1) return {};
  auto n = std::min<std::size_t>(static_cast<std::size_t>(limit), entries_.size());
  return {entries_.end() - static_cast<std::ptrdiff_t>(n), entries_.end()};
}

std::vector<AuditLog::Entry> AuditLog::recent(long long limit) const {
  std::lock_guard lock(mutex_);
  return newest(limit);
}

void AuditLog::publish() {
  // Strong references are gathered here and outlive the registry lock, because a stream destroyed
  // under that lock would try to take it again in its destructor.
  std::vector<std::pair<long long, std::shared_ptr<SnapshotStream>>> targets;
  {
    std::lock_guard lock(observers_->mutex);
    for (auto& [id, registration] : observers_->streams)
      if (auto stream = registration.second.lock()) targets.emplace_back(registration.first, stream);
  }
  // Each snapshot is cut under mutex_, so with concurrent records a later delivery is not older
  // than an earlier one. It also means a wake callback runs with mutex_ held and must not call
  // back into this log.
  std::lock_guard lock(mutex_);
  for (auto& [limit, stream] : targets) stream->deliver(newest(limit));
}

std::shared_ptr<AuditLog::SnapshotStream> AuditLog::observeRecent(long long limit) {
  limit = std::max(0LL, limit);
  auto stream = std::shared_ptr<SnapshotStream>(new SnapshotStream());
  stream->id_ = platform::makeUUIDString();
  stream->observers_ = observers_;
  {
    // Registering before the first delivery leaves no gap: a record made in between either reaches
    // the stream through publish or is part of the snapshot below.
    std::lock_guard lock(observers_->mutex);
    observers_->streams[stream->id_] = {limit, stream};
  }
  std::lock_guard lock(mutex_);
  stream->deliver(newest(limit));
  return stream;
}

std::string AuditLog::exportData() const {
  std::lock_guard lock(mutex_);
  try {
    platform::MCPValue array = platform::MCPValue::array();
    for (const auto& entry : entries_) array.push_back(entry.toJSON());
    // The strict handler makes dump throw on invalid UTF-8, which surfaces as exportFailed.
    return array.dump(2, ' ', false, platform::MCPValue::error_handler_t::strict);
  } catch (...) {
    throw AuditPersistenceError(AuditPersistenceError::Case::exportFailed);
  }
}

void AuditLog::exportTo(const std::string& destination) const {
  try {
    {
      // This scope ends before exportData, which locks the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      if (storage_ && storage_->isReservedExportDestination(destination))
        throw AuditPersistenceError(AuditPersistenceError::Case::exportFailed);
    }
    AuditLogStorage::writePrivateExport(exportData(), destination);
  } catch (...) {
    throw AuditPersistenceError(AuditPersistenceError::Case::exportFailed);
  }
}

std::size_t AuditLog::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace velka
