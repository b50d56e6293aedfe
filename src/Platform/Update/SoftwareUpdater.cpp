/*
 * Runs one update check at a time as a chain of main-thread steps. check() asks the delegate and
 * starts the feed request, finishFeed() picks a release and puts it to the user driver, and
 * startDownload() hands the transfer to a worker. When the chain finishes or fails, endSession()
 * reopens the gate formed by inProgress_ and canCheck_. Callbacks hold only a weak reference to
 * alive_ and do nothing once the updater is gone.
 */
#include "Platform/Update/SoftwareUpdater.h"

#include <future>
#include <mutex>

#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/System/InfoPlist.h"
#include "Platform/Update/Appcast.h"
#include "Platform/Update/UpdateDownload.h"

namespace platform {

namespace {

constexpr auto kFeedTimeout = std::chrono::seconds(60);

// Function statics are built on first use, so the lock and the slot are ready even for a caller
// that runs during static initialisation.
std::mutex& factoryLock() {
  static std::mutex lock;
  return lock;
}
std::function<std::shared_ptr<SoftwareUpdater::UserDriver>()>& factorySlot() {
  static std::function<std::shared_ptr<SoftwareUpdater::UserDriver>()> factory;
  return factory;
}

// The error as a shared value, for the chain of a wrapping error.
std::shared_ptr<const std::exception> keep(const std::exception_ptr& error) {
  // Rethrowing gives access to the type behind the pointer. The two known types are copied whole;
  // another std::exception keeps only its text, since copying it through the base would slice it.
  try {
    std::rethrow_exception(error);
  } catch (const NetError& net) {
    return std::make_shared<NetError>(net);
  } catch (const UpdateFrameworkError& framework) {
    return std::make_shared<UpdateFrameworkError>(framework);
  } catch (const std::exception& other) {
    return std::make_shared<std::runtime_error>(other.what());
  } catch (...) {
    return std::make_shared<std::runtime_error>("unknown error");
  }
}

// The arguments are taken by value because the coroutine outlives the call that made it. `&cancel`
// points into its frame, which lasts until download() returns.
Task<std::filesystem::path> downloadAway(AppcastItem item, std::shared_ptr<const URLSession> session,
                                         std::function<void(URLRequest&)> prepare, std::filesystem::path folder,
                                         CancellationToken cancel) {
  // download() blocks, and its `prepare` waits for the main thread, so running it there would
  // deadlock.
  co_await resumeOn(WorkerPool::shared());
  co_return UpdateDownload::download(item, *session, prepare, folder, &cancel);
}

}  // namespace

SoftwareUpdater::Configuration SoftwareUpdater::standardConfiguration() {
  const auto& info = InfoPlist::main();
  Configuration configuration;
  // Without a version the application counts as "0", so a release "1" is newer.
  configuration.currentVersion = info.stringForKey("CFBundleVersion").value_or("0");
  if (const auto key = info.stringForKey("VELKAUpdatePublicKey")) configuration.publicKey = Appcast::decodePublicKey(*key);
  configuration.session = URLSession::shared();
  configuration.downloadFolder = UpdateDownload::downloadsDirectory();
  std::lock_guard lock(factoryLock());
  // The factory runs with the lock held and the mutex is not recursive, so it must not call
  // setUserDriverFactory() or this method.
  if (factorySlot()) configuration.userDriver = factorySlot()();
  return configuration;
}

void SoftwareUpdater::setUserDriverFactory(std::function<std::shared_ptr<UserDriver>()> factory) {
  std::lock_guard lock(factoryLock());
  factorySlot() = std::move(factory);
}

// The delegate and the main actor are kept by reference and must outlive the updater. finishFeed()
// dereferences publicKey without a test, which holds because check() goes no further unless
// canCheck_ was set here.
SoftwareUpdater::SoftwareUpdater(UpdaterDelegate& delegate, Configuration configuration, MainActor& main)
    : delegate_(delegate), configuration_(std::move(configuration)), main_(main) {
  // Without the key nothing could be verified, so nothing is ever checked.
  if (configuration_.publicKey && configuration_.publicKey->size() == 32 && configuration_.session) canCheck_.set(true);
}

SoftwareUpdater::~SoftwareUpdater() {
  // The flag falls before the cancel, so an outcome that the cancel brings about already finds the
  // updater gone.
  alive_->value = false;
  cancel_.cancel();
}

void SoftwareUpdater::check(UpdateCheckKind kind) {
  if (inProgress_ || !canCheck_.value()) return;
  // The gate closes before the delegate is asked, so a check started from inside its callback
  // returns at once.
  inProgress_ = true;
  canCheck_.set(false);
  try {
    delegate_.mayPerformUpdateCheck(kind);
  } catch (const std::exception& refusal) {
    // The delegate's own refusal is reported back to it but not shown, even when the user asked
    // for the check.
    abort(refusal, false);
    return;
  }
  const auto feed = delegate_.feedURLString();
  if (!feed) {
    abort(UpdateFrameworkError(UpdateFrameworkError::invalidConfiguration, "The update feed address is not valid."),
          kind == UpdateCheckKind::updates());
    return;
  }
  URLRequest request;
  request.url = *feed;
  request.timeout = kFeedTimeout;
  for (const auto& [name, value] : httpHeaders_) request.setValue(name, value);

  cancel_ = CancellationToken();
  std::weak_ptr<Alive> alive = alive_;
  detach(URLSession::data(configuration_.session, std::move(request)).withCancellation(cancel_), main_,
         [this, alive, kind](Outcome<HTTPURLResponse> outcome) {
           const auto living = alive.lock();
           if (!living || !living->value) return;
           if (!outcome.hasValue()) {
             abort(UpdateFrameworkError(UpdateFrameworkError::downloadFailed, "The update feed could not be loaded.",
                                        keep(outcome.error())),
                   kind == UpdateCheckKind::updates());
             return;
           }
           finishFeed(kind, outcome.value());
         });
}

void SoftwareUpdater::finishFeed(UpdateCheckKind kind, const HTTPURLResponse& response) {
  // Feed failures and "up to date" are shown only for a check the user asked for; the delegate
  // hears of them either way.
  const bool userAsked = kind == UpdateCheckKind::updates();
  if (response.statusCode != 200) {
    abort(UpdateFrameworkError(UpdateFrameworkError::downloadFailed,
                               "The update feed could not be loaded (" + std::to_string(response.statusCode) + ")"),
          userAsked);
    return;
  }
  std::optional<AppcastItem> found;
  try {
    found = Appcast::bestCandidate(Appcast::parse(response.body), configuration_.currentVersion,
                                   delegate_.allowedChannels(), *configuration_.publicKey);
  } catch (const UpdateFrameworkError& error) {
    abort(error, userAsked);
    return;
  }
  if (!found) {
    const UpdateFrameworkError none(UpdateFrameworkError::noUpdateFound, "You’re up to date.");
    delegate_.didAbort(none);
    if (userAsked && configuration_.userDriver) configuration_.userDriver->showUpToDate();
    endSession();
    return;
  }
  delegate_.didFindValidUpdate(*found);
  // A background check shows only what it found; headless, nothing is shown at all.
  if (!configuration_.userDriver) {
    endSession();
    return;
  }
  std::weak_ptr<Alive> alive = alive_;
  // The session stays open until the driver replies, so no other check can start while the
  // question stands. `item` is a copy because `found` ends with this method.
  configuration_.userDriver->showUpdateFound(*found, [this, alive, item = *found](bool download) {
    const auto living = alive.lock();
    if (!living || !living->value) return;
    if (download) {
      startDownload(item);
    } else {
      endSession();
    }
  });
}

void SoftwareUpdater::startDownload(const AppcastItem& item) {
  std::weak_ptr<Alive> alive = alive_;
  // `prepare` runs on a worker, where the updater may already be gone, so it captures these
  // references and not `this`.
  MainActor& main = main_;
  UpdaterDelegate& delegate = delegate_;
  const CancellationToken cancel = cancel_;
  // Each hop's credential is the delegate's decision, taken on the main thread.
  auto prepare = [&main, &delegate, alive, item, cancel](URLRequest& request) {
    // The worker waits until the main thread has filled in the request, which keeps the captured
    // reference valid. The promise is fulfilled even when the updater is gone, or the worker would
    // wait forever.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    main.post([&request, &delegate, alive, item, done] {
      const auto living = alive.lock();
      if (living && living->value) delegate.willDownloadUpdate(item, request);
      done->set_value();
    });
    finished.wait();
    // If the updater went away, the delegate was skipped; its destructor also cancelled, so this
    // throw keeps the unprepared request from going out.
    cancel.throwIfCancelled();
  };
  detach(downloadAway(item, configuration_.session, std::move(prepare), configuration_.downloadFolder, cancel), main_,
         [this, alive](Outcome<std::filesystem::path> outcome) {
           const auto living = alive.lock();
           if (!living || !living->value) return;
           if (outcome.hasValue()) {
             if (configuration_.userDriver) configuration_.userDriver->showDownloaded(outcome.value());
             endSession();
             return;
           }
           // A download starts only on the user's word, so its failure is shown even after a
           // background check.
           abort(UpdateFrameworkError(UpdateFrameworkError::downloadFailed, "The update could not be downloaded.",
                                      keep(outcome.error())),
                 true);
         });
}

void SoftwareUpdater::abort(const std::exception& error, bool show) {
  delegate_.didAbort(error);
  if (show && configuration_.userDriver) configuration_.userDriver->showFailure(error.what());
  endSession();
}

// inProgress_ falls first: an observer of canCheck_ may start the next check at once, and check()
// would turn it away while the session still counted as open.
void SoftwareUpdater::endSession() {
  inProgress_ = false;
  canCheck_.set(true);
}

}  // namespace platform
