/*
 * Shows the selected clip's effects as a column of rows and sends edits back through the shared
 * editor state. Each edit handler changes the state first and then asks for a refresh, which
 * rereads the clip and binds the rows by position, so a widget may stand for a different effect
 * after each edit. Handlers therefore hold a row's widget and look up its effect id at the moment
 * of use. Rows that are no longer needed are hidden and kept for later instead of being destroyed.
 */
#include "UI/Inspector/InspectorEffectsSection.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorSpokenSlider.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {
// A missing keyframe track and an empty one both count as zero, so callers need not tell them
// apart.
std::size_t keyCount(const ClipEffect& effect) {
  return effect.amountKeyframes ? effect.amountKeyframes->keyframes().size() : 0;
}
}  // namespace

InspectorEffectsSection::InspectorEffectsSection(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* layout = column(this, 6);
  auto* header = row(4);
  header->addWidget(sectionTitle(loc("Effects", "Clip effects heading"), this));
  header->addStretch();
  add_ = new QToolButton(this);
  add_->setObjectName(QStringLiteral("inspector.effects.add"));
  add_->setIcon(chromeSymbol(QStringLiteral("plus.circle")));
  add_->setAutoRaise(true);
  add_->setPopupMode(QToolButton::InstantPopup);
  add_->setAccessibleName(loc("Add Effect", "Clip effect action"));
  auto* menu = new QMenu(add_);
  for (const auto kind : allClipEffectKinds) {
    // The kind is captured by value, so each menu action keeps its own after the loop has moved
    // on.
    connect(menu->addAction(qs(displayName(kind))), &QAction::triggered, this, [this, kind] {
      state_.addInspectorEffect(kind);
      refresh();
    });
  }
  add_->setMenu(menu);
  header->addWidget(add_);
  layout->addLayout(header);
  empty_ = supportingNote(loc("No effects — add blur, pixellate, shake, or zoom pulse.", "Clip effects empty state"), this);
  layout->addWidget(empty_);
  body_ = new QWidget(this);
  bodyLayout_ = column(body_, 6);
  layout->addWidget(body_);
  refresh();
}

platform::UUID InspectorEffectsSection::rowEffect(const QWidget* widget) const {
  // Only rows in use are searched. A widget that has moved to the spare list is not found and
  // gives a default-constructed id.
  for (const auto& r : rows_)
    if (r.widget == widget) return r.id;
  return {};
}

InspectorEffectsSection::Row InspectorEffectsSection::makeRow() {
  Row r;
  r.widget = new QWidget(body_);
  // The handlers below capture this pointer and not the row, because the row is a local that is
  // returned by value and then moves between the two vectors. The widget's address stays the same
  // throughout.
  QWidget* const widget = r.widget;
  auto* lines = column(r.widget, 4);
  auto* control = row(6);
  auto* name = plainLabel(QString(), r.widget);
  name->setObjectName(QStringLiteral("name"));
  name->setFont(caption2Font());
  name->setFixedWidth(80);
  control->addWidget(name);
  r.amount = new InspectorSpokenSlider(0, 1, InspectorSliderA11y::Unit::percent, r.widget);
  r.amount->setOnChange([this, widget](double v) {
    // The id and the clamped amount are settled once, before the clips are visited. Each visited
    // clip is then searched by id: one that lacks the effect is left alone, and the search stops
    // at the first match.
    const auto id = rowEffect(widget);
    const double amount = std::clamp(v, 0.0, 1.0);
    state_.mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt, [&](VideoClip& clip) {
      for (auto& e : clip.effects())
        if (e.id == id) {
          e.amount = amount;
          break;
        }
    });
    refresh();
  });
  control->addWidget(r.amount, 1);
  r.remove = new QToolButton(r.widget);
  r.remove->setIcon(chromeSymbol(QStringLiteral("minus.circle")));
  r.remove->setAutoRaise(true);
  connect(r.remove, &QToolButton::clicked, this, [this, widget] {
    const auto id = rowEffect(widget);
    state_.mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt, [&](VideoClip& clip) {
      std::erase_if(clip.effects(), [&](const ClipEffect& e) { return e.id == id; });
    });
    // Queued, so the refresh runs from the event loop after the click has been delivered. Run
    // directly, it could hide or rebind the row whose button is still handling that click.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
  });
  control->addWidget(r.remove);
  lines->addLayout(control);

  auto* keys = row(8);
  auto* addKey = new QPushButton(loc("Add Amount Keyframe", "Clip effect action"), r.widget);
  addKey->setFont(captionFont());
  connect(addKey, &QPushButton::clicked, this, [this, widget] {
    state_.addScalarKeyframeAtPlayhead(ViziState::ScalarKeyframeLane::effectAmount(rowEffect(widget)));
    refresh();
  });
  keys->addWidget(addKey);
  auto* clear = new QPushButton(loc("Clear", "Clip effect action"), r.widget);
  clear->setFont(captionFont());
  connect(clear, &QPushButton::clicked, this, [this, widget] {
    state_.clearScalarKeyframes(ViziState::ScalarKeyframeLane::effectAmount(rowEffect(widget)));
    refresh();
  });
  keys->addWidget(clear);
  keys->addStretch();
  lines->addLayout(keys);
  r.addKeyframe = addKey;
  r.clear = clear;
  r.envelope = supportingNote(QString(), r.widget);
  lines->addWidget(r.envelope);
  // Rows enter the layout once, at its end, and are never taken out or reordered, so refresh has
  // to reuse them in the order they were made.
  bodyLayout_->addWidget(r.widget);
  return r;
}

