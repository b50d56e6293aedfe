/*
 * Shows and edits the transition stored on the selected clip. The constructor builds the rows for
 * all kinds once, and refresh then decides from the clip which of them are visible, enabled and
 * filled. Each handler writes through the shared editor state and calls refresh, so the controls
 * show what the state holds rather than what was clicked. Nothing about the transition is kept
 * here, which lets refresh run at any time after construction, with or without a selected clip.
 */
#include "UI/Inspector/InspectorTransitionSection.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/AdaptiveGridLayout.h"
#include "UI/Inspector/InspectorClipMaskControls.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorTransitionGlyph.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

// Stands in on the slider while the clip stores no softness; showing it does not write it to the
// clip.
constexpr double kSoftnessDefault = 0.25;
// Used for both the grid layout and the cells' own minimum width, so the two agree on how narrow a
// column may get.
constexpr int kCellMinimumWidth = 58;
constexpr int kGridSpacing = 5;

ClipMask defaultTransitionMask() { return ClipMask::defaultMask(ClipMask::Kind::radial); }

// One kind of the grid: its glyph over its name on a control chip, active for the current kind.
class TransitionCell : public QAbstractButton {
 public:
  // Applies the inactive look directly, since setActive(false) would return early: active_ already
  // starts as false.
  TransitionCell(TransitionKind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setText(qs(displayName(kind)));
    setAccessibleName(text());
    setMinimumWidth(kCellMinimumWidth);
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chromeControl(*this, false);
    chromeSelectionState(*this, false);
  }
  // refresh calls this on every cell, so the early return limits restyling to cells that change.
  // Moving from one kind to another restyles two.
  void setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    chromeControl(*this, active);
    chromeSelectionState(*this, active);
    update();
  }
  bool isActive() const { return active_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The chip's own foreground: dark on the lit chip of the current kind, white elsewhere.
    const QColor ink = palette().color(QPalette::ButtonText);
    paintChromeSymbol(painter, QRectF(width() / 2.0 - 7, 5, 14, 14), QString::fromLatin1(inspectorGlyph(kind_)), ink);
    QFont font = this->font();
    font.setPointSizeF(8);
    // Ratio of the free width to the name's width at 8 points; the lower bound of 1 avoids
    // dividing by zero for an empty name. In a cell 58 wide, 54 are free: a name 72 wide gives
    // 0.75 and a 6 point font.
    const double fits = static_cast<double>(width() - 4) / std::max(1, QFontMetrics(font).horizontalAdvance(text()));
    // Shrinking stops at 0.7, or 5.6 points. A name still too wide at that size is cut with an
    // ellipsis when drawn.
    if (fits < 1) font.setPointSizeF(8 * std::max(0.7, fits));
    painter.setFont(font);
    painter.setPen(ink);
    // In a cell 44 high the text area starts at 22 and is 17 high, leaving 5 free at the bottom.
    painter.drawText(QRectF(2, 22, width() - 4, height() - 27), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - 4));
  }

 private:
  TransitionKind kind_;
  bool active_ = false;
};

QPushButton* flatButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setFont(captionFont());
  return button;
}

}  // namespace

