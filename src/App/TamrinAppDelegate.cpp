#include "App/TamrinAppDelegate.h"

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Net/URLComponents.h"

#include <cctype>
#include <utility>

namespace tamrin {

void TamrinAppDelegate::applicationOpen(std::vector<std::filesystem::path> urls) {
  OpenDocuments handler;
  {
    std::lock_guard lock(mutex_);
    if (!openDocuments_) {
      pendingURLs_.insert(pendingURLs_.end(), std::make_move_iterator(urls.begin()),
                          std::make_move_iterator(urls.end()));
      return;
    }
    // The handler may be asking a question in an event loop of its own: this list waits its turn.
    if (handling_) {
      waitingLists_.push_back(std::move(urls));
      return;
    }
    handling_ = true;
    handler = openDocuments_;
  }
  deliverInTurn(std::move(handler), std::move(urls));
}

void TamrinAppDelegate::bindOpenDocuments(OpenDocuments handler) {
  std::vector<std::filesystem::path> taken;
  {
    std::lock_guard lock(mutex_);
    openDocuments_ = handler;
    // A handler running now takes the buffer once it returns.
    if (handling_ || pendingURLs_.empty() || !handler) return;
    handling_ = true;
    taken.swap(pendingURLs_);
  }
  deliverInTurn(std::move(handler), std::move(taken));
}

void TamrinAppDelegate::deliverInTurn(OpenDocuments handler, std::vector<std::filesystem::path> urls) {
  for (;;) {
    try {
      // Outside the lock: the handler may hand further documents to this delegate.
      handler(urls);
    } catch (...) {
      std::lock_guard lock(mutex_);
      handling_ = false;
      throw;
    }
    std::lock_guard lock(mutex_);
    if (!openDocuments_) {
      // The handler went while lists waited: they wait for the next one, in order.
      for (auto& list : waitingLists_)
        pendingURLs_.insert(pendingURLs_.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
      waitingLists_.clear();
    }
    if (!openDocuments_ || (waitingLists_.empty() && pendingURLs_.empty())) {
      handling_ = false;
      return;
    }
    handler = openDocuments_;
    if (!waitingLists_.empty()) {
      urls = std::move(waitingLists_.front());
      waitingLists_.pop_front();
    } else {
      urls = std::exchange(pendingURLs_, {});
    }
  }
}

TamrinAppDelegate::OpenDocuments TamrinAppDelegate::openDocuments() const {
  std::lock_guard lock(mutex_);
  return openDocuments_;
}

void TamrinAppDelegate::setOpenDocuments(OpenDocuments handler) {
  std::lock_guard lock(mutex_);
  openDocuments_ = std::move(handler);
}

void TamrinAppDelegate::postOpen(platform::MainActor& actor, std::vector<std::filesystem::path> urls) {
  actor.post([this, urls = std::move(urls)]() mutable { applicationOpen(std::move(urls)); });
}

std::size_t TamrinAppDelegate::pendingCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = pendingURLs_.size();
  for (const auto& list : waitingLists_) count += list.size();
  return count;
}

namespace {

// "%2F"-style escapes decoded; none for a broken escape or an escaped NUL.
std::optional<std::string> percentDecoded(std::string_view text) {
  auto decoded = platform::percentDecode(text);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

// The scheme of "scheme:rest", lower-cased; none when the text does not start with one.
std::optional<std::string> schemeOf(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  // "C:" style or "name:thing" without a slash is a file name with a colon, not a URL.
  if (colon + 1 >= text.size() || text[colon + 1] != '/') return std::nullopt;
  return scheme;
}

}  // namespace

std::optional<std::filesystem::path> TamrinAppDelegate::documentURL(std::string_view argument,
                                                                   const std::filesystem::path& workingDirectory) {
  if (argument.empty() || argument.find('\0') != std::string_view::npos) return std::nullopt;
  if (argument.front() == '-') return std::nullopt;
  std::string pathText;
  if (const auto scheme = schemeOf(argument)) {
    if (*scheme != "file") return std::nullopt;
    std::string_view rest = argument.substr(5);  // after "file:"
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const auto slash = rest.find('/');
      if (slash == std::string_view::npos) return std::nullopt;
      const std::string_view host = rest.substr(0, slash);
      if (!host.empty() && host != "localhost") return std::nullopt;
      rest.remove_prefix(slash);
    }
    // Query and fragment are no part of a file's location.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto decoded = percentDecoded(rest);
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
    pathText = std::move(*decoded);
  } else {
    pathText = std::string(argument);
  }
  std::filesystem::path path(pathText);
  if (path.is_relative()) {
    if (workingDirectory.empty() || workingDirectory.is_relative()) return std::nullopt;
    path = workingDirectory / path;
  }
  return path.lexically_normal();
}

std::vector<std::filesystem::path> TamrinAppDelegate::documentURLs(const std::vector<std::string>& arguments,
                                                                   const std::filesystem::path& workingDirectory) {
  std::vector<std::filesystem::path> urls;
  for (const auto& argument : arguments) {
    if (auto url = documentURL(argument, workingDirectory)) urls.push_back(std::move(*url));
  }
  return urls;
}

}  // namespace tamrin
