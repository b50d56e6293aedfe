#include <stdexcept>

#include "Engine/Remux/ImportRemuxService.h"

namespace tamrin {

// The Matroska-to-MP4 stream copy joins here when it lands; until then every source is refused
// and stays in use unchanged.
ImportRemuxService::StreamCopy ImportRemuxService::defaultStreamCopy() {
  return [](std::span<const std::uint8_t>) -> Bytes { throw std::runtime_error("no stream copy"); };
}

}  // namespace tamrin