// Keeps a reference to the state, which must outlive the section. The order of the blocks below is
// the order on screen.
InspectorTransitionSection::InspectorTransitionSection(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* layout = column(this, 6);
  layout->addWidget(sectionTitle(loc("Transition", "Clip transition heading"), this));

  auto* grid = new AdaptiveGridLayout(kCellMinimumWidth, kGridSpacing, kGridSpacing);
  // A cell is stored at its kind's numeric value, the same index that refresh, cell and
  // isCellActive use. The latter casts the entry back to TransitionCell, so no other button type
  // may be stored here.
  for (const auto kind : allTransitionKinds()) {
    const auto index = static_cast<std::size_t>(kind);
    auto* cell = new TransitionCell(kind, this);
    // The click does not light the cell itself. The kind is applied to the selected clips of the
    // video domain, and refresh then lights whichever cell matches the clip.
    connect(cell, &QAbstractButton::clicked, this, [this, kind] {
      state_.timelineTransitions.applyInspectorTransitionToSelectedCuts(
          kind, state_.orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt));
      refresh();
    });
    cells_[index] = cell;
    grid->addWidget(cell);
  }
  layout->addLayout(grid);

  using Unit = InspectorSliderA11y::Unit;
  duration_ = new InspectorSlider(loc("Duration", "Transition duration slider"), {0, 2}, Unit::seconds, [this](double v) {
    state_.timelineTransitions.setInspectorSelectedTransitions(v);
    refresh();
  }, this);
  layout->addWidget(duration_);
  softness_ = new InspectorSlider(loc("Softness", "Transition softness slider"), {0, 1}, Unit::percent, [this](double v) {
    state_.timelineTransitions.setSelectedTransitionSoftness(v);
    refresh();
  }, this);
  layout->addWidget(softness_);

  direction_ = new QWidget(this);
  auto* directions = row(0);
  direction_->setLayout(directions);
  const QString directionTitle = loc("Direction", "Luma-cut direction");
  direction_->setAccessibleName(directionTitle);
  auto* directionLabel = plainLabel(directionTitle, direction_);
  directionLabel->setFont(captionFont());
  setTextColor(*directionLabel, QColor::fromRgbF(1, 1, 1, 0.7f));
  directions->addWidget(directionLabel);
  directions->addSpacing(6);
  directionPicker_ = segmentedPicker({loc("Lights first", "Luma-cut direction"), loc("Shadows first", "Luma-cut direction")},
                                     *directions, direction_);
  directions->addStretch();
  // idClicked reports clicks and not checks made from code, so refresh can set the picker without
  // writing the direction back. Id 0 means lights first here and in refresh, which must match the
  // order of the labels.
  connect(directionPicker_, &QButtonGroup::idClicked, this, [this](int id) {
    state_.timelineTransitions.setSelectedLumaCutDirection(id == 0 ? LumaCutDirection::lightsFirst
                                                                   : LumaCutDirection::shadowsFirst);
    refresh();
  });
  layout->addWidget(direction_);

  mask_ = new QWidget(this);
  auto* mask = column(mask_, 4);
  auto* shapes = row(0);
  maskShape_ = segmentedPicker({loc("Linear", "Transition mask shape"), loc("Radial", "Transition mask shape")}, *shapes, mask_);
  shapes->addStretch();
  mask->addLayout(shapes);
  // The new shape is derived from the mask on show, so a clip without a mask of its own starts
  // from the default one. Id 0 is linear, as in refresh.
  connect(maskShape_, &QButtonGroup::idClicked, this, [this](int id) {
    state_.timelineTransitions.setSelectedTransitionMask(
        shownMask().retargeted(id == 0 ? ClipMask::Kind::linear : ClipMask::Kind::radial));
    refresh();
  });
  // The controls receive functions instead of a mask, so each read asks for the mask of the clip
  // selected at that moment.
  maskControls_ = new InspectorClipMaskControls({[this] { return shownMask(); },
                                                 [this](const ClipMask& m) {
                                                   state_.timelineTransitions.setSelectedTransitionMask(m);
                                                   refresh();
                                                 }},
                                                mask_);
  mask->addWidget(maskControls_);
  adopt_ = flatButton(loc("Adopt grade mask", "Transition mask: copy the clip's local-grade window onto this wipe"), mask_);
  adopt_->setObjectName(QStringLiteral("inspector.transition.mask.adopt-grade"));
  connect(adopt_, &QPushButton::clicked, this, [this] {
    state_.timelineTransitions.adoptLocalGradeMaskOntoSelectedTransitions();
    refresh();
  });
  mask->addWidget(adopt_, 0, Qt::AlignLeft);
  mask->addWidget(supportingNote(
      loc("The wipe follows this shape — it belongs to the cut, not the grade.", "Transition mask explanation"), mask_));
  layout->addWidget(mask_);

  punch_ = new QWidget(this);
  auto* punch = column(punch_, 4);
  auto* punchButtons = row(10);
  pick_ = flatButton(loc("Set punch target", "Zoom punch target"), punch_);
  pick_->setObjectName(QStringLiteral("inspector.transition.punch.set-target"));
  // One button both starts and cancels: during a live pick for this clip a click ends it,
  // otherwise it begins one. Without a selected clip nothing starts.
  connect(pick_, &QPushButton::clicked, this, [this] {
    const auto clip = state_.selectedClip();
    if (state_.punchPick.isLivePicking(clip)) {
      state_.punchPick.cancel();
    } else if (clip) {
      // The preview has to be paused for the aiming click, and a pending pin target is dropped
      // first so that the two picks do not wait side by side.
      state_.playback().pause();
      state_.pinTarget.cancel();
      state_.punchPick.begin(clip->id);
    }
    refresh();
  });
  punchButtons->addWidget(pick_);
  reset_ = flatButton(loc("Reset punch target", "Zoom punch target"), punch_);
  reset_->setObjectName(QStringLiteral("inspector.transition.punch.reset"));
  connect(reset_, &QPushButton::clicked, this, [this] {
    if (const auto clip = state_.selectedClip()) {
      // Writes the centre, 0.5 on both axes, then ends a running pick so that a later click in the
      // preview does not replace it.
      state_.timelineTransitions.setZoomPunchAnchor(clip->id, 0.5, 0.5);
      state_.punchPick.cancel();
    }
    refresh();
  });
  punchButtons->addWidget(reset_);
  punchButtons->addStretch();
  punch->addLayout(punchButtons);
  punch->addWidget(supportingNote(loc("Click the paused preview to aim the punch at a point.", "Zoom punch target"), punch_));
  layout->addWidget(punch_);

  auto* actions = row(10);
  applyAll_ = flatButton(loc("Apply to all", "Transition action"), this);
  connect(applyAll_, &QPushButton::clicked, this, [this] {
    // Spreads the kind of the selected clip; without a selection the click just refreshes.
    if (const auto clip = state_.selectedClip()) state_.timelineTransitions.applyTransitionToAllCuts(clip->transitionKind);
    refresh();
  });
  actions->addWidget(applyAll_);
  clearAll_ = flatButton(loc("Clear all", "Transition action"), this);
  connect(clearAll_, &QPushButton::clicked, this, [this] {
    // Does not depend on the selection, which is why refresh leaves this button enabled.
    state_.timelineTransitions.clearAllTransitions();
    refresh();
  });
  actions->addWidget(clearAll_);
  actions->addStretch();
  layout->addLayout(actions);
  layout->addWidget(supportingNote(loc("Tap a transition for the cut after this clip. ‘Apply to all’ sets every cut (great for "
                                       "reels). 0 = hard cut.",
                                       "Transition explanation"),
                                   this));
  refresh();
}

