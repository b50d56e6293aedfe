/*
 * Builds one set of grade rows for the clip and a second for the local grade, and refills both
 * from the editor state. A change made in a control goes to a setter of the state and is followed
 * by refresh(), which reads the selected clip again and sets the controls from what it finds.
 * refresh() also decides whether the local block exists: it is built when the clip has a local
 * grade and deleted when it has none. The same builder and the same refill serve both sets, told
 * apart by a flag fixed at build time.
 */
#include "UI/Inspector/InspectorGradeSection.h"

#include <QButtonGroup>
#include <QLabel>
#include <QVBoxLayout>

#include "UI/Inspector/InspectorClipMaskControls.h"
#include "UI/Inspector/InspectorHSLSection.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorToneCurveSection.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

using Unit = InspectorSliderA11y::Unit;

// One slider of the table below. The member pointer serves both directions: the state's setters
// take it to write a value, and refreshGrade() reads the value through it.
struct GradeRow {
  std::string_view label;
  ViziState::GradeField field;
  double lower, upper;
  Unit unit;
};
// The position here is also the slider's index in GradeRows, for building and refilling alike, so
// a row added or moved has to fit the size of that array.
constexpr std::array<GradeRow, 4> kGradeRows{{{"Exposure", &GlobalAdjustments::exposureEV, -2, 2, Unit::stops},
                                              {"Contrast", &GlobalAdjustments::contrast, -1, 1, Unit::decimal},
                                              {"Saturation", &GlobalAdjustments::saturation, -1, 1, Unit::decimal},
                                              {"Temperature", &GlobalAdjustments::temperature, -1, 1, Unit::decimal}}};

// Shape picker ids: None, Linear, Radial.
int shapeID(const std::optional<ClipLocalGrade>& local) {
  // Without a local grade the id is 0. A linear mask gives 1, and a mask of any other kind gives
  // 2.
  if (!local) return 0;
  return local->mask.kind() == ClipMask::Kind::linear ? 1 : 2;
}

// A clip without a grade shows a default-constructed curve.
ToneCurve curveOf(const std::optional<GlobalAdjustments>& grade) {
  return grade ? grade->toneCurve().normalized() : ToneCurve{};
}

}  // namespace

InspectorGradeSection::InspectorGradeSection(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* layout = column(this, 6);
  layout->addWidget(sectionTitle(loc("Grade", "Color grade heading"), this));
  clip_ = buildGrade(this, *layout, false);

  auto* rule = divider(this);
  layout->addSpacing(2);
  layout->addWidget(rule);
  layout->addSpacing(2);
  layout->addWidget(supportingNote(loc("Shape", "Local grade mask shape"), this));
  auto* shapes = row(0);
  shape_ = segmentedPicker({loc("None", "Local grade mask shape"), loc("Linear", "Local grade mask shape"),
                            loc("Radial", "Local grade mask shape")},
                           *shapes, this);
  shapes->addStretch();
  layout->addLayout(shapes);
  // idClicked comes from a click and not from checking a button in code, so setCheckedID() in
  // refresh() doesn't write the shape back to the state. Id 0 sends an empty kind, 1 linear and 2
  // radial.
  connect(shape_, &QButtonGroup::idClicked, this, [this](int id) {
    const std::optional<ClipMask::Kind> kind =
        id == 0 ? std::nullopt : std::optional(id == 1 ? ClipMask::Kind::linear : ClipMask::Kind::radial);
    state_.setLocalGradeShape(kind);
    refresh();
  });
  layout->addWidget(supportingNote(
      loc("Effects are not masked — they run on the whole frame after the grade.", "Local grade effects caption"), this));
  // This empty host stays in the layout for good and keeps the place below the caption, so the
  // local block can come and go without disturbing the rows above.
  localHost_ = new QWidget(this);
  column(localHost_, 0);
  layout->addWidget(localHost_);
  // Has to come last: it uses the clip rows, the shape picker and the host, and builds the local
  // block at once if the clip already has a local grade.
  refresh();
}

