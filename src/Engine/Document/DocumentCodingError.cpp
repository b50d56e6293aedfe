/*
 * Builds the errors raised while a project document is read or written, each holding a kind, a
 * path of keys and a technical description. An error made with one key or none gains its outer
 * keys through prefixed, so the path grows from the inside out. Two texts result: what_ joins the
 * description and the path, while errorDescription gives a localized sentence chosen by kind,
 * unless told marked the description as the text to show.
 */
#include "Engine/Document/DocumentCodingError.h"

#include <optional>
#include <utility>

#include "Localization/L10n.h"

namespace tamrin {

namespace {

std::string joinedPath(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& key : path) {
    if (!out.empty()) out += '.';
    out += key;
  }
  return out;
}

}  // namespace

DocumentCodingError::DocumentCodingError(Case kind, std::vector<std::string> codingPath,
                                         std::string description)
    : kind_(kind), codingPath_(std::move(codingPath)), description_(std::move(description)) {
  const std::string path = joinedPath(codingPath_);
  // With the path {"clips", "start"} the text ends in " (at clips.start)"; an empty path adds
  // nothing.
  what_ = path.empty() ? description_ : description_ + " (at " + path + ")";
}

DocumentCodingError DocumentCodingError::told(Case kind, std::vector<std::string> codingPath, std::string text) {
  DocumentCodingError error(kind, std::move(codingPath), std::move(text));
  // From here on errorDescription returns the text unchanged, so it must arrive already localized,
  // as the census passes it.
  error.told_ = true;
  return error;
}

std::string DocumentCodingError::errorDescription() const {
  if (told_) return description_;
  constexpr const char* comment = "Project document error";
  switch (kind_) {
    case Case::keyNotFound:
    case Case::valueNotFound: return L10n::tr("The data couldn’t be read because it is missing.", {}, comment);
    case Case::typeMismatch:
    case Case::dataCorrupted:
      return L10n::tr("The data couldn’t be read because it isn’t in the correct format.", {}, comment);
    // Leaves the switch for the text about writing; the other kinds have returned one about
    // reading.
    case Case::invalidValue: break;
  }
  return L10n::tr("The data couldn’t be written because it isn’t in the correct format.", {}, comment);
}

DocumentCodingError DocumentCodingError::prefixed(const std::string& key) const {
  std::vector<std::string> path;
  path.reserve(codingPath_.size() + 1);
  // The outer key goes first: {"start"} prefixed with "clips" becomes {"clips", "start"}.
  path.push_back(key);
  path.insert(path.end(), codingPath_.begin(), codingPath_.end());
  DocumentCodingError error(kind_, std::move(path), description_);
  // Without this copy, a told text would give way to the generic sentence as soon as a key was
  // added.
  error.told_ = told_;
  return error;
}

DocumentCodingError DocumentCodingError::keyNotFound(const std::string& key) {
  return {Case::keyNotFound, {key}, "No value associated with key \"" + key + "\""};
}

DocumentCodingError DocumentCodingError::valueNotFound(const std::string& key,
                                                       const std::string& expected) {
  return {Case::valueNotFound, {key}, "Expected " + expected + " value but found null instead"};
}

DocumentCodingError DocumentCodingError::typeMismatch(const std::string& key,
                                                      const std::string& expected) {
  // An empty key gives an empty path, not {""}, which would join as "color." with a trailing dot
  // once prefixed with "color".
  return {Case::typeMismatch, key.empty() ? std::vector<std::string>{} : std::vector{key},
          "Expected to decode " + expected + " but found another type instead"};
}

DocumentCodingError DocumentCodingError::dataCorrupted(const std::string& key,
                                                       std::string description) {
  return {Case::dataCorrupted, key.empty() ? std::vector<std::string>{} : std::vector{key},
          std::move(description)};
}

DocumentCodingError DocumentCodingError::notAnObject(const std::string& typeName) {
  return {Case::typeMismatch, {}, "Expected to decode " + typeName + " as an object"};
}

}  // namespace tamrin
