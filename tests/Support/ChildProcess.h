#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamrin::test {

struct ProcessResult {
  // The exit status, or -1 when the process was ended by a signal.
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// Changes to the inherited environment: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Runs a program to its end and collects both output streams. A program still running after
// `limit` is killed (reported through `signal`), so a hang fails the test instead of stalling it.
ProcessResult runProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {},
                         std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace tamrin::test
