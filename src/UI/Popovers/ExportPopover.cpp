/*
 * Builds its widgets once in the constructor; after that refresh() decides what is visible,
 * enabled and selected from the project and the export controller. Input travels the other way:
 * the pickers, the slider and Cancel call the editor state, the export button calls the callback
 * it was given, and the last-export buttons call the controller. The preflight and audio sections
 * are the exception to building once, since rebuildSections() replaces their widgets on each
 * refresh. Signals from the controller schedule further work through posted(), so progress shows
 * up without a project edit.
 */
#include "UI/Popovers/ExportPopover.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "Editor/ViziState.h"
#include "Engine/Export/ShareTarget.h"

namespace tamrin {
namespace {

using Codec = ExportController::ExportCodecChoice;
// The order of the picker's entries. Each entry carries its enum value as item data, so reordering
// is harmless, but a codec left out here is not found by refresh() and leaves the picker blank.
constexpr Codec kCodecs[] = {Codec::proRes422, Codec::proRes4444, Codec::hevc8, Codec::hevc10, Codec::h264};

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 41); border: none;"));
  return line;
}

QVBoxLayout* place(QWidget* holder) {
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

// Empty tracks do not count: a project with two tracks and no clips gives false, which keeps the
// export button disabled.
bool anyTrackHoldsClip(const VideoProject& project) {
  for (const auto& track : project.tracks)
    if (!track.clips.empty()) return true;
  return false;
}

}  // namespace

QString ExportPopover::codecName(Codec codec) {
  switch (codec) {
    case Codec::proRes422: return localized("ProRes 422", "Export codec");
    case Codec::proRes4444: return localized("ProRes 4444", "Export codec");
    case Codec::hevc8: return localized("HEVC", "Export codec");
    case Codec::hevc10: return localized("HEVC 10-bit", "Export codec");
    // Falls through to the return after the switch, which also gives a value outside the
    // enumeration a name.
    case Codec::h264: break;
  }
  return localized("H.264", "Export codec");
}

