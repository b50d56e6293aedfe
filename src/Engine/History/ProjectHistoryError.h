#pragma once

#include <exception>
#include <string>

namespace tamrin {

// Failures of the version history store, in the person's language: the status line shows them.
class ProjectHistoryError : public std::exception {
 public:
  enum class Kind {
    // The history folder, or a folder between it and the document's folder, is a link or not a
    // folder.
    unsafeHistoryPath,
    // A system call failed, or a file could not be read within its size limit.
    fileSystem,
    // A snapshot that does not lie in this document's history folder.
    notASnapshot,
  };

  static ProjectHistoryError unsafeHistoryPath(std::string path);
  static ProjectHistoryError fileSystem(std::string operation, std::string path, std::string reason);
  static ProjectHistoryError notASnapshot(std::string path);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const ProjectHistoryError& other) const {
    return kind_ == other.kind_ && description_ == other.description_;
  }

 private:
  ProjectHistoryError(Kind kind, std::string path, std::string description)
      : kind_(kind), path_(std::move(path)), description_(std::move(description)) {}

  Kind kind_;
  std::string path_;
  std::string description_;
};

}  // namespace tamrin
