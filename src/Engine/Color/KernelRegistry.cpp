/*
 * Runs the three processors' kernel registrations under call_once before it looks a name up, so
 * callers on any thread can ask for a kernel without arranging start-up calls.
 */
#include "Engine/Color/KernelRegistry.h"

#include <mutex>

namespace tamrin {

// Each kernel's own file registers it.
namespace ToneCurveProcessor {
void registerKernel();
}
namespace HSLProcessor {
void registerKernel();
}
namespace LumaCut {
void registerKernel();
}

namespace colorkernels {

std::optional<platform::ColorKernel> named(const char* name) {
  static std::once_flag once;
  std::call_once(once, [] {
    ToneCurveProcessor::registerKernel();
    HSLProcessor::registerKernel();
    LumaCut::registerKernel();
  });
  return platform::ColorKernel::named(name);
}

}  // namespace colorkernels

}  // namespace tamrin
