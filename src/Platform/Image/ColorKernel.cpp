/*
 * Wraps a per-pixel function as image nodes and keeps a process-wide registry of such kernels by
 * name. The number of input images decides the node: a generator for none, an in-place colour
 * stage for one, a multi-input node for more. The node lambdas share ownership of the function and
 * its arguments, so an image can outlive the kernel that made it.
 */
#include "Platform/Image/ColorKernel.h"

#include <map>
#include <mutex>

#include "Platform/Image/ImageNode.h"
#include "Platform/Image/ScopedUnavailable.h"

namespace platform {

using namespace imaging;

namespace {
std::mutex registryMutex;
std::map<std::string, ColorKernel>& registry()
{
    // Built on first use, so a registration made from another file's static initialiser still
    // finds a live map.
    static std::map<std::string, ColorKernel> kernels;
    return kernels;
}
} // namespace

ColorKernel::ColorKernel(std::string name, int imageCount, KernelFunction function)
    : name_(std::move(name)), imageCount_(imageCount),
      function_(std::make_shared<const KernelFunction>(std::move(function)))
{
}

std::optional<Image> ColorKernel::apply(const CGRect& extent, const std::vector<Image>& images,
                                        std::vector<float> arguments) const
{
    if (static_cast<int>(images.size()) != imageCount_ || extent.isNull()) return std::nullopt;
    auto fn = function_;
    auto args = std::make_shared<const std::vector<float>>(std::move(arguments));
    if (images.empty()) {
        return Image(makeGenerator(extent, [fn, args](const RenderState& s, float* out, long n, double x, double y) {
            (*fn)(KernelRow{out, nullptr, n, x, y, *args, s.workingSpace});
        }));
    }
    if (images.size() == 1) {
        // Over a full plane so pixels outside the input's extent reach the kernel too (as
        // transparent black), then cropped to the requested extent.
        const Image& input = images[0];
        // An input that already reaches over the requested rectangle needs no transparent plane
        // behind it, so the composite is skipped.
        const bool covers = input.isInfinite() || input.extent().contains(extent.standardized());
        auto plane = covers ? input : input.composited(Image::constantColor({0, 0, 0, 0, std::nullopt}));
        return Image(makeColorStage(plane.node(), [fn, args](const RenderState& s, float* px, long n, double x, double y) {
                   const float* in[1] = {px};
                   (*fn)(KernelRow{px, in, n, x, y, *args, s.workingSpace});
               })).cropped(extent);
    }
    std::vector<NodePtr> nodes;
    for (const auto& image : images) nodes.push_back(image.node());
    return Image(makeMulti(extent, std::move(nodes),
                           [fn, args](const RenderState& s, float* out, const float* const* in, long n, double x, double y) {
                               (*fn)(KernelRow{out, in, n, x, y, *args, s.workingSpace});
                           },
                           false));
}

void ColorKernel::registerKernel(const ColorKernel& kernel)
{
    std::lock_guard lock(registryMutex);
    // A second registration under the same name replaces the first.
    registry().insert_or_assign(kernel.name(), kernel);
}

std::optional<ColorKernel> ColorKernel::named(const std::string& name)
{
    // Asked before the registry lock is taken, so the two are not nested.
    if (ScopedUnavailable::isUnavailable(ScopedUnavailable::Kind::kernel, name)) return std::nullopt;
    std::lock_guard lock(registryMutex);
    auto it = registry().find(name);
    if (it == registry().end()) return std::nullopt;
    // A copy that shares the function, so a later replacement does not affect it.
    return it->second;
}

} // namespace platform
