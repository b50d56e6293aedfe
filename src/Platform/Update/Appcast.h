#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Update/UpdateTypes.h"

// The update feed: an RSS document whose items each name one release and carry an Ed25519
// signature over the five fields that decide what is downloaded. The reader takes no DOCTYPE and
// expands no entity; an item that is unsigned, badly signed, not https or over the size cap is
// never a candidate.
//
//   <rss><channel><item>
//     <title>…</title><description>release notes</description>
//     <version>42</version><channel>beta</channel>
//     <enclosure url="https://…" length="123" sha256="…" signature="base64"/>
//   </item></channel></rss>

namespace platform::Appcast {

inline constexpr std::size_t kMaximumFeedBytes = 1u << 20;
inline constexpr std::uint64_t kMaximumDownloadBytes = std::uint64_t{2} << 30;

// Throws UpdateFrameworkError(invalidFeed) for a document that is not a well-formed feed.
// Items missing a required field are left out.
std::vector<AppcastItem> parse(std::string_view xml);

// "version\nchannel\nurl\nlength\nsha256\n" (an empty line for no channel): what the signature covers.
std::string signedMessage(const AppcastItem& item);

// The raw 32-byte Ed25519 key from its base64 text; none when it is not one.
std::optional<std::string> decodePublicKey(std::string_view base64);
bool hasValidSignature(const AppcastItem& item, const std::string& rawPublicKey);

// Dotted numbers compared part by part ("1.10" after "1.9"); a part that is not a number
// compares as text.
int compareVersions(std::string_view a, std::string_view b);

// The newest item that verifies, is newer than `currentVersion`, is https, fits the size cap and
// names an allowed channel or none.
std::optional<AppcastItem> bestCandidate(const std::vector<AppcastItem>& items, const std::string& currentVersion,
                                         const std::set<std::string>& allowedChannels,
                                         const std::string& rawPublicKey);

}  // namespace platform::Appcast