// Returns a usable mask in every case: the clip's own, or the radial default when there is no clip
// or it has no mask. The default is for display and as a starting point and is not stored by this
// call.
ClipMask InspectorTransitionSection::shownMask() const {
  const auto clip = state_.selectedClip();
  return clip && clip->transitionMask ? *clip->transitionMask : defaultTransitionMask();
}

bool InspectorTransitionSection::isCellActive(TransitionKind kind) const {
  return static_cast<TransitionCell*>(cells_[static_cast<std::size_t>(kind)])->isActive();
}

// Derives all the controls from one reading of the selected clip. Rows the kind does not use are
// hidden, while the duration stays visible and is merely disabled when there is no transition.
void InspectorTransitionSection::refresh() {
  const auto clip = state_.selectedClip();
  const bool has = clip && clip->transitionToNext.has_value();
  // The test of has comes first, so the clip is not read when none is selected.
  const auto live = [&](bool (*uses)(TransitionKind)) { return has && uses(clip->transitionKind); };
  // A clip has a kind even without a transition, so has is tested too; without one, no cell is
  // lit.
  for (const auto kind : allTransitionKinds())
    static_cast<TransitionCell*>(cells_[static_cast<std::size_t>(kind)])->setActive(has && clip->transitionKind == kind);

  duration_->setValue(has ? clip->transitionToNext->cmTime().seconds() : 0);
  enableIf(*duration_, has);
  showIf(*softness_, live(usesSoftness));
  // Falls back to 0.25 when the clip holds no softness. The slider is filled even while hidden, so
  // it is right when its row appears.
  softness_->setValue(clip && clip->transitionSoftness ? *clip->transitionSoftness : kSoftnessDefault);
  enableIf(*softness_, has);
  showIf(*direction_, live(usesLumaDirection));
  const auto direction = clip && clip->lumaCutDirection ? *clip->lumaCutDirection : LumaCutDirection::lightsFirst;
  setCheckedID(*directionPicker_, direction == LumaCutDirection::lightsFirst ? 0 : 1);
  enableIf(*direction_, has);
  showIf(*mask_, live(usesMaskGeometry));
  enableIf(*mask_, has);
  // Skipped while the mask rows are hidden; they are filled on the refresh that shows them.
  if (live(usesMaskGeometry)) {
    setCheckedID(*maskShape_, shownMask().kind() == ClipMask::Kind::linear ? 0 : 1);
    maskControls_->refresh();
    enableIf(*adopt_, state_.timelineTransitions.canAdoptLocalGradeMaskOntoSelectedTransitions());
  }
  showIf(*punch_, live(usesPunchAnchor));
  // Uses the same test as the button's click handler, so the label tells what the next click will
  // do.
  const QString pickText = state_.punchPick.isLivePicking(clip) ? loc("Cancel punch target", "Zoom punch target")
                                                                : loc("Set punch target", "Zoom punch target");
  if (pick_->text() != pickText) pick_->setText(pickText);
  // Can be reset once an anchor is stored, whether or not the clip has a transition.
  enableIf(*reset_, clip && clip->zoomPunchAnchor.has_value());
  enableIf(*applyAll_, has);
}

}  // namespace tamrin
