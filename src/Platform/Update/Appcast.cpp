/*
 * Turns the feed's XML into items and picks the one release to offer. parse() only shapes the
 * data: it refuses a bad document and drops incomplete items but checks no signature, so its
 * results count as unverified until bestCandidate() has filtered them. That filter runs the cheap
 * tests first and the signature last, against the message signedMessage() rebuilds from the item.
 * Nothing is kept between calls.
 */
#include "Platform/Update/Appcast.h"

#include <openssl/evp.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <memory>

#include "Platform/Crypto/Base64.h"
#include "Platform/Net/URLComponents.h"

namespace platform::Appcast {

namespace {

std::string childText(const pugi::xml_node& node, const char* name) {
  return node.child(name).text().as_string();
}

// The whole text must be decimal digits that fit 64 bits. from_chars takes no sign or leading
// space here, and the test on `stop` turns down a tail: "123" gives 123, while "12a", "-1" and ""
// give none.
std::optional<std::uint64_t> parseLength(std::string_view text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool isLowerHex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> decodeBase64(std::string_view text) {
  const auto bytes = base64Decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The scheme is lowered before it is compared, so "HTTPS" counts too; an address without a host
// does not.
bool isHTTPS(const std::string& url) {
  const auto parts = URLComponents::parse(url);
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return false;
  std::string scheme = *parts->scheme;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "https";
}

struct PKeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MDDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::vector<AppcastItem> parse(std::string_view xml) {
  // Tested before the parser runs, so an oversized feed costs no tree.
  if (xml.size() > kMaximumFeedBytes) {
    throw UpdateFrameworkError(UpdateFrameworkError::invalidFeed, "The update feed is larger than allowed.");
  }
  pugi::xml_document document;
  // The DOCTYPE is parsed only to be refused: no declaration, no entity of its own.
  const auto result = document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype,
                                           pugi::encoding_utf8);
  if (!result) throw UpdateFrameworkError(UpdateFrameworkError::invalidFeed, "The update feed is not readable.");
  for (const auto& node : document.children()) {
    if (node.type() == pugi::node_doctype) {
      throw UpdateFrameworkError(UpdateFrameworkError::invalidFeed, "The update feed declares a document type.");
    }
  }
  const auto channel = document.child("rss").child("channel");
  if (!channel) throw UpdateFrameworkError(UpdateFrameworkError::invalidFeed, "The update feed has no channel.");

  std::vector<AppcastItem> items;
  for (const auto& node : channel.children("item")) {
    const auto enclosure = node.child("enclosure");
    AppcastItem item;
    item.version = childText(node, "version");
    if (const auto channelNode = node.child("channel")) item.channel = channelNode.text().as_string();
    item.enclosureURL = enclosure.attribute("url").as_string();
    const auto length = parseLength(enclosure.attribute("length").as_string());
    item.sha256 = enclosure.attribute("sha256").as_string();
    item.signature = enclosure.attribute("signature").as_string();
    item.title = childText(node, "title");
    item.releaseNotes = childText(node, "description");
    // An incomplete item is skipped and reading goes on, so one bad entry does not cost the
    // others. An empty sha256 passes here and is turned down by isLowerHex() in bestCandidate().
    if (item.version.empty() || item.enclosureURL.empty() || !length || item.signature.empty()) continue;
    item.length = *length;
    items.push_back(std::move(item));
  }
  return items;
}

// The bytes must match what the signer signed, so field order and newlines are fixed. The length
// is printed from the parsed number: "0123" in the feed is covered as "123".
std::string signedMessage(const AppcastItem& item) {
  return item.version + "\n" + item.channel.value_or("") + "\n" + item.enclosureURL + "\n" +
         std::to_string(item.length) + "\n" + item.sha256 + "\n";
}

std::optional<std::string> decodePublicKey(std::string_view base64) {
  auto raw = decodeBase64(base64);
  if (!raw || raw->size() != 32) return std::nullopt;
  return raw;
}

bool hasValidSignature(const AppcastItem& item, const std::string& rawPublicKey) {
  const auto signature = decodeBase64(item.signature);
  if (!signature || signature->size() != 64 || rawPublicKey.size() != 32) return false;
  std::unique_ptr<EVP_PKEY, PKeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(rawPublicKey.data()), rawPublicKey.size()));
  std::unique_ptr<EVP_MD_CTX, MDDeleter> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 does its own hashing, so no digest is named and the message goes in whole, in one
  // call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  const auto message = signedMessage(item);
  // Only 1 means verified; a mismatch gives 0 and other errors may be negative, so a plain truth
  // test would accept them.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Takes one part off each side per round until both are used up. A side that has run out counts as
// "0", so "1.2" equals "1.2.0". For "1.10" against "1.9" the first parts tie, then 10 is greater
// than 9 and the result is 1.
int compareVersions(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    const auto cutA = a.find('.');
    const auto cutB = b.find('.');
    const auto partA = a.substr(0, cutA);
    const auto partB = b.substr(0, cutB);
    a = cutA == std::string_view::npos ? std::string_view{} : a.substr(cutA + 1);
    b = cutB == std::string_view::npos ? std::string_view{} : b.substr(cutB + 1);
    const auto numberA = parseLength(partA.empty() ? "0" : partA);
    const auto numberB = parseLength(partB.empty() ? "0" : partB);
    if (numberA && numberB) {
      if (*numberA != *numberB) return *numberA < *numberB ? -1 : 1;
    } else if (partA != partB) {
      return partA < partB ? -1 : 1;
    }
  }
  return 0;
}

std::optional<AppcastItem> bestCandidate(const std::vector<AppcastItem>& items, const std::string& currentVersion,
                                         const std::set<std::string>& allowedChannels,
                                         const std::string& rawPublicKey) {
  std::optional<AppcastItem> best;
  for (const auto& item : items) {
    if (item.channel && !allowedChannels.contains(*item.channel)) continue;
    if (item.length == 0 || item.length > kMaximumDownloadBytes) continue;
    if (!isHTTPS(item.enclosureURL) || !isLowerHex(item.sha256, 64)) continue;
    if (compareVersions(item.version, currentVersion) <= 0) continue;
    // An equal version does not replace the best, so the earlier one in the feed stays. `best`
    // only ever holds a verified item, so a badly signed higher version cannot push out a good
    // lower one.
    if (best && compareVersions(item.version, best->version) <= 0) continue;
    if (!hasValidSignature(item, rawPublicKey)) continue;
    best = item;
  }
  return best;
}

}  // namespace platform::Appcast
