/*
 * Decides whether a speed slider's release may commit, ending the edit session either way.
 */
#include "UI/Inspector/SpeedSliderEditSession.h"

namespace tamrin {

bool SpeedSliderEditSession::consumeRelease(const std::optional<SpeedSliderEditContext>& currentContext, bool isBusy,
                                            bool isCompatible) {
  // A moved-from optional stays engaged, so without the reset `isActive` would still answer true.
  const auto captured = std::move(capturedContext);
  capturedContext.reset();
  if (isBusy || !isCompatible || !captured || !currentContext) return false;
  return *captured == *currentContext;
}

}  // namespace tamrin
