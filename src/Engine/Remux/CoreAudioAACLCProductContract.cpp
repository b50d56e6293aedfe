/*
 * Ties the four AAC-LC output layouts to their fixed numbers and tests whether an
 * AudioSpecificConfig describes one of them. The lookups read one constant table indexed by the
 * layout enum. outputASCAgrees first tries the indexed channel configuration, then falls back to
 * pceDescribesProductLayout, which walks the header bits and passes the same reader, already
 * advanced, to readAndValidateProductPCE. That element walk reports violations by exception, and
 * the two predicates turn them into false.
 */
#include "Engine/Remux/CoreAudioAACLCProductContract.h"

#include <array>
#include <bitset>
#include <vector>

namespace tamrin {

namespace {

// The vectors list front and back elements in stream order, true for a channel pair and false for
// a single channel, so their sizes are also the expected element counts. The channels must add up:
// 5.1 has 1 + 2 in front, 2 at the back and 1 LFE, 6 in all.
struct LayoutRow {
  int channelCount;
  // Not the same as channelCount for 7.1, where eight channels are signalled by index 7.
  int indexedConfiguration;
  std::uint32_t bitRate;
  std::uint32_t layoutTag;
  std::vector<bool> frontIsCPE;
  std::vector<bool> backIsCPE;
  int lfeCount;
};

// The enum value is the array index, so the rows must stay in the order mono, stereo, aac51,
// aac71. The table is built on the first call and the returned reference stays valid afterwards.
const LayoutRow& row(CoreAudioAACLProductLayout layout) {
  static const std::array<LayoutRow, 4> rows = {{
      {1, 1, 96000, 100u * 65536 + 1, {false}, {}, 0},
      {2, 2, 128000, 101u * 65536 + 2, {true}, {}, 0},
      {6, 6, 320000, 124u * 65536 + 6, {false, true}, {true}, 1},
      {8, 7, 448000, 127u * 65536 + 8, {false, true, true}, {true}, 1},
  }};
  return rows[static_cast<std::size_t>(layout)];
}

using E = AACDecodeConfigurationError;
using K = E::Kind;

}  // namespace

namespace aacproduct {

std::optional<CoreAudioAACLProductLayout> product(int channelCount) {
  switch (channelCount) {
    case 1: return CoreAudioAACLProductLayout::mono;
    case 2: return CoreAudioAACLProductLayout::stereo;
    case 6: return CoreAudioAACLProductLayout::aac51;
    case 8: return CoreAudioAACLProductLayout::aac71;
    default: return std::nullopt;
  }
}

int channelCount(CoreAudioAACLProductLayout layout) { return row(layout).channelCount; }
int indexedChannelConfiguration(CoreAudioAACLProductLayout layout) { return row(layout).indexedConfiguration; }
std::uint32_t channelLayoutTag(CoreAudioAACLProductLayout layout) { return row(layout).layoutTag; }

}  // namespace aacproduct

namespace CoreAudioAACLProductContract {

std::uint32_t productTargetBitRate(CoreAudioAACLProductLayout layout) { return row(layout).bitRate; }

void readAndValidateProductPCE(AACASCBitReader& reader, CoreAudioAACLProductLayout layout,
                               std::uint32_t outerSamplingFrequencyIndex) {
  const LayoutRow& expected = row(layout);
  reader.read(4, "element_instance_tag");
  const std::uint32_t objectType = reader.read(2, "PCE object_type");
  // This two-bit field counts from Main = 0, so LC is 1 here, while the audioObjectType of the
  // enclosing config uses 2 for LC.
  if (objectType != 1) throw E::withValue(K::unsupportedAudioObjectType, objectType);
  if (reader.read(4, "PCE sampling_frequency_index") != outerSamplingFrequencyIndex) {
    throw E::plain(K::contradictoryExtension);
  }
  const std::uint32_t front = reader.read(4, "num_front_channel_elements");
  const std::uint32_t side = reader.read(4, "num_side_channel_elements");
  const std::uint32_t back = reader.read(4, "num_back_channel_elements");
  const std::uint32_t lfe = reader.read(2, "num_lfe_channel_elements");
  const std::uint32_t assoc = reader.read(3, "num_assoc_data_elements");
  const std::uint32_t cc = reader.read(4, "num_valid_cc_elements");
  if (assoc != 0 || cc != 0) throw E::extensionUnsupported("PCE assoc/CC");

  // The mixdown values have no effect on the result, but their bits must be consumed or the
  // element lists below would be read from the wrong position.
  if (reader.read(1, "mono_mixdown_present")) reader.read(4, "mono_mixdown_element_number");
  if (reader.read(1, "stereo_mixdown_present")) reader.read(4, "stereo_mixdown_element_number");
  if (reader.read(1, "matrix_mixdown_idx_present")) {
    reader.read(2, "matrix_mixdown_idx");
    reader.read(1, "pseudo_surround_enable");
  }

  if (front != expected.frontIsCPE.size() || side != 0 || back != expected.backIsCPE.size() ||
      lfe != static_cast<std::uint32_t>(expected.lfeCount)) {
    throw E::withValue(K::invalidChannelConfiguration, front);
  }

  // Single and pair elements have separate tag spaces, and the sets are shared by the front and
  // back lists. For 5.1, single 0, pair 0, pair 1 passes, while pair 0 in front and again at the
  // back is refused. Four-bit tags always fit the 16 bits.
  std::bitset<16> sceTags;
  std::bitset<16> cpeTags;
  auto readElements = [&](const std::vector<bool>& kinds) {
    for (const bool wantCPE : kinds) {
      const std::uint32_t isCPE = reader.read(1, "element_is_cpe");
      const std::uint32_t tag = reader.read(4, "element_tag_select");
      if ((isCPE != 0) != wantCPE) throw E::withValue(K::invalidChannelConfiguration, isCPE);
      std::bitset<16>& used = isCPE ? cpeTags : sceTags;
      if (used.test(tag)) throw E::plain(K::contradictoryExtension);
      used.set(tag);
    }
  };
  readElements(expected.frontIsCPE);
  readElements(expected.backIsCPE);

  std::bitset<16> lfeTags;
  for (int i = 0; i < expected.lfeCount; ++i) {
    const std::uint32_t tag = reader.read(4, "lfe_element_tag_select");
    if (lfeTags.test(tag)) throw E::plain(K::contradictoryExtension);
    lfeTags.set(tag);
  }

  // Alignment counts from the first bit of the whole AudioSpecificConfig.
  reader.alignToNextByteBoundaryRequiringZeroPadding();

  const std::uint32_t commentBytes = reader.read(8, "comment_field_bytes");
  if (commentBytes > 64) throw E::byteLimitExceeded(64, commentBytes);
  for (std::uint32_t i = 0; i < commentBytes; ++i) reader.read(8, "comment_field_data");
}

bool pceDescribesProductLayout(std::span<const std::uint8_t> asc, CoreAudioAACLProductLayout layout) {
  if (asc.empty() || asc.size() > AACDecodeConfiguration::maximumByteCount) return false;
  try {
    AACASCBitReader reader(asc);
    if (reader.read(5, "audioObjectType") != 2) return false;
    const std::uint32_t index = reader.read(4, "samplingFrequencyIndex");
    // Indices 13 and 14 are reserved, and 15 announces an explicit 24-bit rate that this fixed
    // walk does not read.
    if (index > 12) return false;
    if (reader.read(4, "channelConfiguration") != 0) return false;
    if (reader.read(1, "frameLengthFlag") != 0) return false;
    if (reader.read(1, "dependsOnCoreCoder") != 0) return false;
    if (reader.read(1, "extensionFlag") != 0) return false;
    readAndValidateProductPCE(reader, layout, index);
    return reader.remainingBitsAreZero();
  } catch (const AACDecodeConfigurationError&) {
    return false;
  }
}

bool outputASCAgrees(std::span<const std::uint8_t> asc, CoreAudioAACLProductLayout layout) {
  try {
    const AACDecodeConfiguration config = AACDecodeConfiguration::parse(asc);
    const bool plainLC = config.audioObjectType == 2 && config.coreAudioObjectType == 2 &&
                         config.extensionSignalling == AACDecodeExtensionSignalling::none &&
                         !config.hasSBR && !config.hasPS &&
                         config.frameLength == AACDecodeFrameLength::samples1024;
    // A plain LC config with a known channel count is decided here, without trying the element
    // form. Both values must match, so 7.1 needs 8 channels and index 7.
    if (plainLC && config.channelCount) {
      return *config.channelCount == aacproduct::channelCount(layout) &&
             config.channelConfiguration == aacproduct::indexedChannelConfiguration(layout);
    }
  } catch (const AACDecodeConfigurationError&) {
    // Fall through to the program config element form.
  }
  return pceDescribesProductLayout(asc, layout);
}

}  // namespace CoreAudioAACLProductContract

}  // namespace tamrin
