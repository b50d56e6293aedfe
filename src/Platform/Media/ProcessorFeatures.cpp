/*
 * Asks the processor for AVX2 once, in a static's initialiser, and keeps the answer.
 */
#include "Platform/Media/ProcessorFeatures.h"

namespace platform {

bool processorHasAVX2() {
#if defined(__x86_64__)
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace platform