InspectorGradeSection::~InspectorGradeSection() = default;

// Creates the rows as children of `owner`, so they are deleted with it. The callbacks keep their
// own copy of `local`, which sends each change to the clip grade or the local grade. No values are
// set here; refreshGrade() does that.
InspectorGradeSection::GradeRows InspectorGradeSection::buildGrade(QWidget* owner, QLayout& into, bool local) {
  GradeRows rows;
  for (std::size_t i = 0; i < kGradeRows.size(); ++i) {
    const auto& entry = kGradeRows[i];
    rows.sliders[i] = new InspectorSlider(loc(entry.label, "Color grade slider"), {entry.lower, entry.upper}, entry.unit,
                                          [this, local, field = entry.field](double v) {
                                            if (local) state_.setLocalGrade(field, v);
                                            else state_.setInspectorGrade(field, v);
                                            refresh();
                                          },
                                          owner);
    into.addWidget(rows.sliders[i]);
  }
  rows.curve = new InspectorToneCurveSection(
      [this, local](const ToneCurve& curve) {
        if (local) state_.setLocalGradeToneCurve(curve);
        else state_.setInspectorToneCurve(curve);
        refresh();
      },
      owner);
  into.addWidget(rows.curve);
  rows.mixer = new InspectorHSLSection(
      [this, local](InspectorHSLSection::Field field, HSLAdjustments::Band band, double v) {
        if (local) state_.setLocalGradeHSL(field, band, v);
        else state_.setInspectorHSL(field, band, v);
        refresh();
      },
      owner);
  into.addWidget(rows.mixer);
  return rows;
}

// Called from refresh() while localBlock_ is null. It only creates the controls, and the caller
// fills them straight afterwards.
void InspectorGradeSection::buildLocalBlock() {
  localBlock_ = new QWidget(localHost_);
  auto* layout = column(localBlock_, 6);
  mask_ = new InspectorClipMaskControls(
      {[this] {
         // Asks the state on each call instead of keeping a mask. If the local grade is gone, the
         // controls still get a valid mask, the default linear one.
         const auto local = state_.selectedClipLocalGrade();
         return local ? local->mask : ClipMask::defaultMask(ClipMask::Kind::linear);
       },
       [this](const ClipMask& mask) {
         state_.updateLocalGradeMask([&mask](ClipMask& stored) { stored = mask; });
         refresh();
       }},
      localBlock_);
  layout->addWidget(mask_);
  layout->addWidget(sectionTitle(loc("Inside the mask", "Local grade sliders heading"), localBlock_));
  local_ = buildGrade(localBlock_, *layout, true);
  localHost_->layout()->addWidget(localBlock_);
}

// An absent grade shows as neutral: 0 on each slider, the default curve and a default HSL map.
void InspectorGradeSection::refreshGrade(const GradeRows& rows, const std::optional<GlobalAdjustments>& grade) {
  for (std::size_t i = 0; i < kGradeRows.size(); ++i) rows.sliders[i]->setValue(grade ? (*grade).*(kGradeRows[i].field) : 0);
  rows.curve->refresh(curveOf(grade), grade && grade->hasHistoricalToneCorrection());
  rows.mixer->refresh(grade ? grade->hsl() : HSLAdjustments{});
}

void InspectorGradeSection::refresh() {
  const auto clip = state_.selectedClip();
  refreshGrade(clip_, clip ? std::optional(clip->color().grade) : std::nullopt);
  const auto local = clip ? clip->color().localGrade : std::nullopt;
  setCheckedID(*shape_, shapeID(local));
  // Deleting the block takes its child controls with it, so the mask pointer and the local rows
  // have to be cleared in the same step. The null localBlock_ then lets a later local grade build
  // a new block.
  if (!local && localBlock_) {
    delete localBlock_;
    localBlock_ = nullptr;
    mask_ = nullptr;
    local_ = {};
  }
  if (!local) return;
  if (!localBlock_) buildLocalBlock();
  mask_->refresh();
  refreshGrade(local_, local->grade);
}

}  // namespace tamrin
