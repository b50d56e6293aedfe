#pragma once

// The containers the platform's media stack does not open directly, by lower-case extension,
// with the name messages show. The import remux converts exactly these; the import rules word
// their guidance with the names.

#include <map>
#include <set>
#include <string>

namespace tamrin::MediaImport {

const std::map<std::string, std::string>& unsupportedContainers();
// The table's keys.
const std::set<std::string>& canonicalizableExtensions();
// The path's extension without its dot, lower-cased (ASCII): "Clip.MKV" gives "mkv".
std::string lowercasedPathExtension(const std::string& path);

}  // namespace tamrin::MediaImport
