#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Update/UpdateTypes.h"

// Brings one verified release into the user's download folder, and nothing more: each https hop
// (at most five redirects) is shown to `prepare` before it goes out, the body streams to an
// exclusive staging file capped at the declared length, and only bytes of exactly that length
// and SHA-256 are renamed, without replacing anything, to their final name, readable (0644).
// Bytes that fail are deleted. Nothing downloaded is opened, installed or run. Blocking: run it
// away from the main thread.

namespace platform::UpdateDownload {

inline constexpr int kMaximumRedirects = 5;

// $XDG_DOWNLOAD_DIR (through GLib's user folders), else ~/Downloads.
std::filesystem::path downloadsDirectory();

// Throws UpdateFrameworkError(downloadFailed) for a transfer that fails (an HTTP status ends the
// description as "(<status>)"), verificationFailed for bytes that do not match.
std::filesystem::path download(const AppcastItem& item, const URLSession& session,
                               const std::function<void(URLRequest&)>& prepare, const std::filesystem::path& folder,
                               const CancellationToken* cancel = nullptr);

}  // namespace platform::UpdateDownload
