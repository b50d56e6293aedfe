/*
 * Lays out the heading with three icon buttons in one row and a subtitle line below. A click first
 * runs the button's action on the editor state and then the host's afterAction, so the host's
 * function sees the state after the action was called.
 */
#include "UI/Inspector/InspectorOverlayHeader.h"

#include <QLabel>
#include <QToolButton>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

InspectorOverlayHeader::InspectorOverlayHeader(ViziState& state, const QString& title, std::function<void()> afterAction,
                                               QWidget* parent)
    : QWidget(parent) {
  auto* layout = column(this, 2);
  auto* top = row(4);
  top->addWidget(sectionTitle(title, this));
  top->addStretch();
  struct Action {
    const char* symbol;
    std::string_view label;
    std::string_view tooltip;
    std::function<void()> run;
  };
  // The actions hold the state by reference, so it has to outlive the header. The label becomes
  // the accessible name, while the tooltip also carries the shortcut where there is one.
  const Action actions[] = {
      {"textformat.alt", "Add Title", "Add Title (⌘Y)", [&state] { state.addTitle(); }},
      {"photo.badge.plus", "Add Sticker", "Add Sticker (⌘⇧Y)", [&state] { state.presentStickerPanel(); }},
      {"xmark.circle", "Deselect", "Deselect", [&state] { state.clearSelection(); }},
  };
  for (const auto& action : actions) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIcon(chromeSymbol(QString::fromLatin1(action.symbol)));
    button->setIconSize(QSize(13, 13));
    button->setAccessibleName(loc(action.label, "Editor control accessibility label"));
    button->setToolTip(loc(action.tooltip, "Overlay inspector tooltip"));
    // Copies both functions, because the table is local to the constructor and gone by the time of
    // a click. afterAction is called without a check, so the host must pass a callable one.
    connect(button, &QToolButton::clicked, this, [run = action.run, afterAction] {
      run();
      afterAction();
    });
    top->addWidget(button);
  }
  layout->addLayout(top);
  subtitle_ = plainLabel(QString(), this);
  subtitle_->setFont(caption2Font(true));
  chromeForeground(*subtitle_, ChromeTone::supportingText);
  layout->addWidget(subtitle_);
}

void InspectorOverlayHeader::setSubtitle(const QString& subtitle) { setText(*subtitle_, subtitle); }

QString InspectorOverlayHeader::subtitle() const { return subtitle_->text(); }

}  // namespace tamrin
