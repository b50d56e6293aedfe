#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace platform {

// One run of pixels handed to a kernel: `count` pixels of one row, the first centred at (x, y)
// (the next at x + 1). `inputs[i]` holds the run of image i; `out` is the same memory as
// `inputs[0]` when the kernel has images, so a kernel may update in place. Pixels are
// premultiplied RGBA in the working space.
struct KernelRow {
    float* out;
    const float* const* inputs;
    long count;
    double x, y;
    const std::vector<float>& arguments;
    const ColorSpace& workingSpace;
};

using KernelFunction = std::function<void(const KernelRow&)>;

// A per-pixel kernel written in C++: the stand-in for a compiled GPU kernel. Kernels are made
// once and shared; `named` finds one registered under its name, and a name made unavailable
// gives nothing, as a kernel that failed to compile would (see `ScopedUnavailable`).
class ColorKernel {
public:
    ColorKernel(std::string name, int imageCount, KernelFunction function);

    const std::string& name() const { return name_; }
    int imageCount() const { return imageCount_; }

    // The kernel over `images` (exactly imageCount of them), cropped to `extent`. Nothing when
    // the image count is wrong or the extent is null.
    std::optional<Image> apply(const CGRect& extent, const std::vector<Image>& images,
                               std::vector<float> arguments) const;

    static void registerKernel(const ColorKernel& kernel);
    static std::optional<ColorKernel> named(const std::string& name);


private:
    std::string name_;
    int imageCount_;
    std::shared_ptr<const KernelFunction> function_;
};

} // namespace platform