ExportPopover::ExportPopover(ViziState& state, std::function<void()> startExport, Sections sections, QWidget* parent)
    : PopoverContent(state, 290, 8, "EXPORT", "Export popover heading", parent),
      startExport_(std::move(startExport)),
      sections_(std::move(sections)) {
  target_ = new QComboBox(this);
  target_->setAccessibleName(localized("Target", "Export target picker"));
  for (const auto target : allShareTargets())
    target_->addItem(QString::fromStdString(displayName(target)), static_cast<int>(target));
  // QComboBox emits activated only for a choice made by the user, so selecting an entry from code
  // does not write to the state.
  connect(target_, &QComboBox::activated, this, [this](int index) {
    state_.setShareTarget(static_cast<ShareTarget>(target_->itemData(index).toInt()));
  });
  column().addWidget(target_);

  codec_ = new QComboBox(this);
  codec_->setAccessibleName(localized("Codec", "Export codec picker"));
  for (const auto codec : kCodecs) codec_->addItem(codecName(codec), static_cast<int>(codec));
  connect(codec_, &QComboBox::activated, this,
          [this](int index) { state_.setExportCodec(static_cast<Codec>(codec_->itemData(index).toInt())); });
  column().addWidget(codec_);

  bitrateRow_ = new QWidget(this);
  auto* bitrateLayout = new QHBoxLayout(bitrateRow_);
  bitrateLayout->setContentsMargins(0, 0, 0, 0);
  bitrateLayout->setSpacing(6);
  bitrateLayout->addWidget(label(localized("Mbps", "Export bitrate unit"), bitrateRow_));
  bitrate_ = new QSlider(Qt::Horizontal, bitrateRow_);
  // The same bounds as the clamp in refresh(); change both together. The slider moves in whole
  // units.
  bitrate_->setRange(2, 80);
  bitrate_->setTracking(true);
  bitrate_->setAccessibleName(localized("Mbps", "Export bitrate unit"));
  connect(bitrate_, &QSlider::valueChanged, this, [this](int mbps) { state_.setExportBitrateMbps(mbps); });
  bitrateLayout->addWidget(bitrate_, 1);
  bitrateText_ = label({}, bitrateRow_, true, true);
  bitrateText_->setFont(caption2Font(bitrateText_->font(), true));
  bitrateLayout->addWidget(bitrateText_);
  column().addWidget(bitrateRow_);

  hdrNote_ = label(localized("HDR forces HEVC 10-bit.", "HDR export constraint"), this, true, true);
  column().addWidget(hdrNote_);
  column().addWidget(divider(this));
  // An empty holder fixes the section's position in the column, so that rebuildSections() can swap
  // its content later without knowing its neighbours.
  preflightPlace_ = new QWidget(this);
  // The layout has to exist before the first refresh(), because rebuildSections() adds the made
  // widget through holder->layout().
  place(preflightPlace_);
  column().addWidget(preflightPlace_);
  column().addWidget(divider(this));
  audioPlace_ = new QWidget(this);
  place(audioPlace_);
  column().addWidget(audioPlace_);

  progressBlock_ = new QWidget(this);
  auto* progressColumn = place(progressBlock_);
  progressColumn->setSpacing(4);
  auto* progressRow = new QHBoxLayout;
  progressRow->setSpacing(8);
  progress_ = new QProgressBar(progressBlock_);
  // Progress from 0 to 1 is shown in thousandths: 0.374 becomes 374.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progressRow->addWidget(progress_, 1);
  cancel_ = new QPushButton(localized("Cancel", "Cancel export"), progressBlock_);
  connect(cancel_, &QPushButton::clicked, this, [this] { state_.cancelExport(); });
  progressRow->addWidget(cancel_);
  progressColumn->addLayout(progressRow);
  eta_ = label({}, progressBlock_, true, true);
  eta_->setFont(caption2Font(eta_->font(), true));
  progressColumn->addWidget(eta_);
  column().addWidget(progressBlock_);

  export_ = new QPushButton(localized("Export Movie… (⌘E)", "Export popover"), this);
  connect(export_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, so a popover built without a callback ignores
    // the click.
    if (startExport_) startExport_();
  });
  column().addWidget(export_);

  lastRow_ = new QWidget(this);
  auto* lastLayout = new QHBoxLayout(lastRow_);
  lastLayout->setContentsMargins(0, 0, 0, 0);
  lastLayout->setSpacing(10);
  reveal_ = new QPushButton(localized("Reveal in Finder", "Export popover"), lastRow_);
  share_ = new QPushButton(localized("Share…", "Export popover"), lastRow_);
  for (auto* button : {reveal_, share_}) button->setFont(captionFont(button->font()));
  connect(reveal_, &QPushButton::clicked, this, [this] { state_.exportController().revealLastExportInFinder(); });
  connect(share_, &QPushButton::clicked, this, [this] { state_.exportController().shareLastExport(); });
  lastLayout->addStretch(1);
  lastLayout->addWidget(reveal_);
  lastLayout->addWidget(share_);
  lastLayout->addStretch(1);
  column().addWidget(lastRow_);

  // Progress steps are published by the export controller without a project change.
  auto& exporter = state_.exportController();
  posted().hold(exporter.objectWillChange.subscribe(posted().scheduler()));
  posted().hold(exporter.exportProgress.subscribe([this](const double&) { posted().schedule(); }));
  posted().hold(exporter.isExporting.subscribe([this](const bool&) { posted().schedule(); }));
  refresh();
}

// isVisibleTo(this) tells whether the widget would show if the popover did, so these four answers
// hold even while the popover is off screen, where isVisible() would be false.
bool ExportPopover::showsCodecSection() const { return codec_->isVisibleTo(this); }
bool ExportPopover::showsBitrateRow() const { return bitrateRow_->isVisibleTo(this); }
bool ExportPopover::showsProgress() const { return progressBlock_->isVisibleTo(this); }
bool ExportPopover::showsLastExportRow() const { return lastRow_->isVisibleTo(this); }

