#pragma once

// The create-vizi sheet's choices and the pure rules over them: which clips are used and in which
// order, how many seconds each first-cut mode hands to the builders, the music-section target, and
// the wording of lengths. Qt-free; no state is read but the arguments.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin::CreateViziMaths {

// How the first cut is made. `automatic` is the "auto" mode (a beat-timed vizi from a style).
enum class FirstCutMode { manual, highlights, automatic };
inline constexpr std::array<FirstCutMode, 3> allFirstCutModes = {FirstCutMode::manual, FirstCutMode::highlights,
                                                                 FirstCutMode::automatic};
std::string_view rawValue(FirstCutMode mode);
std::optional<FirstCutMode> firstCutMode(std::string_view rawValue);
std::string displayName(FirstCutMode mode);

// How long the vizi should be; `automatic` follows the footage.
enum class TargetLength { automatic, s15, s30, s60 };
inline constexpr std::array<TargetLength, 4> allTargetLengths = {TargetLength::automatic, TargetLength::s15,
                                                                 TargetLength::s30, TargetLength::s60};
std::int64_t rawValue(TargetLength length);
std::optional<TargetLength> targetLength(std::int64_t rawValue);
std::string displayName(TargetLength length);
std::optional<double> seconds(TargetLength length);

// The chosen clips: the user's order when `respectingUserOrder`, else the base track's order.
// Identifiers without a clip are skipped.
std::vector<VideoClip> chosenClips(const std::vector<platform::UUID>& orderedSelection,
                                   const std::vector<VideoClip>& sourceClips, bool respectingUserOrder);
// Whether the mode keeps the user's order (every mode but the automatic vizi).
bool respectsUserOrder(FirstCutMode mode);

// The footage's length in seconds, uncapped; none without usable footage.
std::optional<double> automaticTargetSeconds(const std::vector<VideoClip>& clips);
// A fixed length as is; the automatic length is the footage, at most 60 s.
std::optional<double> guidedAutoTargetSeconds(TargetLength length, const std::vector<VideoClip>& clips,
                                              std::int32_t timescale);

// The seconds the music-section suggestion aims at: what the primary action would hand over.
std::optional<double> musicSuggestionTargetSeconds(FirstCutMode mode, TargetLength length,
                                                   const std::vector<VideoClip>& chosen, std::int32_t timescale);
// The same as a time; none and negatives become zero.
platform::CMTime musicSuggestionTargetDuration(std::optional<double> seconds, std::int32_t timescale);

// "0s", "59s", "1m 00s", "60m 00s": the nearest whole second, halves away from zero.
std::string formatApproxDuration(double seconds);
// "Auto ≈ 1m 00s", or the refusal when the footage gives no length.
std::string autoLengthPreview(FirstCutMode mode, const std::vector<VideoClip>& chosen, std::int32_t timescale);

// "1:15": whole minutes and seconds, never negative, not localised.
std::string timecode(const platform::CMTime& time);

}  // namespace tamrin::CreateViziMaths
