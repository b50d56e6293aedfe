#pragma once

#include <functional>
#include <string>

#include "UI/TimelineA11y.h"

namespace tamrin {

// What the screen reader is told of one clip block and what its press and four named actions do;
// supplied by the timeline, carried to the platform by ClipAXView.
struct ClipAXConfig {
  std::string label;
  std::string value;
  bool isSelected = false;
  std::function<void()> activate;
  std::function<void()> addToSelection;
  std::function<void()> splitAtPlayhead;
  std::function<void()> duplicate;
  std::function<void()> rippleDelete;

  void perform(TimelineA11y::ClipAction action) const {
    const std::function<void()>* run = nullptr;
    switch (action) {
      case TimelineA11y::ClipAction::addToSelection:
        run = &addToSelection;
        break;
      case TimelineA11y::ClipAction::splitAtPlayhead:
        run = &splitAtPlayhead;
        break;
      case TimelineA11y::ClipAction::duplicateClip:
        run = &duplicate;
        break;
      case TimelineA11y::ClipAction::rippleDelete:
        run = &rippleDelete;
        break;
    }
    if (run && *run) (*run)();
  }
};

}  // namespace tamrin
