#pragma once

#include <exception>
#include <string>

namespace tamrin {

// Failures of a project save that writes through the scoped, staged output. The description is
// the localised text the person sees under "Couldn't save".
class ProjectSaveError : public std::exception {
 public:
  enum class Kind {
    destinationExists,     // published without replacing, and a file was there
    saveFailed,            // any other failure of the staged write, with its reason
    protectedDestination,  // the destination is a file the project uses
  };

  static ProjectSaveError destinationExists(std::string path);
  static ProjectSaveError saveFailed(std::string path, std::string reason);
  static ProjectSaveError protectedDestination(std::string path);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // Looked up in the current language each time.
  std::string errorDescription() const;
  const char* what() const noexcept override { return path_.c_str(); }
  bool operator==(const ProjectSaveError& other) const {
    return kind_ == other.kind_ && path_ == other.path_ && reason_ == other.reason_;
  }

 private:
  ProjectSaveError(Kind kind, std::string path, std::string reason)
      : kind_(kind), path_(std::move(path)), reason_(std::move(reason)) {}

  Kind kind_;
  std::string path_;
  std::string reason_;
};

}  // namespace tamrin
