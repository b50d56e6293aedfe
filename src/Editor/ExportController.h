#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Playback/ObservableObject.h"
#include "Playback/PlaybackController.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Export/ShareTarget.h"

namespace tamrin {

// What the export controller needs of the editor state.
class ExportHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual std::optional<std::filesystem::path> projectDocumentURL() const = 0;
  virtual PlaybackController& playback() = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;
  virtual void presentError(const std::string& title, const std::string& message) = 0;

 protected:
  ~ExportHost() = default;
};

// The export settings and job state the window shows. The movie and frame export jobs are not
// built yet: this holds the settings the user picks and never starts a job.
class ExportController : public ObservableObject {
 public:
  enum class ExportCodecChoice { proRes422, proRes4444, hevc8, hevc10, h264 };

  ExportHost* host = nullptr;
  platform::Published<bool> isExporting{false};
  platform::Published<double> exportProgress{0.0};
  platform::Published<ExportCodecChoice> exportCodec{ExportCodecChoice::hevc8};
  platform::Published<double> exportBitrateMbps{20.0};
  platform::Published<ShareTarget> shareTarget{ShareTarget::standard};
  platform::Published<std::optional<std::filesystem::path>> lastExportURL;
  platform::Published<std::optional<std::string>> exportETA;

  void setExportCodec(ExportCodecChoice codec) { publish(exportCodec, codec); }
  void setExportBitrateMbps(double mbps) { publish(exportBitrateMbps, mbps); }
  void setShareTarget(ShareTarget target) { publish(shareTarget, target); }
};

}  // namespace tamrin
