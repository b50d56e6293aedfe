/*
 * Builds a reader over a composition; nullptr is refused, and the composition is in place before
 * any caller sees the reader.
 */
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/MutableComposition.h"

namespace platform {

std::shared_ptr<AssetReader> AssetReader::make(std::shared_ptr<const MutableComposition> composition) {
  if (!composition) throw MediaError(MediaError::Kind::invalidArgument, "no composition");
  auto reader = std::shared_ptr<AssetReader>(new AssetReader(nullptr));
  reader->composition_ = std::move(composition);
  return reader;
}

}  // namespace platform
