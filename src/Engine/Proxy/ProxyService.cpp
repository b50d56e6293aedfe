#include "Engine/Proxy/ProxyService.h"

#include "Platform/Media/FormatDescription.h"

namespace tamrin {

std::optional<int> ProxyService::sourceBitDepth(const platform::FormatDescription& description) {
  using platform::makeFourCharCode;
  switch (description.mediaSubType) {
    case makeFourCharCode("apcn"):
    case makeFourCharCode("apch"):
    case makeFourCharCode("apcs"):
    case makeFourCharCode("apco"): return 10;
    case makeFourCharCode("ap4h"):
    case makeFourCharCode("ap4x"): return 12;
    default: break;
  }
  if (auto depth = description.hvcCBitDepth()) return depth;
  return description.bitsPerComponent();
}

}  // namespace tamrin
