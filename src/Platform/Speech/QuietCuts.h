#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Where to cut a recording into `pieces` parts that can be recognised side by side: each cut is
// the middle of the quietest tenth of a second within `searchRadius` samples of an even split,
// so it falls in a pause between words rather than inside one. Returns the pieces' start
// samples, the first 0, ascending; fewer when the recording is too short to hold them.
std::vector<std::size_t> quietCutPoints(std::span<const std::int16_t> samples, std::size_t pieces,
                                        std::size_t sampleRate, std::size_t searchRadius);

}  // namespace platform
