#pragma once

// The largest buffer `PixelBuffer::create` makes, for those that must size a picture to fit one.

namespace platform {

inline constexpr int kPixelBufferMaxSide = 32768;
// 8K DCI (8192 × 4320) and a little more: beyond anything we edit, and small enough that a
// damaged header cannot make us allocate gigabytes.
inline constexpr long long kPixelBufferMaxPixels = 8192LL * 4352LL;

}  // namespace platform
