#include <algorithm>

#include "Editor/ViziState.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Document/BuiltInLookLibrary.h"
#include "Localization/L10n.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

using platform::UUID;

namespace {

constexpr std::string_view lookComment = "Apply look status";

bool hasCubeExtension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".cube";
}

// The path a clip stores for the entry: a built-in look's bare file name, or the absolute path
// of a `.cube` file the guarded loader reads (inside an allowed folder, a regular file within
// the size cap, a 3D table that parses). Nothing for anything else.
std::optional<std::string> storableLookPath(const LUTEntry& entry) {
  if (const auto look = BuiltInLookLibrary::look(entry, LUTLibrary::bundledURL)) return look->filename;
  if (!entry.url.is_absolute() || !hasCubeExtension(entry.url)) return std::nullopt;
  try {
    (void)VideoCubeLUT::load(entry.url);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return entry.url.string();
}

// The size of the table in a file the user just picked, read as the guarded loader reads one
// (never following a link at the file, never blocking, within the size cap, valid text), before
// its folder is granted; nothing when it is not a table.
std::optional<std::int64_t> pickedTableSize(const std::filesystem::path& file) {
  if (!hasCubeExtension(file)) return std::nullopt;
  try {
    const auto bytes = platform::readFile(file, VideoCubeLUT::maximumFileBytes, platform::SymlinkPolicy::refuse);
    if (!VideoCubeLUT::isValidText(bytes)) return std::nullopt;
    return VideoCubeLUT::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).size;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool ViziState::applyInspectorLook(const LUTEntry& entry, const std::optional<std::vector<UUID>>& ids) {
  const auto path = storableLookPath(entry);
  if (!path) return false;
  const LUTRef look{*path, 1.0};
  return mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, ids, [&](VideoClip& c) { c.color().look = look; });
}

void ViziState::presentApplyLookPanel() {
  if (orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt).empty()) {
    setStatusMessage(L10n::tr("Select a video clip to apply a look", {}, lookComment));
    return;
  }
  if (!fileChooser) return;
  OpenPanelRequest request;
  request.canChooseFiles = true;
  request.canChooseDirectories = false;
  request.content = OpenPanelRequest::Content::cubeLUT;
  request.prompt = L10n::tr("Apply Look", {}, "Apply look open-panel action");
  const auto file = fileChooser->chooseOpen(request);
  if (!file) return;
  const std::string name = file->filename().string();
  std::error_code error;
  const auto absolute = std::filesystem::absolute(*file, error);
  LUTEntry entry{name, error ? *file : absolute, 0, false};
  if (const auto size = pickedTableSize(entry.url)) {
    entry.size = *size;
    entry.valid = true;
  }
  if (!entry.valid) {
    setStatusMessage(L10n::trf("Couldn't read %@", std::nullopt, {name}, lookComment));
    return;
  }
  // The user picked this file and it is a table: its folder may be read for looks from now on.
  // Nothing is granted for a file that does not parse.
  if (!error && absolute.has_parent_path()) LUTAccessPolicy::grantFolder(absolute.parent_path());
  if (applyInspectorLook(entry, std::nullopt)) {
    setStatusMessage(L10n::trf("Applied %@", std::nullopt, {name}, lookComment));
  }
}

void ViziState::chooseLUTFolder(const std::filesystem::path& folder) {
  publish(lutFolder_, std::optional<std::filesystem::path>(folder));
  publish(lutEntries_, LUTLibrary::scan(folder));
}

void ViziState::presentLUTFolderPanel() {
  if (!fileChooser) return;
  OpenPanelRequest request;
  request.canChooseFiles = false;
  request.canChooseDirectories = true;
  request.prompt = L10n::tr("Choose", {}, "LUT folder open-panel action");
  const auto folder = fileChooser->chooseOpen(request);
  if (!folder) return;
  LUTAccessPolicy::grantFolder(*folder);
  chooseLUTFolder(*folder);
}

}  // namespace tamrin
