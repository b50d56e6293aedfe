/*
 * Joins the menu builders to one binder, which builds each menu once on adding and again after the
 * state announces a change.
 */
#include "UI/Menus/EditorMenuBar.h"

#include "Editor/ViziState.h"

namespace tamrin {

EditorMenuBar::EditorMenuBar(QMenuBar* bar, ViziState& state, ApplicationMenuCommands::Routing routing)
    : application_(state, std::move(routing)), clip_(state), view_(state), binder_(bar) {
  // The order of these calls is the order of the menus on the bar.
  binder_.addMenu(application_.fileMenu());
  binder_.addMenu(application_.editMenu());
  binder_.addMenu(clip_.menu());
  binder_.addMenu(view_.viewMenu());
  binder_.addMenu(view_.markMenu());
  binder_.addMenu(helpMenuWithTail());
  binder_.observe(state.objectWillChange);
}

MenuDescription EditorMenuBar::helpMenuWithTail() {
  auto help = view_.helpMenu();
  // `helpTail_` is looked up at each build, so a tail set after construction appears at the next
  // refresh.
  return {help.title, [this, build = std::move(help.build)] {
            auto rows = build();
            if (!helpTail_) return rows;
            auto tail = helpTail_();
            if (tail.empty()) return rows;
            rows.push_back(MenuEntry::separator());
            rows.insert(rows.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
            return rows;
          }};
}

}  // namespace tamrin
