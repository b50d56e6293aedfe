#pragma once

#include "Platform/Media/FourCharCode.h"

namespace platform {

// Asks for a decoder the system does not load until asked (VP9). Every decoder here is built
// in, so there is nothing to register; the call is kept so callers read as they do elsewhere.
inline void VTRegisterSupplementalVideoDecoderIfAvailable(FourCharCode) {}

}  // namespace platform
