#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// The timeline's spoken texts: times in minutes and seconds, the value of a clip block and of the
// playhead, and the titles of a clip's custom actions. Pure; nothing is cached, so a change of
// language shows in the next text.
namespace TimelineA11y {

enum class ClipAction { addToSelection, splitAtPlayhead, duplicateClip, rippleDelete };
inline constexpr std::array<ClipAction, 4> allClipActions{ClipAction::addToSelection, ClipAction::splitAtPlayhead,
                                                          ClipAction::duplicateClip, ClipAction::rippleDelete};

// "2 minutes 5.5 seconds": whole tenths (halves away from zero), capped at 359999 s; negative
// and non-finite times are 0.
std::string spokenTime(double seconds);
// "from 1 second to 4.5 seconds, duration 3.5 seconds[, Speed ramp: 3 visible points][, Primary clip]".
std::string clipValue(double startSeconds, double endSeconds, bool isPrimary,
                      std::optional<std::int64_t> speedRampVisiblePointCount);
// "5 seconds of 1 minute 5 seconds".
std::string playheadValue(double currentSeconds, double totalSeconds);
std::string clipActionTitle(ClipAction action);
// In the language folder the identifier names, or the current language when there is none.
std::string clipActionTitle(ClipAction action, std::string_view localeID);
std::vector<std::string> clipActionTitles(std::string_view localeID);

}  // namespace TimelineA11y

}  // namespace tamrin
