#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A URL split into its parts the way RFC 3986 reads it, without resolving or normalising
// anything: "https://host" has an empty path, "https://host/" has the path "/". Parts are kept
// as written (still percent-encoded), except query items, which are decoded.

namespace platform {

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // none for an item without "="
  bool operator==(const URLQueryItem&) const = default;
};

struct URLComponents {
  std::optional<std::string> scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;  // without the "?"
  std::optional<std::string> fragment;

  // nullopt unless the text is a URL: a scheme of letters, digits, "+", "-", "." starting with a
  // letter, then only characters a URL may hold (no blanks or controls, "%" only before two hex
  // digits).
  static std::optional<URLComponents> parse(std::string_view text);

  // The query split at "&" and "=" and percent-decoded; nullopt without a query, or when an item
  // does not decode to UTF-8.
  std::optional<std::vector<URLQueryItem>> queryItems() const;
  // Replaces the query with these items, names and values percent-encoded.
  void setQueryItems(const std::vector<URLQueryItem>& items);

  // The text form, or nullopt when the parts cannot form a URL (no scheme, or a path that does
  // not start with "/" after an authority).
  std::optional<std::string> string() const;

  bool operator==(const URLComponents&) const = default;
};

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string percentEncodeQueryComponent(std::string_view text);
// nullopt for a "%" not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace platform
