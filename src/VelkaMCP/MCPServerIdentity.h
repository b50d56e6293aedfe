#pragma once

#include <stdexcept>
#include <string>

namespace velka {

class MCPServerIdentityError : public std::runtime_error {
 public:
  enum class Case { invalidVersion };
  explicit MCPServerIdentityError(Case c) : std::runtime_error("invalid server version"), case_(c) {}
  Case errorCase() const { return case_; }
  std::string errorDescription() const { return what(); }

 private:
  Case case_;
};

// What the server announces in serverInfo. The version must be 1 to 128 printable ASCII bytes
// without spaces; name and title are taken as given.
class MCPServerIdentity {
 public:
  MCPServerIdentity(std::string name, std::string title, std::string version);  // throws MCPServerIdentityError

  const std::string& name() const { return name_; }
  const std::string& title() const { return title_; }
  const std::string& version() const { return version_; }
  bool operator==(const MCPServerIdentity&) const = default;

 private:
  std::string name_;
  std::string title_;
  std::string version_;
};

}  // namespace velka
