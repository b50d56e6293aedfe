#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Playback/ObservableObject.h"
#include "Playback/PlaybackController.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Export/ShareTarget.h"
#include "Localization/L10n.h"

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

  // The export range's in- and out-point; absent when not set.
  platform::Published<std::optional<platform::CMTime>> markIn;
  platform::Published<std::optional<platform::CMTime>> markOut;
  // The music-bed audio check that precedes the export panel is under way.
  platform::Published<bool> isPreparingMusicBedPreflight{false};

  // The menu's entries into the export flows (the movie and the frame export).
  void presentExportPanel() { refusesExport(); }
  void presentFrameExportPanel() { refusesExport(); }

  void setExportCodec(ExportCodecChoice codec) { publish(exportCodec, codec); }
  void setExportBitrateMbps(double mbps) { publish(exportBitrateMbps, mbps); }
  void setShareTarget(ShareTarget target) { publish(shareTarget, target); }

 private:
  // Until the export flows are part of the editor, an entry only answers a running export.
  void refusesExport() {
    if (host && isExporting.value()) host->setStatusMessage(L10n::tr("An export is already running", {}, "Export status"));
  }
};

}  // namespace tamrin
