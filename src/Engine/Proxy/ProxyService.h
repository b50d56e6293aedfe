#pragma once

#include <optional>

namespace platform {
struct FormatDescription;
}

namespace tamrin {

// What the proxy service reads from a video format description.
namespace ProxyService {

// Bits per component of one video format description: 10 for ProRes 422 ("apcn", "apch",
// "apcs", "apco"), 12 for ProRes 4444 ("ap4h", "ap4x"); otherwise the luma bit depth of its
// "hvcC" record when that can be read; otherwise the BitsPerComponent extension; otherwise none.
std::optional<int> sourceBitDepth(const platform::FormatDescription& description);

}  // namespace ProxyService

}  // namespace tamrin
