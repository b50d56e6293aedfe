#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Platform/System/UUID.h"

// Lenient readers of the document's identifiers and times, shared by every value that stores
// them.
namespace tamrin {

// Identifiers are UUID texts; one that cannot be read is replaced by a fresh random identifier
// so that a damaged id never merges two items.
std::optional<platform::UUID> identifier(const nlohmann::json& object, std::string_view key);
platform::UUID identifierOrRandom(const nlohmann::json& object, std::string_view key);

// The time under `key`; 0/600 when missing or unreadable.
CodableCMTime timeField(const nlohmann::json& object, std::string_view key);
// Nothing when missing or null.
std::optional<CodableCMTime> optionalTimeField(const nlohmann::json& object, std::string_view key);

}  // namespace tamrin
