#pragma once

// One frame of a project as a PNG, rendered through the same composition and compositor as the
// preview and the movie export, and published like a movie: never over a file the project uses,
// staged beside the destination and renamed into place. The PNG holds the image and nothing else.
// Runs on the shared worker pool and renders from a pool of its own; the calling task's
// cancellation is honoured at every step and is never turned into a FrameError.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Engine/Document/VideoProject.h"
#include "Engine/ExportServices/PublishPolicy.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace velka {
class ScopedParent;
}

namespace tamrin::FrameExportService {

class FrameError : public std::exception {
 public:
  enum class Case { preparationFailed, noImage, writeFailed };
  explicit FrameError(Case kind) : kind_(kind) {}
  Case kind() const noexcept { return kind_; }
  std::string errorDescription() const;
  const char* what() const noexcept override;
  bool operator==(const FrameError& other) const noexcept { return kind_ == other.kind_; }

 private:
  Case kind_;
};

using BeforeCommit = std::function<void()>;
using WriterOperation = std::function<void(const std::filesystem::path&)>;

// The frame at max(0, min(at, D − F)) of the built composition (D its duration, F the project's
// frame duration). Throws FrameError, ExportError.sourceFileCollision, PublishError and the
// cancellation error. `scopedParent` must outlive the call.
platform::Task<void> exportFrame(VideoProject project, platform::CMTime at, std::filesystem::path to,
                                 PublishPolicy publish, velka::ScopedParent* scopedParent,
                                 std::optional<std::filesystem::path> projectDocumentURL,
                                 std::optional<platform::CMTimeRange> fillRange);
// With a harness's hooks: `beforeCommit` after adoption, `writerOperation` in place of rendering.
platform::Task<void> exportFrame(VideoProject project, platform::CMTime at, std::filesystem::path to,
                                 PublishPolicy publish, velka::ScopedParent* scopedParent,
                                 std::optional<std::filesystem::path> projectDocumentURL, BeforeCommit beforeCommit,
                                 WriterOperation writerOperation, std::optional<platform::CMTimeRange> fillRange);

// The time rendered for a request: max(0, min(requested, max(0, duration − frameDuration))).
platform::CMTime clampedFrameTime(const platform::CMTime& requested, const platform::CMTime& duration,
                                  const platform::CMTime& frameDuration);

}  // namespace tamrin::FrameExportService
