/*
 * Checks how the bytes of an AAC AudioSpecificConfig become a decode configuration, and which
 * configurations fit the encoder's product layouts. The parser tests run tables through
 * AACDecodeConfiguration::parse: one pairs bytes with the fields they must yield, the other with
 * the exact error they must raise. The bit reader is also tested by itself. The last two tests ask
 * the product contract for its layouts and bit rates, and whether a configuration agrees with a
 * given layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Remux/AACDecodeConfiguration.h"
#include "Engine/Remux/CoreAudioAACLCProductContract.h"

namespace tamrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using E = AACDecodeConfigurationError;
using K = E::Kind;
using Signalling = AACDecodeExtensionSignalling;

// One row of the accepting table. core is the rate before SBR and output the rate after it, so
// they differ just in the SBR rows. channels is empty where the channel index is 0, since that
// index leaves the layout to a program config element and gives no count.
struct Accepted {
  Bytes asc;
  int audioObjectType;
  std::uint32_t core;
  std::uint32_t output;
  int channelConfiguration;
  std::optional<int> channels;
  AACDecodeFrameLength frameLength;
  Signalling signalling;
  bool sbr;
  bool ps;
};

TEST(AACDecodeConfiguration, AcceptsTheSupportedShapes) {
  const auto f1024 = AACDecodeFrameLength::samples1024;
  // A row can be checked by hand: 12 10 is 00010 0100 0010 000, so object type 2, rate index 4
  // (44100 Hz), channel index 2 and three zero flags. 12 1C has channel index 3 and its first flag
  // set, which selects 960 samples. Channel index 7 means eight channels, not seven.
  const std::vector<Accepted> cases = {
      {{0x12, 0x10}, 2, 44100, 44100, 2, 2, f1024, Signalling::none, false, false},
      {{0x11, 0x90}, 2, 48000, 48000, 2, 2, f1024, Signalling::none, false, false},
      {{0x12, 0x08}, 2, 44100, 44100, 1, 1, f1024, Signalling::none, false, false},
      {{0x12, 0x1C}, 2, 44100, 44100, 3, 3, AACDecodeFrameLength::samples960, Signalling::none, false, false},
      {{0x12, 0x10, 0x00, 0x00}, 2, 44100, 44100, 2, 2, f1024, Signalling::none, false, false},
      {{0x12, 0x00}, 2, 44100, 44100, 0, std::nullopt, f1024, Signalling::none, false, false},
      {{0x11, 0xB8}, 2, 48000, 48000, 7, 8, f1024, Signalling::none, false, false},
      {{0x13, 0x10, 0x56, 0xE5, 0x98}, 2, 24000, 48000, 2, 2, f1024, Signalling::backwardCompatibleSBR, true, false},
      {{0x13, 0x10, 0x56, 0xE5, 0x9D, 0x48, 0x80}, 2, 24000, 48000, 2, 2, f1024, Signalling::backwardCompatiblePS,
       true, true},
      {{0x2B, 0x92, 0x08}, 5, 22050, 44100, 2, 2, f1024, Signalling::explicitSBR, true, false},
      {{0xEB, 0x92, 0x08}, 29, 22050, 44100, 2, 2, f1024, Signalling::explicitPS, true, true},
      {{0x2B, 0x90}, 5, 22050, 44100, 2, 2, f1024, Signalling::explicitSBR, true, false},
      {{0x2B, 0x94}, 5, 22050, 44100, 2, 2, AACDecodeFrameLength::samples960, Signalling::explicitSBR, true, false},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.asc));
    const AACDecodeConfiguration config = AACDecodeConfiguration::parse(c.asc);
    EXPECT_EQ(config.audioObjectType, c.audioObjectType);
    // The core type stays 2 even in rows that announce 5 (SBR) or 29 (PS): those types wrap an
    // AAC-LC core, so isAACLC must hold for them too.
    EXPECT_EQ(config.coreAudioObjectType, 2);
    EXPECT_TRUE(config.isAACLC());
    EXPECT_EQ(config.coreSamplingFrequency, c.core);
    EXPECT_EQ(config.outputSamplingFrequencyCandidate, c.output);
    EXPECT_EQ(config.channelConfiguration, c.channelConfiguration);
    EXPECT_EQ(config.channelCount, c.channels);
    EXPECT_EQ(config.frameLength, c.frameLength);
    EXPECT_EQ(config.extensionSignalling, c.signalling);
    EXPECT_EQ(config.hasSBR, c.sbr);
    EXPECT_EQ(config.hasPS, c.ps);
  }
}

TEST(AACDecodeConfiguration, RefusesEverythingElseNamingTheField) {
  // The number in a truncation error is the bit where the failing read began: 12 alone leaves 3
  // bits after the 5-bit object type, too few for the 4-bit rate index, hence 5. Object type 32
  // comes from the escape: five one bits, then a six-bit value added to 32.
  const std::vector<std::pair<Bytes, E>> cases = {
      {{}, E::plain(K::empty)},
      {Bytes(65, 0x12), E::byteLimitExceeded(64, 65)},
      {{0x12, 0x11}, E::extensionUnsupported("GASpecificConfig.extensionFlag")},
      {{0x12, 0x12}, E::plain(K::dependentCoreCoderUnsupported)},
      {{0x13, 0x10, 0x56, 0xE5}, E::truncated("sbrPresentFlag", 32)},
      {{0x13, 0x10, 0x56, 0xE5, 0x9D}, E::plain(K::nonZeroTrailingBits)},
      {{0x2B, 0x92, 0x08, 0x00}, E::plain(K::nonZeroTrailingBits)},
      {{0x2B, 0x92}, E::plain(K::nonZeroTrailingBits)},
      {{0x2B, 0x80}, E::plain(K::programConfigElementRequired)},
      {{0x08, 0x10}, E::withValue(K::unsupportedAudioObjectType, 1)},
      {{0xF8, 0x00, 0x00, 0x10}, E::withValue(K::unsupportedAudioObjectType, 32)},
      {{0x12}, E::truncated("samplingFrequencyIndex", 5)},
      {{0xFF}, E::truncated("audioObjectType escape", 5)},
      {{0x16, 0x90}, E::withValue(K::reservedSamplingFrequencyIndex, 13)},
      {{0x00, 0x10}, E::withValue(K::invalidAudioObjectType, 0)},
      {{0x17, 0x80, 0x00, 0x00, 0x10}, E::withValue(K::invalidExplicitSamplingFrequency, 0)},
      {{0x11, 0xC0}, E::withValue(K::invalidChannelConfiguration, 8)},
      // A second SBR extension, and PS announced with no SBR before it.
      {{0x13, 0x10, 0x56, 0xE5, 0x9A, 0xB7}, E::plain(K::contradictoryExtension)},
      {{0x11, 0x90, 0xA9, 0x10}, E::plain(K::contradictoryExtension)},
  };
  for (const auto& [asc, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(asc));
    // A normal return is the failure here. An exception of another type is not caught, so it would
    // end the test at that row.
    try {
      AACDecodeConfiguration::parse(asc);
      ADD_FAILURE() << "accepted";
    } catch (const E& error) {
      EXPECT_EQ(error, expected) << error.what() << " expected " << expected.what();
    }
  }
}

TEST(AACDecodeConfiguration, BitReaderNeverMovesOnAFailedRead) {
  const Bytes bytes = {0xA5};
  AACASCBitReader reader(bytes);
  // A5 is 1010 0101: the first read takes 101 and leaves 00101. Asking for six bits then gives an
  // empty peek and a throwing read, and the offset must still be 3 afterwards, so that a caller
  // can look for an optional extension without losing its place.
  EXPECT_EQ(reader.read(3, "a"), 0b101u);
  EXPECT_EQ(reader.peek(5), 0b00101u);
  EXPECT_EQ(reader.peek(6), std::nullopt);
  EXPECT_THROW(reader.read(6, "b"), E);
  EXPECT_EQ(reader.offset(), 3);
  EXPECT_EQ(reader.read(0, "c"), 0u);
  EXPECT_THROW(reader.read(33, "d"), E);
  EXPECT_FALSE(reader.remainingBitsAreZero());
  EXPECT_EQ(aacDecodeFrameLength(1024), AACDecodeFrameLength::samples1024);
  EXPECT_EQ(aacDecodeFrameLength(1000), std::nullopt);
}

TEST(AACLCProduct, LayoutsAndBitRates) {
  using L = CoreAudioAACLProductLayout;
  EXPECT_EQ(aacproduct::product(1), L::mono);
  EXPECT_EQ(aacproduct::product(2), L::stereo);
  EXPECT_EQ(aacproduct::product(6), L::aac51);
  EXPECT_EQ(aacproduct::product(8), L::aac71);
  for (int n : {-1, 0, 3, 4, 5, 7, 9}) EXPECT_EQ(aacproduct::product(n), std::nullopt) << n;
  EXPECT_EQ(CoreAudioAACLProductContract::productTargetBitRate(L::stereo), 128000u);
  EXPECT_EQ(CoreAudioAACLProductContract::productTargetBitRate(L::aac71), 448000u);
  EXPECT_EQ(aacproduct::indexedChannelConfiguration(L::aac71), 7);
  EXPECT_EQ(aacproduct::channelCount(L::aac71), 8);
  EXPECT_EQ(aacproduct::channelLayoutTag(L::aac51), 8126470u);
}

TEST(AACLCProduct, OutputConfigurationAgreesOnlyWithItsLayout) {
  using L = CoreAudioAACLProductLayout;
  struct Case {
    Bytes asc;
    std::vector<L> agrees;
  };
  const Bytes pce71 = {0x11, 0x80, 0x04, 0xCC, 0x05, 0x00, 0x01, 0x08, 0xC8, 0x00, 0x00};
  const std::vector<Case> cases = {
      {{0x11, 0x90}, {L::stereo}},
      {{0x11, 0x88}, {L::mono}},
      {{0x11, 0xB0}, {L::aac51}},
      {{0x11, 0xB8}, {L::aac71}},
      {{0x11, 0x98}, {}},
      {pce71, {L::aac71}},
      {{0x11, 0x80, 0x04, 0xCC, 0x05, 0x00, 0x01, 0x08, 0x48, 0x00, 0x00}, {}},  // CPE tag 0 twice
      {{0x11, 0x80, 0x04, 0xC4, 0x00, 0x00, 0x20, 0x00}, {L::stereo}},
      {{0x11, 0x80, 0x04, 0xC4, 0x00, 0x00, 0x20, 0x00, 0x01}, {}},  // a one bit after the PCE
      {{0x11, 0x80, 0x0C, 0xC4, 0x00, 0x00, 0x20, 0x00}, {}},        // PCE object type 3
      {{0x11, 0x80, 0x04, 0x44, 0x00, 0x00, 0x20, 0x00}, {}},        // PCE sampling index 1
      {{0x11, 0x80, 0x04, 0xC4, 0x00, 0x20, 0x20, 0x00}, {}},        // an assoc-data element
      {{0x13, 0x10, 0x56, 0xE5, 0x98}, {}},                          // SBR
      {{0x11, 0x94}, {}},                                            // 960 samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.asc));
    // Each configuration is tried against all four layouts, so a row also proves which layouts it
    // must not match. An empty agrees list means that all four must refuse it.
    for (L layout : {L::mono, L::stereo, L::aac51, L::aac71}) {
      const bool expected = std::find(c.agrees.begin(), c.agrees.end(), layout) != c.agrees.end();
      EXPECT_EQ(CoreAudioAACLProductContract::outputASCAgrees(c.asc, layout), expected)
          << static_cast<int>(layout);
    }
  }
  EXPECT_TRUE(CoreAudioAACLProductContract::pceDescribesProductLayout(pce71, L::aac71));
}

}  // namespace
}  // namespace tamrin
