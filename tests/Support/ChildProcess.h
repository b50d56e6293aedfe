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

// This process's environment with the changes made: the entries ("NAME=value") a child gets.
std::vector<std::string> mergedEnvironment(const EnvironmentChanges& changes);

// Runs a program to its end and collects both output streams. A program still running after
// `limit` is killed (reported through `signal`), so a hang fails the test instead of stalling it.
ProcessResult runProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {},
                         std::chrono::seconds limit = std::chrono::seconds(60));

// A program started in the background, its output sent to /dev/null. The handle kills
// (SIGKILL) and reaps it when it goes, unless it was waited for.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  int pid() const { return pid_; }
  void signal(int number) const;
  // Waits for the end: the exit status, or -1 with `signalNumber` set when a signal ended it.
  int wait(int* signalNumber = nullptr);

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

}  // namespace tamrin::test
