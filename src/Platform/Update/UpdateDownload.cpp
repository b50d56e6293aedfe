/*
 * Fetches one release in a loop over redirect hops, ending in a file under its final name or an
 * exception. download() opens the folder and one staging file; each hop empties that file and
 * streams into it while hashing, and only a full match leads to the rename. Cleanup rests on
 * destructors, so a throw at any step closes the descriptors and removes the partial file. The
 * staging file is created, renamed and removed relative to the folder's descriptor, so these steps
 * stay in one directory even if its path changes meanwhile.
 */
#include "Platform/Update/UpdateDownload.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Net/URLComponents.h"
#include "Platform/System/Folders.h"

namespace platform::UpdateDownload {

namespace {

constexpr auto kHopTimeout = std::chrono::hours(2);

[[noreturn]] void fail(long code, const std::string& description,
                       std::shared_ptr<const std::exception> underlying = nullptr) {
  throw UpdateFrameworkError(code, description, std::move(underlying));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The staging file is removed unless it was renamed into place.
struct StagingFile {
  // Borrowed, not owned: the folder's Descriptor must be declared before this object, so that it
  // is still open when the destructor unlinks.
  int folder;
  std::string name;
  bool placed = false;
  ~StagingFile() {
    if (!placed) ::unlinkat(folder, name.c_str(), 0);
  }
};

// The last path segment of the enclosure, kept to safe characters; "update" when none is left.
std::string finalName(const std::string& url) {
  const auto parts = URLComponents::parse(url);
  std::string path = parts ? parts->path : std::string();
  const auto slash = path.rfind('/');
  std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
  // Leading dots go last, so the file is neither hidden nor named "..": "/dl/..app~1.deb" gives
  // "..app_1.deb", then "app_1.deb".
  std::string name;
  for (const char c : segment) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_' || c == '+';
    name.push_back(safe ? c : '_');
  }
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  return name.empty() ? std::string("update") : name;
}

// The number goes before the first dot, which keeps a compound ending whole: "app.tar.gz" at
// attempt 1 becomes "app (2).tar.gz".
std::string candidateName(const std::string& name, int attempt) {
  if (attempt == 0) return name;
  const auto dot = name.find('.');
  const auto stem = dot == std::string::npos ? name : name.substr(0, dot);
  const auto extension = dot == std::string::npos ? std::string() : name.substr(dot);
  return stem + " (" + std::to_string(attempt + 1) + ")" + extension;
}

// The next hop of a redirect: an absolute https URL or a path on the same origin.
std::optional<std::string> redirectTarget(const std::string& from, const std::string& location) {
  if (location.starts_with("https://")) return location;
  // "//host/a" also starts with a slash but names another host, so it is not a path on this
  // origin.
  if (!location.starts_with("/") || location.starts_with("//")) return std::nullopt;
  auto origin = URLComponents::parse(from);
  if (!origin) return std::nullopt;
  // Path and query are set apart: "/f/a.deb?t=1" gives the path "/f/a.deb" and the query "t=1",
  // while scheme and host stay those of `from`.
  const auto query = location.find('?');
  origin->path = location.substr(0, query);
  origin->query = query == std::string::npos ? std::nullopt : std::optional<std::string>(location.substr(query + 1));
  origin->fragment.reset();
  return origin->string();
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write() may take only part of the bytes, so the rest goes round again; an interrupted call
    // is repeated, and zero counts as failure so that the loop cannot spin.
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail(UpdateFrameworkError::downloadFailed, "The update could not be written to disk.");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::filesystem::path downloadsDirectory() {
  // The string belongs to GLib and is not freed here; it is null when no such folder is
  // configured.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return folder;
  return homeDirectory() / "Downloads";
}

std::filesystem::path download(const AppcastItem& item, const URLSession& session,
                               const std::function<void(URLRequest&)>& prepare, const std::filesystem::path& folder,
                               const CancellationToken* cancel) {
  // The error is dropped because the open() below is the real test, and the folder usually exists
  // already.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) fail(UpdateFrameworkError::downloadFailed, "The download folder cannot be opened.");

  const auto random = secureRandomBytes(8);
  StagingFile staging{directory.get(), ".tamrin-update-" + hexEncode(random) + ".part"};
  // Owner only while incomplete; exclusive and never through a link.
  const Descriptor file(::openat(directory.get(), staging.name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) fail(UpdateFrameworkError::downloadFailed, "The download cannot be staged.");

  std::string url = item.enclosureURL;
  // Hop 0 is the first request, so a limit of 5 allows six requests in all.
  for (int hop = 0; hop <= kMaximumRedirects; ++hop) {
    URLRequest request;
    request.url = url;
    request.timeout = kHopTimeout;
    // The request is built anew for each hop, so headers set for one address do not travel to the
    // next. What `prepare` throws, such as a cancellation, leaves here unwrapped.
    prepare(request);

    // File, digest and count start from zero together on each hop, so they describe the same
    // bytes.
    if (::ftruncate(file.get(), 0) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0) {
      fail(UpdateFrameworkError::downloadFailed, "The download cannot be staged.");
    }
    SHA256 digest;
    std::uint64_t received = 0;
    const URLSession::BodySink sink = [&](long status, std::string_view chunk) {
      if (status != 200) return true;  // a redirect's or an error's own body is not the package
      writeAll(file.get(), chunk);
      digest.update(chunk);
      received += chunk.size();
      return true;
    };

    HTTPURLResponse response;
    try {
      response = session.send(request, sink, item.length, cancel);
    } catch (const NetError& error) {
      // Too many bytes contradict the feed, so this is reported as failed verification and not as
      // a transport error.
      if (error.code() == NetError::Code::responseTooLarge) {
        fail(UpdateFrameworkError::verificationFailed, "The update is larger than the feed declares.");
      }
      fail(UpdateFrameworkError::downloadFailed, "The update could not be downloaded.",
           std::make_shared<NetError>(error));
    }

    if (response.statusCode >= 300 && response.statusCode < 400) {
      std::optional<std::string> location;
      for (const auto& header : response.headers) {
        // Header names ignore case. The size test is needed because strncasecmp looks at 8
        // characters only and would also match a longer name; of several such headers the last one
        // counts.
        if (header.name.size() == 8 && ::strncasecmp(header.name.c_str(), "location", 8) == 0) location = header.value;
      }
      const auto next = location ? redirectTarget(url, *location) : std::nullopt;
      if (!next) fail(UpdateFrameworkError::downloadFailed, "The update's redirect is not a secure address.");
      url = *next;
      continue;
    }
    if (response.statusCode != 200) {
      fail(UpdateFrameworkError::downloadFailed,
           "The update could not be downloaded (" + std::to_string(response.statusCode) + ")");
    }
    // The hash is compared as text, so case matters; bestCandidate() lets only lower-case digits
    // through.
    if (received != item.length || hexEncode(digest.finalize()) != item.sha256) {
      fail(UpdateFrameworkError::verificationFailed, "The downloaded update does not match the feed.");
    }
    // The data is flushed before the rename, so that a crash does not leave the final name on
    // unwritten content. Others may read the file only now that it has been verified.
    if (::fsync(file.get()) != 0 || ::fchmod(file.get(), 0644) != 0) {
      fail(UpdateFrameworkError::downloadFailed, "The update could not be written to disk.");
    }
    // The name comes from the feed's address, not from `url`, so a redirect has no say in it.
    const auto name = finalName(item.enclosureURL);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto target = candidateName(name, attempt);
      // The kernel tests for the name and renames in one step, so a file created meanwhile is not
      // overwritten. A taken name moves on to "app (2).deb" and so on up to "(100)"; another error
      // ends the loop.
      if (::renameat2(directory.get(), staging.name.c_str(), directory.get(), target.c_str(), RENAME_NOREPLACE) == 0) {
        staging.placed = true;
        return folder / target;
      }
      if (errno != EEXIST) break;
    }
    fail(UpdateFrameworkError::downloadFailed, "The update could not be placed in the download folder.");
  }
  fail(UpdateFrameworkError::downloadFailed, "The update's address redirects too often.");
}

}  // namespace platform::UpdateDownload
