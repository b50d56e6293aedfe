/*
 * Runs the life of the agent control server, asks the user about destructive calls and builds the
 * text for connecting a client. setEnabled() notes the wanted state, raises a generation number
 * and queues a transition behind the previous one, so these starts and stops follow one another.
 * start() waits several times for work off the main actor, and checks afterwards that it is still
 * wanted. Consent opens last, once the session runs and the audit log holds the consent entry; a
 * failure on the way disables it again. stop() takes the session down and logs the end of consent.
 */
#include "MCP/TamrinMCPService.h"

#include "Editor/OffMainActor.h"
#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "MCP/MainActorHop.h"
#include "MCP/TamrinMCPConsent.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/BundleIdentifier.h"
#include "Platform/System/InfoPlist.h"
#include "VelkaMCP/MCPServerHost.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tamrin {
namespace fs = std::filesystem;

namespace {

constexpr const char* kServerTitle = "Velka Video";

bool isAppBundle(const fs::path& bundlePath) {
  std::string extension = fs::path(bundlePath.string()).filename().extension().string();
  // A path with a trailing slash has an empty filename, so its parent is used: "/Apps/X.app/"
  // gives ".app", just as "/Apps/X.app" does.
  if (bundlePath.filename().empty()) extension = bundlePath.parent_path().extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".app";
}

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Control characters are escaped too: a path holding a line feed must still give a snippet that
// parses.
std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Taken as unsigned because a plain char may be signed: a UTF-8 byte such as 0xc3 would then
    // be negative, count as below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

// --- Making ---------------------------------------------------------------------------------

std::shared_ptr<TamrinMCPService> TamrinMCPService::make(ViziState& vizi) {
  auto paths = velka::MCPLocalEndpointPaths::forCurrentUser();
  std::shared_ptr<velka::AuditLog> audit;
  try {
    audit = std::make_shared<velka::AuditLog>(paths.auditLogPath, velka::AuditRetentionPolicy(500, 1'048'576, 1));
  } catch (...) {
    // No audit log: agent control stays unavailable, and the pane says so.
  }
  const auto& info = platform::InfoPlist::main();
  // The empty arguments select the built-in behaviour: the alert for confirmations and the
  // standard local session.
  return make(vizi, std::move(paths),
              bundledServerVersion(platform::Bundle::main().bundlePath(), info.stringForKey(fullVersionInfoPlistKey)),
              std::move(audit), {}, defaultHealthIntervalNanoseconds, {});
}

std::shared_ptr<TamrinMCPService> TamrinMCPService::make(ViziState& vizi, velka::MCPLocalEndpointPaths endpointPaths,
                                                         std::optional<std::string> serverVersion,
                                                         std::shared_ptr<velka::AuditLog> audit,
                                                         ConfirmationProvider confirmDestructive,
                                                         std::uint64_t interval, StartSession startSession) {
  std::shared_ptr<TamrinMCPService> service(new TamrinMCPService(vizi, std::move(endpointPaths), std::move(serverVersion),
                                                                 std::move(audit), std::move(confirmDestructive),
                                                                 interval, std::move(startSession)));
  // Done after construction because weak_from_this() gives an empty pointer until a shared_ptr
  // owns the object.
  service->wire();
  return service;
}

TamrinMCPService::TamrinMCPService(ViziState& vizi, velka::MCPLocalEndpointPaths endpointPaths,
                                   std::optional<std::string> serverVersion, std::shared_ptr<velka::AuditLog> audit,
                                   ConfirmationProvider confirmDestructive, std::uint64_t interval,
                                   StartSession startSession)
    : consent_(velka::ConsentState::make()),
      vizi_(vizi),
      adapter_(std::make_shared<TamrinMCPAdapter>(vizi)),
      endpointPaths_(std::move(endpointPaths)),
      audit_(std::move(audit)),
      serverVersion_(std::move(serverVersion)),
      confirmationProvider_(std::move(confirmDestructive)),
      startSession_(std::move(startSession)),
      healthInterval_(std::max(interval, minimumHealthIntervalNanoseconds)) {
  // Starts healthy exactly when there is a log; markAuditUnhealthy() can only lower it.
  auditWritesHealthy_.set(audit_ != nullptr);
  if (!startSession_) {
    startSession_ = [](std::shared_ptr<velka::MCPServerHost> host, const velka::MCPLocalEndpointPaths& paths) {
      return velka::MCPLocalServerSession::start(std::move(host), paths);
    };
  }
}

void TamrinMCPService::wire() {
  // Views watching the service redraw on consent changes too.
  std::weak_ptr<TamrinMCPService> weak = weak_from_this();
  // Holds the service weakly: the subscriptions are stored in the service itself, and a strong
  // pointer would form a cycle that keeps it alive.
  auto forward = [weak] {
    if (auto self = weak.lock()) self->objectWillChange.send();
  };
  cancellables_.push_back(consent_->enabledPublisher().subscribe([forward](const bool&) { forward(); }));
  cancellables_.push_back(consent_->allowWritesPublisher().subscribe([forward](const bool&) { forward(); }));
  cancellables_.push_back(consent_->allowDestructivePublisher().subscribe([forward](const bool&) { forward(); }));
  cancellables_.push_back(
      consent_->connectionPublisher().subscribe([forward](const velka::ConsentState::Connection&) { forward(); }));
  observeRecentActivity();
}

TamrinMCPService::~TamrinMCPService() {
  // The authorization callback given to the host shares this flag, so it stops reading consent
  // even if the consent state is still referenced elsewhere.
  alive_->store(false);
  if (healthMonitor_) healthMonitor_->token.cancel();
  if (transition_) transition_->cancel();
  if (auditStream_) auditStream_->cancel();
  // A session still running here is stopped by the session itself when its last reference goes.
}

// --- Server version -------------------------------------------------------------------------

std::optional<std::string> TamrinMCPService::resolveServerVersion(const std::optional<std::string>& fullVersion,
                                                                  bool isAppBundle) {
  // A missing value is accepted only outside an app bundle, where the development version stands
  // in. A blank one gives no version in either case, and start() then ends without a session.
  if (!fullVersion) {
    if (isAppBundle) return std::nullopt;
    return std::string(developmentServerVersion);
  }
  const char* blanks = " \t\n\r\v\f";
  const auto first = fullVersion->find_first_not_of(blanks);
  if (first == std::string::npos) return std::nullopt;
  // Trims both ends: in " 1.2 \n" the first kept character is at 1 and the last at 3, so the 3
  // characters "1.2" remain.
  return fullVersion->substr(first, fullVersion->find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> TamrinMCPService::bundledServerVersion(const fs::path& bundlePath,
                                                                  const std::optional<std::string>& infoValue) {
  return resolveServerVersion(infoValue, isAppBundle(bundlePath));
}

// --- Transitions ----------------------------------------------------------------------------

bool TamrinMCPService::stillWanted(std::uint64_t generation) const {
  // The generation tells an older start from the newest after a quick off and on, when the flag is
  // true for both. The flag covers auditHealthDidFail(), which clears it without a new generation.
  return desiredEnabled_ && generation == transitionGeneration_;
}

void TamrinMCPService::setEnabled(bool enabled) {
  desiredEnabled_ = enabled;
  const std::uint64_t g = ++transitionGeneration_;
  // Turning off takes effect at once, ahead of the queue: consent goes first, and an open
  // confirmation is dismissed so that it does not hold up the stop.
  if (!enabled) {
    consent_->disable();
    if (alertShown_ && alertDismisser_) alertDismisser_();
  }
  // The new task receives the old one and waits for it. On, off, on in quick succession gives
  // three tasks in a row: the first start gives up at its next check, the stop runs, and the last
  // start goes through.
  auto previous = transition_;
  transition_ = platform::SharedTask<void>::start(transition(weak_from_this(), std::move(previous), enabled, g));
}

platform::Task<void> TamrinMCPService::transition(std::weak_ptr<TamrinMCPService> weak,
                                                  std::optional<platform::SharedTask<void>> previous, bool enable,
                                                  std::uint64_t generation) {
  if (previous) {
    try {
      auto predecessor = previous->wait(platform::MainActor::shared());
      co_await std::move(predecessor);
    } catch (...) {
      // A failed or cancelled predecessor still hands over.
    }
  }
  // The weak pointer is locked only on the main actor and after the predecessor is done; the
  // strong one then keeps the service alive to the end of the change.
  co_await platform::continueOn(platform::MainActor::shared());
  auto self = weak.lock();
  if (!self) co_return;
  auto change = enable ? self->start(generation) : self->stop(true);
  co_await std::move(change);
}

platform::Task<void> TamrinMCPService::waitForTransition() {
  auto current = transition_;
  if (!current) co_return;
  try {
    auto waiting = current->wait(platform::MainActor::shared());
    co_await std::move(waiting);
  } catch (...) {
  }
}

platform::Task<void> TamrinMCPService::start(std::uint64_t generation) {
  auto weak = weak_from_this();
  // An existing session also ends the start here, so a second one is not opened beside it.
  if (!stillWanted(generation) || session_) co_return;
  if (!audit_) {
    markAuditUnhealthy();
    consent_->disable();
    co_return;
  }
  auto audit = audit_;
  auto checking = offMainActor([audit] { return audit->isPersistent(); });
  const bool persistent = co_await std::move(checking);
  if (weak.expired()) co_return;
  if (!persistent) {
    markAuditUnhealthy();
    consent_->disable();
    co_return;
  }
  if (!stillWanted(generation)) co_return;
  std::optional<velka::MCPServerIdentity> identity;
  try {
    if (serverVersion_) identity.emplace(std::string(platform::kBundleIdentifier), kServerTitle, *serverVersion_);
  } catch (...) {
  }
  if (!identity) {
    consent_->disable();
    co_return;
  }
  velka::MCPServerHost::Dependencies dependencies;
  // The consent state is read under its own lock, so the host's several checks of a call need no
  // trip to the main actor; a released service permits nothing.
  dependencies.authorization = [consent = std::weak_ptr<velka::ConsentState>(consent_), alive = alive_] {
    velka::MCPServerHost::Dependencies::AuthorizationSnapshot snapshot;
    if (alive->load())
      if (auto state = consent.lock()) snapshot.consent = state->snapshot();
    return snapshot;
  };
  dependencies.confirmDestructive = [weak](const std::string& tool, const std::string& summary) {
    // The host's question is answered on the main actor, where the alert belongs; with the service
    // gone the answer is a denial.
    return onMainActor([&] {
      auto self = weak.lock();
      return self ? self->confirmDestructive(tool, summary) : false;
    });
  };
  std::shared_ptr<velka::MCPLocalServerSession> session;
  try {
    auto host = velka::MCPServerHost::make(*identity, adapter_, audit_, std::move(dependencies),
                                           consent_->connectionObserver());
    auto starter = startSession_;
    auto paths = endpointPaths_;
    auto starting = offMainActor([starter, host, paths] { return starter(host, paths); });
    session = co_await std::move(starting);
  } catch (...) {
    session.reset();
  }
  // A session that opened after the service went away has no owner, so it is stopped here before
  // leaving.
  if (weak.expired()) {
    if (session) {
      auto stopping = stopSessionOffMain(session);
      co_await std::move(stopping);
    }
    co_return;
  }
  if (!session) {
    consent_->disable();
    co_return;
  }
  if (!stillWanted(generation)) {
    auto stopping = stopSessionOffMain(session);
    co_await std::move(stopping);
    consent_->disable();
    co_return;
  }
  // The consent entry has to be in the log before consent opens; if it cannot be written, the
  // session is taken down again.
  auto recording = recordConsentEnabled();
  const bool recorded = co_await std::move(recording);
  if (!recorded) {
    auto stopping = stopSessionOffMain(session);
    co_await std::move(stopping);
    consent_->disable();
    co_return;
  }
  // Writing the entry was another wait, so the wish is checked once more. The log now says that
  // consent was enabled, so backing out here also has to add the matching disabled entry.
  if (!stillWanted(generation)) {
    auto stopping = stopSessionOffMain(session);
    co_await std::move(stopping);
    auto recording = recordConsentDisabledIfNeeded();
    co_await std::move(recording);
    consent_->disable();
    co_return;
  }
  // No wait lies between here and the end, so on the main actor the session, its generation and
  // consent change together.
  session_ = std::move(session);
  activeSessionGeneration_ = generation;
  consent_->enable();
  objectWillChange.send();
  startAuditHealthMonitor(generation);
}

platform::Task<void> TamrinMCPService::stop(bool cancelAuditHealthMonitor) {
  if (cancelAuditHealthMonitor && healthMonitor_) {
    healthMonitor_->token.cancel();
    healthMonitor_.reset();
  }
  // The members are emptied before the wait, so code running on the main actor meanwhile sees no
  // active session.
  auto session = std::move(session_);
  session_.reset();
  activeSessionGeneration_.reset();
  objectWillChange.send();
  if (session) {
    auto stopping = stopSessionOffMain(std::move(session));
    co_await std::move(stopping);
  }
  auto recording = recordConsentDisabledIfNeeded();
  co_await std::move(recording);
  consent_->disable();
}

platform::Task<void> TamrinMCPService::stopSessionOffMain(std::shared_ptr<velka::MCPLocalServerSession> session) {
  // The host's threads may be waiting for the main actor: never stop them from it.
  try {
    auto stopping = offMainActor([session] { session->stop(); });
    co_await std::move(stopping);
  } catch (...) {
  }
}

platform::Task<bool> TamrinMCPService::recordConsentEnabled() {
  // True while an enabled entry still lacks its disabled one, so no second enabled entry is added.
  if (durableConsentEnabled_) co_return true;
  if (!audit_) {
    markAuditUnhealthy();
    co_return false;
  }
  auto audit = audit_;
  bool written = true;
  try {
    auto recording = offMainActor([audit] { audit->record(velka::AuditSystemEvent::consentEnabled, velka::AuditDate::now()); });
    co_await std::move(recording);
  } catch (...) {
    written = false;
  }
  if (!written) {
    markAuditUnhealthy();
    co_return false;
  }
  durableConsentEnabled_ = true;
  co_return true;
}

platform::Task<void> TamrinMCPService::recordConsentDisabledIfNeeded() {
  if (!durableConsentEnabled_) co_return;
  // Cleared before the write, so a second caller arriving during the wait adds no duplicate; a
  // write that fails is not tried again.
  durableConsentEnabled_ = false;
  if (!audit_) {
    markAuditUnhealthy();
    co_return;
  }
  auto audit = audit_;
  try {
    auto recording = offMainActor([audit] { audit->record(velka::AuditSystemEvent::consentDisabled, velka::AuditDate::now()); });
    co_await std::move(recording);
  } catch (...) {
    markAuditUnhealthy();
  }
}

void TamrinMCPService::markAuditUnhealthy() {
  // Only the first drop from healthy notifies the views; later calls do nothing.
  if (!auditWritesHealthy_.value()) return;
  objectWillChange.send();
  auditWritesHealthy_.set(false);
}

void TamrinMCPService::shutDown(const std::function<void(const std::function<bool()>& finished)>& pumpMainUntil) {
  desiredEnabled_ = false;
  ++transitionGeneration_;
  consent_->disable();
  if (alertShown_ && alertDismisser_) alertDismisser_();
  if (healthMonitor_) {
    healthMonitor_->token.cancel();
    healthMonitor_.reset();
  }
  auto session = std::move(session_);
  session_.reset();
  activeSessionGeneration_.reset();
  if (!session) return;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // A separate thread stops the session while the caller keeps the main actor served, because host
  // threads may be waiting for it. pumpMainUntil must not return before finished is true,
  // otherwise join() blocks the main thread with nothing serving it.
  std::thread stopper([session, finished] {
    session->stop();
    finished->store(true);
  });
  pumpMainUntil([finished] { return finished->load(); });
  stopper.join();
  if (durableConsentEnabled_ && audit_) {
    // Written directly on this thread after the session has ended; an exception is swallowed so
    // that it cannot break off the shutdown.
    durableConsentEnabled_ = false;
    try {
      audit_->record(velka::AuditSystemEvent::consentDisabled, velka::AuditDate::now());
    } catch (...) {
    }
  }
}

// --- Confirmation ---------------------------------------------------------------------------

bool TamrinMCPService::confirmDestructive(const std::string& tool, const std::string& summary) {
  // A supplied provider replaces the alert altogether. With neither a provider nor an alert runner
  // the answer is a refusal.
  if (confirmationProvider_) return confirmationProvider_(tool, summary);
  if (!alertRunner_) return false;
  ConfirmationAlert alert;
  alert.messageText = TamrinMCPConsent::confirmationTitle(tool);
  alert.informativeText = summary;
  alert.buttons = {L10n::tr("Allow", {}, "MCP confirmation button"), L10n::tr("Deny", {}, "MCP confirmation button")};
  // Set only around the runner call, which is when turning off, shutting down or a failed health
  // check may close the alert through alertDismisser_.
  alertShown_ = true;
  const auto ended = alertRunner_(alert);
  alertShown_ = false;
  // Only 0, the first button in the list above, allows; reordering the buttons would change what
  // is granted. Another index or an empty result refuses.
  return ended && *ended == 0;
}

// --- Connection snippets --------------------------------------------------------------------

std::optional<fs::path> TamrinMCPService::bridgePath() const {
  const fs::path candidate = bridgeFolder_.value_or(platform::Bundle::main().bundlePath()) / "velka-mcp-bridge";
  std::error_code error;
  // The error_code overload makes a missing file or unreadable folder count as "no bridge" instead
  // of throwing. The file must also be executable for this process.
  if (!fs::is_regular_file(candidate, error) || ::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
  return candidate;
}

std::string TamrinMCPService::claudeCodeCommand(const std::string& bridge, const std::string& handshake) {
  // The -- ends the tool's own options, so what follows is taken as the command to run. Quoting
  // keeps a path with a space in it as one argument.
  return "claude mcp add tamrin -- " + shellQuoted(bridge) + " " + shellQuoted(handshake);
}

std::string TamrinMCPService::configSnippet(const std::string& bridge, const std::string& handshake) {
  return "{\n  \"mcpServers\": {\n    \"tamrin\": { \"command\": " + jsonQuoted(bridge) + ", \"args\": [" +
         jsonQuoted(handshake) + "] }\n  }\n}";
}

std::optional<std::string> TamrinMCPService::claudeCodeCommand() const {
  const auto bridge = bridgePath();
  if (!bridge) return std::nullopt;
  return claudeCodeCommand(bridge->string(), endpointPaths_.handshakePath);
}

std::optional<std::string> TamrinMCPService::configSnippet() const {
  const auto bridge = bridgePath();
  if (!bridge) return std::nullopt;
  return configSnippet(bridge->string(), endpointPaths_.handshakePath);
}

}  // namespace tamrin
