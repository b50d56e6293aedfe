#pragma once

// The AAC-LC product: the four channel layouts every decoded-and-re-encoded audio stream is
// written in, their bit rates, and the one check that an AudioSpecificConfig really describes
// one of them (indexed channelConfiguration, or channelConfiguration 0 with a program config
// element limited to the four layouts).

#include <cstdint>
#include <optional>
#include <span>

#include "Engine/Remux/AACDecodeConfiguration.h"

namespace tamrin {

enum class CoreAudioAACLProductLayout { mono, stereo, aac51, aac71 };

namespace aacproduct {
std::optional<CoreAudioAACLProductLayout> product(int channelCount);
int channelCount(CoreAudioAACLProductLayout layout);
int indexedChannelConfiguration(CoreAudioAACLProductLayout layout);
// The platform's channel layout tag for the layout (mono 6553601, stereo 6619138, 5.1 8126470,
// 7.1 8323080).
std::uint32_t channelLayoutTag(CoreAudioAACLProductLayout layout);
}  // namespace aacproduct

namespace CoreAudioAACLProductContract {

std::uint32_t productTargetBitRate(CoreAudioAACLProductLayout layout);

// Never throws: any problem answers false.
bool outputASCAgrees(std::span<const std::uint8_t> asc, CoreAudioAACLProductLayout layout);
bool pceDescribesProductLayout(std::span<const std::uint8_t> asc, CoreAudioAACLProductLayout layout);

// Reads a program_config_element from a reader at its first bit; throws
// AACDecodeConfigurationError on the first violation.
void readAndValidateProductPCE(AACASCBitReader& reader, CoreAudioAACLProductLayout layout,
                               std::uint32_t outerSamplingFrequencyIndex);

}  // namespace CoreAudioAACLProductContract

}  // namespace tamrin
