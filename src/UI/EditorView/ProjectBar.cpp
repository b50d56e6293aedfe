/*
 * Lays out the project's row of pills and keeps their texts, enabled states and popovers in step
 * with the editor view. A click on a popover pill only toggles a flag in the view; refresh() then
 * compares each flag with the popover recorded beside it and opens or closes that popover. In the
 * other direction, a popover that gets hidden clears its flag through a callback. The flag
 * therefore decides what is open, and refresh() has to run after a change of state or flag before
 * the bar shows it.
 */
#include "UI/EditorView/ProjectBar.h"

#include <QActionGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Document/FrameRatePreset.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/EditorView/ProjectFrameRatePill.h"

namespace tamrin {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The colour goes into the style sheet as #AARRGGBB, because the plain name() would drop the
// alpha: white at alpha 40 becomes #28ffffff.
QFrame* divider(QWidget* parent, int height, bool hairline) {
  auto* line = new QFrame(parent);
  line->setFixedSize(1, height);
  const QColor colour = hairline ? toQColor(ChromeTones::color(ChromeTone::hairline, false)) : QColor(255, 255, 255, 40);
  line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour.name(QColor::HexArgb)));
  return line;
}

// A popover: a window of its own that closes on a click outside or Escape. It takes the height
// of the rows it shows, also when rows come and go while it is open.
class Popover : public QFrame {
 public:
  Popover(QWidget* anchor, QWidget* content, std::function<void()> dismissed)
      : QFrame(anchor, Qt::Popup), anchor_(anchor), dismissed_(std::move(dismissed)) {
    // close() deletes the popover, and the QPointer in its PopoverPlace then turns null by itself,
    // which lets syncPopover() make a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own lies on no chrome surface: it takes the dark scheme and fills itself.
    setPalette(darkChromePalette(palette()));
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    content->setParent(this);
    column->addWidget(content);
    fit();
  }

 protected:
  // Rows that come or go post a LayoutRequest. The base class handles it first, then the window is
  // sized and placed again.
  bool event(QEvent* event) override {
    const bool handled = QFrame::event(event);
    if (event->type() == QEvent::LayoutRequest) fit();
    return handled;
  }
  // Runs however the popover goes away. The callback is emptied before it is called, so a hide
  // that comes back in through the cleared flag can't call it twice. Hiding alone deletes nothing;
  // close() is what brings WA_DeleteOnClose into effect.
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    if (auto dismissed = std::exchange(dismissed_, nullptr)) dismissed();
    close();
  }

 private:
  // Sizes the window first, since the placement depends on its height and width. With a pill at y
  // 1000, 28 high, a popover 300 high and room down to 1079, the place below starts at 1032 and
  // would end at 1332, so it moves up to 1000 - 4 - 300 = 696.
  void fit() {
    adjustSize();
    // Below the pill, above it when the screen has no room below.
    QPoint at = anchor_->mapToGlobal(QPoint(0, anchor_->height() + 4));
    if (const QScreen* screen = anchor_->screen()) {
      const QRect room = screen->availableGeometry();
      if (at.y() + height() > room.bottom()) at.setY(anchor_->mapToGlobal(QPoint(0, 0)).y() - 4 - height());
      // The inner max keeps the upper bound from falling under the lower one, which std::clamp
      // requires. A popover wider than the screen lines up with the left edge.
      at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    if (pos() != at) move(at);
  }

  QWidget* anchor_;
  std::function<void()> dismissed_;
};

}  // namespace

