#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "Engine/Document/Caption.h"

namespace tamrin {

// The texts the panels and sheets compute rather than merely look up: caption timings, version
// labels, dates, the LUT line and the LUT import's refusals. Pure, Qt-free; without a locale
// identifier each is looked up and filled in the current language and locale.
namespace PanelTexts {

using Date = std::chrono::system_clock::time_point;

// "1.5s → 3.5s  (2.0s)": a caption's start, end and length.
std::string captionTimingText(const Caption& caption, std::optional<std::string_view> localeID = std::nullopt);
std::string captionSegmentCount(std::int64_t count);

// "Version 2 of 5 — <date>".
std::string versionLabel(std::int64_t position, std::int64_t total, const std::string& date,
                         std::optional<std::string_view> localeID = std::nullopt);
enum class DateParts { date, time, dateAndTime };
// An instant (seconds since 1970) in the abbreviated date style, the standard time style or both.
std::string dateText(double unixSeconds, DateParts parts, std::optional<std::string_view> localeID = std::nullopt);
// The abbreviated date and the standard time, or "Unknown date".
std::string snapshotDateText(const std::optional<Date>& date, std::optional<std::string_view> localeID = std::nullopt);

// "Input LUT: <file name>", the folders left out.
std::string inputLUTLine(const std::string& path);

// What a failed camera LUT import says; none for a cancellation.
std::optional<std::string> lutImportMessage(const std::exception_ptr& failure);

}  // namespace PanelTexts

}  // namespace tamrin
