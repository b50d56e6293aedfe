/*
 * Shows the selected clip's name, picture-in-picture and enable buttons, framing and style
 * actions, and opens a popover for pasting a copied style. The widgets are built once, and refresh
 * brings them in line with the state. The popover's choices of components and scope live in the
 * panel, so each new popover starts from them and applyPaste reads them there. Every way of
 * closing the popover reports to the panel through its destructor.
 */
#include "UI/Inspector/InspectorClipCard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorFramingSection.h"
#include "UI/Inspector/InspectorView.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

constexpr std::string_view kHeaderTooltip = "Clip header tooltip";
constexpr std::string_view kVideoAnchor = "Select a video clip as the primary clip to edit video properties.";

QToolButton* iconButton(const QString& symbol, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(chromeSymbol(symbol));
  button->setIconSize(QSize(13, 13));
  // The name is kept as a property because an icon cannot tell which symbol it was made from;
  // setSymbol compares against it.
  button->setProperty("symbol", symbol);
  return button;
}

void setSymbol(QToolButton& button, const QString& symbol) {
  // An unchanged symbol keeps its icon, so repeated refreshes do not build it again.
  if (button.property("symbol").toString() == symbol) return;
  button.setProperty("symbol", symbol);
  button.setIcon(chromeSymbol(symbol));
}

// Writes only the texts that differ, so a refresh that changes nothing sends no needless tooltip
// or accessibility events.
void setTexts(QWidget& widget, const QString& tip, const QString& name, const QString& hint) {
  if (widget.toolTip() != tip) widget.setToolTip(tip);
  if (widget.accessibleName() != name) widget.setAccessibleName(name);
  if (widget.accessibleDescription() != hint) widget.setAccessibleDescription(hint);
}

// The paste popover: Return is its default (Apply); a dismissal tells the card once.
class PastePopover : public QWidget {
 public:
  PastePopover(QWidget* parent, std::function<void()> onDefault, std::function<void()> onClose)
      : QWidget(parent, Qt::Popup), onDefault_(std::move(onDefault)), onClose_(std::move(onClose)) {
    // Closing then also deletes the popover, which runs the destructor and with it the close
    // callback. Without this attribute a dismissed popover would merely be hidden, and the panel
    // would not hear of it.
    setAttribute(Qt::WA_DeleteOnClose);
    setPalette(darkChromePalette(palette()));
    setAutoFillBackground(true);
  }
  ~PastePopover() override {
    if (onClose_) onClose_();
  }

 protected:
  // A default button answers Return only inside a QDialog, and this is a plain widget, so the main
  // Return key and the keypad's Enter are both caught here. Other keys go on to QWidget, which
  // closes a popup on Escape.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      onDefault_();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> onDefault_;
  std::function<void()> onClose_;
};

}  // namespace

InspectorClipCard::InspectorClipCard(InspectorView& panel, ViziState& state, QWidget* parent)
    : QWidget(parent), panel_(panel), state_(state) {
  auto* layout = column(this, 8);
  layout->addWidget(sectionTitle(loc("Clip", "Inspector clip heading"), this));

  auto* header = row(6);
  nameBlock_ = new QWidget(this);
  auto* names = column(nameBlock_, 1);
  name_ = plainLabel(QString(), nameBlock_);
  name_->setFont(captionFont(true));
  setTextColor(*name_, QColor::fromRgbF(1, 1, 1, 0.85f));
  names->addWidget(name_);
  batch_ = plainLabel(QString(), nameBlock_);
  batch_->setFont(caption2Font());
  batch_->setWordWrap(true);
  setTextColor(*batch_, batch_->palette().color(QPalette::Highlight));
  names->addWidget(batch_);
  // The stretch gives the name block the spare width and keeps the icon buttons at the far end.
  header->addWidget(nameBlock_, 1);
  header->addSpacing(4);
  pip_ = iconButton(QStringLiteral("rectangle.inset.filled"), this);
  pip_->setObjectName(QStringLiteral("inspector.clip.pip"));
  connect(pip_, &QToolButton::clicked, this, [this] {
    state_.makeSelectedClipOverlay();
    panel_.refresh();
  });
  header->addWidget(pip_);
  enable_ = iconButton(QStringLiteral("eye.fill"), this);
  enable_->setObjectName(QStringLiteral("inspector.clip.enable"));
  connect(enable_, &QToolButton::clicked, this, [this] {
    state_.toggleInspectorSelectedClipsEnabled();
    panel_.refresh();
  });
  header->addWidget(enable_);
  layout->addLayout(header);

  // The section receives a getter and a setter instead of a clip, so each call works on whatever
  // is selected at that moment. Without a clip the mode reads as none.
  framing_ = new InspectorFramingSection(
      state_,
      {[this] {
         const auto clip = state_.selectedClip();
         return clip ? clip->transform().fitMode : ClipTransform::FitMode::none;
       },
       [this](ClipTransform::FitMode mode) { state_.setInspectorClipFitMode(mode); }},
      this);
  layout->addWidget(framing_);

  auto* style = row(6);
  copyStyle_ = new QPushButton(chromeSymbol(QStringLiteral("paintbrush")), loc("Copy Style", "Clip style action"), this);
  copyStyle_->setFont(caption2Font());
  copyStyle_->setToolTip(loc("Copy this clip's look & feel (colour, effects, transform, opacity, audio levels)",
                            "Clip style tooltip"));
  connect(copyStyle_, &QPushButton::clicked, this, [this] {
    state_.copySelectedClipStyle();
    panel_.refresh();
  });
  style->addWidget(copyStyle_);
  pasteStyle_ = new QPushButton(chromeSymbol(QStringLiteral("paintbrush.pointed")),
                                loc("Paste Style…", "Clip style action"), this);
  pasteStyle_->setFont(caption2Font());
  connect(pasteStyle_, &QPushButton::clicked, this, [this] { openPastePopover(); });
  style->addWidget(pasteStyle_);
  style->addStretch();
  layout->addLayout(style);
}

