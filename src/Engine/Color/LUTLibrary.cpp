/*
 * Turns look names and folders into LUTEntry values, and stored look paths back into files.
 * Built-in looks go from the catalogue through a file-name map of the resource folder, a user's
 * folder through a filter and a sort, and both reach loaded, which parses the cube. The map and
 * the built-in list are cached behind a lock each. builtIn holds builtInLock while cubeURLLock is
 * taken, so code holding cubeURLLock must not call builtIn.
 */
#include "Engine/Color/LUTLibrary.h"

#include <unicode/coll.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Document/BuiltInLookLibrary.h"
#include "Localization/L10n.h"

namespace tamrin::LUTLibrary {

namespace {

namespace fs = std::filesystem;

bool hasCubeExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // of a UTF-8 name can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".cube";
}

std::mutex cubeURLLock;
std::optional<std::map<std::string, fs::path>> cubeURLCache;
std::mutex builtInLock;
std::optional<std::vector<LUTEntry>> builtInCache;

// The reference is used after the lock is released, which works because the map is never changed
// or replaced once set. A missing folder is cached too, as an empty map.
const std::map<std::string, fs::path>& bundledCubeURLs() {
  std::lock_guard lock(cubeURLLock);
  if (cubeURLCache) return *cubeURLCache;
  std::map<std::string, fs::path> urls;
  if (const auto& folder = L10n::resourceBundle().resourcesDirectory()) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
      if (hasCubeExtension(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) urls.emplace(file.filename().string(), file);
  }
  cubeURLCache = std::move(urls);
  return *cubeURLCache;
}

// A cube that cannot be parsed still gives an entry, with size 0 and valid false, so the look
// stays in its list.
LUTEntry loaded(const std::string& name, const fs::path& url) {
  try {
    return {name, url, VideoCubeLUT::load(url).size, true};
  } catch (const std::exception&) {
    return {name, url, 0, false};
  }
}

std::vector<LUTEntry> loadBuiltIn() {
  std::vector<LUTEntry> list;
  for (const auto& look : BuiltInLookLibrary::builtIn()) {
    if (auto url = bundledURL(look.filename)) {
      list.push_back(loaded(look.filename, *url));
    } else {
      // A look with no bundled file keeps its place in the catalogue order, with its bare file
      // name as the url.
      list.push_back({look.filename, fs::path(look.filename), 0, false});
    }
  }
  return list;
}

std::vector<LUTEntry> entries(std::vector<fs::path> urls) {
  std::erase_if(urls, [](const fs::path& p) { return !hasCubeExtension(p); });
  // Names differing only in case, such as "A.cube" and "a.cube", compare as equal; the stable sort
  // leaves them in the order they came in.
  std::stable_sort(urls.begin(), urls.end(), [](const fs::path& a, const fs::path& b) {
    return fileBrowserOrder(a.filename().string(), b.filename().string());
  });
  std::vector<LUTEntry> list;
  for (const auto& url : urls) list.push_back(loaded(url.filename().string(), url));
  return list;
}

}  // namespace

bool fileBrowserOrder(const std::string& a, const std::string& b) {
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !c) return std::unique_ptr<icu::Collator>();
    // Secondary strength ignores case but still tells accents apart; numeric collation puts "Look
    // 2" before "Look 10".
    c->setStrength(icu::Collator::SECONDARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return c;
  }();
  // Without a collator the order falls back to plain byte comparison, where "Look 10" comes before
  // "Look 2".
  if (!collator) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  const auto order = collator->compareUTF8(a, b, status);
  return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

std::vector<LUTEntry> builtIn() {
  std::lock_guard lock(builtInLock);
  if (builtInCache) return *builtInCache;
  auto list = loadBuiltIn();
  // An empty list is not cached, so the next call tries again. Callers get a copy and need no
  // lock.
  if (!list.empty()) builtInCache = list;
  return list;
}

std::optional<LUTEntry> builtInEntry(const std::string& name) {
  const auto look = BuiltInLookLibrary::look(name);
  if (!look) return std::nullopt;
  for (const auto& e : builtIn()) {
    if (e.name == look->filename) return e.valid ? std::optional<LUTEntry>(e) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> bundledURL(const std::string& fileName) {
  const auto& urls = bundledCubeURLs();
  auto it = urls.find(fileName);
  if (it == urls.end()) return std::nullopt;
  return it->second;
}

std::vector<LUTEntry> scan(const fs::path& folder) {
  std::vector<fs::path> urls;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return {};
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return {};
    const auto name = it->path().filename().string();
    if (!name.empty() && name.front() != '.') urls.push_back(it->path());
  }
  return entries(std::move(urls));
}

LUTEntry entry(const fs::path& file, const std::string& name) { return loaded(name, file); }

std::string persistedPath(const LUTEntry& e) {
  // A built-in look is stored by its bare file name, which resolvedURL maps back through the
  // bundle, so the stored path does not depend on where the resources lie.
  if (const auto look = BuiltInLookLibrary::look(e, bundledURL)) return look->filename;
  return e.url.string();
}

std::optional<fs::path> resolvedURL(const std::string& lookPath) {
  const fs::path path(lookPath);
  // A path equal to its own file name has no folder part: "film.cube" goes to the bundle, while
  // "looks/film.cube" goes to the access policy, which refuses it as relative.
  if (!lookPath.empty() && path.filename() == path) return bundledURL(lookPath);
  if (!LUTAccessPolicy::allows(path)) return std::nullopt;
  return path;
}

}  // namespace tamrin::LUTLibrary