// The menu actions keep references to the view and its state, so both must outlive the bar's use
// of them.
ProjectBar::ProjectBar(EditorView& view, QWidget* parent) : QWidget(parent), view_(view) {
  using Flag = EditorView::Flag;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(8);
  auto pill = [this, row](const char* symbol, bool primary = false) {
    auto* made = new EditorPillButton(QString::fromLatin1(symbol), {}, primary, this);
    row->addWidget(made);
    return made;
  };
  // Ties a pill to a flag and to the maker of its popover's content. Nothing is built here:
  // syncPopover() calls the maker each time the popover opens.
  auto toggling = [this](EditorPillButton* made, Flag flag, EditorView::Slots::ContentMaker maker) {
    connect(made, &QToolButton::clicked, this, [this, flag] { view_.toggleFlag(flag); });
    popovers_.push_back({flag, made, std::move(maker), {}});
  };
  auto& state = view_.state();

  canvas_ = pill("aspectratio");
  auto* canvasMenu = new QMenu(canvas_);
  for (const auto preset : allAspectPresets())
    connect(canvasMenu->addAction(menuTitle(displayName(preset))), &QAction::triggered, this,
            [&state, preset] { state.setAspectPreset(preset); });
  canvasMenu->addSeparator();
  const std::pair<const char*, ClipTransform::FitMode> fits[] = {
      {"Fill all", ClipTransform::FitMode::fill}, {"Fit all", ClipTransform::FitMode::fit},
      {"Original", ClipTransform::FitMode::none}};
  // The init-capture copies the mode, as C++17 doesn't let a lambda capture a structured binding
  // by name.
  for (const auto& [title, mode] : fits)
    connect(canvasMenu->addAction(menuTitle(L10n::tr(title, {}, "Project canvas menu"))), &QAction::triggered, this,
            [&state, mode = mode] { state.fitAllClips(mode); });
  canvas_->setMenu(canvasMenu);
  canvas_->setPopupMode(QToolButton::InstantPopup);

  frameRate_ = new ProjectFrameRatePill(state, this);
  row->addWidget(frameRate_);

  colour_ = pill("paintpalette");
  auto* colourMenu = new QMenu(colour_);
  for (const auto target : allDeliveryTargets())
    connect(colourMenu->addAction(menuTitle(displayName(target))), &QAction::triggered, this,
            [&state, target] { state.modifyProject([target](VideoProject& project) { project.deliveryTarget = target; }); });
  colour_->setMenu(colourMenu);
  colour_->setPopupMode(QToolButton::InstantPopup);

  row->addWidget(divider(this, 16, false));
  // The makers are copied into popovers_ during construction, so a slot filled later has no effect
  // on these pills. The templates menu differs: its slot is read each time it opens.
  const auto& places = view_.viewSlots();
  beat_ = pill("metronome");
  toggling(beat_, Flag::showBeat, places.beatPopover);
  music_ = pill("music.note");
  toggling(music_, Flag::showMusic, places.musicPopover);
  captions_ = pill("captions.bubble");
  toggling(captions_, Flag::showCaptions, places.captionsPopover);
  progress_ = pill("chart.bar.fill");
  toggling(progress_, Flag::showProgress, places.progressPopover);
  editing_ = pill("slider.horizontal.3");
  // refresh() writes no text for this pill, so its label is set once here; the same holds for the
  // templates, trend cuts, Create Vizi and Export pills.
  editing_->setLabel(qs(L10n::tr("Editing", {}, "Editing controls pill")));
  toggling(editing_, Flag::showEditing, places.editingPopover);
  row->addWidget(divider(this, 14, true));

  templates_ = pill("rectangle.stack");
  templates_->setLabel(qs(L10n::tr("Templates", {}, "Template menu pill")));
  templatesMenu_ = new QMenu(templates_);
  // The entries depend on the template list: made each time the menu opens.
  connect(templatesMenu_, &QMenu::aboutToShow, this, [this] {
    templatesMenu_->clear();
    // A filled slot supplies the whole menu in place of the built-in entries below.
    if (view_.viewSlots().templatesMenu) {
      view_.viewSlots().templatesMenu(*templatesMenu_);
      return;
    }
    auto& vizi = view_.state();
    // The picker: one choice per bundled template, the selected one checked.
    auto* picker = templatesMenu_->addMenu(menuTitle(L10n::tr("Template", {}, "Template menu picker")));
    // An action group is exclusive by default, so checking one template unchecks the others.
    auto* choices = new QActionGroup(picker);
    const auto& templates = vizi.bundledTemplates();
    for (std::size_t index = 0; index < templates.size(); ++index) {
      auto* choice = picker->addAction(menuTitle(L10nDisplayNames::templateName(templates[index])));
      choice->setCheckable(true);
      choice->setChecked(static_cast<int>(index) == vizi.selectedTemplateIndex());
      choices->addAction(choice);
      connect(choice, &QAction::triggered, this,
              [&vizi, index] { vizi.autoVizi.setSelectedTemplateIndex(static_cast<int>(index)); });
    }
    connect(templatesMenu_->addAction(menuTitle(L10n::tr("Apply Template (⌥⌘T)", {}, "Template menu"))),
            &QAction::triggered, this, [&vizi] { vizi.autoVizi.applySelectedTemplate(); });
    connect(templatesMenu_->addAction(menuTitle(L10n::tr("Save as Template…", {}, "Template menu"))),
            &QAction::triggered, this, [&vizi] { vizi.autoVizi.presentSaveTemplatePanel(); });
    connect(templatesMenu_->addAction(menuTitle(L10n::tr("Load Template…", {}, "Template menu"))),
            &QAction::triggered, this, [&vizi] { vizi.autoVizi.presentLoadTemplatePanel(); });
  });
  templates_->setMenu(templatesMenu_);
  templates_->setPopupMode(QToolButton::InstantPopup);

  trendCuts_ = pill("flame");
  trendCuts_->setLabel(qs(L10n::tr("Trend Cuts", {}, "Project bar action")));
  // Sets the flag instead of toggling it, so a second click leaves it set. This flag has no entry
  // in popovers_, so refresh() opens nothing for it; Create Vizi works the same way.
  connect(trendCuts_, &QToolButton::clicked, this, [this] { view_.setFlag(Flag::showTrendGallery, true); });
  createVizi_ = pill("wand.and.stars", true);
  createVizi_->setLabel(qs(L10n::tr("Create Vizi", {}, "Project bar action")));
  connect(createVizi_, &QToolButton::clicked, this, [this] { view_.setFlag(Flag::showCreateVizi, true); });
  export_ = pill("square.and.arrow.up", true);
  export_->setLabel(qs(L10n::tr("Export", {}, "Project bar action")));
  toggling(export_, Flag::showExport, places.exportPopover);
  // Comes last because refresh() uses every pill pointer and walks the finished popovers_ list.
  refresh();
}

