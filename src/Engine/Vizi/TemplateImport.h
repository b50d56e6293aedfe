#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/Document/LUTRef.h"
#include "Engine/Document/MediaReference.h"
#include "Engine/Document/MusicBed.h"
#include "Engine/Vizi/TrendCutTemplate.h"
#include "Engine/Vizi/ViziTemplate.h"

namespace tamrin {

// Template files are shared between people, so what they say is outside input. Before a loaded
// template reaches a project: every time is capped, a look stays only when it names a built-in
// look or a `.cube` file inside the program's LUT folder, bookmark bytes are dropped and a music
// bed stays only when its file resolves to a regular media file. Nothing is opened here; files
// are only looked at. Saving goes the other way: no bookmark and no absolute path leaves the user.
namespace TemplateImport {

// Where a template's references may point.
struct Policy {
  // The user's LUT folder; without one only built-in looks are kept.
  std::optional<std::filesystem::path> lutFolder;
  // The folder the template file lies in: a bare music file name is looked for there.
  std::optional<std::filesystem::path> templateFolder;
};

// The look as the project should hold it (a built-in file name, or the canonical path of the file
// in the LUT folder), or nothing when the template may not point there.
std::optional<LUTRef> trustedLook(const LUTRef& look, const Policy& policy);
// The bed with its bookmark dropped and its path resolved (links followed, canonical), or nothing
// when that path does not name a regular, non-empty media file.
std::optional<MusicBed> trustedMusic(const MusicBed& bed, const Policy& policy);
// A regular, non-empty file with an audio or video file extension.
bool isRegularMediaFile(const std::filesystem::path& path);

ViziTemplate sanitized(ViziTemplate viziTemplate, const Policy& policy);
// ViziTemplate::load, then sanitized with the file's folder as the template folder.
ViziTemplate load(const std::filesystem::path& url, std::optional<std::filesystem::path> lutFolder);

// The same rules for a trend cut's recipe (which never carries music).
TrendCutTemplate sanitized(TrendCutTemplate trendCut, const Policy& policy);
TrendCutTemplate loadTrendCut(const std::filesystem::path& url, std::optional<std::filesystem::path> lutFolder);

// The copy written for others: the music bed keeps only its file name (no bookmark) and a look
// outside the built-ins only its file name.
ViziTemplate sharedForm(ViziTemplate viziTemplate);
// sharedForm's bytes, staged and renamed over `url`.
void save(const ViziTemplate& viziTemplate, const std::filesystem::path& url);

// The file name offered for a template: the name without path separators, control characters
// (C0, DEL and C1) or a leading dot, "Untitled" when nothing is left, then ".reeltemplate.json".
std::string proposedFileName(std::string_view name);
inline constexpr std::string_view fileExtension = ".reeltemplate.json";

}  // namespace TemplateImport

}  // namespace tamrin
