#pragma once

#include "VelkaMCP/AuditEntry.h"
#include "VelkaMCP/AuditLogStorage.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velka {

// The record of everything agents do through the tool server. In memory (bounded, lost with the
// process) or persistent (every entry appended to the private file chain before it counts). The
// first failed disk write latches: every later record throws, so the log never has a gap.
// All operations are serialised; share it through a shared_ptr.
class AuditLog {
 public:
  using Entry = AuditEntry;
  using SystemEvent = AuditSystemEvent;
  using RetentionPolicy = AuditRetentionPolicy;
  using PersistenceError = AuditPersistenceError;

  // Receives the newest snapshots of the log; keeps only the latest undelivered one.
  class SnapshotStream {
   public:
    // Blocks until a snapshot is there; nullopt once cancelled or the log is gone.
    std::optional<std::vector<Entry>> next();
    // Non-blocking form for polling consumers.
    std::optional<std::vector<Entry>> tryNext();
    // For a consumer that is woken rather than waiting: `wake` runs on the writer's thread
    // whenever a snapshot arrives in an empty slot (at once when one is there already), so one
    // wake-up serves every snapshot delivered until the consumer takes the newest with tryNext.
    void onDelivery(std::function<void()> wake);
    void cancel();
    ~SnapshotStream();

   private:
    friend class AuditLog;
    void deliver(std::vector<Entry> snapshot);
    void end();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::vector<Entry>> pending_;
    std::function<void()> wake_;
    bool ended_ = false;
    std::string id_;
    std::weak_ptr<struct AuditLogObservers> observers_;
  };

  explicit AuditLog(long long cap);
  // Throws AuditPersistenceError (unsafeStorage for anything that is not one).
  AuditLog(const std::string& storagePath, const RetentionPolicy& retention);
  ~AuditLog();

  bool isPersistent() const;
  void record(const Entry& entry);
  void record(SystemEvent event, AuditDate at);
  std::vector<Entry> recent(long long limit) const;
  std::shared_ptr<SnapshotStream> observeRecent(long long limit);
  std::string exportData() const;
  void exportTo(const std::string& destination) const;
  std::size_t count() const;

 private:
  std::vector<Entry> newest(long long limit) const;
  void publish();

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  long long cap_;
  std::optional<AuditLogStorage> storage_;
  bool failed_ = false;
  std::shared_ptr<struct AuditLogObservers> observers_;
};

}  // namespace velka
