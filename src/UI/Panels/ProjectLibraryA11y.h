#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// The spoken description of a recent project's card and the relative date it shows.
namespace ProjectLibraryA11y {

using Date = std::chrono::system_clock::time_point;

// "<name>, <relative date>, <Available | Project file is missing>"; the name is not localised.
std::string label(const std::string& name, Date lastOpened, bool isMissing, Date now = std::chrono::system_clock::now(),
                  std::optional<std::string_view> localeID = std::nullopt);
// The same, with the relative date already told.
std::string label(const std::string& name, const std::string& relativeDate, bool isMissing,
                  std::optional<std::string_view> localeID = std::nullopt);
// The date against `relativeTo` in the abbreviated style, in its largest whole unit ("2 hr. ago").
std::string relativeDate(Date date, Date relativeTo = std::chrono::system_clock::now(),
                         std::optional<std::string_view> localeID = std::nullopt);
std::string status(bool isMissing, std::optional<std::string_view> localeID = std::nullopt);

}  // namespace ProjectLibraryA11y

}  // namespace tamrin
