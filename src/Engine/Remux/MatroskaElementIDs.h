/*
 * Names element IDs as compile-time constants, so that parsing code can compare an ID it has just
 * read, or switch on it, without shifting or masking. Apart from the last line, the constants are
 * grouped by the element that holds them, from the top level down to the parts of a block group.
 * The predicate at the end picks out the group that sits directly under the Segment.
 */
#pragma once

#include <cstdint>

// Matroska element IDs with their length-marker bits, as EBMLReader::readElementID returns them.
namespace tamrin::MKV {

// The leading zero bits of the first byte give the ID's length: 0x1A is 0001 1010, three zeros, so
// four bytes; 0x42 in docType is 0100 0010, so two.
inline constexpr std::uint32_t ebml = 0x1A45DFA3, segment = 0x18538067;
inline constexpr std::uint32_t docType = 0x4282;
inline constexpr std::uint32_t seekHead = 0x114D9B74, info = 0x1549A966, tracks = 0x1654AE6B,
                               cluster = 0x1F43B675, cues = 0x1C53BB6B, tags = 0x1254C367,
                               chapters = 0x1043A770, attachments = 0x1941A469;
inline constexpr std::uint32_t timecodeScale = 0x2AD7B1, duration = 0x4489;
inline constexpr std::uint32_t trackEntry = 0xAE;
inline constexpr std::uint32_t trackNumber = 0xD7, trackType = 0x83, codecID = 0x86, codecPrivate = 0x63A2,
                               codecDelay = 0x56AA, seekPreRoll = 0x56BB, defaultDuration = 0x23E383,
                               trackTimestampScale = 0x23314F, trackOffset = 0x537F, flagLacing = 0x9C,
                               language = 0x22B59C, video = 0xE0, audio = 0xE1;
inline constexpr std::uint32_t pixelWidth = 0xB0, pixelHeight = 0xBA, pixelCropBottom = 0x54AA,
                               pixelCropTop = 0x54BB, pixelCropLeft = 0x54CC, pixelCropRight = 0x54DD,
                               displayWidth = 0x54B0, displayHeight = 0x54BA, displayUnit = 0x54B2,
                               colour = 0x55B0, projection = 0x7670;
inline constexpr std::uint32_t matrixCoefficients = 0x55B1, colourRange = 0x55B9,
                               transferCharacteristics = 0x55BA, primaries = 0x55BB;
inline constexpr std::uint32_t projectionPoseRoll = 0x7675;
inline constexpr std::uint32_t samplingFrequency = 0xB5, outputSamplingFrequency = 0x78B5, channels = 0x9F,
                               bitDepth = 0x6264;
inline constexpr std::uint32_t clusterTimecode = 0xE7, simpleBlock = 0xA3, blockGroup = 0xA0;
inline constexpr std::uint32_t block = 0xA1, blockDuration = 0x9B, referenceBlock = 0xFB, codecState = 0xA4,
                               discardPadding = 0x75A2;
// Both may turn up inside other elements at many levels, so neither marks the end of a parent.
inline constexpr std::uint32_t void_ = 0xEC, crc32 = 0xBF;

// The Segment's children; one of them ends a cluster of unknown size.
constexpr bool isLevel1(std::uint32_t id) {
  // Whatever is not listed gives false, including ebml, segment and IDs unknown here.
  switch (id) {
    case seekHead:
    case info:
    case tracks:
    case cluster:
    case cues:
    case tags:
    case chapters:
    case attachments: return true;
    default: return false;
  }
}

}  // namespace tamrin::MKV
