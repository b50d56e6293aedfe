#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamrin {

// The colour target of a project and of everything rendered from it.
enum class DeliveryTarget { sdrRec709, hdrPQ, hdrHLG };

const std::array<DeliveryTarget, 3>& allDeliveryTargets();
std::string_view rawValue(DeliveryTarget target);
std::optional<DeliveryTarget> deliveryTargetFromRaw(std::string_view raw);
std::string displayName(DeliveryTarget target);
bool isHDR(DeliveryTarget target);

nlohmann::json toJson(DeliveryTarget target);
// Strict: anything but one of the raw strings is a data-corrupted error.
DeliveryTarget deliveryTargetFromJson(const nlohmann::json& json);

}  // namespace tamrin
