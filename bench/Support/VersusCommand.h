// Timing our own code path against a command doing the same work, in one benchmark run.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tamrin::bench {

// A fresh folder under /tmp, removed with its contents.
class BenchFolder {
 public:
  BenchFolder() {
    char pattern[] = "/tmp/tamrin-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// Seconds one call of `work` takes.
template <class Work>
double secondsOf(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration times `ours` (the iteration's time) and then `command`; the counters give
// "vs_command" (ours over the command's) and "command_s" (the command's mean seconds). Returns
// our mean seconds.
template <class Ours>
double versusCommand(benchmark::State& state, Ours&& ours, const std::string& command) {
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    const double seconds = secondsOf(ours);
    mine += seconds;
    theirs += secondsOf([&] { run(command); });
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["vs_command"] = mine / theirs;
  state.counters["command_s"] = theirs / iterations;
  return mine / iterations;
}

}  // namespace tamrin::bench
