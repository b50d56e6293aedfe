#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Engine/SourceAccess/SourceReaderLeasePool.h"
#include "Engine/Tracking/TrackingAnalyzerError.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin::test {

// A lease provider that only notes what each lease was for.
class RecordingLeases final : public SourceReaderLeasing {
 public:
  std::vector<std::pair<std::filesystem::path, std::string>> leases;

 protected:
  platform::Task<void> leased(std::filesystem::path url, std::string purpose, platform::Task<void> operation) override {
    leases.emplace_back(std::move(url), std::move(purpose));
    co_await std::move(operation);
  }
};

// The case a task fails with; the test fails when it succeeds or fails otherwise.
template <class T>
TrackingAnalyzerError::Case failureOf(platform::Task<T> task) {
  try {
    (void)platform::syncWait(std::move(task));
  } catch (const TrackingAnalyzerError& e) {
    return e.kind();
  }
  throw std::runtime_error("the task did not fail with a TrackingAnalyzerError");
}

}  // namespace tamrin::test
