#pragma once

#include <pthread.h>

#include <string>

namespace platform {

// Names the calling thread after an executor's label, as far as the system keeps of it: 15 bytes,
// the label's end, which says more than its shared prefix ("export.video").
inline void nameCurrentThread(const std::string& label) {
  constexpr std::size_t kLimit = 15;
  const std::string name = label.size() <= kLimit ? label : label.substr(label.size() - kLimit);
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace platform
