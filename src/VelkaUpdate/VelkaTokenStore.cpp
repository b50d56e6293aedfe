/*
 * Keeps one optional token behind a mutex; readers receive a copy, so a later set cannot alter
 * what they hold.
 */
#include "VelkaUpdate/VelkaTokenStore.h"

namespace velka {

VelkaTokenStore& VelkaTokenStore::shared() {
  static VelkaTokenStore store;
  return store;
}

std::optional<std::string> VelkaTokenStore::current() const {
  std::lock_guard guard(lock_);
  return token_;
}

void VelkaTokenStore::set(std::optional<std::string> token) {
  std::lock_guard guard(lock_);
  token_ = std::move(token);
}

}  // namespace velka
