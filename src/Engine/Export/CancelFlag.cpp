/*
 * Guards one flag with a mutex, for setting and reading alike.
 */
#include "Engine/Export/CancelFlag.h"

namespace tamrin {

void CancelFlag::cancel() {
  std::lock_guard guard(lock_);
  value_ = true;
}

bool CancelFlag::isCancelled() const {
  std::lock_guard guard(lock_);
  return value_;
}

}  // namespace tamrin
