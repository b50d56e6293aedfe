#include "Engine/Remux/ImportRemuxService.h"
#include "Engine/Remux/MatroskaMP4Remux.h"

namespace tamrin {

ImportRemuxService::StreamCopy ImportRemuxService::defaultStreamCopy() {
  return [](std::span<const std::uint8_t> source) { return MatroskaMP4Remux::remux(source); };
}

}  // namespace tamrin
