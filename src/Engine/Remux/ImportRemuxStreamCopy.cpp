/*
 * Supplies the two default conversions as lambdas that forward the source bytes to
 * MatroskaMP4Remux or TranscodeToCFRRemux; they capture nothing, so they depend on no service
 * instance.
 */
#include "Engine/Remux/ImportRemuxService.h"
#include "Engine/Remux/MatroskaMP4Remux.h"
#include "Engine/Remux/TranscodeToCFRRemux.h"

namespace tamrin {

ImportRemuxService::StreamCopy ImportRemuxService::defaultStreamCopy() {
  return [](std::span<const std::uint8_t> source) { return MatroskaMP4Remux::remux(source); };
}

ImportRemuxService::Transcode ImportRemuxService::defaultTranscode() {
  return [](std::span<const std::uint8_t> source, TranscodeToCFRRemux::Quality quality) {
    return TranscodeToCFRRemux::remux(source, quality);
  };
}

}  // namespace tamrin
