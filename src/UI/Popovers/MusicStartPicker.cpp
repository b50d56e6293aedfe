/*
 * Lets the user drag a marker over a song's waveform to choose where the song starts. The strip
 * sends mouse positions to dragged(), which keeps a provisional fraction while the button is down;
 * on release commit() turns it into a time and hands it to onSetSourceStart. The picker does not
 * change its stored bed itself: the new start comes back through update(). The envelope from the
 * waveform store supplies both the peaks and the song's duration, so dragging has no effect until
 * it is there. Painting and the start label share sourceStartSeconds(), which prefers the drag
 * over the stored start.
 */
#include "UI/Popovers/MusicStartPicker.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Engine/Music/MusicSourceStartMath.h"
#include "Engine/Waveform/WaveformStore.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"
#include "UI/Popovers/PopoverContent.h"
#include "UI/Timeline/WaveformShape.h"

namespace tamrin {
namespace {

double unitFraction(double value) {
  // std::clamp would pass NaN through, since comparisons with it are false, so it is turned into 0
  // first.
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

}  // namespace

// Holds no state of its own: each paint asks the picker for the envelope and the start, so the
// picker has to call update() on the strip whenever either may have changed.
class MusicStartPicker::Strip : public QWidget {
 public:
  explicit Strip(MusicStartPicker& picker) : QWidget(&picker), picker_(picker) {
    setFixedHeight(stripHeight);
    setMinimumWidth(40);
    setAccessibleName(localized("Music in-point", "Music in-point strip"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    QPainterPath background;
    background.addRoundedRect(QRectF(0, 0, W, H), 4, 4);
    painter.fillPath(background, toQColor(SystemColors::withOpacity(SystemColors::purple, 0.18)));

    const auto envelope = picker_.envelope();
    if (envelope && !envelope->peaks.empty()) {
      WaveformShape shape{envelope->peaks, 0, 1, std::nullopt};
      // Leaves four pixels free above and below the waveform.
      const auto points = shape.path(platform::CGRectMake(0, 4, W, H - 8));
      if (!points.empty()) {
        QPolygonF polygon;
        polygon.reserve(static_cast<int>(points.size()));
        for (const auto& point : points) polygon << QPointF(point.x, point.y);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(SystemColors::withOpacity(SystemColors::purple, 0.55)));
        painter.drawPolygon(polygon);
      }
    } else {
      painter.setPen(palette().color(QPalette::PlaceholderText));
      painter.setFont(PopoverContent::caption2Font(font()));
      painter.drawText(rect(), Qt::AlignCenter, localized("Loading waveform…", "Music waveform loading state"));
    }

    const double seconds = platform::CMTimeGetSeconds(picker_.assetDuration());
    // Without a known duration the marker stands at the left edge. A start of 45 s in a song of
    // 180 s gives 0.25, which is x = 60 on a strip 240 wide.
    const double m = seconds > 0 ? unitFraction(picker_.sourceStartSeconds() / seconds) : 0;
    const double x = m * W;
    // Darkens the part of the song before the in-point.
    if (m > 0) painter.fillRect(QRectF(0, 0, std::max(0.0, x), H), QColor(0, 0, 0, 89));
    const QColor accent = toQColor(SystemColors::accent);
    // Limited so that the two-pixel line stays inside the strip: at the very end of a 240-pixel
    // strip it is drawn at 238.
    painter.fillRect(QRectF(std::max(std::min(x, W - 2), 0.0), 0, 2, H), accent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // The offset of 4 centres the ten-pixel knob on the line: for x = 60 the line covers 60 to 62
    // and the knob 56 to 66. Near the edges the knob stops at the border while the line goes on.
    painter.drawEllipse(QRectF(std::max(std::min(x - 4, W - 10), 0.0), H - 10, 10, 10));
  }
  // A press already places the marker, so a click without movement sets the start too. Move events
  // arrive only with a button held, because mouse tracking is off by default.
  void mousePressEvent(QMouseEvent* event) override { picker_.dragged(event->position().x(), width(), false); }
  void mouseMoveEvent(QMouseEvent* event) override { picker_.dragged(event->position().x(), width(), false); }
  void mouseReleaseEvent(QMouseEvent* event) override { picker_.dragged(event->position().x(), width(), true); }

 private:
  MusicStartPicker& picker_;
};

MusicStartPicker::MusicStartPicker(MusicBed music, std::optional<BeatGrid> beatGrid, WaveformStore& waveforms,
                                   bool isSuggestingSection, Actions actions, QWidget* parent)
    : QWidget(parent),
      music_(std::move(music)),
      beatGrid_(std::move(beatGrid)),
      waveforms_(waveforms),
      suggesting_(isSuggestingSection),
      actions_(std::move(actions)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  auto* heading = PopoverContent::label(localized("START", "Music in-point heading"), this, false, true);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  header->addWidget(heading);
  header->addStretch(1);
  busy_ = new QProgressBar(this);
  // An empty range makes QProgressBar show a busy indicator instead of a percentage.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedSize(40, 8);
  header->addWidget(busy_);
  suggest_ = new QPushButton(this);
  suggest_->setFont(PopoverContent::caption2Font(suggest_->font()));
  connect(suggest_, &QPushButton::clicked, this, [this] {
    // Chosen at the time of the click, so the one button starts or cancels according to the latest
    // update().
    const auto& action = suggesting_ ? actions_.onCancelSuggestion : actions_.onSuggestSection;
    if (action) action();
  });
  header->addWidget(suggest_);
  column->addLayout(header);

  strip_ = new Strip(*this);
  column->addWidget(strip_);

  auto* startRow = new QHBoxLayout;
  startRow->setSpacing(8);
  start_ = PopoverContent::label({}, this, true, true);
  start_->setFont(PopoverContent::caption2Font(start_->font(), true));
  startRow->addWidget(start_);
  startRow->addStretch(1);
  snap_ = new QCheckBox(localized("Snap to downbeat", "Music in-point toggle"), this);
  snap_->setFont(PopoverContent::caption2Font(snap_->font()));
  // Affects only later releases of the marker; the start already stored does not move.
  connect(snap_, &QCheckBox::toggled, this, [this](bool on) { snapToDownbeat_ = on; });
  startRow->addWidget(snap_);
  column->addLayout(startRow);

  auto* explanation = PopoverContent::label(
      localized("Where the song begins in the vizi — the rest of the track follows from here.",
                "Music in-point explanation"),
      this, true, true);
  explanation->setWordWrap(true);
  column->addWidget(explanation);

  // An envelope can arrive after the picker is built, and this brings in the waveform and the
  // duration. It comes after the widgets are made, because refresh() touches them.
  waveformChanges_ = waveforms_.subscribe([this](const WaveformStore::Cache&) { refresh(); });
  refresh();
}

MusicStartPicker::~MusicStartPicker() = default;

// Leaves dragFraction_ and snapToDownbeat_ alone, so an update in the middle of a drag does not
// move the marker away from the mouse.
void MusicStartPicker::update(MusicBed music, std::optional<BeatGrid> beatGrid, bool isSuggestingSection) {
  music_ = std::move(music);
  beatGrid_ = std::move(beatGrid);
  suggesting_ = isSuggestingSection;
  refresh();
}

std::optional<WaveformEnvelope> MusicStartPicker::envelope() const {
  // Copied and captured by value, so the resolver does not depend on music_, which update() may
  // replace.
  const MediaReference source = music_.source;
  return waveforms_.envelope(source.lastKnownPath, WaveformStore::FetchPolicy::visible(),
                             [source] { return source.resolve(); });
}

platform::CMTime MusicStartPicker::assetDuration() const {
  const auto found = envelope();
  // Zero stands for "not known yet"; dragged() refuses to place the marker then.
  return found ? found->duration : platform::kCMTimeZero;
}

double MusicStartPicker::sourceStartSeconds() const {
  const double duration = platform::CMTimeGetSeconds(assetDuration());
  // During a drag the provisional place wins: 0.5 of a 200 s song reads as 100 s.
  if (dragFraction_ && duration > 0) return unitFraction(*dragFraction_) * duration;
  const double stored = platform::CMTimeGetSeconds(music_.sourceStart.cmTime());
  // A missing or negative time counts as the beginning. The value is not limited to the duration
  // here; the strip limits its fraction when painting.
  return std::isnan(stored) || stored < 0 ? 0 : stored;
}

std::string MusicStartPicker::startLabel(double seconds) {
  const double whole = std::trunc(seconds);
  const auto w = static_cast<std::int64_t>(whole);
  // Tenths are cut off, not rounded, so 59.97 reads 0:59.9 and never 0:60.0. For 83.46 the parts
  // are 1, 23 and 4, giving "In at 1:23.4".
  const auto d = static_cast<std::int64_t>(std::trunc((seconds - whole) * 10));
  return L10n::trf("In at %lld:%02lld.%lld", std::nullopt, {w / 60, w % 60, d}, "Music source in-point");
}

platform::CMTime MusicStartPicker::resolvedStart(double fraction, const platform::CMTime& duration,
                                                 const std::optional<BeatGrid>& grid, bool snap,
                                                 const platform::CMTime& currentSourceStart) {
  const double seconds = std::max(platform::CMTimeGetSeconds(duration), 0.0);
  // Only a proposal: 0.25 of 180 s proposes 45 s, and resolve() then settles the start with the
  // grid, the snap choice and the current start.
  const auto proposed = platform::CMTimeMakeWithSeconds(fraction * seconds, timescale);
  return MusicSourceStartMath::resolve(proposed, duration, grid, snap, currentSourceStart, timescale);
}

void MusicStartPicker::commit(double fraction, const platform::CMTime& duration) {
  // music_ still holds the start from before the drag, as dragging changes only dragFraction_.
  const auto start = resolvedStart(fraction, duration, beatGrid_, snapToDownbeat_, music_.sourceStart.cmTime());
  if (actions_.onSetSourceStart) actions_.onSetSourceStart(start);
}

void MusicStartPicker::dragged(double x, double width, bool ended) {
  const auto duration = assetDuration();
  const bool placeable = width > 0 && platform::CMTimeGetSeconds(duration) > 0;
  if (placeable) {
    // Positions outside the strip count as its ends: x = -15 gives 0.
    const double fraction = unitFraction(x / width);
    if (ended)
      commit(fraction, duration);
    else
      dragFraction_ = fraction;
  }
  // Done on every release, even when nothing could be placed, so no provisional fraction outlives
  // its drag. From here the label and marker follow the stored start, which may differ from the
  // release point after snapping.
  if (ended) dragFraction_.reset();
  refresh();
}

// Null when the project has no beat grid, as refresh() hides the box then.
QCheckBox* MusicStartPicker::snapToggle() const { return snap_->isVisibleTo(this) ? snap_ : nullptr; }

bool MusicStartPicker::showsLoadingText() const {
  // The same condition under which the strip paints its loading text instead of a waveform.
  const auto found = envelope();
  return !found || found->peaks.empty();
}

void MusicStartPicker::refresh() {
  busy_->setVisible(suggesting_);
  suggest_->setText(suggesting_ ? localized("Cancel Suggestion", "Music section suggestion action")
                                : localized("Suggest Best Section", "Music section suggestion action"));
  start_->setText(QString::fromStdString(startLabel(sourceStartSeconds())));
  snap_->setVisible(beatGrid_.has_value());
  {
    const QSignalBlocker quiet(snap_);
    snap_->setChecked(snapToDownbeat_);
  }
  // Only schedules a repaint; the strip reads the new values when it paints.
  strip_->update();
}

}  // namespace tamrin
