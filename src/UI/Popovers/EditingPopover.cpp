/*
 * Keeps three checkboxes and three flags of the editor state in step. A click goes to the state
 * through a setter, and refresh() carries the flags back into the boxes with their signals
 * blocked, so the two directions do not feed each other. The constructor creates the boxes before
 * its first refresh(), which dereferences them.
 */
#include "UI/Popovers/EditingPopover.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Editor/ViziState.h"

namespace tamrin {

EditingPopover::EditingPopover(ViziState& state, QWidget* parent)
    : PopoverContent(state, 260, 6, "EDITING", "Editing popover heading", parent) {
  // `write` is a pointer to a ViziState setter, so one lambda wires every box to its own flag.
  auto box = [this](const char* key, auto write) {
    auto* made = new QCheckBox(localized(key, "Editing popover"), this);
    made->setFont(captionFont(made->font()));
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.85f));
    made->setPalette(palette);
    connect(made, &QCheckBox::toggled, this, [this, write](bool on) { (state_.*write)(on); });
    column().addWidget(made);
    return made;
  };
  snapping_ = box("Snapping (⌘⇧N)", &ViziState::setSnapEnabled);
  blade_ = box("Blade tool (⌘⇧B)", &ViziState::setBladeMode);
  ripple_ = box("Ripple trims (⌘R)", &ViziState::setRippleEnabled);
  auto* explanation = label(localized("Drag a clip's edges to trim, its body to move (snaps to edges/playhead/beats; "
                                      "hold ⌘ to disable). Blade: click a clip to cut. Ripple: a trim shifts "
                                      "downstream clips.",
                                      "Editing popover explanation"),
                            this, true, true);
  explanation->setWordWrap(true);
  column().addWidget(explanation);
  // The flags are also written without an announcement of the editor state.
  posted().hold(state_.bladeModePublisher().subscribe([this](const bool&) { posted().schedule(); }));
  posted().hold(state_.rippleEnabledPublisher().subscribe([this](const bool&) { posted().schedule(); }));
  refresh();
}

void EditingPopover::refresh() {
  const std::pair<QCheckBox*, bool> boxes[] = {
      {snapping_, state_.snapEnabled()}, {blade_, state_.bladeMode()}, {ripple_, state_.rippleEnabled()}};
  for (const auto& [box, on] : boxes) {
    // Without the blocker, a changed flag would make setChecked() emit toggled and call the setter
    // again from inside a refresh.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  }
}

}  // namespace tamrin