void InspectorEffectsSection::bind(Row& r, const ClipEffect& effect) {
  // A drag on a row that now shows another effect ends there, as it did on a row taken away.
  if (!(r.id == effect.id) && r.amount->isSliderDown()) r.amount->setSliderDown(false);
  // The id is updated before the early return below, since a row can pass to another effect of the
  // same kind. Its texts still fit then, but its handlers must reach the new effect. A fresh row
  // has no kind, so its first binding always writes the texts.
  r.id = effect.id;
  if (r.kind == effect.kind) return;
  r.kind = effect.kind;
  const QString name = qs(displayName(effect.kind));
  setText(*r.widget->findChild<QLabel*>(QStringLiteral("name")), name);
  r.amount->setAccessibleName(name);
  r.remove->setAccessibleName(loc("Remove", "Clip effect action") + QLatin1Char(' ') + name);
}

void InspectorEffectsSection::refresh() {
  const auto clip = state_.selectedClip();
  const std::vector<ClipEffect> effects = clip ? clip->effects() : std::vector<ClipEffect>{};
  showIf(*empty_, effects.empty());
  showIf(*body_, !effects.empty());
  // Rows leave from the back and return last in, first out, which keeps them in layout order.
  // Going from three rows A, B, C to one stores C and then B; growing back to three takes B and
  // then C.
  while (rows_.size() > effects.size()) {
    showIf(*rows_.back().widget, false);
    spare_.push_back(rows_.back());
    rows_.pop_back();
  }
  while (rows_.size() < effects.size()) {
    if (spare_.empty()) {
      rows_.push_back(makeRow());
    } else {
      rows_.push_back(spare_.back());
      spare_.pop_back();
    }
  }
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const auto& effect = effects[i];
    auto& r = rows_[i];
    bind(r, effect);
    showIf(*r.widget, true);
    r.amount->setBoundValue(effect.amount);
    const std::size_t keys = keyCount(effect);
    // With no keyframes the envelope text is left stale, because its label is hidden. One keyframe
    // uses the fixed singular text, and two or more go through the counted format.
    showIf(*r.clear, keys > 0);
    showIf(*r.envelope, keys > 0);
    if (keys == 1) setText(*r.envelope, loc("Amount envelope: 1 keyframe (supersedes the slider).", "Clip effect envelope summary"));
    else if (keys > 1)
      setText(*r.envelope, qs(L10n::trf("Amount envelope: %lld keyframes (supersedes the slider).", std::nullopt,
                                        {static_cast<std::int64_t>(keys)}, "Clip effect envelope summary")));
  }
}

}  // namespace tamrin