void ExportPopover::rebuildSections() {
  // With neither builder set, the plan duration is not computed at all.
  if (!sections_.preflight && !sections_.audio) return;
  auto& exporter = state_.exportController();
  const VideoProject& project = state_.project();
  // Computed once and given to both sections, so they describe the same length.
  const auto planDuration = exporter.preflightPlanDuration(project);
  // Runs after the builder has returned. Deleting an old widget also takes it out of the holder's
  // layout, and a builder that returns null leaves the place empty.
  auto replace = [](QWidget* holder, QWidget* made) {
    // The new section is already the holder's child: only its predecessors go.
    for (auto* old : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (old != made) delete old;
    if (made) holder->layout()->addWidget(made);
  };
  if (sections_.preflight) {
    ExportSettings settings = exporter.currentExportSettings(project);
    // Set on the local settings, so that the summary follows the project's own delivery target.
    settings.deliveryTarget = project.deliveryTarget;
    const auto summary = ExportPreflightSummary::make(project, settings, exporter.shareTarget.value(), planDuration);
    replace(preflightPlace_, sections_.preflight(summary, preflightPlace_));
  }
  if (sections_.audio) replace(audioPlace_, sections_.audio(project, planDuration, exporter, audioPlace_));
}

void ExportPopover::refresh() {
  auto& exporter = state_.exportController();
  const VideoProject& project = state_.project();
  const bool hdr = project.deliveryTarget != DeliveryTarget::sdrRec709;
  const ShareTarget target = exporter.shareTarget.value();
  const Codec codec = exporter.exportCodec.value();
  // HDR opens the codec section for any target but locks both pickers. With HDR, a preset target
  // and H.264 stored, the codec picker is visible and disabled, the bit rate row is hidden and the
  // note is shown. With SDR, the custom target and H.264, the picker is enabled and the row
  // appears.
  const bool codecSection = hdr || target == ShareTarget::custom;
  {
    const QSignalBlocker quiet(target_);
    target_->setCurrentIndex(target_->findData(static_cast<int>(target)));
  }
  target_->setEnabled(!hdr);
  {
    const QSignalBlocker quiet(codec_);
    codec_->setCurrentIndex(codec_->findData(static_cast<int>(codec)));
  }
  codec_->setVisible(codecSection);
  codec_->setEnabled(!hdr);
  const bool bitrateShown = codecSection && codec == Codec::h264 && !hdr;
  bitrateRow_->setVisible(bitrateShown);
  const double mbps = exporter.exportBitrateMbps.value();
  {
    const QSignalBlocker quiet(bitrate_);
    // The blocker keeps the rounded or clamped position from being written back as the user's
    // choice: a stored 12.6 puts the slider at 13 and stays 12.6. While the handle is held, the
    // slider keeps its own position.
    if (!bitrate_->isSliderDown()) bitrate_->setValue(static_cast<int>(std::lround(std::clamp(mbps, 2.0, 80.0))));
  }
  char shown[32];
  // Prints the stored rate, not the slider's position: 120 reads "120" while the slider rests at
  // 80.
  std::snprintf(shown, sizeof shown, "%.0f", mbps);
  bitrateText_->setText(QString::fromLatin1(shown));
  hdrNote_->setVisible(hdr);
  // The builders run again on every refresh, so widgets they return cannot keep state of their own
  // from one refresh to the next.
  rebuildSections();

  const bool exporting = exporter.isExporting.value();
  progressBlock_->setVisible(exporting);
  // QProgressBar ignores a value outside its range, so without the clamp 1.02 would leave the old
  // position standing instead of showing a full bar.
  progress_->setValue(static_cast<int>(std::lround(std::clamp(exporter.exportProgress.value(), 0.0, 1.0) * 1000)));
  const auto& eta = exporter.exportETA.value();
  eta_->setVisible(eta.has_value());
  if (eta) eta_->setText(QString::fromStdString(*eta));
  export_->setVisible(!exporting);
  // Needs at least one clip, and waits while the controller is preparing the music bed's
  // preflight.
  export_->setEnabled(anyTrackHoldsClip(project) && !exporter.isPreparingMusicBedPreflight.value());
  // An earlier export's URL may still be present during a new export, so the row is hidden
  // explicitly until that one ends.
  lastRow_->setVisible(!exporting && exporter.lastExportURL.value().has_value());
}

}  // namespace tamrin
