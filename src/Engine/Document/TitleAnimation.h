#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamrin {

// Entry and exit animation of a title or sticker. progressFill grows a sticker from the canvas's
// left edge over its time range.
enum class TitleAnimation { none, fade, popIn, slideUp, slideDown, bounceIn, slideLeft, slideRight, progressFill };

const std::array<TitleAnimation, 9>& allTitleAnimations();
std::string_view rawValue(TitleAnimation animation);
std::optional<TitleAnimation> titleAnimationFromRaw(std::string_view raw);
std::string displayName(TitleAnimation animation);

nlohmann::json toJson(TitleAnimation animation);
// Never fails: anything but a raw string reads as none.
TitleAnimation titleAnimationFromJson(const nlohmann::json& json);

}  // namespace tamrin
