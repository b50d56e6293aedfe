#pragma once

#include <functional>

#include "Editor/ExportController.h"
#include "Engine/Export/ExportPreflightSummary.h"
#include "UI/Popovers/PopoverContent.h"

class QComboBox;
class QProgressBar;
class QPushButton;
class QSlider;

namespace tamrin {

// Prepares and starts a movie export: the delivery preset, for custom or HDR delivery the codec
// and, for H.264, the bit rate; the preflight and audio sections; the export button, or the
// progress with a cancel button while an export runs; revealing or sharing the last export.
class ExportPopover : public PopoverContent {
  Q_OBJECT

 public:
  // The two sections that describe what will be written; either may be left empty.
  struct Sections {
    std::function<QWidget*(const ExportPreflightSummary& summary, QWidget* parent)> preflight;
    std::function<QWidget*(const VideoProject& project, const platform::CMTime& planDuration,
                           ExportController& exporter, QWidget* parent)>
        audio;
  };
  // `startExport` closes the popover and then opens the export panel.
  ExportPopover(ViziState& state, std::function<void()> startExport, Sections sections = {},
                QWidget* parent = nullptr);
  void refresh() override;

  static QString codecName(ExportController::ExportCodecChoice codec);

  QComboBox& target() const { return *target_; }
  QComboBox& codec() const { return *codec_; }
  QSlider& bitrate() const { return *bitrate_; }
  QLabel& bitrateText() const { return *bitrateText_; }
  QLabel& hdrNote() const { return *hdrNote_; }
  QPushButton& exportButton() const { return *export_; }
  QProgressBar& progress() const { return *progress_; }
  QPushButton& cancelButton() const { return *cancel_; }
  QLabel& etaText() const { return *eta_; }
  QPushButton& revealButton() const { return *reveal_; }
  QPushButton& shareButton() const { return *share_; }
  bool showsCodecSection() const;
  bool showsBitrateRow() const;
  bool showsProgress() const;
  bool showsLastExportRow() const;

 private:
  void rebuildSections();

  std::function<void()> startExport_;
  Sections sections_;
  QComboBox* target_ = nullptr;
  QComboBox* codec_ = nullptr;
  QWidget* bitrateRow_ = nullptr;
  QSlider* bitrate_ = nullptr;
  QLabel* bitrateText_ = nullptr;
  QLabel* hdrNote_ = nullptr;
  QWidget* preflightPlace_ = nullptr;
  QWidget* audioPlace_ = nullptr;
  QWidget* progressBlock_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* eta_ = nullptr;
  QPushButton* export_ = nullptr;
  QWidget* lastRow_ = nullptr;
  QPushButton* reveal_ = nullptr;
  QPushButton* share_ = nullptr;
};

}  // namespace tamrin
