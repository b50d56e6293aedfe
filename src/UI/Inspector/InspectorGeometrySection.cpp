/*
 * Edits a clip's placement, crop and motion keyframes in three blocks of one column. Control
 * handlers write to the editor state or the crop preview and leave their own widgets alone;
 * refresh then reads the state and sets every block from it. Crop edits all pass through sendCrop,
 * which also carries the undo choice. Keyframe rows are windowed: refresh records which keys are
 * visible, and the row list asks bindKeyframeRow to fill a widget for a position in that record.
 */
#include "UI/Inspector/InspectorGeometrySection.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

#include "Editor/ViziState.h"
#include "UI/Inspector/InspectorWidgets.h"
#include "Localization/L10n.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"
#include "Playback/PlaybackController.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorWindowedRows.h"

namespace tamrin {

namespace {

using Field = ClipTransform::ReframeField;
using Edge = ClipTransform::CropEdge;
using Shape = ClipTransform::CropAspect;
using FitMode = ClipTransform::FitMode;
using C = InspectorSlider::Unit;

// In these four tables the position of a value is also its place in the menu. Labels are added in
// table order, handlers index the table with the chosen row, and indexOf goes the other way, so
// reordering a table moves the menu along with it.
constexpr std::array<FitMode, 4> kFitModes{FitMode::none, FitMode::fit, FitMode::fill, FitMode::stretch};
constexpr std::array<KenBurnsPreset, 5> kMotions{KenBurnsPreset::none, KenBurnsPreset::zoomIn, KenBurnsPreset::zoomOut,
                                                 KenBurnsPreset::panLeft, KenBurnsPreset::panRight};
constexpr std::array<Shape, 4> kCropShapes{Shape::portrait9x16, Shape::square1x1, Shape::portrait4x5,
                                         Shape::landscape16x9};
constexpr std::array<KeyframeEasing, 4> kEasings{KeyframeEasing::linear, KeyframeEasing::easeIn,
                                                 KeyframeEasing::easeOut, KeyframeEasing::easeInOut};

using InspectorControls::loc;

using InspectorWidgets::divider;

// Gives the table position of a value, so FitMode::fill is 2 in kFitModes. A value that is not in
// the table gives 0, which makes the menu show its first entry.
template <class T, std::size_t N>
int indexOf(const std::array<T, N>& values, T value) {
  const auto it = std::find(values.begin(), values.end(), value);
  return it == values.end() ? 0 : static_cast<int>(it - values.begin());
}

std::vector<std::string> easingNames() {
  std::vector<std::string> names;
  for (auto e : kEasings) names.push_back(displayName(e));
  return names;
}

// A combo box has no call of its own to disable one entry, so this goes through the standard item
// model that it uses by default. With another model, or a row out of range, nothing happens.
void setItemEnabled(QComboBox& box, int row, bool enabled) {
  auto* model = qobject_cast<QStandardItemModel*>(box.model());
  if (!model) return;
  auto* item = model->item(row);
  if (item && item->isEnabled() != enabled) item->setEnabled(enabled);
}

// What the crop block shows of the selected video clips, read in one pass over the tracks: a
// lookup per clip would make each step of a drag over a large selection quadratic.
struct CropTargetSummary {
  bool sizeUnknown = false;           // some clip's source size is not known
  bool lockedShapeUnmeasured = false;  // ... and that clip keeps a locked shape
  // One flag per entry of kCropShapes, set when at least one selected clip with a known size
  // cannot host that shape.
  std::array<bool, kCropShapes.size()> refused{};
};

CropTargetSummary summariseCropTargets(const ViziState& state) {
  CropTargetSummary out;
  const auto& selected = state.selectedClipIDs();
  // With nothing selected the flags stay false, so no shape is refused and no measuring is
  // offered.
  if (selected.empty()) return out;
  for (const auto& track : state.project().tracks) {
    if (!accepts(InspectorBatchDomain::videoOnly, track)) continue;
    for (const auto& clip : track.clips) {
      if (!selected.contains(clip.id)) continue;
      // Two different sizes are asked for. The clip's own displaySize decides whether measuring is
      // offered, while clipSourceSize from the state decides the shape tests and the slider lock.
      // A clip may lack the first and still be tested against the shapes with the second.
      if (!clip.displaySize()) out.sizeUnknown = true;
      const auto size = state.clipSourceSize(clip);
      if (!size) {
        if (clip.transform().cropAspect) out.lockedShapeUnmeasured = true;
        continue;
      }
      for (std::size_t i = 0; i < kCropShapes.size(); ++i) {
        if (!ClipTransform::canHost(kCropShapes[i], *size)) out.refused[i] = true;
      }
    }
  }
  return out;
}

}  // namespace

// Builds every widget once; later changes of selection only set values, texts, visibility and
// enabled state. The state and the playback controller are kept by the base class and used by the
// handlers for as long as the section lives.
InspectorGeometrySection::InspectorGeometrySection(ViziState& state, PlaybackController& playback,
                                                   FitModeBinding fitMode, QWidget* parent)
    : InspectorObservingSection(state, playback, parent), fitMode_(std::move(fitMode)) {
  setObjectName(QStringLiteral("inspector.geometry"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(InspectorControls::heading(loc("Frame", "Clip frame heading"), this));

  auto* pickers = new QHBoxLayout;
  pickers->setSpacing(6);
  std::vector<std::string> fits;
  for (auto m : kFitModes) fits.push_back(displayName(m));
  fitPicker_ = InspectorControls::menu(fits, this, [this](int row) {
    fitMode_.set(kFitModes[static_cast<std::size_t>(row)]);
    refreshNow();
  });
  fitPicker_->setAccessibleName(QString::fromStdString(loc("Fit", "Clip fit picker")));
  std::vector<std::string> motions;
  for (auto m : kMotions) motions.push_back(displayName(m));
  motionPicker_ = InspectorControls::menu(motions, this, [this](int row) {
    state_.setInspectorClipMotion(kMotions[static_cast<std::size_t>(row)]);
    refreshNow();
  });
  motionPicker_->setAccessibleName(QString::fromStdString(loc("Motion", "Clip motion picker")));
  pickers->addWidget(fitPicker_);
  pickers->addWidget(motionPicker_);
  column->addLayout(pickers);

  geometryGroup_ = new QWidget(this);
  auto* group = new QVBoxLayout(geometryGroup_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(6);
  struct Row {
    Field field;
    const char* label;
    double min, max;
    C unit;
  };
  const Row rows[] = {{Field::scale, "Zoom", 0.25, 4, C::multiplier},
                      {Field::offsetX, "Pan X", -0.5, 0.5, C::percent},
                      {Field::offsetY, "Pan Y", -0.5, 0.5, C::percent},
                      {Field::rotationDegrees, "Rotate", -180, 180, C::degrees}};
  for (const auto& r : rows) {
    const Field field = r.field;
    auto* slider = new InspectorSlider(
        QString::fromStdString(loc(r.label, "Clip framing slider")), {r.min, r.max}, r.unit,
        [this, field](double value) {
          // Only zoom is limited here, to the range of its slider: 5 would be passed on as 4, and
          // 0.1 as 0.25. Pan and rotation go on as the slider reports them.
          if (field == Field::scale) value = std::clamp(value, 0.25, 4.0);
          state_.setInspectorClipGeometry(field, value);
          refreshNow();
        },
        geometryGroup_);
    // The slot is the numeric value of the field. Refresh fills slots 0 to 3 with scale,
    // horizontal offset, vertical offset and rotation, so the enum must keep that order.
    geometry_[static_cast<std::size_t>(field)] = slider;
    group->addWidget(slider);
  }
  geometryGroup_->setGraphicsEffect(new QGraphicsOpacityEffect(geometryGroup_));
  column->addWidget(geometryGroup_);
  explanation_ = InspectorControls::caption({}, this);
  column->addWidget(explanation_);
  column->addWidget(divider(this));

  // Crop block.
  auto* cropHeader = new QHBoxLayout;
  cropHeader->addWidget(InspectorControls::heading(loc("Crop", "Clip crop heading"), this));
  cropHeader->addStretch(1);
  handleButton_ = InspectorControls::button(loc("Adjust crop", "Clip crop action"), this, [this] {
    // Works as a toggle on the preview's state. If a clip is already suspended for cropping, the
    // suspension ends, whichever clip is selected now; otherwise it starts for the selected clip,
    // and without one nothing changes.
    if (playback_.cropSuspendedClipID.value()) {
      state_.setCropPreviewSuspension(std::nullopt);
    } else if (const auto id = state_.selectedClipID()) {
      state_.setCropPreviewSuspension(*id);
    }
    refreshNow();
  });
  auto* reset = InspectorControls::button(loc("Reset crop", "Clip crop action"), this, [this] {
    sendCrop(ClipTransform::CropRequest::reset(), true);
  });
  cropHeader->addWidget(handleButton_);
  cropHeader->addWidget(reset);
  column->addLayout(cropHeader);
  std::vector<std::string> shapes{loc("Free", "Clip crop aspect")};
  for (auto a : kCropShapes) shapes.push_back(displayName(a));
  shapePicker_ = InspectorControls::menu(shapes, this, [this](int row) {
    ClipTransform::CropRequest request;
    // Row 0 is the free shape, so the menu runs one ahead of kCropShapes: row 1 locks
    // kCropShapes[0], the 9x16 portrait. Refresh adds the one back when it shows the current
    // shape.
    request.aspect = row == 0 ? ClipTransform::AspectUpdate::free()
                              : ClipTransform::AspectUpdate::locked(kCropShapes[static_cast<std::size_t>(row - 1)]);
    sendCrop(request, true);
  });
  shapePicker_->setAccessibleName(QString::fromStdString(loc("Crop", "Clip crop heading")));
  column->addWidget(shapePicker_);
  cropSliders_ = new QWidget(this);
  auto* cropColumn = new QVBoxLayout(cropSliders_);
  cropColumn->setContentsMargins(0, 0, 0, 0);
  cropColumn->setSpacing(4);
  const std::pair<Edge, const char*> edges[] = {
      {Edge::left, "Crop Left"}, {Edge::right, "Crop Right"}, {Edge::top, "Crop Top"}, {Edge::bottom, "Crop Bottom"}};
  for (const auto& [edge, label] : edges) {
    const Edge e = edge;
    // Slider changes pass false for a separate undo step, where the reset button and the shape
    // menu pass true. A drag can send many values, while those two send one finished change each.
    auto* slider = new InspectorSlider(
        QString::fromStdString(loc(label, "Clip crop slider")), {0, 0.98}, C::percent,
        [this, e](double value) { sendCrop(ClipTransform::CropRequest::edge(e, value), false); }, cropSliders_);
    // Slots follow the numeric value of the edge. Refresh expects left, right, top and bottom in
    // slots 0 to 3.
    crop_[static_cast<std::size_t>(edge)] = slider;
    cropColumn->addWidget(slider);
  }
  column->addWidget(cropSliders_);
  measureAgain_ = InspectorControls::button(loc("Measure again", "Clip crop action"), this, [this] {
    // Goes through all selected video clips, including those whose size is already known.
    for (const auto& id : cropTargets()) state_.stampSourceNaturalSize(id);
  });
  column->addWidget(measureAgain_);
  cropHint_ = InspectorControls::caption({}, this);
  column->addWidget(cropHint_);
  column->addWidget(divider(this));

  // Keyframe panel.
  auto* keyHeader = new QHBoxLayout;
  keyHeader->addWidget(InspectorControls::heading(loc("Keyframes", "Motion keyframe heading"), this));
  keyHeader->addStretch(1);
  keyHeader->addWidget(InspectorControls::button(loc("Add @ playhead", "Motion keyframe action"), this, [this] {
    state_.addTransformKeyframeAtPlayhead();
    refreshNow();
  }));
  column->addLayout(keyHeader);
  // The first callback builds an empty row and the second fills it for a given position. Building
  // must not depend on a key, because the same widget can be bound to different keys over time.
  keyframeRows_ = new InspectorWindowedRows(
      8,
      [this](QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* time = InspectorControls::caption({}, row);
        time->setWordWrap(false);
        time->setFixedWidth(42);
        time->setObjectName(QStringLiteral("time"));
        auto* easing = InspectorControls::menu(easingNames(), row, [this, row](int choice) {
          // The key index is read from the row when the choice is made. Capturing it when the row
          // is built would leave the handler pointing at an old key after a rebind.
          const auto index = row->property("keyIndex").toLongLong();
          state_.setKeyframeEasing(index, kEasings[static_cast<std::size_t>(choice)]);
          refreshNow();
        });
        easing->setObjectName(QStringLiteral("easing"));
        auto* trash = new QPushButton(chromeSymbol(QStringLiteral("trash")), {}, row);
        trash->setObjectName(QStringLiteral("remove"));
        trash->setFlat(true);
        // The row is the context object, so the connection ends when the row is destroyed.
        connect(trash, &QPushButton::clicked, row, [this, row] {
          state_.removeTransformKeyframe(row->property("keyIndex").toLongLong());
          refreshNow();
        });
        line->addWidget(time);
        line->addWidget(easing);
        line->addStretch(1);
        line->addWidget(trash);
        return row;
      },
      [this](QWidget& row, std::size_t index) { bindKeyframeRow(row, index); }, this);
  column->addWidget(keyframeRows_);
  clearKeyframes_ = InspectorControls::button(loc("Clear keyframes", "Motion keyframe action"), this, [this] {
    state_.clearTransformKeyframes();
    refreshNow();
  });
  column->addWidget(clearKeyframes_);
  keyedExplanation_ = InspectorControls::caption(
      loc("Set Zoom/Pan/Rotate, move the playhead, then ‘Add @ playhead’. Keyframes supersede the Motion preset.",
         "Motion keyframe explanation"),
      this);
  column->addWidget(keyedExplanation_);
  convert_ = InspectorControls::button(loc("Convert motion to keyframes", "Motion keyframe action"), this, [this] {
    state_.promoteKenBurnsToKeyframes();
    refreshNow();
  });
  column->addWidget(convert_);
  unkeyedExplanation_ = InspectorControls::caption(
      loc("Multi-point Zoom/Pan/Rotate animation. Add a keyframe at the playhead to begin.", "Motion keyframe explanation"),
      this);
  column->addWidget(unkeyedExplanation_);
  // Must stay last, since refresh dereferences nearly every widget created above.
  refresh();
}

// Having no clip counts as locked, as does a clip whose fit mode is none. The mode is read from
// the clip itself and not through the binding.
bool InspectorGeometrySection::isLocked() const {
  const auto clip = state_.selectedClip();
  return !clip || clip->transform().fitMode == FitMode::none;
}

std::vector<platform::UUID> InspectorGeometrySection::cropTargets() const {
  return state_.orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt);
}

bool InspectorGeometrySection::cropNeedsRetry() const { return summariseCropTargets(state_).sizeUnknown; }

// The first reason that applies wins: an unknown size, then any rotation other than exactly zero,
// then a clip whose crop handles cannot be used at present. With no clip selected the handle test
// is skipped, and the general help is shown unless an earlier reason applied.
std::string InspectorGeometrySection::cropHint(bool blocked) const {
  if (blocked) return loc("A clip's source size is not known — the crop shapes need it.", "Clip crop explanation");
  if (state_.currentEditTransform().rotationDegrees != 0) {
    return loc("Rotated clips crop with the sliders; the preview handles need an upright picture.",
              "Clip crop explanation");
  }
  if (const auto id = state_.selectedClipID(); id && !state_.canAdjustCrop(*id)) {
    return loc("The handles need the clip alone on screen — move the playhead off the transition.",
              "Clip crop explanation");
  }
  return loc("Crop removes source edges before Fit / Fill place what is left. Pick a shape to lock the ratio.",
            "Clip crop explanation");
}

// The request goes to the state before the refresh, so the sliders and the shape menu show the
// crop that was stored, which may differ from the one requested.
void InspectorGeometrySection::sendCrop(const ClipTransform::CropRequest& request, bool ownUndoStep) {
  state_.applyCropRequest(request, std::nullopt, ownUndoStep);
  refreshNow();
}

// Maps a position in the list to a key in two steps, because the list shows visible keys only. If
// the visible indices are 2 and 5, position 1 leads to key 5, and 5 is what the row stores for its
// handlers. A position or index past the end leaves the row as it was.
void InspectorGeometrySection::bindKeyframeRow(QWidget& row, std::size_t index) {
  if (!shownKeys_ || index >= visibleKeyIndices_.size()) return;
  const std::size_t trackIndex = visibleKeyIndices_[index];
  const auto& keys = shownKeys_->keyframes();
  if (trackIndex >= keys.size()) return;
  const auto& key = keys[trackIndex];
  // Stored as a 64-bit integer to match the toLongLong reads in the easing and remove handlers. It
  // is the index in the full track, which the editing calls expect.
  row.setProperty("keyIndex", static_cast<qlonglong>(trackIndex));
  InspectorControls::setText(*row.findChild<QLabel*>(QStringLiteral("time")),
                             formatString("%.2fs", {FormatArg(key.time.cmTime().seconds())}, NumberSymbols()));
  InspectorControls::setMenuIndex(*row.findChild<QComboBox*>(QStringLiteral("easing")), indexOf(kEasings, key.easing));
}

// Copies the state into the widgets from top to bottom. The slider values come from the current
// edit transform, while locking and the keyframe list come from the selected clip.
void InspectorGeometrySection::refresh() {
  const auto clip = state_.selectedClip();
  const auto shown = state_.currentEditTransform();
  const bool locked = !clip || clip->transform().fitMode == FitMode::none;

  InspectorControls::setMenuIndex(*fitPicker_, indexOf(kFitModes, fitMode_.get()));
  InspectorControls::setMenuIndex(*motionPicker_, indexOf(kMotions, state_.selectedClipMotion()));
  geometry_[0]->setValue(shown.scale);
  geometry_[1]->setValue(shown.offsetX);
  geometry_[2]->setValue(shown.offsetY);
  geometry_[3]->setValue(shown.rotationDegrees);
  geometryGroup_->setEnabled(!locked);
  // The cast relies on the opacity effect that the constructor gave this group.
  static_cast<QGraphicsOpacityEffect*>(geometryGroup_->graphicsEffect())->setOpacity(locked ? 0.4 : 1.0);
  InspectorControls::setText(
      *explanation_,
      locked ? loc("Original = native size. Pick Fit or Fill to reposition/zoom into the project frame.",
                  "Clip framing explanation")
             : loc("Fill crops to fill the frame, Fit letterboxes. Zoom / Pan / Rotate reframe within it, Crop cuts the "
                  "source edges away first.",
                  "Clip framing explanation"));

  // Crop block.
  const auto targets = summariseCropTargets(state_);
  const bool suspended = playback_.cropSuspendedClipID.value().has_value();
  const bool needsRetry = targets.sizeUnknown;
  const bool hasUnmeasured = targets.lockedShapeUnmeasured;
  const auto selectedID = state_.selectedClipID();
  handleButton_->setText(QString::fromStdString(suspended ? loc("Done", "Clip crop action")
                                                          : loc("Adjust crop", "Clip crop action")));
  handleButton_->setAccessibleName(handleButton_->text());
  // Stays enabled during a suspension even if the clip can no longer be adjusted, so that the user
  // can always press Done.
  handleButton_->setEnabled(suspended || (selectedID && state_.canAdjustCrop(*selectedID)));
  InspectorControls::setMenuIndex(*shapePicker_, shown.cropAspect ? indexOf(kCropShapes, *shown.cropAspect) + 1 : 0);
  for (std::size_t i = 0; i < kCropShapes.size(); ++i) {
    // Entry i of the table is row i + 1 of the menu. Row 0, the free shape, is not touched and so
    // remains available.
    setItemEnabled(*shapePicker_, static_cast<int>(i + 1), !shapeEntryIsDisabled(needsRetry, targets.refused[i]));
  }
  crop_[0]->setValue(shown.cropLeft);
  crop_[1]->setValue(shown.cropRight);
  crop_[2]->setValue(shown.cropTop);
  crop_[3]->setValue(shown.cropBottom);
  // Turned off when a selected clip keeps a locked shape but has no source size. A clip of unknown
  // size with a free crop does not block the sliders.
  cropSliders_->setEnabled(!hasUnmeasured);
  measureAgain_->setVisible(needsRetry);
  InspectorControls::setText(*cropHint_, cropHint(needsRetry));

  // Keyframe panel.
  const bool keyed = clip && clip->transformKeyframes() && !clip->transformKeyframes()->isEmpty();
  // The indices and the shown track must both be renewed before setCount below, because binding a
  // row reads them. Left over from the previous clip, they would fill rows with that clip's keys.
  visibleKeyIndices_.clear();
  shownKeys_ = keyed ? clip->transformKeyframes() : std::nullopt;
  if (keyed) {
    // The index delivered with each key is its place in the whole track. Only keys that count as
    // visible for the clip's duration get a row.
    for (const auto& [index, key] : clip->transformKeyframes()->visibleKeyframes(clip->duration.cmTime())) {
      visibleKeyIndices_.push_back(index);
    }
  }
  keyframeRows_->setCount(visibleKeyIndices_.size());
  // Visibility depends on the track holding keys at all, not on one being visible. A track whose
  // keys are all out of view shows no rows but still offers the clear button.
  keyframeRows_->setVisible(keyed);
  clearKeyframes_->setVisible(keyed);
  keyedExplanation_->setVisible(keyed);
  convert_->setVisible(!keyed);
  // Conversion is offered only without keyframes, and it is disabled under the same rule as the
  // zoom and pan sliders.
  convert_->setEnabled(!locked);
  unkeyedExplanation_->setVisible(!keyed);
}

}  // namespace tamrin
