/*
 * Brings templates in from files and writes them out again. Loading parses the file and then
 * passes it through `sanitized`, which caps the times and replaces each look and music path with a
 * checked one, dropping a reference that fails while keeping the rest of the template. The policy
 * carries the two folders for bare names: looks are sought in the LUT folder, music beside the
 * template file. Saving goes the other way and reduces paths to bare names, which loading can look
 * up again.
 */
#include "Engine/Vizi/TemplateImport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "Engine/Document/BuiltInLookLibrary.h"
#include "Platform/System/PathName.h"
#include "Platform/System/SafeFile.h"
#include "VelkaFileAccess/PathScopeGuard.h"

namespace tamrin::TemplateImport {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaximumFileNameBytes = 200;

std::string lowercased(std::string text) {
  // The `unsigned char` parameter matters: `std::tolower` is undefined for negative values, which
  // bytes above 0x7F can be as plain `char`.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool hasExtension(const fs::path& path, std::initializer_list<std::string_view> extensions) {
  const std::string ext = lowercased(path.extension().string());
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// "." and ".." count as bare names too, so callers that join the name to a folder have to deal
// with them.
bool isBareName(const std::string& path) { return !path.empty() && path.find('/') == std::string::npos; }

bool isBuiltInLookFile(const std::string& name) {
  const auto& looks = BuiltInLookLibrary::builtIn();
  return std::any_of(looks.begin(), looks.end(), [&](const BuiltInLook& look) { return look.filename == name; });
}

bool isRegularNonEmptyFile(const fs::path& path) {
  std::error_code ec;
  // `fs::status` follows symbolic links, so a link counts as what it points to. The error codes
  // keep a missing file from throwing.
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const auto size = fs::file_size(path, ec);
  return !ec && size > 0;
}

// The canonical form of `location` when it lies inside `folder`; nothing otherwise.
std::optional<std::string> insideFolder(const fs::path& folder, const std::string& location) {
  try {
    const velka::PathScopeGuard guard(folder.string());
    return guard.resolve(location);
  } catch (const std::exception&) {
    // A refusal by the guard and a failure to set it up for this folder both end here as "not
    // inside".
    return std::nullopt;
  }
}

void capTimes(MusicBed& bed) {
  bed.startOffset = cappedTemplateTime(bed.startOffset);
  bed.sourceStart = cappedTemplateTime(bed.sourceStart);
  bed.fadeIn = cappedTemplateTime(bed.fadeIn);
  bed.fadeOut = cappedTemplateTime(bed.fadeOut);
}

}  // namespace

bool isRegularMediaFile(const fs::path& path) {
  return hasExtension(path, {".m4a", ".mp3", ".wav", ".aif", ".aiff", ".aifc", ".aac", ".caf", ".flac", ".ogg",
                             ".oga", ".opus", ".mp4", ".m4v", ".mov", ".mkv", ".mka", ".webm"}) &&
         isRegularNonEmptyFile(path);
}

std::optional<LUTRef> trustedLook(const LUTRef& look, const Policy& policy) {
  // Built-in looks are recognised by file name alone and need no LUT folder, so this test comes
  // before the policy check.
  if (isBareName(look.path) && isBuiltInLookFile(look.path)) return look;
  if (!policy.lutFolder) return std::nullopt;
  const std::string location =
      isBareName(look.path) ? (*policy.lutFolder / look.path).string() : look.path;
  // With the folder "/luts", "warm.cube" becomes "/luts/warm.cube", while "sub/warm.cube" is not
  // bare, stays relative and is dropped here.
  if (!fs::path(location).is_absolute()) return std::nullopt;
  const auto resolved = insideFolder(*policy.lutFolder, location);
  // Extension and size are read from the resolved path, the same one that is stored, not from the
  // name the template gave.
  if (!resolved || !hasExtension(*resolved, {".cube"}) || !isRegularNonEmptyFile(*resolved)) return std::nullopt;
  return LUTRef{*resolved, look.amount};
}

std::optional<MusicBed> trustedMusic(const MusicBed& bed, const Policy& policy) {
  const std::string& path = bed.source.lastKnownPath;
  fs::path file;
  // "." and ".." skip the join with the template folder and then fail the absolute-path test
  // below.
  if (isBareName(path) && path != "." && path != "..") {
    if (!policy.templateFolder) return std::nullopt;
    file = *policy.templateFolder / path;
  } else {
    file = path;
  }
  if (!file.is_absolute()) return std::nullopt;
  // One resolution for the check and the kept path: "link/../x" means another file to the file
  // system than to a lexical clean-up.
  std::error_code error;
  // `fs::canonical` reports an error for a path that does not exist, so a missing music file is
  // dropped here.
  const fs::path resolved = fs::canonical(file, error);
  if (error || !isRegularMediaFile(resolved)) return std::nullopt;
  MusicBed trusted = bed;
  // Only the display name is carried over from the old reference; the path is the one just
  // checked.
  trusted.source = MediaReference(std::nullopt, resolved.string(), bed.source.displayName);
  capTimes(trusted);
  return trusted;
}

ViziTemplate sanitized(ViziTemplate viziTemplate, const Policy& policy) {
  for (ClipSlot& slot : viziTemplate.slots) {
    slot.targetDuration = cappedTemplateTime(slot.targetDuration);
    if (slot.transition) slot.transition->duration = cappedTemplateTime(slot.transition->duration);
    // A refused look leaves the slot in place without a look, so slot count and order stay the
    // same.
    if (slot.look) slot.look = trustedLook(*slot.look, policy);
  }
  if (viziTemplate.music) viziTemplate.music = trustedMusic(*viziTemplate.music, policy);
  if (viziTemplate.beatGrid) viziTemplate.beatGrid->offset = cappedTemplateTime(viziTemplate.beatGrid->offset);
  return viziTemplate;
}

ViziTemplate load(const fs::path& url, std::optional<fs::path> lutFolder) {
  // The path is made absolute first: the parent of a plain "cut.json" is empty, and bare music
  // names joined to it would stay relative and be dropped.
  Policy policy{std::move(lutFolder), fs::absolute(url).parent_path()};
  return sanitized(ViziTemplate::load(url), policy);
}

TrendCutTemplate sanitized(TrendCutTemplate trendCut, const Policy& policy) {
  trendCut.setRecipe(sanitized(trendCut.recipe(), policy));
  return trendCut;
}

TrendCutTemplate loadTrendCut(const fs::path& url, std::optional<fs::path> lutFolder) {
  Policy policy{std::move(lutFolder), fs::absolute(url).parent_path()};
  return sanitized(TrendCutTemplate::load(url), policy);
}

ViziTemplate sharedForm(ViziTemplate viziTemplate) {
  for (ClipSlot& slot : viziTemplate.slots) {
    // On loading, such a name is matched against the built-in looks and then the LUT folder, so a
    // custom look returns only if that folder holds a file of the same name.
    if (slot.look && !isBareName(slot.look->path)) slot.look->path = platform::lastPathComponent(slot.look->path);
  }
  if (viziTemplate.music) {
    const MediaReference& source = viziTemplate.music->source;
    // `source` refers to the object being overwritten; the new reference is fully built from it
    // before the assignment happens.
    viziTemplate.music->source =
        MediaReference(std::nullopt, platform::lastPathComponent(source.lastKnownPath), source.displayName);
  }
  return viziTemplate;
}

void save(const ViziTemplate& viziTemplate, const fs::path& url) {
  // `sharedForm` works on a copy, so the caller's template keeps its full paths.
  platform::writeFileAtomically(url, sharedForm(viziTemplate).jsonData());
}

std::string proposedFileName(std::string_view name) {
  std::string base;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) continue;
    // C1 controls (U+0080 to U+009F) are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xE0) == 0x80) {
      // Steps over the second byte as well. C2 A0, the no-break space, does not match the mask and
      // is kept.
      ++i;
      continue;
    }
    base.push_back(name[i] == '/' || name[i] == '\\' ? '-' : name[i]);
  }
  // Leading dots go after the separators were replaced: "../a/b" becomes "..-a-b" and then "-a-b".
  const auto first = base.find_first_not_of(". \t");
  base = first == std::string::npos ? std::string() : base.substr(first);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.size() > kMaximumFileNameBytes) {
    // `base[cut]` is the first byte to be dropped. If a three-byte character occupies bytes 199 to
    // 201, byte 200 is a continuation byte, so the cut moves back to 199 and the whole character
    // goes. The extension is added afterwards and is not counted in the limit.
    std::size_t cut = kMaximumFileNameBytes;
    // Never end inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  // Reached for names such as "..." or a lone space, of which nothing is left.
  if (base.empty()) base = "Untitled";
  return base + std::string(fileExtension);
}

}  // namespace tamrin::TemplateImport
