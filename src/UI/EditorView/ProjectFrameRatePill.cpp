/*
 * Shows the project's frame rate, offers other rates in a menu, and warns when the footage runs at
 * a different one. refresh() finds the footage source, has remeasure() start a probe if that
 * source is new, and draws from whatever measurement is there. When the probe publishes, a queued
 * refresh() runs again and picks up the result. Menu choices go through apply() into the state.
 */
#include "UI/EditorView/ProjectFrameRatePill.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "Engine/Document/FrameRatePreset.h"
#include "UI/DesignSystem/Chrome.h"

namespace tamrin {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Drawn on 28 device pixels and shown at 14 by 14. The ratio is set after painting; set before,
// the 28-unit rectangle would span 56 pixels and be cut off.
QPixmap warningGlyph() {
  QPixmap pixmap(28, 28);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintChromeSymbol(painter, QRectF(0, 0, 28, 28), QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 149, 0));
  painter.end();
  pixmap.setDevicePixelRatio(2);
  return pixmap;
}

}  // namespace

ProjectFrameRatePill::ProjectFrameRatePill(ViziState& state, QWidget* parent)
    : QWidget(parent), state_(state), probe_(std::make_shared<FootageFrameRateProbe>()) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  button_ = new EditorPillButton(QStringLiteral("speedometer"), {}, false, this);
  menu_ = new QMenu(button_);
  button_->setMenu(menu_);
  button_->setPopupMode(QToolButton::InstantPopup);
  row->addWidget(button_);
  warning_ = new QLabel(this);
  warning_->setPixmap(warningGlyph());
  warning_->setAccessibleName({});
  warning_->hide();
  row->addWidget(warning_);

  match_ = menu_->addAction(QString());
  connect(match_, &QAction::triggered, this, [this] {
    // The rate is worked out again at the click, from the project as it is then, and nothing is
    // applied without one.
    if (const auto rate = FootageFrameRateProbe::freshRate(state_.project(), probe_->measurement.value())) apply(*rate);
  });
  menu_->addSeparator();
  auto addPreset = [this](QMenu& into, FrameRatePreset preset) {
    QAction* action = into.addAction(menuTitle(FrameRateDisplay::menuTitle(preset)));
    action->setObjectName(QString::fromLatin1(rawValue(preset).data(), static_cast<int>(rawValue(preset).size())));
    connect(action, &QAction::triggered, this, [this, preset] { apply(FrameRate(fps(preset), ntsc(preset))); });
  };
  for (const auto preset : integerFrameRatePresets()) addPreset(*menu_, preset);
  QMenu* ntscMenu = menu_->addMenu(menuTitle(FrameRateDisplay::ntscSubmenuTitle()));
  for (const auto preset : ntscFrameRatePresets()) addPreset(*ntscMenu, preset);

  // The probe publishes on the main actor; the pill redraws on the next turn.
  probeChanged_ = probe_->objectWillChange.subscribe([self = QPointer<ProjectFrameRatePill>(this)] {
    // With the pill as context, the timer's call is dropped if the pill goes first.
    QTimer::singleShot(0, self, [self] {
      if (self) self->refresh();
    });
  });
  refresh();
}

ProjectFrameRatePill::~ProjectFrameRatePill() {
  // The measurement runs detached, so it has to be told to stop.
  if (measuring_) measuring_->cancel();
}

void ProjectFrameRatePill::apply(const FrameRate& rate) { state_.setProject(rate.applied(state_.project())); }

// The early return also ends the cycle in which a published result calls refresh(), which calls
// this again. hasMeasured_ lets the very first call through even without footage, when the empty
// source already equals measuredSource_.
void ProjectFrameRatePill::remeasure(const std::optional<MediaReference>& source) {
  if (hasMeasured_ && measuredSource_ == source) return;
  hasMeasured_ = true;
  measuredSource_ = source;
  if (measuring_) measuring_->cancel();
  // Each measurement gets its own token; the old one is cancelled first, because emplace()
  // replaces it.
  measuring_.emplace();
  platform::detach(probe_->measure(source).withCancellation(*measuring_));
}

void ProjectFrameRatePill::refresh() {
  const VideoProject& project = state_.project();
  const auto source = FootageFrameRateProbe::firstVideoSource(project);
  remeasure(source);
  const auto footage = FootageFrameRateProbe::freshRate(project, probe_->measurement.value());
  const FrameRate projectRate = FrameRate::of(project);
  std::optional<std::string> deviation;
  // Footage at 24 in a project at 30 gives a warning; without a measured rate there is none, and
  // the match action is disabled.
  if (footage && *footage != projectRate) deviation = FrameRateDisplay::footageDeviationText(projectRate, *footage);

  const QString labelText = qs(FrameRateDisplay::label(project.fps, project.ntsc));
  button_->setLabel(labelText);
  if (button_->accessibleName() != labelText) button_->setAccessibleName(labelText);
  // The deviation reaches assistive technologies with the pill itself.
  const QString deviationText = deviation ? qs(*deviation) : QString();
  if (button_->accessibleDescription() != deviationText) button_->setAccessibleDescription(deviationText);
  warning_->setToolTip(deviationText);
  warning_->setVisible(deviation.has_value());

  match_->setText(menuTitle(FrameRateDisplay::matchFootageTitle(footage)));
  match_->setEnabled(footage.has_value());
}

}  // namespace tamrin