QWidget* ProjectBar::popover(EditorView::Flag flag) const {
  for (const auto& place : popovers_)
    if (place.flag == flag) return place.popover;
  return nullptr;
}

// Brings one popover in line with its flag. A popover needs a visible pill to anchor to; while the
// pill is hidden the flag stays set, and a later refresh() tries again.
void ProjectBar::syncPopover(PopoverPlace& place) {
  const bool wanted = view_.flag(place.flag);
  if (wanted && !place.popover && place.maker && place.pill->isVisible()) {
    const auto flag = place.flag;
    // The callback holds a guarded pointer and a copy of the flag, since it may run after the view
    // is gone and must not depend on the place reference.
    auto* popover = new Popover(place.pill, place.maker(nullptr), [view = QPointer<EditorView>(&view_), flag] {
      if (view) view->setFlag(flag, false);
    });
    // Recorded before show(), so a refresh() that runs while the window appears finds it and
    // doesn't open a second one.
    place.popover = popover;
    popover->show();
  } else if (!wanted && place.popover) {
    place.popover->close();
  }
}

void ProjectBar::refresh() {
  auto& state = view_.state();
  const VideoProject& project = state.project();
  auto setText = [](EditorPillButton* pill, const std::string& text) {
    const QString shown = qs(text);
    pill->setLabel(shown);
    // Written only on a difference, so a refresh that changes nothing sends assistive technologies
    // no name change.
    if (pill->accessibleName() != shown) pill->setAccessibleName(shown);
  };
  setText(canvas_, EditorViewRules::canvasPillText(project.renderWidth(), project.renderHeight()));
  setText(colour_, displayName(project.deliveryTarget));
  setText(beat_, EditorViewRules::beatPillText(project.beatGrid ? std::optional<double>(project.beatGrid->bpm)
                                                                : std::nullopt));
  setText(music_, EditorViewRules::musicPillText(project.music.has_value()));
  setText(captions_, EditorViewRules::captionsPillText(state.hasCaptions()));
  setText(progress_, EditorViewRules::progressPillText(state.hasProgressOverlay()));
  for (auto* fixed : {editing_, templates_, trendCuts_, createVizi_, export_})
    if (fixed->accessibleName() != fixed->text()) fixed->setAccessibleName(fixed->text());
  createVizi_->setEnabled(EditorViewRules::firstVideoTrackHoldsClip(project));
  export_->setEnabled(EditorViewRules::anyTrackHoldsClip(project));
  // This may also start a new footage measurement, when the project's first video source has
  // changed.
  frameRate_->refresh();
  for (auto& place : popovers_) syncPopover(place);
}

}  // namespace tamrin
