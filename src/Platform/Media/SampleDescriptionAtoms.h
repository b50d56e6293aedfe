#pragma once

// Inside the media layer only: the boxes inside a movie track's first visual sample entry
// (avcC, hvcC, vpcC, colr…), byte for byte, since FFmpeg keeps only some of them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

class MediaFile;

// Payloads (without the box header) by box type; empty when the track or entry is not found
// or the file's boxes are damaged.
std::map<std::string, std::vector<std::uint8_t>> sampleDescriptionAtoms(const MediaFile& file, std::int32_t trackID);

}  // namespace platform