void InspectorClipCard::refresh() {
  const auto clip = state_.selectedClip();
  const std::size_t count = state_.selectedClipIDs().size();
  // True while the primary clip lies on a video track. Picture-in-picture, framing and copying a
  // style all depend on it.
  const bool anchored = state_.selectedClipTrackKind() == VideoTrack::Kind::video;
  const bool several = count >= 2;

  setText(*name_, qs(state_.selectedClipName()));
  // The words are formatted again only when the number changes; going from 3 clips to 1 and back
  // to 3 reuses them. While a single clip is selected the cached texts stay, but empty ones are
  // shown.
  if (several && count != wordedCount_) {
    wordedCount_ = count;
    batchSummary_ = qs(L10n::trf("%lld selected · compatible edits apply to all", std::nullopt,
                                 {static_cast<std::int64_t>(count)}, "Inspector batch selection summary"));
    batchHint_ = loc("Compatible Inspector edits apply to all selected clips. Clip-specific actions affect only the "
                     "primary clip.",
                     "Inspector batch selection accessibility hint");
  }
  setText(*batch_, several ? batchSummary_ : QString());
  showIf(*batch_, several);
  const QString batchHint = several ? batchHint_ : QString();
  if (nameBlock_->accessibleDescription() != batchHint) nameBlock_->setAccessibleDescription(batchHint);

  enableIf(*pip_, anchored);
  setTexts(*pip_,
           anchored ? loc("Make Picture-in-Picture (⌥⌘P)", kHeaderTooltip)
                    : loc("Select a base video clip to make it PiP", "Picture-in-Picture status"),
           loc("Make Picture-in-Picture", kHeaderTooltip),
           anchored ? QString() : loc(kVideoAnchor, "Inspector video-anchor requirement"));

  // No clip counts as enabled, which gives the open eye and the "Disable" wording. With several
  // clips selected, the primary one decides for all.
  const bool enabled = !clip || clip->isEnabled;
  setSymbol(*enable_, enabled ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash.fill"));
  QString help, label;
  // The tooltip text carries the keyboard shortcut; the accessible name leaves it out.
  if (several) {
    help = enabled ? loc("Disable selected clips (⌥⌘E)", kHeaderTooltip) : loc("Enable selected clips (⌥⌘E)", kHeaderTooltip);
    label = enabled ? loc("Disable selected clips", "Clip enable accessibility label")
                    : loc("Enable selected clips", "Clip enable accessibility label");
  } else {
    help = enabled ? loc("Disable clip (⌥⌘E)", kHeaderTooltip) : loc("Enable clip (⌥⌘E)", kHeaderTooltip);
    label = enabled ? loc("Disable Clip", "Clip enable accessibility label")
                    : loc("Enable Clip", "Clip enable accessibility label");
  }
  setTexts(*enable_, help, label, QString());

  framing_->refresh(anchored);
  enableIf(*copyStyle_, anchored);
  // Pasting does not depend on the anchor: the state alone decides whether there is a style to
  // paste.
  enableIf(*pasteStyle_, state_.canPasteStyle());
}

void InspectorClipCard::openPastePopover() {
  // The button and any other caller get nothing while a popover is open, so there is one at a
  // time.
  if (!state_.canPasteStyle() || popover_) return;
  // The matching call with false is made by the close callback passed in buildPastePopover.
  panel_.setShowPasteStyle(true);
  popover_ = buildPastePopover();
  // The size must be settled first, because the position is worked out from the height: a button
  // top at 500 and a height of 300 put the popover at 196, leaving a gap of 4.
  popover_->adjustSize();
  // Above the button, its arrow on the bottom edge.
  const QPoint anchor = pasteStyle_->mapToGlobal(QPoint(0, 0));
  popover_->move(anchor.x(), anchor.y() - popover_->height() - 4);
  popover_->show();
}

QWidget* InspectorClipCard::buildPastePopover() {
  auto* popover = new PastePopover(
      this, [this] { applyPaste(); }, [this] { panel_.setShowPasteStyle(false); });
  popover->setObjectName(QStringLiteral("inspector.pasteStyle.popover"));
  popover->setFixedWidth(220);
  auto* layout = column(popover, 8);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(sectionTitle(loc("Paste Style", "Paste style popover heading"), popover));
  // The source line is left out when the state has no name for the copied style.
  if (const auto source = state_.copiedStyleSourceName()) {
    auto* from = supportingNote(qs(L10n::trf("from %@", std::nullopt, {*source}, "Paste style source clip")), popover);
    from->setWordWrap(false);
    layout->addWidget(from);
  }
  layout->addWidget(divider(popover));

  // Created ahead of the checkboxes because their handlers reach it through syncApply, though it
  // joins the layout last. The lambda copies the pointer, so it still works after this method has
  // returned.
  auto* apply = new QPushButton(loc("Apply", "Paste style action"), popover);
  const auto syncApply = [this, apply] { apply->setEnabled(!panel_.pasteComponents().empty()); };
  for (const auto component : allClipStyleComponents()) {
    auto* box = new QCheckBox(qs(displayName(component)), popover);
    box->setFont(captionFont());
    box->setChecked(panel_.pasteComponents().count(component) > 0);
    connect(box, &QCheckBox::toggled, popover, [this, component, syncApply](bool on) {
      // Each toggle starts from the panel's present set, changes one entry and hands the whole set
      // back, so earlier ticks are kept.
      auto components = panel_.pasteComponents();
      if (on) components.insert(component);
      else components.erase(component);
      panel_.setPasteComponents(std::move(components));
      syncApply();
    });
    layout->addWidget(box);
  }
  layout->addWidget(divider(popover));

  auto* scopeRow = row(0);
  auto* scope = segmentedPicker({loc("All clips", "Paste style scope"), loc("This lane", "Paste style scope")}, *scopeRow,
                                popover);
  // The button ids follow the order of the two labels: 0 is all clips and 1 is this lane.
  scope->button(panel_.pasteScope() == InspectorView::PasteStyleScope::allClips ? 0 : 1)->setChecked(true);
  connect(scope, &QButtonGroup::idClicked, popover, [this](int id) {
    panel_.setPasteScope(id == 0 ? InspectorView::PasteStyleScope::allClips : InspectorView::PasteStyleScope::thisLane);
  });
  layout->addLayout(scopeRow);

  apply->setDefault(true);
  apply->setAutoDefault(true);
  // Needed once by hand: the boxes were ticked before their handlers were connected, so no toggle
  // has set the button yet.
  syncApply();
  connect(apply, &QPushButton::clicked, popover, [this] { applyPaste(); });
  layout->addWidget(apply);
  return popover;
}

void InspectorClipCard::applyPaste() {
  const auto components = panel_.pasteComponents();
  // The Return key gets here without passing through the Apply button, so disabling the button is
  // not enough to keep an empty set out.
  if (components.empty()) return;
  if (panel_.pasteScope() == InspectorView::PasteStyleScope::allClips) state_.pasteStyleToAllClips(components);
  else state_.pasteStyleToLane(components);
  // With delete-on-close Qt defers the deletion to the event loop, so the popover's own button can
  // call this from its click handler.
  if (popover_) popover_->close();
  panel_.refresh();
}

}  // namespace tamrin
