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
  what_ = errorDescription();
}

std::string DocumentCodingError::errorDescription() const {
  const std::string path = joinedPath(codingPath_);
  if (path.empty()) return description_;
  return L10n::trf("%@ (at %@)", std::nullopt, {description_, path},
                   "Where in the project document a value could not be read");
}

DocumentCodingError DocumentCodingError::prefixed(const std::string& key) const {
  std::vector<std::string> path;
  path.reserve(codingPath_.size() + 1);
  path.push_back(key);
  path.insert(path.end(), codingPath_.begin(), codingPath_.end());
  return DocumentCodingError(kind_, std::move(path), description_);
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
