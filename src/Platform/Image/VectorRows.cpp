/*
 * Holds one process-wide atomic flag, first set from a processor check, that decides whether
 * vector rows run.
 */
#include "Platform/Image/VectorRows.h"

#include <atomic>

namespace platform::vectorRows {

namespace {

bool processorHasUnits()
{
#if defined(TAMRIN_VECTOR_ROWS)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

std::atomic<bool>& switchedOn()
{
    static std::atomic<bool> on{processorHasUnits()};
    return on;
}

} // namespace

bool enabled() { return switchedOn().load(std::memory_order_relaxed); }

// Asking for true on a processor without the units stores false.
void setEnabled(bool on) { switchedOn().store(on && processorHasUnits(), std::memory_order_relaxed); }

} // namespace platform::vectorRows
