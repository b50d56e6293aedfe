#include "Engine/Proxy/ProxyService.h"

#include "Platform/Media/FormatDescription.h"

namespace tamrin {

namespace {

// Luma bit depth of an HEVC decoder configuration record: bitDepthLumaMinus8 in the low three
// bits of byte 21, after the fixed profile, level and format fields.
std::optional<int> hvcCBitDepth(const std::vector<std::uint8_t>& record) {
  if (record.size() < 23 || record[0] != 1) return std::nullopt;
  return 8 + (record[21] & 0x07);
}

}  // namespace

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
  if (auto atom = description.extensionAtoms.find("hvcC"); atom != description.extensionAtoms.end()) {
    if (auto depth = hvcCBitDepth(atom->second)) return depth;
  }
  return description.bitsPerComponent();
}

}  // namespace tamrin
