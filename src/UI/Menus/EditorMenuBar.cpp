#include "UI/Menus/EditorMenuBar.h"

#include "Editor/ViziState.h"

namespace tamrin {

EditorMenuBar::EditorMenuBar(QMenuBar* bar, ViziState& state, ApplicationMenuCommands::Routing routing)
    : application_(state, std::move(routing)), clip_(state), view_(state), binder_(bar) {
  binder_.addMenu(application_.fileMenu());
  binder_.addMenu(application_.editMenu());
  binder_.addMenu(clip_.menu());
  binder_.addMenu(view_.viewMenu());
  binder_.addMenu(view_.markMenu());
  binder_.addMenu(view_.helpMenu());
  binder_.observe(state.objectWillChange);
}

}  // namespace tamrin
