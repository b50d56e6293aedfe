/*
 * Splits URL text into its parts, joins parts back into text, and converts query items to and from
 * percent-encoding. parse checks the characters and escapes of the whole text first, then peels
 * off scheme, authority, fragment and query, leaving the path. string() runs its result through
 * parse again, so both directions obey the same rules.
 */
#include "Platform/Net/URLComponents.h"

#include <cctype>

#include "Platform/Crypto/Hex.h"
#include "Platform/System/UnicodeText.h"

namespace platform {
namespace {

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters RFC 3986 allows anywhere in a URL (unreserved, reserved, "%"); non-ASCII bytes are
// refused, as a URL parser does for text that was never encoded.
bool isURLChar(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
  // unsigned, the range test reads them as they are.
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

bool validPercents(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0 because 2 >= 2,
    // while "%41" passes.
    if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and no further. A "+" stays a plus, and the
// result may be any bytes; queryItems checks for UTF-8 itself.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string percentEncodeQueryComponent(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // The shift and table lookup need an unsigned value: byte 0xC3 gives digits 12 and 3, written
    // "%C3".
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 0x0f];
    }
  }
  return out;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
  for (const char c : text) {
    if (!isURLChar(c)) return std::nullopt;
  }
  // Checking once is enough for every part, since the delimiters used below are not hex digits and
  // cannot cut an escape in two.
  if (!validPercents(text)) return std::nullopt;

  URLComponents parts;
  std::string_view rest = text;
  const auto colon = rest.find(':');
  const auto firstDelimiter = rest.find_first_of("/?#");
  // A colon after the first delimiter belongs to a path, query or fragment, as in "/a:b". Refusing
  // a colon at 0 also keeps scheme[0] below valid.
  if (colon == std::string_view::npos || colon == 0 ||
      (firstDelimiter != std::string_view::npos && firstDelimiter < colon)) {
    return std::nullopt;  // only absolute URLs are handled here
  }
  const std::string_view scheme = rest.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (const char c : scheme) {
    if (!isSchemeChar(c)) return std::nullopt;
  }
  parts.scheme = std::string(scheme);
  rest.remove_prefix(colon + 1);

  // Without "//" the host stays absent; with "//" followed directly by a path it is present but
  // empty.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      // The first colon ends the user name, so a password may contain colons: "a:b:c" gives user
      // "a" and password "b:c".
      if (const auto split = userInfo.find(':'); split != std::string_view::npos) {
        parts.user = std::string(userInfo.substr(0, split));
        parts.password = std::string(userInfo.substr(split + 1));
      } else {
        parts.user = std::string(userInfo);
      }
    }
    std::string_view host = authority;
    // A bracketed IPv6 address has colons of its own, so the port is looked for only after the
    // "]". "[::1]:8080" gives host "[::1]", brackets kept, and port "8080".
    if (host.starts_with('[')) {
      const auto close = host.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view after = host.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        parts.port = std::string(after.substr(1));
      }
      host = host.substr(0, close + 1);
    } else if (const auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
      parts.port = std::string(host.substr(portColon + 1));
      host = host.substr(0, portColon);
    }
    if (parts.port) {
      // An empty port, from a colon with nothing after it, passes and is kept as an empty string,
      // so string() writes the colon back.
      for (const char c : *parts.port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      }
    }
    parts.host = std::string(host);
  }

  // The fragment must be cut off before the query is sought, because a "?" after "#" belongs to
  // the fragment: "/p#b?c" has no query.
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const auto question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  parts.path = std::string(rest);
  if (parts.fragment && parts.fragment->find('#') != std::string::npos) return std::nullopt;
  return parts;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!query) return std::nullopt;
  std::vector<URLQueryItem> items;
  // An empty query is present but has no items, unlike a missing one, which gives nullopt.
  if (query->empty()) return items;
  std::string_view rest = *query;
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    URLQueryItem decoded;
    // Splitting comes before decoding, so an encoded "&" or "=" stays inside its item. Only the
    // first "=" counts: "a=b=c" has the value "b=c", and "a=" an empty value rather than none.
    const auto equals = item.find('=');
    auto name = percentDecode(item.substr(0, equals));
    if (!name || !isValidUTF8(*name)) return std::nullopt;
    decoded.name = std::move(*name);
    if (equals != std::string_view::npos) {
      auto value = percentDecode(item.substr(equals + 1));
      if (!value || !isValidUTF8(*value)) return std::nullopt;
      decoded.value = std::move(*value);
    }
    items.push_back(std::move(decoded));
    // Tested after the push, so the text behind a trailing "&" still becomes an item, with an
    // empty name.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return items;
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += '&';
    text += percentEncodeQueryComponent(item.name);
    if (item.value) {
      text += '=';
      text += percentEncodeQueryComponent(*item.value);
    }
  }
  // An empty list leaves an empty query, not an absent one, so string() still writes the "?".
  query = std::move(text);
}

std::optional<std::string> URLComponents::string() const {
  if (!scheme || scheme->empty()) return std::nullopt;
  std::string text = *scheme + ":";
  if (host) {
    // Without the slash, the path would run into the host or port: host "a" and path "b" would
    // read as host "ab".
    if (!path.empty() && path[0] != '/') return std::nullopt;
    text += "//";
    if (user) {
      text += *user;
      if (password) text += ":" + *password;
      text += '@';
    }
    text += *host;
    if (port) text += ":" + *port;
  }
  text += path;
  if (query) text += "?" + *query;
  if (fragment) text += "#" + *fragment;
  // Catches what the parts may hold but a URL may not, such as a blank in the path or a letter in
  // the port.
  if (!parse(text)) return std::nullopt;
  return text;
}

}  // namespace platform
