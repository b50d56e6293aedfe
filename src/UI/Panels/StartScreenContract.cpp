/*
 * Looks up the product's name and purpose line in the default localization table, using the
 * English text as the key.
 */
#include "UI/Panels/StartScreenContract.h"

#include "Localization/L10n.h"

namespace tamrin::StartScreenIdentity {
namespace {

// Both lines pass through here and so share one table and note.
std::string resolved(std::string_view key, std::optional<std::string_view> localeID) {
  return L10n::tr(L10n::DynamicKey(key), localeID, L10n::kDefaultTable, "Product identity on the start screen");
}

}  // namespace

std::string productName(std::optional<std::string_view> localeID) { return resolved("Velka Video", localeID); }

std::string purpose(std::optional<std::string_view> localeID) { return resolved("Cut reels from your footage", localeID); }

}  // namespace tamrin::StartScreenIdentity
