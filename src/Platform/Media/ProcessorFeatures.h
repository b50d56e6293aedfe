#pragma once

// What the processor the program runs on offers beyond the baseline it is built for, for the row
// kernels that have a form for it: asked once, at the first call.

namespace platform {

// Whether the processor has AVX2 (never on machines other than x86-64).
bool processorHasAVX2();

}  // namespace platform
