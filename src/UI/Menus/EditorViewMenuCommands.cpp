/*
 * Builds the View, Mark and Help menus from the editor state and, for Help, the shared shortcut
 * controller. Each description carries a closure that makes its rows afresh, so titles, check
 * marks and enablement match the state at that build. Actions capture the state by reference and
 * act on it when triggered.
 */
#include "UI/Menus/EditorViewMenuCommands.h"

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/Menus/OptionalCommand.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin {
namespace {

std::string viewText(std::string_view key) { return L10n::tr(key, {}, "View menu"); }
std::string markText(std::string_view key) { return L10n::tr(key, {}, "Mark menu"); }

}  // namespace

std::vector<MenuEntry> EditorViewMenuCommands::viewEntries() {
  ViziState& s = state_;
  std::vector<MenuEntry> e;
  // The binder adds Ctrl and the plus key to this binding, so no second one is listed here.
  e.push_back(MenuEntry::command(viewText("Zoom Timeline In"), {"cmd+="}, [&s] { s.zoomTimelineIn(); }));
  e.push_back(MenuEntry::command(viewText("Zoom Timeline Out"), {"cmd+-"}, [&s] { s.zoomTimelineOut(); }));
  e.push_back(MenuEntry::command(viewText("Zoom Timeline to Fit"), {"cmd+0"}, [&s] { s.zoomTimelineToFit(); }));
  e.push_back(MenuEntry::separator());
  // The title names what the click will do, not the present state: with the zones shown it reads
  // "Hide Safe Zones".
  e.push_back(MenuEntry::command(viewText(s.showSafeZones() ? "Hide Safe Zones" : "Show Safe Zones"), {},
                                 [&s] { s.toggleSafeZones(); }));
  // The action negates the value found when it runs, so it still toggles if the title is out of
  // date.
  e.push_back(MenuEntry::command(viewText(s.hasProgressOverlay() ? "Hide Progress Bar" : "Show Progress Bar"), {},
                                 [&s] { s.setProgressOverlayEnabled(!s.hasProgressOverlay()); }));
  std::vector<MenuEntry> zones;
  for (const SafeZone zone : SafeZones::allCases) {
    // `zone` is captured by value, giving each row its own zone; the comparison checks the row of
    // the current one.
    zones.push_back(MenuEntry::choice(SafeZones::displayName(zone), s.safeZone() == zone, [&s, zone] { s.setSafeZone(zone); }));
  }
  e.push_back(MenuEntry::submenu(L10n::tr("Safe Zone", {}, "View menu picker"), std::move(zones)));
  return e;
}

MenuDescription EditorViewMenuCommands::viewMenu() {
  return {L10n::tr("View", {}, "View menu title"), [this] { return viewEntries(); }};
}

MenuDescription EditorViewMenuCommands::markMenu() {
  return {L10n::tr("Mark", {}, "Mark menu title"), [this] {
            ViziState& s = state_;
            const auto& exporter = s.exportController();
            // Either mark is enough: with an in point and no out point, "Clear In and Out" is
            // already enabled.
            const bool hasMark = TAMRIN_OPTIONAL_VALUE(exporter, o.markIn.value().has_value() || o.markOut.value().has_value(), false);
            return std::vector<MenuEntry>{
                MenuEntry::command(markText("Mark In"), {"i"},
                                   TAMRIN_OPTIONAL_COMMAND(s, o.setExportMark(std::remove_cvref_t<decltype(o)>::ExportMarkEdge::markIn, std::nullopt))),
                MenuEntry::command(markText("Mark Out"), {"o"},
                                   TAMRIN_OPTIONAL_COMMAND(s, o.setExportMark(std::remove_cvref_t<decltype(o)>::ExportMarkEdge::markOut, std::nullopt))),
                MenuEntry::command(markText("Clear In and Out"), {"option+i"}, TAMRIN_OPTIONAL_COMMAND(s, o.clearExportRange()),
                                   hasMark),
            };
          }};
}

MenuDescription EditorViewMenuCommands::helpMenu() {
  // Captures nothing: the action reaches the sheet through the shared controller, whose flag the
  // main window follows.
  return {L10n::tr("Help", {}, "Help menu title"), [] {
            // Sets rather than toggles: the shortcut shows the sheet even when it is open already.
            auto shortcuts = MenuEntry::command(L10n::tr("Keyboard Shortcuts…", {}, "Help menu"), {"cmd+/"},
                                                [] { ShortcutHelpController::shared().isOpen.set(true); });
            // The start screen, which shows the sheet over itself, is in front when it is asked for.
            shortcuts.keysInEveryWindow = true;
            return std::vector<MenuEntry>{std::move(shortcuts)};
          }};
}

}  // namespace tamrin
